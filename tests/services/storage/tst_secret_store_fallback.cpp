#include "services/logger/log.h"
#include "services/storage/secret_store.h"

#include <QCoreApplication>
#include <QTest>

// Without any reachable secret service the values live in memory, with one warning.
class TestSecretStoreFallback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsValuesInMemoryAndWarnsOnce();
};

void TestSecretStoreFallback::keepsValuesInMemoryAndWarnsOnce()
{
    QStringList warnings;
    Log::setSink([&warnings](Log::Level level, const QString &m) {
        if (level == Log::Level::Warning)
            warnings << m;
    });
    KeychainSecretStore store(QStringLiteral("MerlowaveTest"));
    bool wrote = false;
    store.write(QStringLiteral("a"), QStringLiteral("1"), [&wrote](bool ok, const QString &) { wrote = ok; });
    std::optional<QString> value;
    bool read = false;
    store.read(QStringLiteral("a"), [&](const SecretStore::ReadResult &r) {
        read = r.ok;
        value = r.value;
    });
    QTRY_VERIFY_WITH_TIMEOUT(read, 30000);
    QVERIFY(wrote);
    QVERIFY(store.usingMemoryFallback());
    QCOMPARE(value, std::optional<QString>(QStringLiteral("1")));
    QCOMPARE(warnings.size(), 1);
    Log::setSink({});
}

int main(int argc, char **argv)
{
    // No session bus at all.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/merlowave-test-bus");
    QCoreApplication app(argc, argv);
    TestSecretStoreFallback test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_secret_store_fallback.moc"
