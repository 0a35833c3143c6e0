/*
 * Drives a real GoTrueClient against a fake auth server, from sign-in through refresh and restart
 * to sign-out, PKCE and user changes. Calls go out over HTTP, and the tests then look at three
 * things: the requests the backend recorded, the client's session and published states, and what
 * was left in storage. One rig holds the server, the clock and the preferences; it is started
 * before each test and stopped after it. The clock moves only when a test advances it, so token
 * expiry does not depend on real time. Work the client does after a call has returned is awaited
 * with QTRY checks.
 */
#include "auth_client/gotrue_client.h"
#include "support/task_wait.h"
#include "auth_test_rig.h"
#include "fake_auth_server.h"
#include "fake_backend.h"
#include "services/storage/preferences_store.h"
#include "utils/clock.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotask.h>

namespace {
// Keeps the session text in memory, where a test can set it before a start and read it afterwards.
// An empty optional means nothing is stored, which is different from stored text that cannot be
// read. Its coroutines finish without suspending, so the store adds no delay of its own.
class MemorySessionStore : public SessionStore {
public:
    std::optional<QString> text;
    int writes = 0;
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<bool> hasAccessToken() override { co_return text.has_value(); }
    QCoro::Task<std::optional<QString>> accessToken() override { co_return std::optional<QString>(text); }
    QCoro::Task<> persistSession(QString t) override
    {
        text = t;
        ++writes;
        co_return;
    }
    QCoro::Task<> removePersistedSession() override
    {
        text.reset();
        co_return;
    }
};

// Turns a coroutine into a blocking call for the test. An exception thrown inside the task comes
// out here, which is what the AuthException checks below rely on.
template<typename T> T run(QCoro::Task<T> task)
{
    return TestSupport::waitTask(std::move(task));
}
} // namespace

class TestGoTrueClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void passwordAndOtpSignIn();
    void tickRefreshesNearExpiry();
    void refreshOutcomes_data();
    void refreshOutcomes();
    void concurrentRefreshesShareOneCall();
    void restartRestoresSession();
    void signOutOutcomes();
    void pkceExchange();
    void updateUserAndUnlink();

private:
    // Clients made in one test share the rig's server, clock and preferences. The unique_ptr is a
    // local of the test, so the client is gone before cleanup() stops the rig under it.
    std::unique_ptr<GoTrueClient> makeClient() { return m_rig.makeClient(); }
    AuthTestRig m_rig;
};

void TestGoTrueClient::init()
{
    // When this check fails, Qt Test does not run the test function, so no test talks to a rig
    // that has not started.
    QVERIFY(m_rig.start());
}

void TestGoTrueClient::cleanup()
{
    m_rig.stop();
}

void TestGoTrueClient::passwordAndOtpSignIn()
{
    auto client = makeClient();
    // The spy is connected before the sign-in so that it sees each state published on the way.
    // Exactly one is expected, hence the count and not merely the presence of signedIn.
    QSignalSpy states(client.get(), &GoTrueClient::authStateChanged);
    const auto s
        = run(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, u"turnstile"_qs));
    QVERIFY(s);
    QCOMPARE(client->currentSession()->user.id, u"u1"_qs);
    QCOMPARE(states.size(), 1);
    QCOMPARE(states[0][0].value<AuthState>().event, AuthChangeEvent::signedIn);
    const auto req = m_rig.backend->requests("POST", "/auth/v1/token").back();
    QCOMPARE(req.param("grant_type"), std::string("password"));
    // The body is compared as raw text, so the order of the fields counts as well as their values:
    // phone comes before password.
    QCOMPARE(req.body,
        std::string(
            R"({"phone":"+8613800000000","password":"secret","gotrue_meta_security":{"captcha_provider":"turnstile","captcha_token":"cap"}})"));
    QCOMPARE(req.header("apikey"), std::string("anon"));
    QCOMPARE(req.header("x-supabase-api-version"), std::string("2024-01-01"));

    try {
        run(client->signInWithPassword(u"+8613800000000"_qs, u"wrong"_qs, u"cap"_qs, std::nullopt));
        QFAIL("accepted a wrong password");
    } catch (const AuthException &e) {
        QCOMPARE(e.code(), std::optional<QString>(u"invalid_credentials"_qs));
        QCOMPARE(e.statusCode(), std::optional<QString>(u"400"_qs));
    }

    // No captcha provider is given this time. The key must then be absent from the body, not sent
    // as null.
    run(client->signInWithOtp(u"+8613900000000"_qs, u"cap"_qs, std::nullopt));
    const auto otp = m_rig.backend->lastRequest().json();
    QCOMPARE(otp.value("create_user").toBool(), true);
    QCOMPARE(otp.value("channel").toString(), u"sms"_qs);
    QVERIFY(!otp.value("gotrue_meta_security").toObject().contains("captcha_provider"));
    const auto verified = run(client->verifyOTP(u"+8613900000000"_qs, u"123456"_qs, OtpType::sms));
    QVERIFY(verified);
    QCOMPARE(m_rig.backend->lastRequest().json().value("type").toString(), u"sms"_qs);
    // QJsonValue::isNull is true for an explicit null and false for a missing key. The verify call
    // without a captcha must therefore still send captcha_token, with null as its value.
    QVERIFY(m_rig.backend->lastRequest()
                .json()
                .value("gotrue_meta_security")
                .toObject()
                .value("captcha_token")
                .isNull());
    QVERIFY_THROWS_EXCEPTION(
        AuthException, run(client->verifyOTP(u"+8613900000000"_qs, u"000000"_qs, OtpType::sms)));
}

void TestGoTrueClient::tickRefreshesNearExpiry()
{
    // A token of 100 s puts the edge within reach: at 59 s on the clock 41 s are left and tick()
    // does nothing, at 61 s only 39 are left and it refreshes.
    m_rig.auth->setTokenLifetime(100);
    auto client = makeClient();
    run(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
    const QString first = client->currentSession()->accessToken;
    m_rig.clock.advanceMs(59'000); // 41 s left: four ticks, no refresh
    client->tick();
    // Gives a wrongly started refresh time to reach the server. Without the wait the count would
    // be 0 simply because the request had not arrived yet.
    QTest::qWait(100);
    QCOMPARE(m_rig.auth->refreshCount(), 0);
    m_rig.clock.advanceMs(2'000); // 39 s left
    // The fake server keeps its own time, in seconds, so it is brought level with the client's
    // clock before it issues the new token.
    m_rig.auth->setNow(m_rig.clock.nowMs() / 1000);
    client->tick();
    // tick() returns before the refresh is done, so both the call count and the new token have to
    // be waited for.
    QTRY_COMPARE(m_rig.auth->refreshCount(), 1);
    QTRY_VERIFY(client->currentSession()->accessToken != first);
}

void TestGoTrueClient::refreshOutcomes_data()
{
    // One entry per reply, in the order the server gives them. signedIn also says whether
    // refreshSession() may throw, and calls counts the refresh requests alone, so three 500s and a
    // 200 make 4.
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("calls");
    QTest::newRow("500 x3 then 200 keeps the user") << QList<int> { 500, 500, 500, 200 } << true << 4;
    QTest::newRow("400 signs out") << QList<int> { 400 } << false << 1;
    QTest::newRow("429 is transient") << QList<int> { 429, 200 } << true << 2;
    QTest::newRow("408 is transient") << QList<int> { 408, 200 } << true << 2;
}

void TestGoTrueClient::refreshOutcomes()
{
    QFETCH(QList<int>, statuses);
    QFETCH(bool, signedIn);
    QFETCH(int, calls);
    auto client = makeClient();
    MemorySessionStore store;
    run(client->start(&store));
    run(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
    // Waits for the sign-in's own write to the store. Otherwise it could land after a sign-out and
    // make the final check on the stored text meaningless.
    QTRY_VERIFY(store.text);

    std::vector<FakeBackend::Reply> replies;
    // The new token is valid for an hour past the rig's clock, so the refreshed session is not
    // itself due for a refresh.
    const auto good = m_rig.auth->accessTokenFor("u1", m_rig.clock.nowMs() / 1000 + 3600);
    // The 4xx replies share one body, which says refresh_token_not_found. That 400 signs out while
    // 408 and 429 are tried again therefore rests on the status alone. The version header on them
    // makes the client read the code key.
    for (int s : statuses) {
        if (s == 200)
            replies.push_back(FakeBackend::Reply::json(
                QJsonObject { { "access_token", QString::fromStdString(good) }, { "token_type", "bearer" },
                    { "refresh_token", "rt-new" }, { "user", m_rig.auth->userJson("u1") } }));
        else if (s >= 500)
            replies.push_back(FakeBackend::Reply::text("busy", s));
        else
            replies.push_back(FakeBackend::Reply::json(
                QJsonObject { { "code", "refresh_token_not_found" }, { "msg", "no" } }, s)
                                  .withHeader("x-supabase-api-version", "2024-01-01"));
    }
    // Queued only now because password sign-in posts to the same path and would have used up the
    // first reply.
    m_rig.backend->onSequence("POST", "/auth/v1/token", replies);
    QSignalSpy states(client.get(), &GoTrueClient::authStateChanged);
    bool failed = false;
    try {
        run(client->refreshSession());
    } catch (const AuthException &) {
        failed = true;
    }
    QCOMPARE(failed, !signedIn);
    // The extra one is the sign-in, which the backend counted on the same path.
    QCOMPARE(int(m_rig.backend->requestCount("POST", "/auth/v1/token")), 1 + calls);
    QCOMPARE(client->currentSession().has_value(), signedIn);
    QTRY_COMPARE(store.text.has_value(), signedIn);
    QTRY_VERIFY(!states.isEmpty());
    // The last state is the one that matters: after a success the user must be left with
    // tokenRefreshed, after a rejected token with signedOut.
    QCOMPARE(states.last()[0].value<AuthState>().event,
        signedIn ? AuthChangeEvent::tokenRefreshed : AuthChangeEvent::signedOut);
}

void TestGoTrueClient::concurrentRefreshesShareOneCall()
{
    auto client = makeClient();
    run(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
    m_rig.backend->clearRequests();
    std::optional<Session> a, b;
    // The client and the result are parameters, not captures. A coroutine's parameters live in its
    // own frame, whereas captures live in the lambda object and could be gone when it resumes. The
    // result is held by reference, so a and b have to outlive both tasks.
    const auto refreshInto = [](GoTrueClient *c, std::optional<Session> &out) -> QCoro::Task<> {
        out = co_await c->refreshSession();
    };
    // QCoro tasks start running when called. The first is waiting for its reply when the second
    // begins, so the second has to join the call in flight: both get the same token and the server
    // counts one refresh.
    auto ta = refreshInto(client.get(), a);
    auto tb = refreshInto(client.get(), b);
    QTRY_VERIFY(a && b);
    QCOMPARE(a->accessToken, b->accessToken);
    QCOMPARE(m_rig.auth->refreshCount(), 1);
}

void TestGoTrueClient::restartRestoresSession()
{
    // The store is declared outside the block and outlives the first client. When the block ends
    // that client is destroyed, so whatever the second one knows of the user must come from the
    // stored text.
    MemorySessionStore store;
    {
        auto client = makeClient();
        run(client->start(&store));
        run(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
        QTRY_VERIFY(store.text);
    }
    auto client = makeClient();
    std::optional<AuthState> first;
    // Registered before start() so that the opening event is not missed. Only the first state is
    // kept, because a later one would hide whether initialSession came first.
    client->onAuthStateChange(this, [&](const AuthState &s) {
        if (!first)
            first = s;
    });
    run(client->start(&store));
    QCOMPARE(client->currentSession()->user.id, u"u1"_qs);
    QTRY_VERIFY(first);
    QCOMPARE(first->event, AuthChangeEvent::initialSession);
    QVERIFY(first->session);
    QTest::qWait(50);
    QCOMPARE(m_rig.auth->refreshCount(), 0); // not near expiry: recovery publishes nothing new

    // A late listener first gets the latest state.
    std::optional<AuthState> late;
    client->onAuthStateChange(this, [&](const AuthState &s) { late = s; });
    QTRY_VERIFY(late && late->session);

    // A stored text that is not JSON starts signed out and stays stored.
    MemorySessionStore broken;
    broken.text = u"{not json"_qs;
    auto other = makeClient();
    run(other->start(&broken));
    QVERIFY(!other->currentSession());
    QCOMPARE(other->latestState()->event, AuthChangeEvent::initialSession);
    QVERIFY(broken.text);
}

void TestGoTrueClient::signOutOutcomes()
{
    auto client = makeClient();
    run(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
    // A 401 on logout means that the server no longer knows the session. The client takes that as
    // signed out and does not throw.
    m_rig.backend->on(
        "POST", "/auth/v1/logout", FakeBackend::Reply::json(QJsonObject { { "msg", "gone" } }, 401));
    run(client->signOut());
    QVERIFY(!client->currentSession());
    QCOMPARE(m_rig.backend->lastRequest().param("scope"), std::string("local"));

    run(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
    // Plants a leftover PKCE verifier, so that its removal by the sign-out below can be seen.
    m_rig.prefs->setValue(QString::fromLatin1(GoTrueClient::verifierKey), u"v"_qs);
    m_rig.backend->on("POST", "/auth/v1/logout",
        FakeBackend::Reply::text("x", 200).withFault(FakeBackend::Fault::DropMidBody));
    m_rig.backend->on("POST", "/auth/v1/logout", FakeBackend::Reply::text("oops", 500));
    // The server's failure is reported to the caller, yet the local side is signed out all the
    // same: the session and the verifier are gone and signedOut is the latest state. A caller that
    // catches the exception must not assume that the user is still signed in.
    QVERIFY_THROWS_EXCEPTION(AuthException, run(client->signOut()));
    QVERIFY(!client->currentSession());
    QVERIFY(!m_rig.prefs->contains(QString::fromLatin1(GoTrueClient::verifierKey)));
    QCOMPARE(client->latestState()->event, AuthChangeEvent::signedOut);
}

void TestGoTrueClient::pkceExchange()
{
    auto client = makeClient();
    // Making the URL also creates a verifier and keeps it in the preferences, because the code
    // comes back later through a redirect. Only the challenge derived from it goes into the URL.
    const QUrl url = run(client->getOAuthSignInUrl(OAuthProvider::google,
        { { u"access_type"_qs, u"offline"_qs } }, u"merlowave-auth://callback"_qs, u"openid email"_qs));
    QCOMPARE(url.path(), u"/auth/v1/authorize"_qs);
    // The fully encoded form is compared, so the escapes are checked as sent: the space between
    // the scopes is a plus, and the redirect's colon and slashes are %3A%2F%2F. The order of the
    // parameters is fixed too, with the caller's own ones before the PKCE ones.
    const QString q = url.query(QUrl::FullyEncoded);
    QVERIFY2(
        q.startsWith(
            u"provider=google&scopes=openid+email&redirect_to=merlowave-auth%3A%2F%2Fcallback&access_type=offline&flow_type=pkce&code_challenge="_qs),
        qPrintable(q));
    QVERIFY(q.endsWith(u"&code_challenge_method=s256"_qs));
    const QString verifier = m_rig.prefs->string(QString::fromLatin1(GoTrueClient::verifierKey));
    QCOMPARE(verifier.size(), 75);
    // Registers the code with the challenge of the stored verifier, as an authorization server
    // would have done during the browser step.
    m_rig.auth->addAuthCode("code1", "u1", PkcePair::challengeFor(verifier).toStdString());
    const Session s = run(client->exchangeCodeForSession(u"code1"_qs));
    QCOMPARE(s.user.id, u"u1"_qs);
    QVERIFY(!m_rig.prefs->contains(QString::fromLatin1(GoTrueClient::verifierKey)));
    try {
        // The successful exchange removed the verifier, so the second one fails for lack of it.
        // The message shows that this is the cause, not the code having been used already.
        run(client->exchangeCodeForSession(u"code1"_qs));
        QFAIL("exchanged without a verifier");
    } catch (const AuthException &e) {
        QCOMPARE(e.message(), u"Code verifier could not be found in local storage."_qs);
    }
}

void TestGoTrueClient::updateUserAndUnlink()
{
    auto client = makeClient();
    // Nobody is signed in yet, and the call must throw and not return an empty user.
    QVERIFY_THROWS_EXCEPTION(AuthException, run(client->updateUser({})));
    // Added before the sign-in so that the user the server sends can carry it; first() further
    // down needs a list with an element. The slash in id/1 is there for the path check at the end.
    m_rig.auth->addIdentity("u1",
        QJsonObject {
            { "id", "i1" }, { "user_id", "u1" }, { "identity_id", "id/1" }, { "provider", "google" } });
    run(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
    UserAttributes attrs;
    attrs.data = QJsonObject { { "ZuNickName", "Kai" } };
    const auto user = run(client->updateUser(attrs));
    QVERIFY(user);
    // The update has to reach the session the client holds, not just the returned user, and is
    // published as userUpdated.
    QCOMPARE(client->currentSession()->user.userMetadata->value("ZuNickName").toString(), u"Kai"_qs);
    QCOMPARE(client->latestState()->event, AuthChangeEvent::userUpdated);

    const UserIdentity identity = client->currentSession()->user.identities->first();
    const QJsonObject answer = run(client->unlinkIdentityWithResult(identity));
    QCOMPARE(answer.value("revoked").toBool(), true);
    const auto req = m_rig.backend->lastRequest();
    // The raw path shows the slash of the identity id as %2F. Left unescaped it would split the id
    // into two path segments and address something else.
    QCOMPARE(req.rawPath, std::string("/auth/v1/user/identities/id%2F1"));
    QCOMPARE(req.body, std::string("{}"));
}

QTEST_GUILESS_MAIN(TestGoTrueClient)
#include "tst_gotrue_client.moc"
