// Runs against a real Secret Service: MERLOWAVE_TEST_NEEDS_DBUS (a private session bus) with
// a gnome-keyring started here and unlocked with an empty password.
#include "services/storage/secret_store.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
struct Outcome {
    bool done = false;
    bool ok = false;
    std::optional<QString> value;
};

Outcome readKey(SecretStore &store, const QString &key)
{
    Outcome o;
    store.read(key, [&o](const SecretStore::ReadResult &r) {
        o.done = true;
        o.ok = r.ok;
        o.value = r.value;
    });
    QTest::qWaitFor([&o] { return o.done; }, 30000);
    return o;
}

bool finished(const std::function<void(SecretStore::DoneCallback)> &op)
{
    bool done = false, ok = false;
    op([&](bool success, const QString &) {
        done = true;
        ok = success;
    });
    QTest::qWaitFor([&done] { return done; }, 30000);
    return ok;
}
} // namespace

class TestSecretStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void memoryStoreKeepsOrder();
    void keychainRoundTrip();

private:
    QTemporaryDir m_home;
    bool m_keyring = false;
    qint64 m_daemonPid = 0;
};

void TestSecretStore::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    QProcess daemon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    daemon.setProcessEnvironment(env);
    daemon.start(QStringLiteral("gnome-keyring-daemon"),
        { QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
    if (!daemon.waitForStarted(10000))
        return;
    daemon.write("\n");
    daemon.closeWriteChannel();
    if (!daemon.waitForFinished(30000) || daemon.exitCode() != 0)
        return;
    const QString out = QString::fromLocal8Bit(daemon.readAllStandardOutput());
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("GNOME_KEYRING_CONTROL=")))
            qputenv("GNOME_KEYRING_CONTROL", line.section(QLatin1Char('='), 1).toLocal8Bit());
    }
    // The daemon claims its bus name after it forked. A request before that would have the bus
    // start a second daemon, whose collection is locked (it asks for a password no one can type).
    m_keyring = QTest::qWaitFor(
        [] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.secrets"));
        },
        20000);
}

void TestSecretStore::cleanupTestCase()
{
    // The private bus ends with the test, and the daemon with it.
}

void TestSecretStore::memoryStoreKeepsOrder()
{
    MemorySecretStore store;
    QStringList order;
    store.write(
        QStringLiteral("k"), QStringLiteral("v1"), [&order](bool, const QString &) { order << "w1"; });
    store.read(QStringLiteral("k"),
        [&order](const SecretStore::ReadResult &r) { order << "r:" + r.value.value_or("-"); });
    store.remove(QStringLiteral("k"), [&order](bool, const QString &) { order << "rm"; });
    store.read(QStringLiteral("k"),
        [&order](const SecretStore::ReadResult &r) { order << "r:" + r.value.value_or("-"); });
    QVERIFY(order.isEmpty()); // never answered inside the call
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 4, 20000);
    QCOMPARE(order, (QStringList { "w1", "r:v1", "rm", "r:-" }));
}

void TestSecretStore::keychainRoundTrip()
{
    if (!m_keyring)
        QSKIP("no secret service could be started here");
    KeychainSecretStore store(QStringLiteral("MerlowaveTest"));
    const QString key = QStringLiteral("dev_mode.debug_token.v1");
    QVERIFY(finished([&](auto cb) { store.write(key, QStringLiteral("tok-123"), cb); }));
    if (store.usingFallback())
        QSKIP("the secret service did not accept the write (locked or no default collection)");
    Outcome o = readKey(store, key);
    QVERIFY(o.ok);
    QCOMPARE(o.value, std::optional<QString>(QStringLiteral("tok-123")));

    // A second store object (as after a restart) sees the same secret.
    KeychainSecretStore other(QStringLiteral("MerlowaveTest"));
    QCOMPARE(readKey(other, key).value, std::optional<QString>(QStringLiteral("tok-123")));

    QVERIFY(finished([&](auto cb) { store.remove(key, cb); }));
    o = readKey(store, key);
    QVERIFY(o.ok);
    QVERIFY(!o.value);
    QVERIFY(finished([&](auto cb) { store.remove(key, cb); })); // removing nothing is fine
    QVERIFY(!store.usingMemoryFallback());
}

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secret_store.moc"
