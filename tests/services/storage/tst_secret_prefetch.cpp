#include "services/storage/secret_prefetch.h"
#include "services/storage/secret_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

const QString sessionKey = QStringLiteral("sb-test-auth-token");

SecretStore::ReadResult readKey(SecretStore &store, const QString &key)
{
    SecretStore::ReadResult result;
    bool done = false;
    store.read(key, [&](const SecretStore::ReadResult &r) {
        result = r;
        done = true;
    });
    (void)QTest::qWaitFor([&done] { return done; }, 10000);
    return result;
}

} // namespace

// The session read on a worker thread at start-up, handed to the desktop store's first read.
// Without a session bus the store's own reads go to its in-memory fallback, so a value that
// only the prefetch knows shows whether it was taken.
class TestSecretPrefetch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup() { SecretPrefetch::stop(); }
    void firstOperationDecides_data();
    void firstOperationDecides();
    void laterOperationsKeepTheirOrder();
    void oneAnswerPerStart();

private:
    QTemporaryDir m_runtime;
};

void TestSecretPrefetch::initTestCase()
{
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QVERIFY(!KeychainSecretStore::sessionBusKnown());
}

void TestSecretPrefetch::firstOperationDecides_data()
{
    QTest::addColumn<QString>("first"); // "read", "write" or "other" (a read of another key)
    QTest::addColumn<bool>("answerOk");
    QTest::addColumn<int>("answerDelayMs"); // -1: answered before the store asks
    QTest::addColumn<bool>("expectOk");
    QTest::addColumn<QString>("expectValue"); // of the session key, after `first`; "-": none

    QTest::newRow("read, answered before") << "read" << true << -1 << true << "stored";
    QTest::newRow("read, answered while waiting") << "read" << true << 300 << true << "stored";
    QTest::newRow("read, failed answer: the store reads") << "read" << false << 0 << true << "-";
    QTest::newRow("write first: dropped") << "write" << true << -1 << true << "written";
    QTest::newRow("another key first: dropped") << "other" << true << -1 << true << "-";
}

void TestSecretPrefetch::firstOperationDecides()
{
    QFETCH(QString, first);
    QFETCH(bool, answerOk);
    QFETCH(int, answerDelayMs);
    QFETCH(bool, expectOk);
    QFETCH(QString, expectValue);

    std::atomic<bool> answered = false;
    std::atomic<bool> onWorker = false;
    QThread *const mainThread = QThread::currentThread();
    SecretPrefetch::start(
        sessionKey, [&](const QString &key, QObject *parent, SecretStore::ReadCallback done) {
            onWorker = QThread::currentThread() != mainThread && parent->thread() == QThread::currentThread();
            SecretStore::ReadResult r;
            r.ok = answerOk;
            if (answerOk && key == sessionKey)
                r.value = QStringLiteral("stored");
            auto reply = [&answered, done, r] {
                done(r);
                answered = true;
            };
            if (answerDelayMs <= 0)
                reply();
            else
                QTimer::singleShot(answerDelayMs, parent, reply);
        });
    if (answerDelayMs < 0)
        QTRY_VERIFY(answered);

    KeychainSecretStore store(QStringLiteral("merlowave-prefetch-test"));
    if (first == u"write") {
        bool done = false;
        store.write(sessionKey, QStringLiteral("written"), [&done](bool, const QString &) { done = true; });
        QTRY_VERIFY(done);
    } else if (first == u"other") {
        QCOMPARE(readKey(store, QStringLiteral("other-key")).value, std::nullopt);
    }
    const SecretStore::ReadResult r = readKey(store, sessionKey);
    QVERIFY(onWorker);
    QCOMPARE(r.ok, expectOk);
    QCOMPARE(r.value.value_or(QStringLiteral("-")), expectValue);
    // Taken or dropped once: the next read is the store's own.
    if (first == u"read" && answerOk)
        QCOMPARE(readKey(store, sessionKey).value, std::nullopt);
}

// A read waiting for the worker still answers before the write asked after it.
void TestSecretPrefetch::laterOperationsKeepTheirOrder()
{
    SecretPrefetch::start(sessionKey, [](const QString &, QObject *parent, SecretStore::ReadCallback done) {
        QTimer::singleShot(200, parent, [done] { done({ true, QStringLiteral("stored"), {} }); });
    });
    KeychainSecretStore store(QStringLiteral("merlowave-prefetch-test"));
    QStringList order;
    store.read(sessionKey,
        [&order](const SecretStore::ReadResult &r) { order << u"read "_s + r.value.value_or(u"-"_s); });
    store.write(sessionKey, QStringLiteral("new"),
        [&order](bool ok, const QString &) { order << (ok ? u"written"_s : u"write failed"_s); });
    store.read(sessionKey,
        [&order](const SecretStore::ReadResult &r) { order << u"read "_s + r.value.value_or(u"-"_s); });
    QTRY_COMPARE(order.size(), 3);
    QCOMPARE(order, QStringList({ u"read stored"_s, u"written"_s, u"read new"_s }));
}

// Only the first start reads; after a stop, a late answer of the old worker reaches nobody.
void TestSecretPrefetch::oneAnswerPerStart()
{
    std::atomic<int> reads = 0;
    auto reader = [&reads](const QString &, QObject *, SecretStore::ReadCallback done) {
        ++reads;
        done({ true, QStringLiteral("stored"), {} });
    };
    SecretPrefetch::start(sessionKey, reader);
    SecretPrefetch::start(sessionKey, reader);
    QTRY_COMPARE(reads.load(), 1);
    QTest::qWait(50);
    QCOMPARE(reads.load(), 1);
    SecretPrefetch::stop();
    KeychainSecretStore store(QStringLiteral("merlowave-prefetch-test"));
    QCOMPARE(readKey(store, sessionKey).value, std::nullopt);
    QVERIFY(!SecretPrefetch::take(sessionKey, this, [](const SecretStore::ReadResult &) {}));
}

QTEST_GUILESS_MAIN(TestSecretPrefetch)
#include "tst_secret_prefetch.moc"
