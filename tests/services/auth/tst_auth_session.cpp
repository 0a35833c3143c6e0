/*
 * Runs phone sign-in, session storage and token refresh against a fake auth server. A client made
 * by the rig talks to the server, a gateway passes its sessions to the auth service, and the
 * controller turns failures into text keys. Session changes may arrive through the event loop, so
 * the tests wait for them instead of checking at once. For a restart, a test makes a new client
 * over the same storage, which leaves secrets and preferences as the state both runs share. The
 * rig is started before every test and stopped after it, and its clock moves when a test says so.
 */
#include "auth_client/gotrue_client.h"
#include "auth_test_rig.h"
#include "fake_auth_server.h"
#include "fake_backend.h"
#include "services/api/api_client.h"
#include "services/auth/app_auth_storage.h"
#include "services/auth/auth_controller.h"
#include "services/auth/auth_gateway.h"
#include "services/auth/auth_token_provider.h"
#include "services/logger/log.h"
#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::waitTask;

class TestAuthSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void phoneRules_data();
    void phoneRules();
    void profileResolution_data();
    void profileResolution();
    void passwordErrorKeys_data();
    void passwordErrorKeys();
    void controllerValidatesBeforeSending();
    void failureLogsKeepSecretsOut();
    void sessionNotifiesOnEveryAssignment();
    void gatewayReplaysTheLatestState();
    void tokenProvider();
    void firstStartDropsStoredSession();
    void failingStoreIsRetriedNotSignedOut();
    void guestStartAsksTheSecretStoreOnce();
    void apiClientRecoversWithForcedRefresh();

private:
    // The new client has no session until it signs in or is started with a storage that holds one.
    std::unique_ptr<GoTrueClient> makeClient() { return m_rig.makeClient(); }
    AuthTestRig m_rig;
};

void TestAuthSession::init()
{
    // If this check fails, Qt Test skips the test function, so no test runs against a rig that did
    // not start.
    QVERIFY(m_rig.start());
}

void TestAuthSession::cleanup()
{
    m_rig.stop();
}

// The code is put in front of the digits even where the number is invalid, so formatting alone
// does not show that a number can be used. Masking hides the middle of a valid number and returns
// an invalid one as it was typed.
void TestAuthSession::phoneRules_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("formatted");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("masked");
    QTest::newRow("spaces") << "138 0013 8000"
                            << "+86"
                            << "+8613800138000" << true << "138 **** 8000";
    QTest::newRow("dashes") << "138-0013-8000"
                            << "+86"
                            << "+8613800138000" << true << "138 **** 8000";
    // The 86 is taken as the country code and removed before +86 is added; otherwise the result
    // would begin with +8686.
    QTest::newRow("86 in front") << "8613800138000"
                                 << "+86"
                                 << "+8613800138000" << true << "138 **** 8000";
    QTest::newRow("+86 in front") << "+86 138 0013 8000"
                                  << "+86"
                                  << "+8613800138000" << true << "138 **** 8000";
    // The length is right, but a 2 after the leading 1 is not accepted.
    QTest::newRow("second digit 2") << "12800138000"
                                    << "+86"
                                    << "+8612800138000" << false << "12800138000";
    QTest::newRow("ten digits") << "1380013800"
                                << "+86"
                                << "+861380013800" << false << "1380013800";
    // Without a digit the result is empty, not a bare +86.
    QTest::newRow("no digits") << "abc"
                               << "+86"
                               << "" << false << "abc";
    // The leading 0 is dropped, leaving 9012345678. The mask keeps the first three and the last
    // four digits, so here four stars stand for three digits.
    QTest::newRow("jp leading 0") << "090-1234-5678"
                                  << "+81"
                                  << "+819012345678" << true << "901 **** 5678";
    // The code is still put in front, but without rules for it no number counts as valid, and so
    // none is masked.
    QTest::newRow("unknown code") << "13800138000"
                                  << "+1"
                                  << "+113800138000" << false << "13800138000";
}

void TestAuthSession::phoneRules()
{
    QFETCH(QString, input);
    QFETCH(QString, code);
    QFETCH(QString, formatted);
    QFETCH(bool, valid);
    QFETCH(QString, masked);
    QCOMPARE(AuthService::formatPhoneNumber(input, code), formatted);
    QCOMPARE(AuthService::isValidPhoneNumber(input, code), valid);
    QCOMPARE(AuthService::maskPhoneNumber(input, code), masked);
}

void TestAuthSession::profileResolution_data()
{
    QTest::addColumn<QByteArray>("metadata");
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("avatar");
    // With the status set, the app's own entry decides alone: its empty nickname does not fall
    // back to Top. The avatar address loses the spaces around it.
    QTest::newRow("reactive entry wins, empty gives none") << QByteArray(
        R"({"name":"Top","apps":{"merlowave":{"status":"reactive","ZuNickName":"","ZuAvatarUrl":" a.png "}}})")
                                                           << ""
                                                           << "a.png";
    // Without the status the app's entry is passed over, although it holds a nickname. The
    // top-level name is used and trimmed.
    QTest::newRow("no status: top level")
        << QByteArray(R"({"name":" Top ","picture":"p.png","apps":{"merlowave":{"ZuNickName":"App"}}})")
        << "Top"
        << "p.png";
    // The order of preference is fixed in the code and not taken from the JSON: Z wins although F
    // is written first.
    QTest::newRow("order of top-level keys")
        << QByteArray(R"({"full_name":"F","ZuNickName":"Z","arvatar_url":"x"})") << "Z"
        << "x";
    // A value of spaces counts as missing, so the search goes on to name.
    QTest::newRow("blank values skipped") << QByteArray(R"({"ZuNickName":"  ","name":"N"})") << "N"
                                          << "";
}

void TestAuthSession::profileResolution()
{
    QFETCH(QByteArray, metadata);
    QFETCH(QString, nickname);
    QFETCH(QString, avatar);
    const auto [n, a] = AuthSession::profileFrom(QJsonDocument::fromJson(metadata).object());
    // No value and an empty one compare as equal here, so the rows do not tell these two apart.
    QCOMPARE(n.value_or(QString()), nickname);
    QCOMPARE(a.value_or(QString()), avatar);
}

void TestAuthSession::passwordErrorKeys_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    // The message says nothing useful, so the code alone has to lead to the key.
    QTest::newRow("captcha code") << "whatever"
                                  << "captcha_failed"
                                  << "auth.error.captcha";
    QTest::newRow("captcha text") << "Captcha protection: failed"
                                  << ""
                                  << "auth.error.captcha";
    // Without a code the text is searched, ignoring upper and lower case.
    QTest::newRow("credentials any case") << "INVALID Login Credentials"
                                          << ""
                                          << "auth.password.invalidCredentials";
    QTest::newRow("not confirmed") << "Phone not confirmed"
                                   << ""
                                   << "auth.password.phoneNotConfirmed";
    // Anything not recognized ends in the general key, so the user gets some text for every
    // failure.
    QTest::newRow("other") << "boom"
                           << ""
                           << "auth.password.loginFailed";
}

void TestAuthSession::passwordErrorKeys()
{
    QFETCH(QString, message);
    QFETCH(QString, code);
    QFETCH(QString, key);
    // An empty cell stands for an exception that carries no code at all, which is what sends the
    // lookup to the message text.
    const AuthException e(message, u"400"_qs, code.isEmpty() ? std::nullopt : std::optional<QString>(code));
    QCOMPARE(AuthController::passwordErrorKey(e), key);
}

void TestAuthSession::controllerValidatesBeforeSending()
{
    auto client = makeClient();
    SupabaseAuthGateway gateway(client.get(), [] { return std::optional<QString>(u"turnstile"_qs); });
    AuthService service(&gateway);
    AuthController controller(&service);
    // Making the client may already have caused requests; the count below must start from zero.
    m_rig.backend->clearRequests();
    QVERIFY(!waitTask(controller.verifyOtp(u"12345"_qs, u"13800000000"_qs)));
    QCOMPARE(controller.errorKey(), std::optional<QString>(u"auth.otp.incomplete"_qs));
    // Five digits were refused above and seven are refused here, which leaves six as the accepted
    // length.
    QVERIFY(!waitTask(controller.verifyOtp(u"1234567"_qs, u"13800000000"_qs)));
    // A password of spaces is treated as empty.
    QVERIFY(!waitTask(controller.signInWithPhonePassword(u"cap"_qs, u"   "_qs, u"13800000000"_qs)));
    QCOMPARE(controller.errorKey(), std::optional<QString>(u"auth.password.empty"_qs));
    QVERIFY(!waitTask(controller.sendOtp(u"cap"_qs, u"12800000000"_qs)));
    QCOMPARE(controller.errorKey(), std::optional<QString>(u"auth.phone.invalid"_qs));
    // None of the four refused calls reached the server, so bad input costs no text message and no
    // captcha ticket.
    QCOMPARE(m_rig.backend->requestCount(), size_t(0));
    // A refusal before sending must not leave the controller busy, or the form would stay blocked.
    QVERIFY(!controller.busy());

    // A 6-digit code with spaces around it goes out trimmed; the phone gets +86.
    QVERIFY(waitTask(controller.sendOtp(u"cap"_qs, u"138 0000 0000"_qs)));
    // The provider name comes from the function given to the gateway and travels beside the
    // captcha ticket.
    QCOMPARE(m_rig.backend->lastRequest()
                 .json()
                 .value("gotrue_meta_security")
                 .toObject()
                 .value("captcha_provider")
                 .toString(),
        u"turnstile"_qs);
    QVERIFY(waitTask(controller.verifyOtp(u" 123456 "_qs, u"13800000000"_qs)));
    const auto verify = m_rig.backend->lastRequest().json();
    QCOMPARE(verify.value("token").toString(), u"123456"_qs);
    QCOMPARE(verify.value("phone").toString(), u"+8613800000000"_qs);
    // A verified code signs the user in; no further call is needed.
    QVERIFY(controller.isLoggedIn());
    QCOMPARE(controller.userId(), u"u1"_qs);

    // Wrong password: the server's words become the credentials text.
    QVERIFY(!waitTask(controller.signInWithPhonePassword(u"cap"_qs, u"nope"_qs, u"13800000000"_qs)));
    QCOMPARE(controller.errorKey(), std::optional<QString>(u"auth.password.invalidCredentials"_qs));
    // A blank nickname is refused, while one with spaces around it is trimmed and sent.
    QVERIFY(!waitTask(controller.updateNickname(u"  "_qs)));
    QVERIFY(waitTask(controller.updateNickname(u" Kai "_qs)));
    QCOMPARE(controller.nickname(), u"Kai"_qs);
    // The nickname is written into the app's own entry within apps and not at the top level of the
    // user data.
    const auto put = m_rig.backend->lastRequest().json().value("data").toObject();
    QCOMPARE(
        put.value("apps").toObject().value("merlowave").toObject().value("ZuNickName").toString(), u"Kai"_qs);
    waitTask(controller.logout());
    QVERIFY(!controller.isLoggedIn());
}

// An auth service that echoes what it was sent: the code, the password, the captcha ticket and
// the number never reach a log line.
void TestAuthSession::failureLogsKeepSecretsOut()
{
    // Builds a handler that refuses the request and repeats the submitted values in its message,
    // as a server might. Any code that logs the server's words unfiltered then puts a secret into
    // the lines collected below.
    const auto echo = [](int status, const char *code) {
        return [status, code](const FakeBackend::Request &req) -> FakeBackend::Reply {
            const QJsonObject body = req.json();
            QString said;
            // The three endpoints receive different fields. A missing one reads as an empty
            // string, so one handler serves them all.
            for (const char *key : { "phone", "password", "token" })
                said += body.value(QLatin1String(key)).toString() + u' ';
            said += body.value("gotrue_meta_security").toObject().value("captcha_token").toString();
            // The opening words are those of a wrong password. The code and verify steps must
            // still end in their own keys, so the key depends on the operation as well as on the
            // text.
            const QString message = u"Invalid login credentials: "_qs + said;
            QJsonObject refusal;
            refusal.insert(u"code"_qs, QString::fromLatin1(code));
            refusal.insert(u"msg"_qs, message);
            auto r = FakeBackend::Reply::json(refusal, status);
            r.withHeader("x-supabase-api-version", "2024-01-01");
            return r;
        };
    };
    m_rig.backend->on("POST", "/auth/v1/otp", echo(422, "sms_send_failed"));
    m_rig.backend->on("POST", "/auth/v1/verify", echo(403, "otp_expired"));
    m_rig.backend->on("POST", "/auth/v1/token", echo(400, "invalid_credentials"));
    QStringList lines;
    Log::setSink([&lines](Log::Level, const QString &line) { lines << line; });
    // The sink writes into a local list. It is removed on every way out, a failed check included,
    // before that list is destroyed.
    const auto unhook = qScopeGuard([] { Log::setSink({}); });
    auto client = makeClient();
    SupabaseAuthGateway gateway(client.get(), [] { return std::optional<QString>(u"zu_slider_captcha"_qs); });
    AuthService service(&gateway);
    AuthController controller(&service);
    // Typed with spaces, so the number could leak in the form entered as well as in the form sent;
    // both are searched for.
    QVERIFY(!waitTask(controller.sendOtp(u"ticket-9f3ac2"_qs, u"139 1234 5678"_qs)));
    QCOMPARE(controller.errorKey(), std::optional<QString>(u"auth.error.send"_qs));
    QVERIFY(!waitTask(controller.verifyOtp(u"654321"_qs, u"13912345678"_qs)));
    QCOMPARE(controller.errorKey(), std::optional<QString>(u"auth.error.verify"_qs));
    QVERIFY(!waitTask(
        controller.signInWithPhonePassword(u"ticket-77e1"_qs, u"hunter2-pw"_qs, u"13912345678"_qs)));
    QCOMPARE(controller.errorKey(), std::optional<QString>(u"auth.password.invalidCredentials"_qs));
    // An empty log would pass the search below without proving anything, so a minimum number of
    // lines is required first.
    QVERIFY(lines.size() >= 6);
    for (const QString &line : std::as_const(lines)) {
        for (const QString secret : { u"654321"_qs, u"hunter2-pw"_qs, u"ticket-9f3ac2"_qs, u"ticket-77e1"_qs,
                 u"13912345678"_qs, u"1234 5678"_qs })
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
    // What is kept tells what failed.
    QVERIFY(lines.filter(u"Auth verify OTP failed phone=139 **** 5678"_qs).size() == 1);
}

void TestAuthSession::sessionNotifiesOnEveryAssignment()
{
    auto client = makeClient();
    SupabaseAuthGateway gateway(client.get(), {});
    AuthService service(&gateway);
    AuthController controller(&service);
    QSignalSpy changed(&controller, &AuthController::sessionChanged);
    // Signs in through the client and not the controller: the controller has to learn of the
    // session by way of the gateway.
    waitTask(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
    QTRY_COMPARE(changed.size(), 1);
    // Keeps the first session alive, so the comparison below is between two live objects and an
    // address cannot have been reused.
    const AuthSessionPtr first = controller.session();
    waitTask(client->refreshSession()); // same user, new tokens: still a change
    QTRY_COMPARE(changed.size(), 2);
    // The pointers are compared, since the user is the same: a listener that compared user ids
    // would miss the new tokens.
    QVERIFY(controller.session() != first);
    QCOMPARE(controller.session()->userId, first->userId);
    waitTask(client->signOut());
    QTRY_COMPARE(changed.size(), 3);
    QVERIFY(!controller.session());

    // Auth disabled: no session and every operation reports failure.
    SupabaseAuthGateway disabled(nullptr, {});
    AuthService disabledService(&disabled);
    AuthController off(&disabledService);
    QVERIFY(!off.isLoggedIn());
    QVERIFY(!waitTask(off.sendOtp(u"cap"_qs, u"13800000000"_qs)));
    QCOMPARE(off.errorKey(), std::optional<QString>(u"auth.error.send"_qs));
    // Logging out throws where sending a code returns false and sets an error key, so callers have
    // to handle the two differently.
    QVERIFY_THROWS_EXCEPTION(AuthException, waitTask(off.logout()));
}

void TestAuthSession::gatewayReplaysTheLatestState()
{
    auto client = makeClient();
    SupabaseAuthGateway gateway(client.get(), {});
    waitTask(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
    // The gateway has to have seen the sign-in before the late listener subscribes, or there would
    // be nothing to replay.
    QTRY_VERIFY(gateway.hasLatest());

    // A listener that comes after the sign-in still hears of it, at once.
    QObject context;
    QList<AuthSessionPtr> heard;
    gateway.subscribe(&context, [&heard](AuthSessionPtr s) { heard << s; });
    // Checked without waiting: the replay happens inside subscribe(), so the listener can run
    // before that call returns.
    QCOMPARE(heard.size(), 1);
    QVERIFY(heard.first());
    QCOMPARE(heard.first()->userId, u"u1"_qs);
    waitTask(client->signOut());
    // The same listener goes on to hear later changes; the replay is not all it gets.
    QTRY_COMPARE(heard.size(), 2);
    QVERIFY(!heard.last());
    // After the sign-out the replay is the signed-out state.
    QList<AuthSessionPtr> late;
    gateway.subscribe(&context, [&late](AuthSessionPtr s) { late << s; });
    QCOMPARE(late.size(), 1);
    QVERIFY(!late.first());

    // Without a client the stream is empty.
    SupabaseAuthGateway disabled(nullptr, {});
    QList<AuthSessionPtr> none;
    disabled.subscribe(&context, [&none](AuthSessionPtr s) { none << s; });
    // Nothing is replayed here, not even a signed-out state, so a listener must not count on a
    // first call.
    QVERIFY(none.isEmpty());
}

void TestAuthSession::tokenProvider()
{
    // A short lifetime of 100 s lets the test approach the expiry in small steps.
    m_rig.auth->setTokenLifetime(100);
    auto client = makeClient();
    SupabaseAuthTokenProvider provider(client.get(), &m_rig.clock);
    // Without a session both calls give an empty token instead of throwing.
    QCOMPARE(waitTask(provider.refreshedAccessToken()), QString());
    QCOMPARE(waitTask(provider.accessToken()), QString());
    waitTask(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
    const QString first = client->currentSession()->accessToken;

    // 100 - 39 = 61 s left is still enough, and the token goes out unchanged. Two seconds later 59
    // are left and a refresh takes place, so the limit lies between these two values.
    m_rig.clock.advanceMs(39'000); // 61 s left
    QCOMPARE(waitTask(provider.accessToken()), first);
    QCOMPARE(m_rig.auth->refreshCount(), 0);
    m_rig.clock.advanceMs(2'000); // 59 s left
    // The server keeps a time of its own, in seconds. It is brought in line so that the new token
    // gets its full 100 s from now.
    m_rig.auth->setNow(m_rig.clock.nowMs() / 1000);
    const QString second = waitTask(provider.accessToken());
    QVERIFY(second != first);
    QCOMPARE(m_rig.auth->refreshCount(), 1);

    // Server down, 30 s left: the current token goes out anyway.
    m_rig.clock.advanceMs(70'000);
    m_rig.backend->on("POST", "/auth/v1/token", FakeBackend::Reply::text("down", 503));
    // A token with time left is more use to the caller than none, so a failed early refresh is not
    // passed on as a failure.
    QCOMPARE(waitTask(provider.accessToken()), second);
    // A server that is down says nothing about the session, so the user stays signed in.
    QVERIFY(client->currentSession());
    // The forced call promises a new token. As it cannot get one it returns an empty string and
    // not the old token, which its caller may just have seen rejected.
    QCOMPARE(waitTask(provider.refreshedAccessToken()), QString());
}

void TestAuthSession::firstStartDropsStoredSession()
{
    // The key is built from the first label of the host name: abcdefgh.supabase.co gives abcdefgh.
    // The port is not part of it.
    QCOMPARE(authSessionKey(QUrl(u"https://abcdefgh.supabase.co"_qs)), u"sb-abcdefgh-auth-token"_qs);
    QCOMPARE(authSessionKey(QUrl(u"http://localhost:9999"_qs)), u"sb-localhost-auth-token"_qs);

    MemorySecretStore secrets;
    const QUrl origin(m_rig.backend->baseUrl());
    AppAuthStorage storage(&secrets, m_rig.prefs.get(), origin);
    // A session left by an earlier installation for this host.
    waitTask(storage.persistSession(u"{\"stale\":true}"_qs));
    {
        auto client = makeClient();
        // The preferences hold no mark for this host yet, so this counts as a first start and the
        // stored session is removed instead of restored.
        waitTask(client->start(&storage));
        QVERIFY(!client->currentSession());
        QVERIFY(!secrets.peek(storage.sessionKey()));
        // Reading the request to log in also clears it: the first call returns true and the second
        // false.
        QVERIFY(AppAuthStorage::consumeLoginRequired(m_rig.prefs.get()));
        QVERIFY(!AppAuthStorage::consumeLoginRequired(m_rig.prefs.get()));
        waitTask(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
        // The session is written some time after the sign-in has finished, so the test waits for
        // it before it ends the client.
        QTRY_VERIFY(secrets.peek(storage.sessionKey()));
    }
    // The session is a secret: nothing of it in the preferences file.
    QFile ini(m_rig.dir->filePath(QStringLiteral("prefs.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(!ini.readAll().contains("access_token"));
    // The next start keeps the new session.
    auto again = makeClient();
    // The same storage now finds the first-start mark in the preferences and restores what the
    // sign-in wrote.
    waitTask(again->start(&storage));
    QCOMPARE(again->currentSession()->user.id, u"u1"_qs);
    QVERIFY(!AppAuthStorage::consumeLoginRequired(m_rig.prefs.get()));
}

namespace {
// Fails the next `failures` reads the way a busy or locked secret service does.
class FlakySecretStore : public MemorySecretStore {
public:
    int failures = 0;
    // Counts failed reads as well, so it shows how often the storage tried.
    int reads = 0;
    void read(const QString &key, ReadCallback callback) override
    {
        ++reads;
        if (failures > 0) {
            --failures;
            // The failure is delivered later through the event loop and not from inside read(), so
            // the caller is tested with a late answer. With this object as the context, the call
            // is dropped if the store is destroyed first.
            QMetaObject::invokeMethod(
                this,
                [callback] {
                    callback({ false, std::nullopt, u"busy"_qs });
                },
                Qt::QueuedConnection);
            return;
        }
        MemorySecretStore::read(key, std::move(callback));
    }
};
} // namespace

void TestAuthSession::failingStoreIsRetriedNotSignedOut()
{
    const QUrl origin(m_rig.backend->baseUrl());
    const QString checkKey = u"auth.appContext.v1."_qs + origin.host();
    FlakySecretStore secrets;
    // Three short waits mean up to three more tries after the first read, four reads in all.
    AppAuthStorage storage(&secrets, m_rig.prefs.get(), origin, { 1, 1, 1 });
    m_rig.prefs->setValue(checkKey, true); // not the first start
    {
        auto client = makeClient();
        waitTask(client->start(&storage));
        waitTask(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
        QTRY_VERIFY(secrets.peek(storage.sessionKey()));
    }
    // Two failed reads, then an answer: the user is still signed in.
    secrets.failures = 2;
    {
        auto client = makeClient();
        waitTask(client->start(&storage));
        QVERIFY(client->currentSession());
        QCOMPARE(client->currentSession()->user.id, u"u1"_qs);
    }
    // A store that keeps failing: signed out for this run, but nothing is removed.
    secrets.failures = 1000;
    {
        auto client = makeClient();
        waitTask(client->start(&storage));
        QVERIFY(!client->currentSession());
        // The session must outlast the failed run; removing it would turn a locked store into a
        // lasting sign-out.
        QVERIFY(secrets.peek(storage.sessionKey()));
    }

    // The first-start check leaves an unreadable store alone and runs again next time.
    m_rig.prefs->remove(checkKey);
    secrets.failures = 1000;
    secrets.reads = 0;
    waitTask(storage.initialize());
    QCOMPARE(secrets.reads, 4);
    // The mark stays unset, so the check is not taken as done although it has run. Setting it here
    // would keep a session that should have been examined.
    QVERIFY(!m_rig.prefs->boolean(checkKey));
    QVERIFY(!AppAuthStorage::consumeLoginRequired(m_rig.prefs.get()));
    QVERIFY(secrets.peek(storage.sessionKey()));
    secrets.failures = 0;
    // With the store readable again the check completes: the mark is set and the user is asked to
    // log in.
    waitTask(storage.initialize());
    QVERIFY(m_rig.prefs->boolean(checkKey));
    QVERIFY(AppAuthStorage::consumeLoginRequired(m_rig.prefs.get()));
}

// Whether anything is stored is kept beside the first-start flags: once known empty, a start
// does not wait on the secret service; a session written or a failed read makes it ask again.
void TestAuthSession::guestStartAsksTheSecretStoreOnce()
{
    const QUrl origin(m_rig.backend->baseUrl());
    m_rig.prefs->setValue(u"auth.appContext.v1."_qs + origin.host(), true); // not the first start
    FlakySecretStore secrets;
    // An empty list of waits allows no second try, so one failed read is already the final answer.
    AppAuthStorage storage(&secrets, m_rig.prefs.get(), origin, {});
    // Plays one start of the program. Where the result is used within a single statement, the
    // client is gone again at its end.
    auto startClient = [this, &storage] {
        auto client = makeClient();
        waitTask(client->start(&storage));
        return client;
    };
    // Not known yet (a store written by an earlier version): asked once, nothing there.
    QVERIFY(!startClient()->currentSession());
    QCOMPARE(secrets.reads, 1);
    // The answer is remembered in the preferences, where the next start can find it without the
    // secret store.
    QVERIFY(m_rig.prefs->contains(storage.sessionStoredKey()));
    QVERIFY(!startClient()->currentSession());
    QVERIFY(!startClient()->currentSession());
    // Two further starts cause no read, so the count stays at 1.
    QCOMPARE(secrets.reads, 1);

    // Signed in: the next start reads the session again.
    {
        auto client = startClient();
        // Writing a session has to replace the remembered empty state. Otherwise the next start
        // would skip the store and the user would appear signed out.
        waitTask(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
        QTRY_VERIFY(secrets.peek(storage.sessionKey()));
    }
    {
        auto client = startClient();
        QVERIFY(client->currentSession());
        QCOMPARE(client->currentSession()->user.id, u"u1"_qs);
    }
    QVERIFY(secrets.reads > 1);

    // Removed: known empty again.
    waitTask(storage.removePersistedSession());
    // Taken after the removal, so reads made by the removal itself do not count.
    const int reads = secrets.reads;
    QVERIFY(!startClient()->currentSession());
    QCOMPARE(secrets.reads, reads);

    // A store that cannot answer leaves it unknown.
    m_rig.prefs->remove(storage.sessionStoredKey());
    secrets.failures = 1;
    QVERIFY(!startClient()->currentSession());
    // A failed read must not be recorded as empty, or later starts would pass over a session that
    // is still stored.
    QVERIFY(!m_rig.prefs->contains(storage.sessionStoredKey()));
}

namespace {
// Gives the API client no identity headers, so the bearer token is what the handler below decides
// by.
struct NoIdentity {
    HeaderList operator()() const { return {}; }
};
} // namespace

void TestAuthSession::apiClientRecoversWithForcedRefresh()
{
    auto client = makeClient();
    SupabaseAuthTokenProvider provider(client.get(), &m_rig.clock);
    waitTask(client->signInWithPassword(u"+8613800000000"_qs, u"secret"_qs, u"cap"_qs, std::nullopt));
    // Copied before the API call, because the refresh replaces the session that this token comes
    // from.
    const std::string firstBearer = "Bearer " + client->currentSession()->accessToken.toStdString();
    // The backend rejects the first token and accepts any other.
    m_rig.backend->on("GET", "/api/v1/user/status", [firstBearer](const FakeBackend::Request &req) {
        // A repeat with the old token would be refused again, so success proves that the new one
        // was used.
        if (req.header("Authorization") == firstBearer)
            return FakeBackend::Reply::error(401, 401, "expired");
        return FakeBackend::Reply::envelope(QJsonObject { { "status", "active" } });
    });
    ApiClient api(
        QUrl(m_rig.backend->baseUrl()), [] { return u"open"_qs; }, NoIdentity {}, &provider);
    // One call covers the whole path: the request is refused with 401, the provider forces a
    // refresh, and the request goes out a second time. The caller sees neither the refusal nor the
    // refresh.
    const QJsonObject data = waitTask(api.fetchData(ApiRequest::get(u"/api/v1/user/status"_qs)));
    QCOMPARE(data.value("status").toString(), u"active"_qs);
    QCOMPARE(m_rig.auth->refreshCount(), 1);
    // Two requests and a single refresh: the client repeats the call once with the new token and
    // then stops.
    QCOMPARE(int(m_rig.backend->requestCount("GET", "/api/v1/user/status")), 2);
}

QTEST_GUILESS_MAIN(TestAuthSession)
#include "tst_auth_session.moc"
