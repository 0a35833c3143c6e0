/*
 * Exercises DevModeService against a real key-value store in a temporary directory and in-memory
 * secret stores. Flags and the storefront go from a setter into the key-value store, a change
 * signal and a log line, while the debug token travels through the secret store and finishes
 * asynchronously. A restart is played by building another service on the same stores, so what the
 * second one reports must have come from storage. init() has to run on each service before its
 * values are read, and the log sink feeds a list shared by the test functions.
 */
#include "services/dev_mode/dev_mode_service.h"
#include "services/logger/log.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestDevMode : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void defaultsAndStoredValues();
    void storefrontCycles();
    void switchesStoreAndLog_data();
    void switchesStoreAndLog();
    void debugTokenIsASecret();
    void legacyTokenMovesOutOfTheFile();
    void knownEmptyTokenIsNotReadAgain();

private:
    // One directory serves the whole run, so a store file saved by one test function is still
    // there for the next. Isolation comes from the clear() in init(), not from the directory.
    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_store;
    QStringList m_logs;
};

void TestDevMode::init()
{
    // Each test function gets a new store object. If opening fails, QVERIFY leaves init() and Qt
    // Test does not run the test function, so the tests can use m_store without checking it.
    m_store = std::make_unique<KeyValueStore>();
    QVERIFY(m_store->open(m_dir.path()));
    m_store->clear();
    m_logs.clear();
    // The sink drops the level and keeps the text. It captures this, which is why cleanup()
    // replaces it with an empty one.
    Log::setSink([this](Log::Level, const QString &m) { m_logs << m; });
}

void TestDevMode::cleanup()
{
    Log::setSink({});
}

void TestDevMode::defaultsAndStoredValues()
{
    MemorySecretStore secrets;
    DevModeService fresh(m_store.get(), &secrets);
    fresh.init();
    QVERIFY(!fresh.enabled());
    QCOMPARE(fresh.chartStorefront(), QStringLiteral("us"));
    QVERIFY(!fresh.queueSyncEnabled());
    // The static reader needs only the store, no service instance, and gives false for a key that
    // was never written.
    QVERIFY(!DevModeService::readStoredEnabled(m_store.get()));

    // Values go in under the raw keys, bypassing the setters, and before the second service is
    // built, so its init() is what has to pick them up.
    m_store->setValue(DevModeService::enabledKey, true);
    m_store->setValue(DevModeService::queueSyncKey, true);
    m_store->setValue(DevModeService::langTagKey, QStringLiteral("true")); // not a boolean
    m_store->setValue(DevModeService::chartStorefrontKey, QStringLiteral("cn"));
    DevModeService stored(m_store.get(), &secrets);
    stored.init();
    QVERIFY(stored.enabled());
    QVERIFY(stored.queueSyncEnabled());
    QVERIFY(!stored.langTagEnabled());
    QCOMPARE(stored.chartStorefront(), QStringLiteral("cn"));
    QVERIFY(DevModeService::readStoredEnabled(m_store.get()));
}

void TestDevMode::storefrontCycles()
{
    // "jp" is not accepted as a storefront: the service reports "us" instead. From there one cycle
    // gives "cn" and the next gives "us" again, each written to the store.
    m_store->setValue(DevModeService::chartStorefrontKey, QStringLiteral("jp"));
    DevModeService service(m_store.get(), nullptr);
    service.init();
    QCOMPARE(service.chartStorefront(), QStringLiteral("us"));
    QCOMPARE(service.cycleChartStorefront(), QStringLiteral("cn"));
    QCOMPARE(m_store->string(DevModeService::chartStorefrontKey), QStringLiteral("cn"));
    QCOMPARE(service.cycleChartStorefront(), QStringLiteral("us"));
    // value() with index -1 on an empty list returns an empty string, so a missing log line fails
    // the comparison instead of reading out of bounds.
    QCOMPARE(m_logs.value(m_logs.size() - 1), QStringLiteral("[DevMode] chart storefront switched to us"));
    // toggle() returns the new state. The store was cleared in init(), so the first toggle goes
    // from off to on.
    QCOMPARE(service.toggle(), true);
    QCOMPARE(m_logs.value(m_logs.size() - 1), QStringLiteral("[DevMode] toggled to on"));
    QVERIFY(m_store->boolean(DevModeService::enabledKey));
}

void TestDevMode::switchesStoreAndLog_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("log");
    // The log column is a prefix with a trailing space; the test appends "on" or "off" to it.
    QTest::newRow("lang tag") << DevModeService::langTagKey << "[DevMode] lang tag ";
    QTest::newRow("dai tag") << DevModeService::daiTagKey << "[DevMode] dai tag ";
    QTest::newRow("audio proxy") << DevModeService::audioProxyKey << "[DevMode] audio proxy ";
    QTest::newRow("queue sync") << DevModeService::queueSyncKey << "[DevMode] queue sync ";
    QTest::newRow("translate episode")
        << DevModeService::translateEpisodeKey << "[DevMode] translate episode ";
}

void TestDevMode::switchesStoreAndLog()
{
    QFETCH(QString, key);
    QFETCH(QString, log);
    DevModeService service(m_store.get(), nullptr);
    service.init();
    // Pairs each key with its setter and change signal, so one test body covers all the switches.
    // A key added to the data table must be added here too: value() gives null member pointers for
    // an unknown key, and calling through those is undefined.
    const QHash<QString, std::pair<void (DevModeService::*)(bool), void (DevModeService::*)()>> setters = {
        { DevModeService::langTagKey,
            { &DevModeService::setLangTagEnabled, &DevModeService::langTagEnabledChanged } },
        { DevModeService::daiTagKey,
            { &DevModeService::setDaiTagEnabled, &DevModeService::daiTagEnabledChanged } },
        { DevModeService::audioProxyKey,
            { &DevModeService::setAudioProxyEnabled, &DevModeService::audioProxyEnabledChanged } },
        { DevModeService::queueSyncKey,
            { &DevModeService::setQueueSyncEnabled, &DevModeService::queueSyncEnabledChanged } },
        { DevModeService::translateEpisodeKey,
            { &DevModeService::setTranslateEpisodeEnabled,
                &DevModeService::translateEpisodeEnabledChanged } },
    };
    const auto [set, changed] = setters.value(key);
    QSignalSpy spy(&service, changed);
    (service.*set)(true);
    QCOMPARE(spy.count(), 1);
    QVERIFY(m_store->boolean(key));
    QCOMPARE(m_logs.value(m_logs.size() - 1), log + QStringLiteral("on"));
    (service.*set)(true); // the same value: no notification
    QCOMPARE(spy.count(), 1);
    (service.*set)(false);
    // Signals so far: off to on gives 1, on again adds none, on to off gives 2.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(m_logs.value(m_logs.size() - 1), log + QStringLiteral("off"));
    // The default of true makes this pass only if false was really written; a removed key would
    // read as true.
    QVERIFY(!m_store->boolean(key, true));
}

void TestDevMode::debugTokenIsASecret()
{
    // Declared before the services so that it outlives them, playing the secret service that
    // persists between starts.
    MemorySecretStore secrets;
    {
        DevModeService service(m_store.get(), &secrets);
        service.init();
        // The first read completes asynchronously, so the test lets it finish before setting a
        // token of its own.
        QTRY_VERIFY_WITH_TIMEOUT(service.debugTokenLoaded(), 20000);
        service.setDebugToken(QStringLiteral("  s3cr3t-token  "));
        QCOMPARE(service.debugToken(), QStringLiteral("s3cr3t-token"));
        // The log line can arrive after the setter has returned. Waiting inside the block keeps
        // the service alive until then, and the peek after the block relies on the write being
        // done.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_logs.value(m_logs.size() - 1), QStringLiteral("[DevMode] debug token updated"), 20000);
    }
    QCOMPARE(
        secrets.peek(DevModeService::debugTokenKey), std::optional<QString>(QStringLiteral("s3cr3t-token")));
    QVERIFY(!m_store->contains(DevModeService::debugTokenKey));
    // Saving first means the file holds the store's current contents when it is searched for the
    // token.
    QVERIFY(m_store->save());
    QFile file(m_store->filePath());
    if (file.open(QIODevice::ReadOnly))
        QVERIFY(!file.readAll().contains("s3cr3t"));
    for (const QString &line : m_logs)
        QVERIFY(!line.contains(QStringLiteral("s3cr3t")));

    // The next start reads it back from the secret store.
    DevModeService again(m_store.get(), &secrets);
    again.init();
    QTRY_COMPARE_WITH_TIMEOUT(again.debugToken(), QStringLiteral("s3cr3t-token"), 20000);
    QVERIFY(again.hasDebugToken());
    // Blanks are trimmed to nothing, which counts as clearing: the entry is removed from the
    // secret store rather than kept as an empty string.
    again.setDebugToken(QStringLiteral("   "));
    QTRY_COMPARE_WITH_TIMEOUT(
        m_logs.value(m_logs.size() - 1), QStringLiteral("[DevMode] debug token cleared"), 20000);
    QVERIFY(!secrets.peek(DevModeService::debugTokenKey));
    QVERIFY(!again.hasDebugToken());
}

void TestDevMode::legacyTokenMovesOutOfTheFile()
{
    m_store->setValue(DevModeService::debugTokenKey, QStringLiteral("old-token"));
    QVERIFY(m_store->save());
    MemorySecretStore secrets;
    DevModeService service(m_store.get(), &secrets);
    service.init();
    // The old token is usable straight after init(), before the secret store has confirmed
    // anything.
    QCOMPARE(service.debugToken(), QStringLiteral("old-token"));
    QVERIFY(!m_store->contains(DevModeService::debugTokenKey));
    QFile file(m_store->filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The test does not call save() after init(), so this shows that the service itself wrote the
    // file again without the token.
    QVERIFY(!file.readAll().contains("old-token"));
    QTRY_COMPARE_WITH_TIMEOUT(secrets.peek(DevModeService::debugTokenKey),
        std::optional<QString>(QStringLiteral("old-token")), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(service.debugTokenLoaded(), 20000);
    QCOMPARE(service.debugToken(), QStringLiteral("old-token"));
}

QTEST_GUILESS_MAIN(TestDevMode)
namespace {
class CountingSecretStore : public MemorySecretStore {
public:
    int reads = 0;
    void read(const QString &key, ReadCallback callback) override
    {
        // Counts the request before passing it on, so a read is counted even while its answer is
        // pending.
        ++reads;
        MemorySecretStore::read(key, std::move(callback));
    }
};
} // namespace

// Whether a token is stored is kept in the key-value store: once known empty, a start does not
// wait on the secret service; a token set (or an earlier version's store) makes it ask again.
void TestDevMode::knownEmptyTokenIsNotReadAgain()
{
    CountingSecretStore secrets;
    // Plays one application start on the shared stores. Callers that use the result as a temporary
    // destroy the service at the end of that statement.
    auto start = [this, &secrets] {
        auto service = std::make_unique<DevModeService>(m_store.get(), &secrets);
        service->init();
        // Loaded, or the token reads as empty and the counts below tell.
        QTest::qWaitFor([&service] { return service->debugTokenLoaded(); }, 20000);
        return service;
    };
    // The cleared store says nothing about a token yet, so this start must ask once. The next one
    // finds it recorded as empty and leaves the count at 1.
    QVERIFY(start()->debugToken().isEmpty());
    QCOMPARE(secrets.reads, 1);
    QVERIFY(start()->debugToken().isEmpty());
    QCOMPARE(secrets.reads, 1);

    // The temporary service is gone when this statement ends, yet the token must still reach the
    // secret store. This start adds no read and the one after it does, hence the count of 2.
    start()->setDebugToken(QStringLiteral("tok"));
    QTRY_VERIFY_WITH_TIMEOUT(secrets.peek(DevModeService::debugTokenKey).has_value(), 20000);
    QCOMPARE(start()->debugToken(), QStringLiteral("tok"));
    QCOMPARE(secrets.reads, 2);

    {
        auto service = start();
        service->setDebugToken(QString());
        QTRY_VERIFY_WITH_TIMEOUT(!secrets.peek(DevModeService::debugTokenKey).has_value(), 20000);
        // Reading with a default of true waits for an explicit false, the mark that lets the next
        // start skip the secret store.
        QTRY_VERIFY_WITH_TIMEOUT(!m_store->boolean(DevModeService::debugTokenStoredKey, true), 20000);
    }
    // Taken after the previous start, whose own reads do not matter here; only the last start must
    // add none.
    const int reads = secrets.reads;
    QVERIFY(start()->debugToken().isEmpty());
    QCOMPARE(secrets.reads, reads);
}

#include "tst_dev_mode.moc"
