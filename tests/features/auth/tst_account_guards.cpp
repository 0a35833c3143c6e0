/*
 * Drives DeletedAccountGuard and SessionExpiredGuard through sign-in, start-up and API error
 * responses, then checks the dialogs, sign-outs, restarts and stored values that follow. init()
 * builds the auth, deletion and reset services over a fake HTTP backend and a counting gateway,
 * and hands them to the guard with UI callbacks that count their calls and answer from member
 * flags. A test scripts the backend, signs in, triggers a guard and compares the counters. Both
 * guards are reached through static functions, so every data row depends on the reset in init().
 */
#include "features/auth/account_guards.h"
#include "services/account/account_deletion_service.h"
#include "services/api/api_test_fixture.h"
#include "services/app_reset/app_reset_service.h"
#include "services/storage/key_value_store.h"
#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"
#include "signed_in_auth.h"

#include <QTemporaryDir>
#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {
// Counts sign-outs and publishes a null session, so the controller built on this gateway sees the
// user leave. The body has no suspension point, so both effects are in place when the call
// returns.
class CountingGateway : public StaticAuthGateway {
public:
    int signOuts = 0;
    QCoro::Task<> signOut() override
    {
        ++signOuts;
        publish(nullptr);
        co_return;
    }
};

// Builds the answer of the user status endpoint. A reactivatedAt of 0 stands for an account that
// was never reactivated, as the watermark rows show.
Reply status(bool inProgress, bool deleted, qint64 reactivatedAt)
{
    return Reply::envelope(QJsonObject { { u"deletion_in_progress"_s, inProgress },
        { u"is_deleted"_s, deleted }, { u"reactivated_at_ms"_s, reactivatedAt } });
}

// Plays a user who takes 50 ms to answer. The wait runs through the event loop, so replies and
// further guard calls can arrive while a dialog is open.
QCoro::Task<> userPause()
{
    QTimer t;
    t.start(50);
    co_await t;
}
} // namespace

// The guards against a fake backend, with every dialog answered by the test.
class TestAccountGuards : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void afterSignIn_data();
    void afterSignIn();
    void watermark_data();
    void watermark();
    void deletedResponses_data();
    void deletedResponses();
    void sessionExpiredBurst_data();
    void sessionExpiredBurst();
    void restartFallsBackToBootstrap();
    void startupCheckEndsAfterItsNotice_data();
    void startupCheckEndsAfterItsNotice();

private:
    void signIn(const QString &user = u"alice"_s);
    void putPendingReceipt();

    ApiTest::Fixture m_f;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PreferencesStore> m_prefs;
    MemorySecretStore m_secrets;
    // Held by its concrete type because the tests read signOuts and publish sessions through it.
    std::unique_ptr<CountingGateway> m_gateway;
    std::unique_ptr<AuthService> m_authService;
    std::unique_ptr<AuthController> m_auth;
    std::unique_ptr<UserApi> m_api;
    std::unique_ptr<AccountDeletionService> m_deletion;
    KeyValueStore m_kv;
    // Read when the wipe runs, not when the reset service is built, so a test may change it after
    // init().
    bool m_wipeOk = true;
    std::unique_ptr<AppResetService> m_reset;
    // What the guards showed.
    int m_inProgressShown = 0;
    int m_promptShown = 0;
    // What the reactivation prompt returns: true asks for a fresh start, false declines and ends
    // in a signed-out user.
    bool m_promptAnswer = false;
    int m_deletedShown = 0;
    QStringList m_notices;
    int m_restarts = 0;
    // False makes the restart callback report failure, which sends the guard on to the bootstrap
    // callback.
    bool m_restartOk = true;
    int m_bootstraps = 0;
};

// Builds from the bottom up, since the services take raw pointers to objects made before them. The
// new temporary directory gives each data row an empty preferences file, so no watermark carries
// over from the row before.
void TestAccountGuards::init()
{
    QVERIFY(m_f.start());
    m_dir = std::make_unique<QTemporaryDir>();
    m_prefs = std::make_unique<PreferencesStore>(m_dir->filePath(u"prefs.ini"_s));
    m_gateway = std::make_unique<CountingGateway>();
    m_authService = std::make_unique<AuthService>(m_gateway.get());
    m_auth = std::make_unique<AuthController>(m_authService.get());
    m_api = std::make_unique<UserApi>(m_f.client.get());
    m_deletion
        = std::make_unique<AccountDeletionService>(m_api.get(), m_gateway.get(), m_prefs.get(), &m_secrets);
    m_wipeOk = true;
    AppResetService::Dependencies deps;
    deps.wipeDatabase = [this] { return m_wipeOk; };
    deps.store = &m_kv;
    deps.environmentName = [] { return u"prod"_s; };
    deps.saveEnvironment = [](const QString &) { return true; };
    m_reset = std::make_unique<AppResetService>(deps);

    m_inProgressShown = m_promptShown = m_deletedShown = m_restarts = m_bootstraps = 0;
    m_promptAnswer = false;
    m_restartOk = true;
    m_notices.clear();
    // What an earlier row left in the guard has to go before this row's pointers are set.
    DeletedAccountGuard::resetForTests();
    DeletedAccountGuard::setServices({ m_auth.get(), m_deletion.get(), m_reset.get(), m_prefs.get(), {} });
    SessionExpiredGuard::resetForTests();
    // The three dialogs suspend for a moment, so a guard can be caught while one is open; the
    // restart answers at once. A coroutine lambda reaches `this` through its closure, so the
    // callback being run must stay alive until the dialog is answered.
    AccountGuardUi ui;
    ui.deletionInProgress = [this]() -> QCoro::Task<> {
        ++m_inProgressShown;
        co_await userPause();
    };
    ui.promptReactivation = [this]() -> QCoro::Task<bool> {
        ++m_promptShown;
        co_await userPause();
        co_return m_promptAnswer;
    };
    ui.deletedNotice = [this]() -> QCoro::Task<> {
        ++m_deletedShown;
        co_await userPause();
    };
    // The first argument is dropped; tests compare notices by their message alone.
    ui.notice = [this](const QString &, const QString &message) { m_notices << message; };
    ui.restart = [this]() -> QCoro::Task<bool> {
        ++m_restarts;
        co_return m_restartOk;
    };
    ui.toBootstrap = [this] { ++m_bootstraps; };
    DeletedAccountGuard::setUi(ui);
}

// Takes things down in reverse. The guard lets go first because it was given raw pointers to the
// services, then each object goes before those it points to. The preferences go while their
// directory still exists; the next init() replaces the directory.
void TestAccountGuards::cleanup()
{
    DeletedAccountGuard::resetForTests();
    m_deletion.reset();
    m_api.reset();
    m_auth.reset();
    m_authService.reset();
    m_gateway.reset();
    m_reset.reset();
    m_prefs.reset();
    m_f.stop();
}

// Publishes a session and polls until the controller reports it, so the steps after this start
// from a signed-in user. The default id, alice, is also the one the watermark and receipt helpers
// use.
void TestAccountGuards::signIn(const QString &user)
{
    auto session = std::make_shared<AuthSession>();
    session->userId = user;
    session->accessToken = u"tok"_s;
    m_gateway->publish(session);
    QTRY_VERIFY(m_auth->signedIn());
}

// A pending deletion has two halves under one key: the record in the preferences and the token in
// the secret store. The user id in the record matches the default of signIn(). The poll makes sure
// the token can be read before a guard looks for it.
void TestAccountGuards::putPendingReceipt()
{
    const QString key = m_api->deletionStorageKey();
    m_prefs->setValue(key, uR"({"user_id":"alice"})"_s);
    m_secrets.write(key, u"token"_s);
    QTRY_VERIFY(m_secrets.peek(key));
}

// `usable` is the value the check returns and is separate from the session: a deletion in progress
// refuses use but keeps the user signed in, while a declined or failed reactivation signs out. A
// status request that fails lets the user through. reactivateStatus matters only where startFresh
// is true.
void TestAccountGuards::afterSignIn_data()
{
    QTest::addColumn<int>("statusCode"); // 200: the body below
    QTest::addColumn<bool>("inProgress");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("startFresh");
    QTest::addColumn<int>("reactivateStatus");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<bool>("signedInAfter");
    QTest::addColumn<int>("restarts");
    QTest::addColumn<QString>("notice");
    QTest::newRow("status unavailable")
        << 500 << false << false << false << 200 << true << true << 0 << QString();
    QTest::newRow("fine") << 200 << false << false << false << 200 << true << true << 0 << QString();
    QTest::newRow("deletion in progress")
        << 200 << true << false << false << 200 << false << true << 0 << QString();
    QTest::newRow("deleted, cancelled")
        << 200 << false << true << false << 200 << false << false << 0 << QString();
    QTest::newRow("deleted, started fresh")
        << 200 << false << true << true << 200 << true << true << 1 << QString();
    QTest::newRow("deleted, reactivation refused")
        << 200 << false << true << true << 500 << false << false << 0 << u"account.reactivate.failed"_s;
}

void TestAccountGuards::afterSignIn()
{
    QFETCH(int, statusCode);
    QFETCH(bool, inProgress);
    QFETCH(bool, deleted);
    QFETCH(bool, startFresh);
    QFETCH(int, reactivateStatus);
    QFETCH(bool, usable);
    QFETCH(bool, signedInAfter);
    QFETCH(int, restarts);
    QFETCH(QString, notice);
    // The second reply serves the status request made after reactivation. For "deleted, started
    // fresh" the first says deleted, the prompt returns true, the POST succeeds, and the second
    // supplies the reactivation time 7 that ends up stored for alice.
    if (statusCode == 200)
        m_f.backend->onSequence(
            "GET", "/api/v1/user/status", { status(inProgress, deleted, 0), status(false, false, 7) });
    else
        m_f.backend->on("GET", "/api/v1/user/status", Reply::error(statusCode, 1, u"x"_s));
    m_f.backend->on("POST", "/api/v1/user/reactivate",
        reactivateStatus == 200 ? Reply::envelope() : Reply::error(reactivateStatus, 1, u"x"_s));
    m_promptAnswer = startFresh;
    signIn();
    auto task = TestSupport::startTask(DeletedAccountGuard::ensureUsableAfterLogin());
    // The guard must report itself busy as soon as the check has started, unless the check has
    // already finished.
    QVERIFY(DeletedAccountGuard::busy() || task->done);
    QTRY_VERIFY(task->done);
    QVERIFY(!task->error);
    QCOMPARE(*task->value, usable);
    QVERIFY(!DeletedAccountGuard::busy());
    QCOMPARE(m_auth->signedIn(), signedInAfter);
    QCOMPARE(m_inProgressShown, inProgress ? 1 : 0);
    QCOMPARE(m_promptShown, deleted ? 1 : 0);
    QCOMPARE(m_restarts, restarts);
    QCOMPARE(m_notices, notice.isEmpty() ? QStringList() : QStringList { notice });
    if (restarts) // the wipe after a fresh start stored the new reactivation time
        QCOMPARE(ReactivationWatermarkStore::read(m_prefs.get(), u"alice"_s), std::optional<qint64>(7));
}

// The server's reactivation time is compared with the stored one. With none stored, 100 is taken
// over without a wipe; with 100 stored and 200 from the server, local data is wiped, 200 is stored
// and the app restarts once. failedWipes is the number per start.
void TestAccountGuards::watermark_data()
{
    QTest::addColumn<qint64>("stored"); // -1: none
    QTest::addColumn<qint64>("server");
    QTest::addColumn<bool>("wipeOk");
    QTest::addColumn<qint64>("storedAfter");
    QTest::addColumn<int>("restarts");
    QTest::addColumn<int>("failedWipes");
    QTest::newRow("never reactivated") << qint64(-1) << qint64(0) << true << qint64(-1) << 0 << 0;
    QTest::newRow("seed") << qint64(-1) << qint64(100) << true << qint64(100) << 0 << 0;
    QTest::newRow("up to date") << qint64(100) << qint64(100) << true << qint64(100) << 0 << 0;
    QTest::newRow("stale") << qint64(100) << qint64(200) << true << qint64(200) << 1 << 0;
    // A wipe that fails restarts nothing (no loop), keeps the old value and counts the attempt.
    QTest::newRow("stale, wipe fails") << qint64(100) << qint64(200) << false << qint64(100) << 0 << 1;
}

void TestAccountGuards::watermark()
{
    QFETCH(qint64, stored);
    QFETCH(qint64, server);
    QFETCH(bool, wipeOk);
    QFETCH(qint64, storedAfter);
    QFETCH(int, restarts);
    QFETCH(int, failedWipes);
    if (stored >= 0)
        ReactivationWatermarkStore::write(m_prefs.get(), u"alice"_s, stored);
    m_wipeOk = wipeOk;
    m_f.backend->on("GET", "/api/v1/user/status", status(false, false, server));
    signIn();
    for (int start = 0; start < 2; ++start) { // the next start finds the same answer
        DeletedAccountGuard::checkAfterStartup();
        // A fixed wait, so that one check has ended before the next begins and an unwanted second
        // restart would have time to show.
        QTest::qWait(200);
    }
    const auto after = ReactivationWatermarkStore::read(m_prefs.get(), u"alice"_s);
    QCOMPARE(after, storedAfter < 0 ? std::nullopt : std::optional<qint64>(storedAfter));
    QCOMPARE(m_restarts, restarts);
    // Both starts try the wipe again because the old value stays: one failure per start gives 2
    // attempts and 2 notices.
    QCOMPARE(ReactivationWatermarkStore::failedWipes(m_prefs.get(), u"alice"_s), failedWipes * 2);
    QCOMPARE(m_notices.size(), failedWipes * 2);
    QVERIFY(m_auth->signedIn());
}

// `notices` doubles as the expected number of sign-outs, since the notice and the sign-out go
// together. Three responses in a row count as one; a pending receipt or a running sign-in check
// suppresses them altogether.
void TestAccountGuards::deletedResponses_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("notices");
    QTest::newRow("burst") << u"burst"_s << 1;
    QTest::newRow("receipt pending") << u"receipt"_s << 0;
    QTest::newRow("sign-in check running") << u"busy"_s << 0;
    QTest::newRow("start-up finds it deleted") << u"startup"_s << 1;
}

void TestAccountGuards::deletedResponses()
{
    QFETCH(QString, situation);
    QFETCH(int, notices);
    signIn();
    if (situation == u"receipt")
        putPendingReceipt();
    std::shared_ptr<TestSupport::TaskResult<bool>> check;
    if (situation == u"busy") {
        // The delay keeps the sign-in check waiting for its reply while the three deleted
        // responses come in.
        m_f.backend->on("GET", "/api/v1/user/status", status(false, false, 0).withDelay(300));
        check = TestSupport::startTask(DeletedAccountGuard::ensureUsableAfterLogin());
        QVERIFY(DeletedAccountGuard::busy());
    }
    if (situation == u"startup") {
        m_f.backend->on("GET", "/api/v1/user/status", status(false, true, 0));
        DeletedAccountGuard::checkAfterStartup();
    } else {
        for (int i = 0; i < 3; ++i)
            DeletedAccountGuard::handleAccountDeletedResponse();
    }
    // Longer than the 300 ms reply delay and the 50 ms dialog pause, so the guard must be idle
    // again by the check below.
    QTest::qWait(400);
    QCOMPARE(m_deletedShown, notices);
    QCOMPARE(m_gateway->signOuts, notices);
    QCOMPARE(m_auth->signedIn(), notices == 0);
    QVERIFY(!DeletedAccountGuard::busy());
    if (check)
        QTRY_VERIFY(check->done);
}

void TestAccountGuards::sessionExpiredBurst_data()
{
    QTest::addColumn<bool>("receipt");
    QTest::newRow("signed in") << false;
    QTest::newRow("deletion pending") << true;
}

// Two responses arrive back to back and a third after the sign-out; together they may cause one
// sign-out and one notice. With a deletion receipt pending there is neither, and the session
// stays.
void TestAccountGuards::sessionExpiredBurst()
{
    QFETCH(bool, receipt);
    signIn();
    if (receipt)
        putPendingReceipt();
    SessionExpiredGuard::handleSessionExpiredResponse();
    SessionExpiredGuard::handleSessionExpiredResponse();
    QTest::qWait(100);
    SessionExpiredGuard::handleSessionExpiredResponse(); // signed out by now
    QTest::qWait(100);
    QCOMPARE(m_gateway->signOuts, receipt ? 0 : 1);
    QCOMPARE(m_notices, receipt ? QStringList() : QStringList { u"auth.sessionExpired.message"_s });
    QVERIFY(!SessionExpiredGuard::busy());
}

void TestAccountGuards::startupCheckEndsAfterItsNotice_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<int>("notices");
    QTest::newRow("deleted: after the notice") << true << 1;
    QTest::newRow("usable: after the answer") << false << 0;
}

// Other start-up modals wait for this future: it ends only once the notice was answered.
void TestAccountGuards::startupCheckEndsAfterItsNotice()
{
    QFETCH(bool, deleted);
    QFETCH(int, notices);
    QVERIFY(DeletedAccountGuard::startupCheckDone().isFinished()); // none ran yet
    signIn();
    bool answered = false;
    // Works on a copy, so the other callbacks from init() stay in place when only the deleted
    // notice is replaced.
    auto ui = DeletedAccountGuard::ui();
    ui.deletedNotice = [this, &answered]() -> QCoro::Task<> {
        ++m_deletedShown;
        while (!answered)
            co_await userPause();
    };
    DeletedAccountGuard::setUi(ui);
    // The delayed reply guarantees a moment in which the check is running, which the first look at
    // the future relies on.
    m_f.backend->on("GET", "/api/v1/user/status", status(false, deleted, 0).withDelay(100));
    DeletedAccountGuard::checkAfterStartup();
    const QFuture<void> done = DeletedAccountGuard::startupCheckDone();
    QVERIFY(!done.isFinished());
    if (deleted) {
        QTRY_COMPARE(m_deletedShown, 1);
        QTest::qWait(200);
        QVERIFY(!done.isFinished()); // the notice is still on screen
        // The notice loop sees this on its next 50 ms round and returns, which lets the check end.
        // The flag is a local held by reference, so the loop has to end before this function does.
        answered = true;
    }
    QTRY_VERIFY(done.isFinished());
    QCOMPARE(m_deletedShown, notices);
    QCOMPARE(m_auth->signedIn(), !deleted);
}

// No sign-in is needed: the restart callback is tried once, returns false, and the bootstrap
// callback then runs once.
void TestAccountGuards::restartFallsBackToBootstrap()
{
    m_restartOk = false;
    TestSupport::waitTask(DeletedAccountGuard::restartOrFallback());
    QCOMPARE(m_restarts, 1);
    QCOMPARE(m_bootstraps, 1);
}

// Runs on a QCoreApplication, which supplies the event loop for timers and network replies without
// a display.
QTEST_GUILESS_MAIN(TestAccountGuards)
#include "tst_account_guards.moc"
