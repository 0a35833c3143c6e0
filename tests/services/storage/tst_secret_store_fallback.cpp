// MERLOWAVE_TEST_NEEDS_X11: a display, under which the D-Bus library would launch a bus.
#include "services/logger/log.h"
#include "services/storage/secret_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <qt6keychain/keychain.h>
#include <sys/stat.h>

namespace {
// Makes the callback interface blocking by running the event loop until the answer comes or 30
// seconds pass. After a timeout the default-constructed result is returned.
SecretStore::ReadResult readKey(SecretStore &store, const QString &key)
{
    SecretStore::ReadResult result;
    bool done = false;
    store.read(key, [&](const SecretStore::ReadResult &r) {
        result = r;
        done = true;
    });
    (void)QTest::qWaitFor([&done] { return done; }, 30000);
    return result;
}

// Permission bits of the file, or -1 when stat fails, so a missing file cannot pass for one with
// the right mode. The mask drops the file type: 0100600 becomes 0600.
int modeOf(const QString &path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// False stands both for a refused write and for one that got no answer in time, since ok starts
// out false.
bool writeKey(SecretStore &store, const QString &key, const QString &value)
{
    bool done = false, ok = false;
    store.write(key, value, [&](bool success, const QString &) {
        done = true;
        ok = success;
    });
    (void)QTest::qWaitFor([&done] { return done; }, 30000);
    return ok;
}
} // namespace

// Without any reachable secret service the values go to an owner-only file, with one warning.
class TestSecretStoreFallback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsValuesInAnOwnerOnlyFileAndWarnsOnce();
    void keepsValuesInMemoryWithoutAFile();
    void unreachableOnlyWhenNoServiceAnswers_data();
    void unreachableOnlyWhenNoServiceAnswers();
    void corruptFileFailsTheReadUntilReplaced();
    void sessionBusKnown_data();
    void sessionBusKnown();
    void withoutANamedBusTheFileServesAtOnce();
};

// Restores an environment variable when it leaves scope.
struct EnvGuard {
    QByteArray name;
    QByteArray value;
    // An unset variable and an empty one both read as an empty QByteArray. This flag tells them
    // apart, so that the destructor does not leave a formerly unset variable defined as empty.
    bool was;
    explicit EnvGuard(const char *n)
        : name(n)
        , value(qgetenv(n))
        , was(qEnvironmentVariableIsSet(n))
    { }
    ~EnvGuard()
    {
        if (was)
            qputenv(name.constData(), value);
        else
            qunsetenv(name.constData());
    }
};

void TestSecretStoreFallback::keepsValuesInAnOwnerOnlyFileAndWarnsOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(KeychainSecretStore::fallbackFileName);
    QStringList warnings;
    Log::setSink([&warnings](Log::Level level, const QString &m) {
        if (level == Log::Level::Warning)
            warnings << m;
    });
    // The sink refers to the local list and would stay installed after this function. Being
    // declared after the list, this object is destroyed before it, also when a failed QVERIFY
    // returns early.
    struct SinkReset {
        ~SinkReset() { Log::setSink({}); }
    } sinkReset;
    {
        KeychainSecretStore store(QStringLiteral("MerlowaveTest"), path);
        QVERIFY(writeKey(store, QStringLiteral("a"), QStringLiteral("1")));
        QVERIFY(writeKey(store, QStringLiteral("b"), QStringLiteral("2")));
        const auto read = readKey(store, QStringLiteral("a"));
        QVERIFY(read.ok);
        QCOMPARE(read.value, std::optional<QString>(QStringLiteral("1")));
        QVERIFY(store.usingFallback());
        QVERIFY(!store.usingMemoryFallback());
    }
    // Two writes and a read went through the fallback, yet the warning came once and not per
    // operation.
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(modeOf(path), 0600);

    // The next process finds them again.
    KeychainSecretStore again(QStringLiteral("MerlowaveTest"), path);
    // A new store object has only the file to get this from.
    QCOMPARE(readKey(again, QStringLiteral("b")).value, std::optional<QString>(QStringLiteral("2")));
    bool removed = false;
    again.remove(QStringLiteral("b"), [&removed](bool ok, const QString &) { removed = ok; });
    QTRY_VERIFY(removed);
    const auto gone = readKey(again, QStringLiteral("b"));
    // A key that is not there reads as a success without a value; ok == false is for a read that
    // failed, as in the corrupt file test.
    QVERIFY(gone.ok);
    QVERIFY(!gone.value);
    // Removing one key must leave the other in place and the file mode as narrow as before.
    QCOMPARE(readKey(again, QStringLiteral("a")).value, std::optional<QString>(QStringLiteral("1")));
    QCOMPARE(modeOf(path), 0600);
}

void TestSecretStoreFallback::keepsValuesInMemoryWithoutAFile()
{
    // No path is given, so there is no file to fall back to. usingMemoryFallback() is therefore
    // true here, where the test with a path expects false.
    KeychainSecretStore store(QStringLiteral("MerlowaveTest"));
    QVERIFY(writeKey(store, QStringLiteral("a"), QStringLiteral("1")));
    QCOMPARE(readKey(store, QStringLiteral("a")).value, std::optional<QString>(QStringLiteral("1")));
    QVERIFY(store.usingMemoryFallback());
}

void TestSecretStoreFallback::unreachableOnlyWhenNoServiceAnswers_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("onBus");
    QTest::addColumn<bool>("unreachable");
    // This error and the next settle the matter alone: they mean unreachable even though the probe
    // reports a service on the bus.
    QTest::newRow("no backend") << int(QKeychain::NoBackendAvailable) << true << true;
    QTest::newRow("not implemented") << int(QKeychain::NotImplemented) << true << true;
    // The general error is ambiguous, so here the probe decides: no service on the bus gives true,
    // a running one gives false.
    QTest::newRow("other error, no service on the bus") << int(QKeychain::OtherError) << false << true;
    QTest::newRow("other error, service running") << int(QKeychain::OtherError) << true << false;
    // A refusal does not count as unreachable, even when the probe finds no service.
    QTest::newRow("access denied") << int(QKeychain::AccessDenied) << false << false;
    QTest::newRow("denied by the user") << int(QKeychain::AccessDeniedByUser) << false << false;
}

void TestSecretStoreFallback::unreachableOnlyWhenNoServiceAnswers()
{
    QFETCH(int, error);
    QFETCH(bool, onBus);
    QFETCH(bool, unreachable);
    // The bus look-up is passed in as a callable, so each row can fix its answer without a real
    // bus.
    QCOMPARE(KeychainSecretStore::meansUnreachable(error, [onBus] { return onBus; }), unreachable);
}

void TestSecretStoreFallback::corruptFileFailsTheReadUntilReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(KeychainSecretStore::fallbackFileName);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"a\": \"1\""); // cut short
    // Closing flushes the buffered bytes, so the store below finds them on disk.
    file.close();
    FileSecretStore store(path);
    const auto read = readKey(store, QStringLiteral("a"));
    // A damaged file is reported as a failed read with a message. Answering ok without a value
    // would look the same as a key that was never stored.
    QVERIFY(!read.ok);
    QVERIFY(!read.error.isEmpty());
    // A file that is not JSON holds nothing to keep: the next write replaces it.
    QVERIFY(writeKey(store, QStringLiteral("b"), QStringLiteral("2")));
    QCOMPARE(readKey(store, QStringLiteral("b")).value, std::optional<QString>(QStringLiteral("2")));
}

void TestSecretStoreFallback::sessionBusKnown_data()
{
    QTest::addColumn<bool>("address");
    QTest::addColumn<bool>("runtimeSocket");
    QTest::addColumn<bool>("known");
    QTest::newRow("address") << true << false << true;
    QTest::newRow("runtime bus socket") << false << true << true;
    QTest::newRow("neither: asking would launch a bus") << false << false << false;
}

void TestSecretStoreFallback::sessionBusKnown()
{
    QFETCH(bool, address);
    QFETCH(bool, runtimeSocket);
    QFETCH(bool, known);
    // Both guards are made before the variables change, so every row starts from the same
    // environment and the tests after this one get back the address set in main().
    EnvGuard a("DBUS_SESSION_BUS_ADDRESS");
    EnvGuard r("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    if (address)
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/merlowave-test-bus");
    else
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Set in every row, to a fresh directory, so that a bus socket of the real login session
    // cannot turn the last row true.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    if (runtimeSocket) {
        // An empty regular file is enough: the name "bus" in the runtime directory is what counts
        // here, and nothing has to listen on it.
        QFile bus(runtime.filePath(QStringLiteral("bus")));
        QVERIFY(bus.open(QIODevice::WriteOnly));
    }
    QCOMPARE(KeychainSecretStore::sessionBusKnown(), known);
}

// Started from a launcher under a display with no bus named: the file answers the first read,
// and the keychain (whose bus the D-Bus library would launch for the display) is never asked.
void TestSecretStoreFallback::withoutANamedBusTheFileServesAtOnce()
{
    EnvGuard a("DBUS_SESSION_BUS_ADDRESS");
    EnvGuard r("XDG_RUNTIME_DIR");
    // main() has set this address, and it would count as a known bus. With both variables gone,
    // neither source that the sessionBusKnown() rows cover is left.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir dir;
    const QString path = dir.filePath(KeychainSecretStore::fallbackFileName);
    QStringList warnings;
    Log::setSink([&warnings](Log::Level level, const QString &m) {
        if (level == Log::Level::Warning)
            warnings << m;
    });
    auto reset = qScopeGuard([] { Log::setSink({}); });
    KeychainSecretStore store(QStringLiteral("MerlowaveTest"), path);
    QVERIFY(writeKey(store, QStringLiteral("session"), QStringLiteral("s")));
    QVERIFY(store.usingFallback());
    QCOMPARE(readKey(store, QStringLiteral("session")).value, std::optional<QString>(QStringLiteral("s")));
    QCOMPARE(warnings.size(), 1);
    // The warning has to name its reason, which shows that the store chose the file because no bus
    // was named.
    QVERIFY2(warnings.constFirst().contains(QStringLiteral("(no session bus)")),
        qPrintable(warnings.constFirst()));
}

int main(int argc, char **argv)
{
    // No session bus at all.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/merlowave-test-bus");
    // The address is set before the application object exists, so all later code sees it; this is
    // why the file has its own main() and not the QTEST macro. It counts as a known bus, as in the
    // first sessionBusKnown() row, though nothing answers there.
    QCoreApplication app(argc, argv);
    TestSecretStoreFallback test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_secret_store_fallback.moc"
