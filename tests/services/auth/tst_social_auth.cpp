/*
 * Runs SocialAuthService through sign-in, link and unlink against a fake auth backend and a
 * scripted browser, then checks results, session state and the requests that reached the backend.
 * A run goes from authenticate() to an address obtained from the backend, over the method channel
 * to FakeBrowser, and back as a callback whose code is exchanged at the token endpoint. The
 * browser's mode has to be set before the run starts, because it is read when the address arrives.
 * Tests count logged requests to prove that a step happened or was skipped, so they depend on
 * init() giving them a fresh setup.
 */
#include "auth_test_rig.h"
#include "channel_names.h"
#include "method_channel.h"
#include "services/auth/social_auth_service.h"
#include "task_wait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {

// Used both as the host the fake provider redirects to and as the host the service accepts, so the
// default redirect passes the address check. The rows of providerAddressIsChecked are variations
// of this name.
const QString googleHost = u"accounts.google.test"_s;

// The host's browser session, played by a browser that follows the provider's address: the
// provider (here: the fake auth server's "state") hands back the code on the app's callback.
struct FakeBrowser {
    // Chooses the answer to an authenticate call. Denied and ProviderError are successes on the
    // channel with the error inside the callback address, while Cancel is an error of the channel
    // itself. Hold leaves the call unanswered until release() or a cancel.
    enum class Mode {
        Follow,
        FollowFragment,
        Cancel,
        Denied,
        ProviderError,
        OtherCallback,
        NoCallback,
        Hold
    };
    Mode mode = Mode::Follow;
    QList<QUrl> opened;
    // Non-empty while a Hold call waits, so it also serves as the busy flag. It is set and cleared
    // together with heldReply.
    std::function<void()> held;
    MethodReply heldReply;
    // Counts cancel calls even when nothing is held, so a test can tell whether the host was asked
    // to stop.
    int cancels = 0;
    // The handler on this channel captures this, so the object must stay at one address while the
    // channel lives; the tests keep it behind a unique_ptr.
    std::unique_ptr<MethodChannel> channel;

    explicit FakeBrowser(ChannelMessenger *messenger)
        : channel(std::make_unique<MethodChannel>(messenger, ChannelNames::oauthWebAuth, ChannelSide::Host))
    {
        channel->setMethodCallHandler([this](const QString &method, const QVariant &args,
                                          const MethodReply &reply) {
            // The host's cancel ends the session waiting for the browser.
            if (method == u"cancel"_s) {
                ++cancels;
                if (heldReply) {
                    // Both members are emptied before the waiting reply runs, so code started from
                    // inside that reply finds the browser idle. The held authenticate call is
                    // answered first, then the cancel call itself.
                    held = {};
                    std::exchange(heldReply, {})(
                        MethodResult::error(u"CANCELED"_s, u"Authorization ended"_s));
                }
                reply(MethodResult::success());
                return;
            }
            if (method != u"authenticate"_s) {
                reply(MethodResult::notImplemented());
                return;
            }
            // A second request during a held one is refused rather than queued, and it is not
            // recorded in opened.
            if (held) {
                reply(MethodResult::error(u"UNAVAILABLE"_s, u"Authorization unavailable"_s));
                return;
            }
            const QUrl url(args.toMap().value(u"url"_s).toString());
            opened << url;
            // The state value doubles as the authorization code: an address with state=abc comes
            // back as callback?code=abc, which the fake auth server can match at the exchange.
            const QString code = QUrlQuery(url).queryItemValue(u"state"_s);
            switch (mode) {
            case Mode::Follow:
                reply(MethodResult::success(QString(u"merlowave-auth://callback?code="_s + code)));
                break;
            case Mode::FollowFragment:
                // The query carries an empty code and the fragment the real one, for example
                // ?code=&x=1#code=abc. A reader that stops at the first code parameter would get
                // an empty string.
                reply(MethodResult::success(QString(u"merlowave-auth://callback?code=&x=1#code="_s + code)));
                break;
            case Mode::Cancel:
                reply(MethodResult::error(u"CANCELED"_s, u"Authorization ended"_s));
                break;
            case Mode::Denied:
                // Holds a code in the query as well as an error in the fragment. The expected
                // outcome is a plain false with no exchange, so the error has to win over the
                // code.
                reply(MethodResult::success(
                    u"merlowave-auth://callback?code=x#error=access_denied&error_code=access_denied"_s));
                break;
            case Mode::ProviderError:
                // The two error fields differ on purpose: the test expects bad_oauth_state, from
                // error_code, as the code of the exception.
                reply(MethodResult::success(
                    u"merlowave-auth://callback?error=server_error&error_code=bad_oauth_state"_s));
                break;
            case Mode::OtherCallback:
                // Same scheme and a usable code, but another host, so the callback must be
                // rejected by its address and not for lack of a code.
                reply(MethodResult::success(QString(u"merlowave-auth://elsewhere?code="_s + code)));
                break;
            case Mode::NoCallback:
                reply(MethodResult::success(QVariant()));
                break;
            case Mode::Hold:
                heldReply = reply;
                // The code is captured by value because this runs long after the handler has
                // returned. Exchanging heldReply for an empty one makes sure the reply is sent
                // once.
                held = [this, code] {
                    std::exchange(heldReply, {})(
                        MethodResult::success(QString(u"merlowave-auth://callback?code="_s + code)));
                };
                break;
            }
        });
    }
    // Answers the held call as Follow would have. The callback is moved out and the flag cleared
    // before the call, so a new request triggered by the reply is not refused as busy. Something
    // must be held: calling an empty std::function throws std::bad_function_call.
    void release()
    {
        auto r = std::move(held);
        held = {};
        r();
    }
};

// The blank name and the padded full_name are deliberate: the nickname has to come from the second
// field and be trimmed, which signInThroughTheBrowser checks as "Gao Lin".
QJsonObject googleIdentity(const char *userId, const char *identityId)
{
    return QJsonObject { { u"id"_s, QString::fromLatin1(identityId) },
        { u"identity_id"_s, QString::fromLatin1(identityId) }, { u"user_id"_s, QString::fromLatin1(userId) },
        { u"provider"_s, u"google"_s },
        { u"identity_data"_s,
            QJsonObject { { u"name"_s, u"  "_s }, { u"full_name"_s, u" Gao Lin "_s },
                { u"picture"_s, u"https://img.test/g.png"_s } } } };
}

} // namespace

class TestSocialAuth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void signInThroughTheBrowser();
    void browserOutcomes_data();
    void browserOutcomes();
    void providerAddressIsChecked_data();
    void providerAddressIsChecked();
    void oneAuthenticationAtATime();
    void vanishedScreen_data();
    void vanishedScreen();
    void linkKeepsTheUser();
    void linkReturningAnotherUserFails();
    void linkNeedsTheSameSignedInUser();
    void unlinkRules_data();
    void unlinkRules();
    void unlinkAndPhoneLink();
    void errorTexts_data();
    void errorTexts();
    void waitingForTheBrowser();
    void cancelEndsTheWait();
    void browserTimesOut();
    void refusalKeepsTheServiceCode_data();
    void refusalKeepsTheServiceCode();

private:
    // Signs in with a password as the user the link tests see as u1, an account that init() does
    // not add itself. Exceptions are turned into false so that callers can wrap the call in
    // QVERIFY.
    bool signIn(const char *password = "secret")
    {
        try {
            TestSupport::waitTask(m_client->signInWithPassword(
                u"+8613800000000"_s, QString::fromLatin1(password), u"c"_s, std::nullopt));
        } catch (...) {
            return false;
        }
        return m_client->currentSession().has_value();
    }
    // Runs one Google authentication to its end and hands back error and value together. Check
    // error before dereferencing value. Tests that must act in the middle of a run use startTask
    // instead.
    TestSupport::TaskResult<bool> authenticate(
        std::function<bool()> isActive = {}, SocialAuthOptions options = {})
    {
        return TestSupport::awaitTask(m_service->authenticate(OAuthProvider::google, isActive, options));
    }
    // Counts token requests of the pkce grant, adding 1 for a match and 0 otherwise. Password
    // sign-ins are left out, so a test may call signIn() first and still expect 0 or 1 here.
    int exchanges() const
    {
        int n = 0;
        for (const auto &r : m_rig.backend->requests("POST", "/auth/v1/token"))
            n += r.param("grant_type") == "pkce";
        return n;
    }

    // Declared first and therefore destroyed last, after the objects that talk to its backend.
    AuthTestRig m_rig;
    std::unique_ptr<GoTrueClient> m_client;
    std::unique_ptr<ChannelMessenger> m_messenger;
    std::unique_ptr<FakeBrowser> m_browser;
    std::unique_ptr<SocialAuthService> m_service;
};

// Qt Test runs this before each test function and each data row. The tests compare absolute
// request counts, so state carried over from an earlier row would break them.
void TestSocialAuth::init()
{
    QVERIFY(m_rig.start());
    m_rig.auth->addUser("+8613900000000", "other", "g1");
    // Gives g1 the profile data that a Google sign-in later reports through onReactivationProfile.
    m_rig.auth->addIdentity("g1", googleIdentity("g1", "gid-1"));
    m_rig.auth->addUser("+8613700000000", "third", "u2");
    // A Google run now redirects to googleHost and ends as g1. Tests for a mismatching account
    // override the user of the link result separately.
    m_rig.auth->setOAuthProvider("google", googleHost.toStdString(), "g1");
    m_client = m_rig.makeClient();
    m_messenger = std::make_unique<ChannelMessenger>();
    m_browser = std::make_unique<FakeBrowser>(m_messenger.get());
    // The hosts are given by position. The runs here use the Google entry.
    SocialAuthHosts hosts { u"appleid.apple.test"_s, googleHost, u"open.wechat.test"_s };
    m_service = std::make_unique<SocialAuthService>(m_client.get(), m_messenger.get(), hosts);
}

// Tears down in reverse order of creation: the service was given raw pointers to the client and
// the messenger, and the browser's channel uses the messenger. The rig stops last, once nothing is
// left to send requests to it.
void TestSocialAuth::cleanup()
{
    m_service.reset();
    m_browser.reset();
    m_messenger.reset();
    m_client.reset();
    m_rig.stop();
}

void TestSocialAuth::signInThroughTheBrowser()
{
    // Optional, so that a callback that was not called can be told from one called with empty
    // fields.
    std::optional<ReactivationProfile> profile;
    SocialAuthOptions options;
    options.onReactivationProfile = [&profile](const ReactivationProfile &p) { profile = p; };
    const auto r = authenticate({}, options);
    QVERIFY(!r.error);
    QVERIFY(*r.value);
    QCOMPARE(m_client->currentSession()->user.id, u"g1"_s);
    QVERIFY(!m_service->isBusy());

    // The sign-in address was fetched with the auth client's headers, not followed.
    const auto authorize = m_rig.backend->requests("GET", "/auth/v1/authorize");
    QCOMPARE(authorize.size(), 1);
    QCOMPARE(authorize.front().qheader("apikey"), u"anon"_s);
    QCOMPARE(authorize.front().param("scopes"), std::string("openid,email,profile"));
    QCOMPARE(authorize.front().param("access_type"), std::string("offline"));
    QCOMPARE(authorize.front().param("redirect_to"), std::string("merlowave-auth://callback"));
    QCOMPARE(m_browser->opened.size(), 1);
    // What the browser gets is the provider's own address, so the service has read the redirect
    // itself before opening anything.
    QCOMPARE(m_browser->opened.constFirst().host(), googleHost);

    QVERIFY(profile);
    QCOMPARE(profile->userId, u"g1"_s);
    QCOMPARE(profile->nickname, std::optional<QString>(u"Gao Lin"_s)); // blank "name" skipped, trimmed
    QCOMPARE(profile->avatarUrl, std::optional<QString>(u"https://img.test/g.png"_s));
}

void TestSocialAuth::browserOutcomes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("result"); // 1 true, 0 false, -1 raised
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");
    using M = FakeBrowser::Mode;
    QTest::newRow("code in the fragment") << int(M::FollowFragment) << 1 << QString() << QString();
    QTest::newRow("cancel") << int(M::Cancel) << 0 << QString() << QString();
    QTest::newRow("access_denied") << int(M::Denied) << 0 << QString() << QString();
    QTest::newRow("no callback") << int(M::NoCallback) << 0 << QString() << QString();
    // A raised outcome needs a message and, where the callback supplies one, a code. An empty code
    // column means the exception carries none.
    QTest::newRow("provider error") << int(M::ProviderError) << -1 << u"OAuth authorization failed"_s
                                    << u"bad_oauth_state"_s;
    QTest::newRow("other callback") << int(M::OtherCallback) << -1 << u"Unexpected authorization callback"_s
                                    << QString();
}

void TestSocialAuth::browserOutcomes()
{
    QFETCH(int, mode);
    QFETCH(int, result);
    QFETCH(QString, message);
    QFETCH(QString, code);
    m_browser->mode = FakeBrowser::Mode(mode);
    // Expected messages have to be registered before the run. Qt Test also fails the test when
    // such a message does not appear, so this checks that the failure is logged.
    if (result < 0)
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(u"^\\[SocialAuth\\] failed provider=google type=AuthException"_s));
    const auto r = authenticate();
    QCOMPARE(m_browser->opened.size(), 1);
    QVERIFY(!m_service->isBusy());
    if (result < 0) {
        const auto e = r.errorAs<AuthException>();
        QVERIFY(e);
        QCOMPARE(e->message(), message);
        QCOMPARE(e->code().value_or(QString()), code);
        QCOMPARE(exchanges(), 0);
        return;
    }
    QVERIFY(!r.error);
    QCOMPARE(*r.value, result == 1);
    // The result column doubles as the expected number of exchanges: 1 means one exchange and a
    // session, 0 means neither.
    QCOMPARE(exchanges(), result);
    QCOMPARE(m_client->currentSession().has_value(), result == 1);
}

// An empty message marks an address that must be accepted; the other rows name the expected
// refusal.
void TestSocialAuth::providerAddressIsChecked_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("message");
    const QString unexpected = u"Unexpected OAuth authorization URL"_s;
    const QString unable = u"Unable to start OAuth authorization"_s;
    // This host starts with the expected name and the next one ends with it, so a prefix or suffix
    // comparison would let one of them through. The match has to be exact.
    QTest::newRow("another host") << 302 << u"https://accounts.google.test.evil.test/o"_s << unexpected;
    QTest::newRow("sub host") << 302 << u"https://x.accounts.google.test/o"_s << unexpected;
    QTest::newRow("plain http") << 302 << u"http://accounts.google.test/o"_s << unexpected;
    QTest::newRow("port 8443") << 302 << u"https://accounts.google.test:8443/o"_s << unexpected;
    QTest::newRow("user info") << 302 << u"https://me@accounts.google.test/o"_s << unexpected;
    QTest::newRow("other scheme") << 302 << u"javascript:alert(1)"_s << unexpected;
    // The location itself is good here; the status alone must cause the refusal.
    QTest::newRow("200") << 200 << u"https://accounts.google.test/o"_s << unable;
    QTest::newRow("302 without location") << 302 << QString() << unable;
    // 443 is the default port of https, so writing it out must not count as a different address,
    // unlike 8443 above.
    QTest::newRow("port 443 written out")
        << 302 << u"https://accounts.google.test:443/o?state=x"_s << QString();
}

void TestSocialAuth::providerAddressIsChecked()
{
    QFETCH(int, status);
    QFETCH(QString, location);
    QFETCH(QString, message);
    Reply reply = Reply::text("moved", status, "text/html");
    if (!location.isEmpty())
        reply.withHeader("Location", location.toStdString());
    // Replaces the fake server's usual answer for this path with the row's status and location.
    m_rig.backend->on("GET", "/auth/v1/authorize", reply);
    // An accepted address then ends as a quiet cancel, which keeps the row about the address check
    // and away from the code exchange.
    m_browser->mode = FakeBrowser::Mode::Cancel;
    if (!message.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^\\[SocialAuth\\] failed provider=google"_s));
    const auto r = authenticate();
    if (message.isEmpty()) {
        QCOMPARE(m_browser->opened.size(), 1);
        QVERIFY(!r.error);
        return;
    }
    const auto e = r.errorAs<AuthException>();
    QVERIFY(e);
    QCOMPARE(e->message(), message);
    QVERIFY(m_browser->opened.isEmpty()); // no browser for an address that fails the check
}

void TestSocialAuth::oneAuthenticationAtATime()
{
    m_browser->mode = FakeBrowser::Mode::Hold;
    // Started without waiting, because the held run cannot finish until release(). The QTRY macros
    // spin the event loop that moves it forward.
    auto first = TestSupport::startTask(m_service->authenticate(OAuthProvider::google, {}, {}));
    QTRY_COMPARE(m_browser->opened.size(), 1);
    QVERIFY(m_service->isBusy());
    // A call during a running one completes with false and no error, and leaves the first run
    // untouched.
    const auto second = authenticate();
    QVERIFY(!second.error);
    QVERIFY(!*second.value);
    QCOMPARE(m_browser->opened.size(), 1);
    m_browser->release();
    QTRY_VERIFY(first->done);
    QVERIFY(*first->value);
    QVERIFY(!m_service->isBusy());
}

// The service asks whether the screen is active at three points. With 0 the first check fails and
// no browser opens; with 1 the browser opens but its code is dropped; with 2 the exchange has
// already happened and has to be undone.
void TestSocialAuth::vanishedScreen_data()
{
    QTest::addColumn<int>("activeChecks"); // how many checks answer true before it is gone
    QTest::addColumn<int>("exchanged");
    QTest::newRow("before the browser") << 0 << 0;
    QTest::newRow("while the browser was open") << 1 << 0;
    QTest::newRow("during the exchange") << 2 << 1;
}

void TestSocialAuth::vanishedScreen()
{
    QFETCH(int, activeChecks);
    QFETCH(int, exchanged);
    int checks = 0;
    // The postfix increment counts the calls: with activeChecks 1 the first compares 0 < 1 and is
    // true, the second 1 < 1 and is false.
    const auto r = authenticate([&checks, activeChecks] { return checks++ < activeChecks; });
    QVERIFY(!r.error);
    QVERIFY(!*r.value);
    QCOMPARE(m_browser->opened.size(), activeChecks > 0 ? 1 : 0);
    QCOMPARE(exchanges(), exchanged);
    // A sign-in whose screen went away leaves nobody signed in.
    QVERIFY(!m_client->currentSession());
    // A logout is due just where an exchange created a session, so both counts match. It may reach
    // the backend after the result is delivered, hence the retry.
    QTRY_COMPARE(m_rig.backend->requestCount("POST", "/auth/v1/logout"), exchanged);
}

void TestSocialAuth::linkKeepsTheUser()
{
    QVERIFY(signIn());
    SocialAuthOptions link;
    link.link = true;
    bool profileGiven = false;
    link.onReactivationProfile = [&profileGiven](const ReactivationProfile &) { profileGiven = true; };
    const auto r = authenticate({}, link);
    QVERIFY(!r.error);
    QVERIFY(*r.value);
    QCOMPARE(m_client->currentSession()->user.id, u"u1"_s);
    // Linking keeps the user who is already signed in, so no reactivation profile is reported.
    QVERIFY(!profileGiven);
    // No sign-in address lookup in link mode: the link address comes from the auth service.
    QCOMPARE(m_rig.backend->requestCount("GET", "/auth/v1/authorize"), 0);
    QCOMPARE(m_rig.backend->requestCount("GET", "/auth/v1/user/identities/authorize"), 1);
}

void TestSocialAuth::linkReturningAnotherUserFails()
{
    QVERIFY(signIn());
    const QString token = m_client->currentSession()->accessToken;
    // The exchange after the link will answer with u2 while u1 is signed in.
    m_rig.auth->setLinkResultUser("u2");
    int events = 0;
    m_client->onAuthStateChange(this, [&events](const AuthState &) { ++events; });
    // Waiting for the replay first gives a baseline of 1, so a later event can be put down to the
    // link attempt.
    QTRY_COMPARE(events, 1); // the replayed latest state
    SocialAuthOptions link;
    link.link = true;
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(u"^\\[SocialAuth\\] failed provider=google type=AuthException"_s));
    const auto r = authenticate({}, link);
    const auto e = r.errorAs<AuthException>();
    QVERIFY(e);
    QCOMPARE(e->message(), u"Linked account does not match"_s);
    QCOMPARE(exchanges(), 1);
    // The current session stays, and no session change was announced.
    QCOMPARE(m_client->currentSession()->user.id, u"u1"_s);
    // Comparing the token as well shows that the session itself was not replaced, which the user
    // id alone would not.
    QCOMPARE(m_client->currentSession()->accessToken, token);
    // Lets queued events run, so that a late announcement would be counted before the comparison.
    QTest::qWait(0);
    QCOMPARE(events, 1);
    QCOMPARE(SocialAuthService::socialAuthErrorKey(r.error), u"auth.social.failed"_s);
}

void TestSocialAuth::linkNeedsTheSameSignedInUser()
{
    SocialAuthOptions link;
    link.link = true;
    // Ends as false without asking for a link address, since there is no user to link to.
    auto r = authenticate({}, link); // nobody signed in
    QVERIFY(!r.error);
    QVERIFY(!*r.value);
    QCOMPARE(m_rig.backend->requestCount("GET", "/auth/v1/user/identities/authorize"), 0);

    QVERIFY(signIn());
    m_browser->mode = FakeBrowser::Mode::Hold;
    auto running = TestSupport::startTask(m_service->authenticate(OAuthProvider::google, {}, link));
    QTRY_COMPARE(m_browser->opened.size(), 1);
    // Another user signs in while the browser is open.
    TestSupport::waitTask(
        m_client->signInWithPassword(u"+8613700000000"_s, u"third"_s, u"c"_s, std::nullopt));
    // The callback brings a usable code, but the signed-in user has changed from u1 to u2, so the
    // code must be dropped before the exchange.
    m_browser->release();
    QTRY_VERIFY(running->done);
    QVERIFY(!running->error);
    QVERIFY(!*running->value);
    QCOMPARE(exchanges(), 0);
    QCOMPARE(m_client->currentSession()->user.id, u"u2"_s);
}

// The rows ask whether the identity gid may go. It may when another way to sign in remains: a
// confirmed, non-empty phone or an identity of another provider. An identity of provider phone
// does not count without confirmation, and neither does a confirmation date beside an empty
// number.
void TestSocialAuth::unlinkRules_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<bool>("canUnlink");
    const QByteArray google = R"({"id":"i1","identity_id":"gid","user_id":"u","provider":"google"})";
    const QByteArray phoneOnly = R"({"id":"i2","identity_id":"pid","user_id":"u","provider":"phone"})";
    const QByteArray apple = R"({"id":"i3","identity_id":"aid","user_id":"u","provider":"apple"})";
    QTest::newRow("confirmed phone") << QByteArray(
        R"({"id":"u","aud":"","created_at":"","phone":"8613800000000",
        "phone_confirmed_at":"2026-01-01T00:00:00Z","identities":[)"
        + google + "]}") << true;
    QTest::newRow("unconfirmed phone, one google") << QByteArray(
        R"({"id":"u","aud":"","created_at":"","phone":"8613800000000",
        "identities":[)"
        + google + "," + phoneOnly + "]}") << false;
    QTest::newRow("another provider")
        << QByteArray(R"({"id":"u","aud":"","created_at":"","identities":[)" + google + "," + apple + "]}")
        << true;
    QTest::newRow("empty phone, confirmed") << QByteArray(R"({"id":"u","aud":"","created_at":"","phone":"",
        "phone_confirmed_at":"2026-01-01T00:00:00Z","identities":[)"
        + google + "]}") << false;
}

void TestSocialAuth::unlinkRules()
{
    QFETCH(QByteArray, user);
    QFETCH(bool, canUnlink);
    const auto u = User::fromJson(QJsonDocument::fromJson(user).object());
    // Guards the dereference below, and keeps a broken row from passing as a refusal.
    QVERIFY(u);
    QCOMPARE(SocialAuthService::canUnlink(*u, u"gid"_s), canUnlink);
}

void TestSocialAuth::unlinkAndPhoneLink()
{
    // g1 has one google identity and a phone that was never confirmed: it must keep it.
    TestSupport::waitTask(
        m_client->signInWithPassword(u"+8613900000000"_s, u"other"_s, u"c"_s, std::nullopt));
    auto r = TestSupport::awaitTask(m_service->unlink(u"gid-1"_s));
    QVERIFY(r.errorAs<AuthException>());
    QCOMPARE(r.errorAs<AuthException>()->code(), std::optional<QString>(u"last_login_method"_s));
    QCOMPARE(SocialAuthService::socialAuthErrorKey(r.error), u"auth.social.keepMethod"_s);
    // The refusal comes from the service itself; no delete request was sent.
    QCOMPARE(m_rig.backend->requestCount("DELETE", "/auth/v1/user/identities/gid-1"), 0);

    // With a second provider the identity goes, and the answer tells what to revoke by hand.
    m_rig.auth->addIdentity("g1",
        QJsonObject { { u"id"_s, u"a"_s }, { u"identity_id"_s, u"aid-1"_s }, { u"user_id"_s, u"g1"_s },
            { u"provider"_s, u"apple"_s } });
    // The Google flag is the number 1 rather than true, and the expected list holds just Apple, so
    // a flag has to be a JSON boolean to count.
    m_rig.backend->onPrefix("DELETE", "/auth/v1/user/identities/",
        Reply::json(QJsonObject {
            { u"apple_manual_revoke_required"_s, true }, { u"google_manual_revoke_required"_s, 1 } }));
    const auto result = TestSupport::waitTask(m_service->unlink(u"gid-1"_s));
    QCOMPARE(result.providers(), QStringList { u"Apple"_s });
    QCOMPARE(m_rig.backend->requestCount("DELETE", "/auth/v1/user/identities/gid-1"), 1);
    // An identity id the user does not have is an error, not a silent success.
    r = TestSupport::awaitTask(m_service->unlink(u"nope"_s));
    QVERIFY(r.errorAs<AuthException>());

    // A phone already on the account: refused before anything is sent.
    const int puts = m_rig.backend->requestCount("PUT", "/auth/v1/user");
    // This number differs from the one on g1, and that one is unconfirmed, yet the code is still
    // refused: having a phone at all is enough.
    auto sent = TestSupport::awaitTask(m_service->sendPhoneLinkCode(u"+8613600000000"_s));
    QCOMPARE(sent.errorAs<AuthException>()->message(), u"Phone already linked"_s);
    QCOMPARE(m_rig.backend->requestCount("PUT", "/auth/v1/user"), puts);
}

// Maps service codes to text keys. Several codes share the conflict text, and a code without its
// own entry falls back to the general failure.
void TestSocialAuth::errorTexts_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::newRow("identity_already_exists") << u"identity_already_exists"_s << u"auth.social.conflict"_s;
    QTest::newRow("phone_exists") << u"phone_exists"_s << u"auth.social.conflict"_s;
    QTest::newRow("user_already_exists") << u"user_already_exists"_s << u"auth.social.conflict"_s;
    QTest::newRow("last_login_method") << u"last_login_method"_s << u"auth.social.keepMethod"_s;
    QTest::newRow("browser_auth_timeout") << u"browser_auth_timeout"_s << u"auth.browser.timeout"_s;
    QTest::newRow("other") << u"bad_oauth_state"_s << u"auth.social.failed"_s;
}

void TestSocialAuth::errorTexts()
{
    QFETCH(QString, code);
    QFETCH(QString, key);
    QCOMPARE(SocialAuthService::socialAuthErrorKey(
                 std::make_exception_ptr(AuthException(u"m"_s, std::nullopt, code))),
        key);
    // An exception of another type carries no service code and must get the general text too.
    QCOMPARE(SocialAuthService::socialAuthErrorKey(
                 std::make_exception_ptr(BrowserSessionError(u"FAILED"_s, u"x"_s))),
        u"auth.social.failed"_s);
}

// While the browser is open the caller gets the wait, which ends with the sign-in, whatever
// its outcome.
void TestSocialAuth::waitingForTheBrowser()
{
    m_browser->mode = FakeBrowser::Mode::Hold;
    // A QPointer turns null when its object is destroyed, which lets the test see the wait being
    // dropped without owning it.
    QPointer<BrowserSignInWait> wait;
    int waits = 0;
    SocialAuthOptions options;
    options.onWaiting = [&wait, &waits](BrowserSignInWait *w) {
        wait = w;
        ++waits;
    };
    auto pending = TestSupport::startTask(m_service->authenticate(OAuthProvider::google, {}, options));
    QTRY_COMPARE(m_browser->opened.size(), 1);
    QTRY_VERIFY(wait);
    QCOMPARE(waits, 1);
    QVERIFY(!wait->isEnded());
    // Attached before release(), otherwise the signal could be missed.
    QSignalSpy ended(wait.data(), &BrowserSignInWait::endedChanged);
    m_browser->release();
    QTRY_VERIFY(pending->done);
    QVERIFY(*pending->value);
    QCOMPARE(ended.size(), 1);
    // The wait may be deleted in a later turn of the event loop, so this retries instead of
    // checking at once.
    QTRY_VERIFY(!wait); // dropped once it ended
    // A run that finishes by itself sends no cancel to the host.
    QCOMPARE(m_browser->cancels, 0);
}

void TestSocialAuth::cancelEndsTheWait()
{
    m_browser->mode = FakeBrowser::Mode::Hold;
    QPointer<BrowserSignInWait> wait;
    SocialAuthOptions options;
    options.onWaiting = [&wait](BrowserSignInWait *w) { wait = w; };
    auto pending = TestSupport::startTask(m_service->authenticate(OAuthProvider::google, {}, options));
    QTRY_VERIFY(wait);
    // Travels over the channel as a cancel call; FakeBrowser then answers the held request with
    // CANCELED, which the service turns into false.
    wait->cancel();
    QTRY_VERIFY(pending->done);
    QVERIFY(!pending->error);
    QVERIFY(!*pending->value); // a cancel is no error
    QCOMPARE(m_browser->cancels, 1);
    QCOMPARE(exchanges(), 0);
    QVERIFY(!m_service->isBusy());
}

void TestSocialAuth::browserTimesOut()
{
    m_browser->mode = FakeBrowser::Mode::Hold;
    // Hold gives no answer by itself, so this short limit is what ends the run.
    m_service->setBrowserTimeLimitMs(60);
    // The pattern also fixes the logged status and code: a timeout has no HTTP status.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(
            u"^\\[SocialAuth\\] failed provider=google type=AuthException status=null code=browser_auth_timeout"_s));
    const auto r = authenticate();
    const auto e = r.errorAs<AuthException>();
    QVERIFY(e);
    QCOMPARE(e->code().value_or(QString()), u"browser_auth_timeout"_s);
    QCOMPARE(SocialAuthService::socialAuthErrorKey(r.error), u"auth.browser.timeout"_s);
    // The host's session was ended too, and nothing was exchanged.
    QTRY_COMPARE(m_browser->cancels, 1);
    QCOMPARE(exchanges(), 0);
    QVERIFY(!m_service->isBusy());
}

// The service code may sit in error_code or, as a string, in code. In the first row the numeric
// code 400 is passed over in favour of error_code; the last row has no readable code and must
// still give a proper error.
void TestSocialAuth::refusalKeepsTheServiceCode_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::newRow("provider not enabled")
        << 400 << QByteArray(R"({"code":400,"error_code":"validation_failed","msg":"Unsupported provider"})")
        << u"validation_failed"_s << u"auth.social.failed"_s;
    QTest::newRow("identity elsewhere")
        << 422 << QByteArray(R"({"code":"identity_already_exists","msg":"x"})")
        << u"identity_already_exists"_s << u"auth.social.conflict"_s;
    QTest::newRow("not JSON") << 500 << QByteArray("<html>oops</html>") << QString()
                              << u"auth.social.failed"_s;
}

void TestSocialAuth::refusalKeepsTheServiceCode()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(QString, key);
    // The HTML body is also sent as application/json, so the parser has to cope with content that
    // does not match its type.
    m_rig.backend->on(
        "GET", "/auth/v1/authorize", Reply::text(body.toStdString(), status, "application/json"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^\\[SocialAuth\\] failed provider=google"_s));
    const auto r = authenticate();
    const auto e = r.errorAs<AuthException>();
    QVERIFY(e);
    // The message is the same for all these refusals; the code is what decides the text key.
    QCOMPARE(e->message(), u"Unable to start OAuth authorization"_s);
    QCOMPARE(e->code().value_or(QString()), code);
    QCOMPARE(SocialAuthService::socialAuthErrorKey(r.error), key);
    QVERIFY(m_browser->opened.isEmpty());
}

// Provides a main() with a core application and event loop but no GUI. The moc include below is
// needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSocialAuth)
#include "tst_social_auth.moc"
