/*
 * Checks the account deletion service against a fake HTTP backend, mainly the rule that a deletion
 * receipt is on the device before the DELETE leaves it. A receipt has two halves under one storage
 * key: an owner record in the preferences and a token in the secret store. The tests script the
 * backend's replies, run the service's tasks to the end and then look at the recorded requests and
 * at what the stores still hold. One test needs a real process death, so the program can also
 * start itself as a helper, and main picks the role from the first argument.
 */
#include "services/account/account_deletion_service.h"
#include "services/api/api_test_fixture.h"
#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"
#include "signed_in_auth.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {
// Shared by the test that starts the helper process and by main, which compares it with argv[1].
const char *helperArg = "--write-receipt-then-hang";

// A secret store whose writes can be made to fail.
class FlakySecretStore : public MemorySecretStore {
public:
    // Read on each write, so a test can switch it at any time. The store is a member of the test
    // class and outlives a single test, which is why init sets it back to false.
    bool failWrites = false;
    void write(const QString &key, const QString &value, DoneCallback callback = {}) override
    {
        if (failWrites) {
            // The failure is reported from the event loop, after write has returned, so the caller
            // meets it as an asynchronous result. Nothing reaches the base class, so the store is
            // left unchanged. With the store as context object, the call is dropped if the store
            // is destroyed first.
            QMetaObject::invokeMethod(
                this,
                [callback] {
                    if (callback)
                        callback(false, u"locked"_s);
                },
                Qt::QueuedConnection);
            return;
        }
        MemorySecretStore::write(key, value, callback);
    }
};

// Publishes a new session object on each call, so calling it again with another user stands for a
// change of account while the service is alive.
void signIn(StaticAuthGateway &gateway, const QString &user, const QString &token = u"tok-a"_s)
{
    auto session = std::make_shared<AuthSession>();
    session->userId = user;
    session->accessToken = token;
    gateway.publish(session);
}
} // namespace

// Qt Test calls init before and cleanup after each test function, and for data-driven ones around
// each row. The same object serves them all, so members that are not rebuilt in init carry their
// state over.
class TestAccountDeletionService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void tokenShape();
    void receiptIsStoredBeforeTheRequestAndKeptOnFailure();
    void headerRules_data();
    void headerRules();
    void twoCallsMakeOneRequest();
    void receiptsPerEnvironment();
    void nothingSentWithoutReceiptOrSession();
    void receiptNotStoredSendsNothing();
    void unreadableReceiptCountsAsAbsent_data();
    void unreadableReceiptCountsAsAbsent();
    void otherUsersReceiptIsResolvedFirst();
    void canResetCurrentAccount();
    void reactivation();
    void killedAfterReceiptWriteResumesNextStart();

private:
    std::unique_ptr<AccountDeletionService> make();
    ApiTest::Fixture m_f;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PreferencesStore> m_prefs;
    FlakySecretStore m_secrets;
    StaticAuthGateway m_gateway;
    std::unique_ptr<UserApi> m_api;
};

// The fixture has to start first because UserApi takes a raw pointer to the client it creates.
// Assigning m_dir deletes the previous test's directory; the preferences on it were already closed
// in cleanup. Publishing null makes each test begin signed out.
void TestAccountDeletionService::init()
{
    QVERIFY(m_f.start());
    m_dir = std::make_unique<QTemporaryDir>();
    m_prefs = std::make_unique<PreferencesStore>(m_dir->filePath(u"prefs.ini"_s));
    m_secrets.failWrites = false;
    m_api = std::make_unique<UserApi>(m_f.client.get());
    m_gateway.publish(nullptr);
}

void TestAccountDeletionService::cleanup()
{
    // UserApi holds the raw client pointer, and stop destroys that client, so the API object goes
    // first.
    m_api.reset();
    m_prefs.reset();
    m_f.stop();
}

// Services made here share the stores, the gateway and the API by raw pointer. Tests keep the
// result in a local variable, so it is gone before cleanup takes those objects apart.
std::unique_ptr<AccountDeletionService> TestAccountDeletionService::make()
{
    return std::make_unique<AccountDeletionService>(m_api.get(), &m_gateway, m_prefs.get(), &m_secrets);
}

void TestAccountDeletionService::tokenShape()
{
    const QString a = AccountDeletionService::newToken();
    // 32 bytes are 256 bits, and base64 carries 6 bits per character: 42 characters hold 252 bits,
    // so 43 are needed when the padding is left out.
    QCOMPARE(a.size(), 43);
    QVERIFY(QRegularExpression(u"^[A-Za-z0-9_-]{43}$"_s).match(a).hasMatch());
    QCOMPARE(QByteArray::fromBase64(a.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
    QVERIFY(a != AccountDeletionService::newToken());
}

// The receipt is on the device when the server sees the request; a failed request keeps it,
// and the retry sends the very same token.
void TestAccountDeletionService::receiptIsStoredBeforeTheRequestAndKeptOnFailure()
{
    signIn(m_gateway, u"alice"_s);
    const QString key = m_api->deletionStorageKey();
    PreferencesStore *prefs = m_prefs.get();
    FlakySecretStore *secrets = &m_secrets;
    // The first DELETE gets the 500 and the second the success, so one service instance goes
    // through both the failure and the retry.
    m_f.backend->onSequence("DELETE", "/api/v1/user/account",
        { Reply::error(500, 5000, u"down"_s),
            Reply::envelope(ApiTest::object(R"({"google_manual_revoke_required":true})")) });
    auto service = make();
    const auto failed = TestSupport::awaitTask(service->deleteAccount());
    QVERIFY(failed.error);
    // Both halves must have survived the failure: the owner record is checked here and the token
    // in the secret store just below.
    QVERIFY(prefs->contains(key));
    const QString token = secrets->peek(key).value_or(QString());
    QCOMPARE(token.size(), 43);
    QCOMPARE(m_f.last().qheader("X-Account-Deletion-Token"), token);
    {
        // Reads the raw file instead of asking the store, to show that the token is not written in
        // clear text next to the owner record.
        QFile f(m_dir->filePath(u"prefs.ini"_s));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains(token.toLatin1()));
    }
    QVERIFY(TestSupport::waitTask(service->hasPendingDeletion()));

    const auto result = TestSupport::waitTask(service->deleteAccount(true));
    // The google flag in the reply comes back as a provider name, telling which access the user
    // still has to revoke by hand.
    QCOMPARE(result.providers(), QStringList { u"Google"_s });
    QCOMPARE(m_f.last().qheader("X-Account-Deletion-Token"), token);
    QCOMPARE(m_f.backend->requestCount("DELETE", "/api/v1/user/account"), size_t(2));
    // Dropped only when acknowledged.
    QVERIFY(TestSupport::waitTask(service->hasPendingDeletion()));
    TestSupport::waitTask(service->acknowledgeDeletion());
    QVERIFY(!TestSupport::waitTask(service->hasPendingDeletion()));
    QVERIFY(!secrets->peek(key));
}

// Each row changes who is signed in between the failed first attempt and the resumed one; only the
// row that stays with alice expects a bearer.
void TestAccountDeletionService::headerRules_data()
{
    QTest::addColumn<QString>("signedInAs"); // empty: nobody
    QTest::addColumn<bool>("bearer");
    QTest::newRow("same user") << u"alice"_s << true;
    QTest::newRow("signed out since") << QString() << false;
    QTest::newRow("another user since") << u"bob"_s << false;
}

// A resumed deletion carries the bearer only for the receipt's own user.
void TestAccountDeletionService::headerRules()
{
    QFETCH(QString, signedInAs);
    QFETCH(bool, bearer);
    // The 503 leaves alice's receipt behind, and the success then answers the resumed request.
    m_f.backend->onSequence(
        "DELETE", "/api/v1/user/account", { Reply::error(503, 5000, u"down"_s), Reply::envelope() });
    signIn(m_gateway, u"alice"_s, u"alice-token"_s);
    auto service = make();
    QVERIFY(TestSupport::awaitTask(service->deleteAccount()).error);
    const QString token = m_f.last().qheader("X-Account-Deletion-Token");
    // The bearer is the session's token, not the "tok" that the fixture's own token source would
    // give.
    QCOMPARE(m_f.last().qheader("Authorization"), u"Bearer alice-token"_s);
    if (signedInAs.isEmpty())
        m_gateway.publish(nullptr);
    else
        signIn(m_gateway, signedInAs, signedInAs + u"-token"_s);
    TestSupport::waitTask(service->deleteAccount(true));
    const auto req = m_f.last();
    // The token must be the same in all rows: it belongs to the receipt, whoever is signed in now.
    QCOMPARE(req.qheader("X-Account-Deletion-Token"), token);
    QCOMPARE(req.hasHeader("Authorization"), bearer);
    if (bearer)
        QCOMPARE(req.qheader("Authorization"), u"Bearer alice-token"_s);
    // The receipt is still alice's.
    const bool canReset = TestSupport::waitTask(service->canResetCurrentAccount());
    // With alice's receipt present, the reset is allowed for alice and for nobody signed in, and
    // refused for bob.
    QCOMPARE(canReset, signedInAs != u"bob"_s);
}

void TestAccountDeletionService::twoCallsMakeOneRequest()
{
    signIn(m_gateway, u"alice"_s);
    // The 150 ms delay keeps the first request open while the second call starts, so the second
    // has a running deletion to join.
    m_f.backend->on("DELETE", "/api/v1/user/account",
        Reply::envelope(ApiTest::object(R"({"apple_manual_revoke_required":true})")).withDelay(150));
    auto service = make();
    auto first = TestSupport::startTask(service->deleteAccount());
    auto second = TestSupport::startTask(service->deleteAccount());
    QTRY_VERIFY(first->done && second->done);
    QVERIFY(!first->error && !second->error);
    QCOMPARE(first->value->providers(), QStringList { u"Apple"_s });
    QCOMPARE(second->value->providers(), QStringList { u"Apple"_s });
    // Both callers got the provider list above, yet only one DELETE was recorded: the second call
    // shared the first one's result.
    QCOMPARE(m_f.backend->requestCount("DELETE", "/api/v1/user/account"), size_t(1));
    QVERIFY(!service->deletionRunning());
    // The slot is free again: a later call sends again, with the same receipt.
    TestSupport::waitTask(service->deleteAccount());
    QCOMPARE(m_f.backend->requestCount("DELETE", "/api/v1/user/account"), size_t(2));
}

// Each backend address has its own receipt; one is seen only while its client is in use.
void TestAccountDeletionService::receiptsPerEnvironment()
{
    FakeBackend other;
    QVERIFY(other.start());
    // Declared before the client that keeps a pointer to it, so it is destroyed after that client.
    ApiTest::FixedTokens tokens;
    ApiClient otherClient(
        QUrl(other.baseUrl()), [] { return u"open"_s; }, [] { return HeaderList {}; }, &tokens);
    UserApi otherApi(&otherClient);
    // The storage key differs with the client's backend address, which is what keeps the two
    // receipts apart in shared stores.
    QVERIFY(otherApi.deletionStorageKey() != m_api->deletionStorageKey());
    // Both backends answer with errors, so each deletion leaves its receipt in place for the
    // checks below.
    m_f.backend->on("DELETE", "/api/v1/user/account", Reply::error(500, 1, u"x"_s));
    other.on("DELETE", "/api/v1/user/account", Reply::error(500, 1, u"x"_s));

    signIn(m_gateway, u"alice"_s);
    auto first = make();
    QVERIFY(TestSupport::awaitTask(first->deleteAccount()).error);
    // Same gateway and stores as the first service; only the API differs. It must not see alice's
    // receipt, which lies under the other key.
    AccountDeletionService second(&otherApi, &m_gateway, m_prefs.get(), &m_secrets);
    QVERIFY(!TestSupport::waitTask(second.hasPendingDeletion()));
    signIn(m_gateway, u"bob"_s);
    // Bob's deletion here does not touch alice's receipt, since the lookup is limited to this
    // backend's key.
    QVERIFY(TestSupport::awaitTask(second.deleteAccount()).error);
    QVERIFY(TestSupport::waitTask(first->hasPendingDeletion()));
    QVERIFY(TestSupport::waitTask(second.hasPendingDeletion()));
    QVERIFY(m_f.last().qheader("X-Account-Deletion-Token")
        != other.lastRequest().qheader("X-Account-Deletion-Token"));
    // Acknowledging through one service clears that backend's receipt only.
    TestSupport::waitTask(second.acknowledgeDeletion());
    QVERIFY(TestSupport::waitTask(first->hasPendingDeletion()));
    QVERIFY(!TestSupport::waitTask(second.hasPendingDeletion()));
    other.stop();
}

// With neither a session nor a receipt there is no user to delete and no token to send, so the
// call has to fail before any request. requestCount without arguments counts requests of any
// method and path.
void TestAccountDeletionService::nothingSentWithoutReceiptOrSession()
{
    auto service = make();
    const auto r = TestSupport::awaitTask(service->deleteAccount());
    QCOMPARE(
        r.errorAs<AccountDeletionError>()->what(), std::string(AccountDeletionService::loginRequiredMessage));
    QCOMPARE(m_f.backend->requestCount(), size_t(0));
    QVERIFY(TestSupport::waitTask(service->canResetCurrentAccount())); // nobody signed in
}

void TestAccountDeletionService::receiptNotStoredSendsNothing()
{
    signIn(m_gateway, u"alice"_s);
    // Only the secret half fails. The deletion must then stop with the persist error, because a
    // request without a stored token could not be resumed later.
    m_secrets.failWrites = true;
    auto service = make();
    const auto r = TestSupport::awaitTask(service->deleteAccount());
    QCOMPARE(
        r.errorAs<AccountDeletionError>()->what(), std::string(AccountDeletionService::persistFailedMessage));
    QCOMPARE(m_f.backend->requestCount(), size_t(0));
    // A failed write must not leave an owner record that would pass for a pending deletion.
    QVERIFY(!TestSupport::waitTask(service->hasPendingDeletion()));
    // Null stores are accepted by the constructor but count as storage that cannot keep a receipt:
    // the call fails, and the request count stays at zero.
    AccountDeletionService noStores(m_api.get(), &m_gateway, nullptr, nullptr);
    QVERIFY(TestSupport::awaitTask(noStores.deleteAccount()).error);
    QCOMPARE(m_f.backend->requestCount(), size_t(0));
}

void TestAccountDeletionService::unreadableReceiptCountsAsAbsent_data()
{
    // The first two rows damage the owner record, by broken JSON and by a missing user_id, while a
    // token exists. The third has a good owner record and no token.
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("withToken");
    QTest::newRow("not json") << u"{oops"_s << true;
    QTest::newRow("no user id") << uR"({"user":"a"})"_s << true;
    QTest::newRow("token lost") << uR"({"user_id":"alice"})"_s << false;
}

void TestAccountDeletionService::unreadableReceiptCountsAsAbsent()
{
    QFETCH(QString, owner);
    QFETCH(bool, withToken);
    const QString key = m_api->deletionStorageKey();
    m_prefs->setValue(key, owner);
    // The qualified name bypasses the override, so the value goes in whatever failWrites says.
    if (withToken)
        m_secrets.MemorySecretStore::write(key, u"t"_s);
    // The write may complete later, so this polls until the token can be seen. In the row without
    // a token the condition is true at once.
    QTRY_VERIFY(!withToken || m_secrets.peek(key));
    auto service = make();
    QVERIFY(!TestSupport::waitTask(service->hasPendingDeletion()));
    // Once the lookup has run, the remaining half must be gone from both stores, so a later
    // deletion starts with a new receipt.
    QVERIFY(!m_prefs->contains(key));
    QVERIFY(!m_secrets.peek(key));
}

// Alice's receipt is still here when Bob asks to delete his account: hers is sent as it is
// (no bearer) and dropped, then Bob's own deletion runs under a new receipt with his bearer.
void TestAccountDeletionService::otherUsersReceiptIsResolvedFirst()
{
    // Three replies for three requests: alice's failed attempt, the resend of her receipt, and
    // bob's own deletion.
    m_f.backend->onSequence("DELETE", "/api/v1/user/account",
        { Reply::error(500, 1, u"x"_s), Reply::envelope(), Reply::envelope() });
    signIn(m_gateway, u"alice"_s, u"alice-token"_s);
    auto service = make();
    QVERIFY(TestSupport::awaitTask(service->deleteAccount()).error);
    const QString aliceToken = m_f.last().qheader("X-Account-Deletion-Token");

    signIn(m_gateway, u"bob"_s, u"bob-token"_s);
    // Refused while the receipt on the device is alice's and the session is bob's.
    QVERIFY(!TestSupport::waitTask(service->canResetCurrentAccount()));
    // One call from bob sends two requests: index 1 below settles alice's receipt and index 2 is
    // his own.
    TestSupport::waitTask(service->deleteAccount());
    const auto requests = m_f.backend->requests("DELETE", "/api/v1/user/account");
    QCOMPARE(requests.size(), size_t(3));
    QCOMPARE(requests[1].qheader("X-Account-Deletion-Token"), aliceToken);
    QVERIFY(!requests[1].hasHeader("Authorization"));
    QVERIFY(requests[2].qheader("X-Account-Deletion-Token") != aliceToken);
    QCOMPARE(requests[2].qheader("Authorization"), u"Bearer bob-token"_s);
    // Bob's receipt now: the flow may reset this device.
    QVERIFY(TestSupport::waitTask(service->canResetCurrentAccount()));
}

// The two cases without a receipt: allowed when nobody is signed in, refused for a signed-in user
// who has not asked for deletion.
void TestAccountDeletionService::canResetCurrentAccount()
{
    auto service = make();
    QVERIFY(TestSupport::waitTask(service->canResetCurrentAccount()));
    signIn(m_gateway, u"alice"_s);
    QVERIFY(!TestSupport::waitTask(service->canResetCurrentAccount())); // no receipt
}

void TestAccountDeletionService::reactivation()
{
    m_f.backend->on("POST", "/api/v1/user/reactivate", Reply::envelope());
    m_f.backend->on("GET", "/api/v1/user/status",
        Reply::envelope(ApiTest::object(R"({"is_deleted":true,"reactivated_at_ms":42})")));
    signIn(m_gateway, u"alice"_s);
    auto service = make();
    const auto status = TestSupport::waitTask(service->accountStatus());
    QVERIFY(status.isDeleted);
    QCOMPARE(status.reactivatedAtMs, qint64(42));
    // The profile names bob while alice is signed in, so it is refused on the device; the zero
    // count below shows that nothing was posted.
    const auto foreign
        = TestSupport::awaitTask(service->reactivateAccount(ReactivationProfile { u"bob"_s, {}, {} }));
    QCOMPARE(foreign.errorAs<AccountDeletionError>()->what(),
        std::string(AccountDeletionService::foreignProfileMessage));
    QCOMPARE(m_f.backend->requestCount("POST", "/api/v1/user/reactivate"), size_t(0));
    TestSupport::waitTask(service->reactivateAccount(ReactivationProfile { u"alice"_s, u"A"_s, {} }));
    QCOMPARE(m_f.backend->requestCount("POST", "/api/v1/user/reactivate"), size_t(1));
    TestSupport::waitTask(service->healResidualDeletedMark());
}

// A helper process stores the receipt and is killed while its DELETE hangs unanswered; a new
// service on the same stores finds the receipt and resumes with the same token.
void TestAccountDeletionService::killedAfterReceiptWriteResumesNextStart()
{
    // The stalled reply keeps the helper waiting after its receipt is written, which is the moment
    // the kill has to hit.
    m_f.backend->on("DELETE", "/api/v1/user/account", Reply::envelope().withFault(FakeBackend::Fault::Stall));
    const QString secretsPath = m_dir->filePath(u"secrets.json"_s);
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this same test binary. The order of the arguments must match the positions runHelper
    // reads: address at 2, preferences at 3, secrets at 4.
    helper.start(QCoreApplication::applicationFilePath(),
        { QString::fromLatin1(helperArg), m_f.backend->baseUrl(), m_dir->filePath(u"prefs.ini"_s),
            secretsPath });
    QVERIFY(helper.waitForStarted());
    // The arrival of the DELETE is the signal that the receipt is on disk, since the service
    // stores it before sending. The limit is 20 seconds because a whole process has to start
    // first.
    QTRY_VERIFY_WITH_TIMEOUT(m_f.backend->requestCount("DELETE", "/api/v1/user/account") == 1, 20000);
    // A kill runs no destructors in the helper, so the resume can rely only on what had already
    // reached the files. Waiting for the end makes sure the helper is gone before those files are
    // opened here.
    helper.kill();
    QVERIFY(helper.waitForFinished());
    m_f.backend->releaseStalled();
    const QString sent = m_f.last().qheader("X-Account-Deletion-Token");
    QCOMPARE(sent.size(), 43);

    m_f.backend->on("DELETE", "/api/v1/user/account", Reply::envelope());
    // Opens the helper's files through new store objects, as a new start of the application would.
    // m_prefs was created before the helper wrote.
    PreferencesStore prefs(m_dir->filePath(u"prefs.ini"_s));
    FileSecretStore secrets(secretsPath);
    // m_api talks to the same backend address as the helper did, so it yields the same storage key
    // and the receipt is found.
    AccountDeletionService next(m_api.get(), &m_gateway, &prefs, &secrets);
    QVERIFY(TestSupport::waitTask(next.hasPendingDeletion()));
    TestSupport::waitTask(next.deleteAccount(true));
    QCOMPARE(m_f.last().qheader("X-Account-Deletion-Token"), sent);
    QVERIFY(!m_f.last().hasHeader("Authorization")); // nobody signed in in this process
}

// The helper: signed in as alice, it asks for the deletion; the test kills it mid-request.
static int runHelper(int argc, char **argv)
{
    // The objects below are built in dependency order and live on this stack frame, which stays
    // alive while exec runs, so the raw pointers given to the service remain valid.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    ApiTest::FixedTokens tokens;
    ApiClient client(
        QUrl(args.at(2)), [] { return u"open"_s; }, [] { return HeaderList {}; }, &tokens);
    UserApi api(&client);
    PreferencesStore prefs(args.at(3));
    FileSecretStore secrets(args.at(4));
    StaticAuthGateway gateway;
    signIn(gateway, u"alice"_s);
    AccountDeletionService service(&api, &gateway, &prefs, &secrets);
    // Only starts the task; the event loop below carries it on through the receipt write and the
    // request.
    TestSupport::startTask(service.deleteAccount());
    // Nothing here asks the loop to quit, so the helper stays until the test kills it.
    return app.exec();
}

int main(int argc, char **argv)
{
    // Decided before Qt Test sees the arguments, as it would try to read the helper's argument as
    // one of its own. Each branch creates its own QCoreApplication, so a process has just one.
    if (argc > 1 && qstrcmp(argv[1], helperArg) == 0)
        return runHelper(argc, argv);
    QCoreApplication app(argc, argv);
    TestAccountDeletionService tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_account_deletion_service.moc"
