/*
 * Drives AccountDeletionFlow over the real controller, deletion and reset services, with the
 * server, gateway, secrets and dialogs faked. init() builds the services and hands them to
 * DeletedAccountGuard, a test scripts the DELETE route and awaits run(), and the checks read what
 * the dialogs recorded and whether the receipt and the sign-in are still there. The second
 * argument of run() is false for a deletion the user just asked for and true for recovering an
 * earlier one, which storeFailedReceipt() sets up first. The guard's state is static, so it is
 * reset before and after each test.
 */
#include "features/auth/account_deletion_flow.h"
#include "features/auth/account_guards.h"
#include "services/account/account_deletion_service.h"
#include "services/api/api_test_fixture.h"
#include "services/app_reset/app_reset_service.h"
#include "services/storage/key_value_store.h"
#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"
#include "signed_in_auth.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

using Replies = std::vector<Reply>;
// Needed for QTest::addColumn() and QFETCH to carry these types as table columns.
Q_DECLARE_METATYPE(FakeBackend::Reply)
Q_DECLARE_METATYPE(Replies)

// The deletion flow against a fake backend, every dialog answered by the test.
class TestAccountDeletionFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void normalMode_data();
    void normalMode();
    void recoveringMode_data();
    void recoveringMode();
    void anotherUsersReceiptOnlyAcknowledged();
    void secondRunDoesNothing();

private:
    void signIn(const QString &user);
    void storeFailedReceipt(const QString &user);
    AccountDeletionFlow::Ui ui();

    ApiTest::Fixture m_f;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PreferencesStore> m_prefs;
    // Lives as long as the test object, as m_kv does; init() builds new services around both
    // without replacing them.
    MemorySecretStore m_secrets;
    std::unique_ptr<StaticAuthGateway> m_gateway;
    std::unique_ptr<AuthService> m_authService;
    std::unique_ptr<AuthController> m_auth;
    std::unique_ptr<UserApi> m_api;
    std::unique_ptr<AccountDeletionService> m_deletion;
    KeyValueStore m_kv;
    bool m_wipeOk = true;
    std::unique_ptr<AppResetService> m_reset;
    QStringList m_revocations;
    int m_retries = 0;
    // Stays true once any retry dialog of the test has offered the way out.
    bool m_exitOffered = false;
    // The scripted user's answer: leave as soon as the retry dialog offers it.
    bool m_takeExit = false;
    QStringList m_notices;
    int m_restarts = 0;
};

void TestAccountDeletionFlow::init()
{
    QVERIFY(m_f.start());
    m_dir = std::make_unique<QTemporaryDir>();
    m_prefs = std::make_unique<PreferencesStore>(m_dir->filePath(u"prefs.ini"_s));
    m_gateway = std::make_unique<StaticAuthGateway>();
    m_authService = std::make_unique<AuthService>(m_gateway.get());
    m_auth = std::make_unique<AuthController>(m_authService.get());
    m_api = std::make_unique<UserApi>(m_f.client.get());
    m_deletion
        = std::make_unique<AccountDeletionService>(m_api.get(), m_gateway.get(), m_prefs.get(), &m_secrets);
    m_wipeOk = true;
    AppResetService::Dependencies deps;
    // Reads the member when called, so a test can still change the outcome after init() has built
    // the service.
    deps.wipeDatabase = [this] { return m_wipeOk; };
    deps.store = &m_kv;
    deps.environmentName = [] { return u"prod"_s; };
    deps.saveEnvironment = [](const QString &) { return true; };
    StaticAuthGateway *gateway = m_gateway.get();
    // Signs out through the gateway that m_auth follows, so a completed reset shows as signedIn()
    // turning false.
    deps.signOutLocally = [gateway]() -> QCoro::Task<> { co_await gateway->signOut(); };
    PreferencesStore *prefs = m_prefs.get();
    deps.preferences = [prefs] { return prefs; };
    m_reset = std::make_unique<AppResetService>(deps);
    m_revocations.clear();
    m_notices.clear();
    m_retries = m_restarts = 0;
    m_exitOffered = m_takeExit = false;
    // Clears what an earlier test left in the static guard before the new services go in.
    DeletedAccountGuard::resetForTests();
    DeletedAccountGuard::setServices({ m_auth.get(), m_deletion.get(), m_reset.get(), m_prefs.get(), {} });
    AccountGuardUi guardUi;
    // Counts the restart and reports success instead of restarting, so the test process lives on
    // to check the count.
    guardUi.restart = [this]() -> QCoro::Task<bool> {
        ++m_restarts;
        co_return true;
    };
    DeletedAccountGuard::setUi(guardUi);
}

void TestAccountDeletionFlow::cleanup()
{
    // The guard holds plain pointers to these services, so it lets go first. After that the
    // deletion service goes before its API and gateway, and the controller before its service.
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

AccountDeletionFlow::Ui TestAccountDeletionFlow::ui()
{
    AccountDeletionFlow::Ui ui;
    ui.revocationDialog = [this](ProviderRevocationResult r, bool deleted) -> QCoro::Task<> {
        // One string holds the providers, their order and the deleted flag, such as
        // "Apple、Google/deleted", so a single compare checks them all.
        m_revocations << r.providers().join(u"、"_s) + (deleted ? u"/deleted"_s : u""_s);
        co_return;
    };
    ui.retryDialog = [this](bool offerExit) -> QCoro::Task<bool> {
        ++m_retries;
        m_exitOffered = m_exitOffered || offerExit;
        // True asks the server again and false leaves the flow. The fake user leaves only when the
        // exit is offered and m_takeExit is set; otherwise it keeps retrying.
        co_return !(offerExit && m_takeExit);
    };
    ui.notice = [this](const QString &key) { m_notices << key; };
    // The prefix lets the tables tell a global notice from one shown through ui.notice, though
    // both land in one list.
    ui.globalNotice = [this](const QString &key) { m_notices << u"global:"_s + key; };
    return ui;
}

// Publishes a session through the gateway, as a real sign-in would, and waits until the controller
// reports it. The token is made from the name, so "alice" gets "alice-token".
void TestAccountDeletionFlow::signIn(const QString &user)
{
    auto session = std::make_shared<AuthSession>();
    session->userId = user;
    session->accessToken = user + u"-token"_s;
    m_gateway->publish(session);
    QTRY_VERIFY(m_auth->signedIn());
}

// Leaves a real pending receipt by letting a deletion fail with a 500. Call it before scripting
// the replies under test, because it takes over the DELETE route. The request log is cleared at
// the end, so later counts cover only the flow's own requests.
void TestAccountDeletionFlow::storeFailedReceipt(const QString &user)
{
    m_f.backend->on("DELETE", "/api/v1/user/account", Reply::error(500, 1, u"x"_s));
    signIn(user);
    QVERIFY(TestSupport::awaitTask(m_deletion->deleteAccount()).error);
    QVERIFY(TestSupport::waitTask(m_deletion->hasPendingDeletion()));
    m_f.backend->clearRequests();
}

// Each row pairs one server reply and the result of the local wipe with what must be seen
// afterwards. In these rows the receipt and the sign-in stay or go together.
void TestAccountDeletionFlow::normalMode_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("wipeOk");
    QTest::addColumn<QStringList>("revocations");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<int>("restarts");
    QTest::addColumn<bool>("receiptAfter");
    QTest::addColumn<bool>("signedInAfter");
    // A successful deletion that also reports two providers the user has to revoke by hand, which
    // brings up the revocation dialog.
    const auto both = Reply::envelope(
        ApiTest::object(R"({"apple_manual_revoke_required":true,"google_manual_revoke_required":true})"));
    QTest::newRow("deleted") << Reply::envelope() << true << QStringList() << QStringList() << 1 << false
                             << false;
    QTest::newRow("deleted, two providers")
        << both << true << QStringList { u"Apple、Google/deleted"_s } << QStringList() << 1 << false << false;
    // With nothing confirmed by the server, the user stays signed in and the receipt is kept for a
    // later recovery.
    QTest::newRow("request failed") << Reply::error(500, 1, u"x"_s) << true << QStringList()
                                    << QStringList { u"account.delete.failed"_s } << 0 << true << true;
    // The server accepted the deletion but the wipe returned false. The receipt must survive and
    // no restart may follow, so the cleanup can be tried again.
    QTest::newRow("cleanup failed") << Reply::envelope() << false << QStringList()
                                    << QStringList { u"account.delete.cleanupFailed"_s } << 0 << true << true;
    // Code 1003 drops the receipt and signs the user out without a restart, and the message goes
    // out as a global notice.
    QTest::newRow("1003") << Reply::error(403, 1003, u"no"_s) << true << QStringList()
                          << QStringList { u"global:account.delete.loginAgain"_s } << 0 << false << false;
}

void TestAccountDeletionFlow::normalMode()
{
    QFETCH(Reply, reply);
    QFETCH(bool, wipeOk);
    QFETCH(QStringList, revocations);
    QFETCH(QStringList, notices);
    QFETCH(int, restarts);
    QFETCH(bool, receiptAfter);
    QFETCH(bool, signedInAfter);
    m_f.backend->on("DELETE", "/api/v1/user/account", reply);
    m_wipeOk = wipeOk;
    signIn(u"alice"_s);
    TestSupport::waitTask(AccountDeletionFlow::run(ui(), false));
    // The flag must be down after every outcome, failures included, since a run that finds it set
    // does nothing.
    QVERIFY(!AccountDeletionFlow::running());
    QCOMPARE(m_revocations, revocations);
    QCOMPARE(m_notices, notices);
    QCOMPARE(m_restarts, restarts);
    QCOMPARE(TestSupport::waitTask(m_deletion->hasPendingDeletion()), receiptAfter);
    QCOMPARE(m_auth->signedIn(), signedInAfter);
    // One request even in the failing rows: this mode reports the error and does not retry by
    // itself.
    QCOMPARE(m_f.backend->requestCount("DELETE", "/api/v1/user/account"), size_t(1));
}

// A row lists the replies in order, then the expected requests, retry dialogs, receipt and
// notices. Rows with one reply but three requests rely on the last reply being repeated.
void TestAccountDeletionFlow::recoveringMode_data()
{
    QTest::addColumn<Replies>("replies");
    QTest::addColumn<bool>("takeExit");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("receiptAfter");
    QTest::addColumn<QStringList>("notices");
    // The 502 opens the retry dialog, the fake user asks again and the second reply succeeds: two
    // requests, one dialog, no receipt left.
    QTest::newRow("transport error, then done") << Replies { Reply::error(502, 1, u"x"_s), Reply::envelope() }
                                                << false << 2 << 1 << false << QStringList();
    // A refusal that asking again cannot change must not block the app for good.
    QTest::newRow("lasting refusal") << Replies { Reply::error(400, 4000, u"bad"_s) } << false << 1 << 0
                                     << false << QStringList { u"global:account.delete.failed"_s };
    // Final as well: no retry dialog, and the receipt goes after a single request.
    QTest::newRow("1003") << Replies { Reply::error(403, 1003, u"no"_s) } << false << 1 << 0 << false
                          << QStringList { u"global:account.delete.loginAgain"_s };
    // Passing refusals keep the receipt and go to the retry dialog.
    QTest::newRow("408, then done") << Replies { Reply::error(408, 1, u"slow"_s), Reply::envelope() } << false
                                    << 2 << 1 << false << QStringList();
    QTest::newRow("429, then done") << Replies { Reply::error(429, 1, u"busy"_s), Reply::envelope() } << false
                                    << 2 << 1 << false << QStringList();
    QTest::newRow("401, then done") << Replies { Reply::error(401, 1, u"expired"_s), Reply::envelope() }
                                    << false << 2 << 1 << false << QStringList();
    // The status alone does not decide. A 403 with code 1002 is retried, while the 1003 row above
    // ends at once.
    QTest::newRow("403 without 1003, then done")
        << Replies { Reply::error(403, 1002, u"no"_s), Reply::envelope() } << false << 2 << 1 << false
        << QStringList();
    // A 200 whose envelope carries code 5001 is still a refusal and must not be taken for a
    // finished deletion.
    QTest::newRow("refusing envelope on a 200, then done")
        << Replies { Reply::envelope(QJsonObject(), 5001, u"later"_s), Reply::envelope() } << false << 2 << 1
        << false << QStringList();
    // The fake user leaves at the first offer, so three dialogs mean the exit first appears after
    // the third failure. The receipt stays for the next recovery.
    QTest::newRow("429 keeps coming, user goes on")
        << Replies { Reply::error(429, 1, u"busy"_s) } << true << 3 << 3 << true << QStringList();
    QTest::newRow("keeps failing, user goes on")
        << Replies { Reply::error(503, 1, u"x"_s) } << true << 3 << 3 << true << QStringList();
}

void TestAccountDeletionFlow::recoveringMode()
{
    QFETCH(Replies, replies);
    QFETCH(bool, takeExit);
    QFETCH(int, requests);
    QFETCH(int, retries);
    QFETCH(bool, receiptAfter);
    QFETCH(QStringList, notices);
    // Must come before onSequence(), because it puts its own 500 on the same route.
    storeFailedReceipt(u"alice"_s);
    m_f.backend->onSequence("DELETE", "/api/v1/user/account", replies);
    m_takeExit = takeExit;
    TestSupport::waitTask(AccountDeletionFlow::run(ui(), true));
    QCOMPARE(int(m_f.backend->requestCount("DELETE", "/api/v1/user/account")), requests);
    QCOMPARE(m_retries, retries);
    // takeExit is also the expected value: the rows that set it fail three times and reach the
    // offer, and the others end after at most one dialog.
    QCOMPARE(m_exitOffered, takeExit);
    QCOMPARE(TestSupport::waitTask(m_deletion->hasPendingDeletion()), receiptAfter);
    QCOMPARE(m_notices, notices);
}

// Alice's receipt resolves while Bob is signed in: only the receipt goes, Bob and his data stay.
void TestAccountDeletionFlow::anotherUsersReceiptOnlyAcknowledged()
{
    storeFailedReceipt(u"alice"_s);
    m_f.backend->on("DELETE", "/api/v1/user/account", Reply::envelope());
    signIn(u"bob"_s);
    // A marker that a local reset would wipe; finding it at the end shows that Bob's data was left
    // alone.
    m_kv.setValue(u"k"_s, u"v"_s);
    TestSupport::waitTask(AccountDeletionFlow::run(ui(), true));
    // Bob's token must not travel with the deletion of Alice's account.
    QVERIFY(!m_f.last().hasHeader("Authorization"));
    QVERIFY(!TestSupport::waitTask(m_deletion->hasPendingDeletion()));
    QVERIFY(m_auth->signedIn());
    QCOMPARE(m_restarts, 0);
    QCOMPARE(m_kv.value(u"k"_s).toString(), u"v"_s);
}

void TestAccountDeletionFlow::secondRunDoesNothing()
{
    // The 200 ms delay keeps the first run waiting for its reply while the second one starts.
    m_f.backend->on("DELETE", "/api/v1/user/account", Reply::envelope().withDelay(200));
    signIn(u"alice"_s);
    auto first = TestSupport::startTask(AccountDeletionFlow::run(ui(), false));
    QVERIFY(AccountDeletionFlow::running());
    auto second = TestSupport::startTask(AccountDeletionFlow::run(ui(), false));
    // A plain check with no waiting: the second run has to return at once, not queue behind the
    // first.
    QVERIFY(second->done);
    // Lets the first run finish before its requests are counted and cleanup() destroys the
    // services it uses.
    QTRY_VERIFY(first->done);
    QCOMPARE(m_f.backend->requestCount("DELETE", "/api/v1/user/account"), size_t(1));
}

// The dialogs are plain callbacks here, so the test needs no GUI application and no display.
QTEST_GUILESS_MAIN(TestAccountDeletionFlow)
#include "tst_account_deletion_flow.moc"
