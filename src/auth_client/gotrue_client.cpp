/*
 * Signs users in and out against the auth service, keeps the current session in memory and renews
 * it shortly before it expires. A sign-in sends an ordered JSON body, reads a Session from the
 * answer, saves it and publishes an AuthState, which the listener connected in start() writes to
 * the session store. Refreshes go through refreshWith, where concurrent callers share the one
 * request held in m_pending. Coroutines that change m_session after a wait hold a QPointer to the
 * client and check it first. Browser sign-in must build its URL before exchangeCodeForSession,
 * which reads back the verifier stored then.
 */
#include "auth_client/gotrue_client.h"

#include "services/logger/log.h"
#include "services/storage/preferences_store.h"
#include "utils/clock.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QUrlQuery>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace {
// The refresh threshold is counted in these periods, so changing this value also moves how early a
// refresh starts.
constexpr int tickMs = 10000;
constexpr int refreshThresholdTicks = 3;

QByteArray platformVersionHeader()
{
    // Anything outside ASCII is percent-encoded as UTF-8, so "é" becomes "%C3%A9" and the value
    // fits in an HTTP header. The listed characters stay as they are, and spaces are put back
    // afterwards.
    QByteArray v = QUrl::toPercentEncoding(QSysInfo::prettyProductName(), "!#$&'()*+,/:;=?@[]~");
    return v.replace("%20", " ");
}

QByteArray securityJson(const std::optional<QString> &token, const std::optional<QString> &provider)
{
    // A missing token is written as an explicit null, while a missing provider leaves its key out.
    // verifyOTP passes neither and so sends an object with just a null captcha_token.
    OrderedJson j;
    j.add(QStringLiteral("captcha_token"), token ? QJsonValue(*token) : QJsonValue(QJsonValue::Null));
    if (provider)
        j.add(QStringLiteral("captcha_provider"), *provider);
    return j.toJson();
}

// OrderedJson takes values; raw nested JSON text goes in through a parsed value.
QJsonValue parsed(const QByteArray &json)
{
    // Text that does not parse to an object gives an empty object, not an error.
    return QJsonDocument::fromJson(json).object();
}

QJsonObject objectOf(const QJsonValue &v)
{
    // An answer that is null, an array or a scalar becomes an empty object, which leaves it to the
    // record readers to decide that no record is there.
    return v.isObject() ? v.toObject() : QJsonObject {};
}
} // namespace

// The one refresh in flight; every caller awaits its finished signal.
class RefreshInFlight : public QObject {
    Q_OBJECT
public:
    // Tells a caller that the signal has already passed. It is set before the emit, because
    // someone who began to wait after the signal would never wake.
    bool done = false;
    std::optional<Session> session;
    std::exception_ptr error;
    void finish()
    {
        done = true;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

// Adds nothing to its base, which carries the signal; refreshWith casts back to the base to await
// it.
struct GoTrueClient::PendingRefresh : RefreshInFlight { };

QString wireName(OtpType type)
{
    // Any value other than sms goes out as phone_change, so a new enum value needs a case of its
    // own.
    return type == OtpType::sms ? QStringLiteral("sms") : QStringLiteral("phone_change");
}

QString wireName(OAuthProvider provider)
{
    switch (provider) {
    case OAuthProvider::apple:
        return QStringLiteral("apple");
    case OAuthProvider::google:
        return QStringLiteral("google");
    case OAuthProvider::wechat:
        return QStringLiteral("wechat");
    }
    // Reached only by a value outside the cases above. Without a default branch, compilers can
    // warn when an enum value has no case.
    return {};
}

qint64 RefreshRetry::delayAfterAttempt(int n, int unitMs)
{
    // The capped exponent and the double arithmetic keep the product from overflowing before it is
    // clipped to the window. The exponent starts at 1, so with a unit of 200 ms the waits are 400,
    // 800 and 1600 ms, as long as the window is longer than that.
    const int exponent = std::min(n, 31);
    const double ms = double(unitMs) * std::pow(2.0, exponent);
    return qint64(std::min(ms, double(windowMs)));
}

// The attempt count is the number already made, so maxAttempts includes the first try. A delay
// that was clipped to the full window can never pass the strict comparison, which ends the
// retries.
bool RefreshRetry::mayRetry(int n, qint64 elapsedMs, int unitMs)
{
    // The next attempt must still start inside the window.
    return n < maxAttempts && elapsedMs + delayAfterAttempt(n, unitMs) < windowMs;
}

PkcePair PkcePair::generate()
{
    // Random bytes come from the operating system's generator. 56 bytes give 75 base64 characters
    // without padding, within the 43 to 128 that PKCE allows for a verifier.
    QByteArray bytes(56, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    PkcePair p;
    p.verifier
        = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    p.challenge = challengeFor(p.verifier);
    return p;
}

QString PkcePair::challengeFor(const QString &verifier)
{
    // The hash covers the verifier's text, not the random bytes behind it, since the text is what
    // the service receives and hashes again. The 32-byte digest becomes 43 characters.
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(
        digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The anon key serves as both the apikey and the default bearer token; calls made for a user put
// that user's token in the request options.
GoTrueClient::GoTrueClient(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_fetch(m_options.network,
          HeaderList { { "X-Client-Info", "merlowave-gotrue/1.0" }, { "X-Supabase-Client-Platform", "macos" },
              { "X-Supabase-Client-Platform-Version", platformVersionHeader() },
              { "X-App-Name", "merlowave" }, { "apikey", m_options.anonKey.toUtf8() },
              { "Authorization", "Bearer " + m_options.anonKey.toUtf8() } },
          m_options.transferTimeoutMs)
{
    qRegisterMetaType<AuthState>();
    // nowSecs and tick use the clock without a check, so it has to be filled in before the timer
    // can start.
    if (!m_options.clock)
        m_options.clock = Clock::system();
    m_base = m_options.authOrigin;
    // One trailing slash is dropped before the suffix is added: a path of "/x/" gives
    // "/x/auth/v1", the same as "/x".
    m_base.setPath(m_base.path().chopped(m_base.path().endsWith(u'/') ? 1 : 0) + QStringLiteral("/auth/v1"));
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &GoTrueClient::tick);
    if (m_options.autoRefresh)
        startAutoRefresh();
}

GoTrueClient::~GoTrueClient() = default;

qint64 GoTrueClient::nowSecs() const
{
    return m_options.clock->nowMs() / 1000;
}

QMetaObject::Connection GoTrueClient::onAuthStateChange(
    QObject *context, std::function<void(const AuthState &)> callback)
{
    // A late subscriber first gets the latest state, copied at this moment. Both the replay and
    // the later signals are queued to the same context, so the replay arrives first, and a state
    // published before the connect is not delivered twice.
    if (m_latest) {
        const AuthState latest = *m_latest;
        QMetaObject::invokeMethod(
            context, [callback, latest] { callback(latest); }, Qt::QueuedConnection);
    }
    return connect(this, &GoTrueClient::authStateChanged, context, callback, Qt::QueuedConnection);
}

void GoTrueClient::publish(AuthChangeEvent event)
{
    // Takes a snapshot of m_session, so callers must change the session before they publish.
    // m_latest is set before the emit so that a subscriber added from within a slot already sees
    // this state.
    AuthState state { event, m_session, false };
    m_latest = state;
    Q_EMIT authStateChanged(state);
}

void GoTrueClient::publishError(const AuthException &error)
{
    // Queued, so error handlers run after the current call has unwound; if the client is destroyed
    // before that, Qt drops the call.
    QMetaObject::invokeMethod(
        this, [this, error] { Q_EMIT authStateError(error); }, Qt::QueuedConnection);
}

QCoro::Task<QJsonValue> GoTrueClient::call(
    const QString &path, QByteArray method, GotrueRequestOptions options)
{
    QUrl url = m_base;
    // The path is joined in encoded form and set in tolerant mode, so escapes already in it, such
    // as those in an identity id, are kept and not encoded a second time.
    url.setPath(m_base.path(QUrl::FullyEncoded) + path, QUrl::TolerantMode);
    co_return co_await m_fetch.request(url, std::move(method), std::move(options));
}

QCoro::Task<> GoTrueClient::start(SessionStore *store)
{
    QPointer<GoTrueClient> self(this);
    // The listener goes in before the first state is published, so the initial session passes
    // through it too.
    m_store = store;
    // Persistence listener: every state with a session rewrites it; a sign-out removes it.
    connect(this, &GoTrueClient::authStateChanged, this, [this](const AuthState &state) {
        if (!m_store)
            return;
        // A state without a session clears the store only on signedOut. An initialSession without
        // one leaves the stored text alone, which is how unreadable text survives a start.
        if (state.session)
            m_store->persistSession(QString::fromUtf8(state.session->toJsonText()));
        else if (state.event == AuthChangeEvent::signedOut)
            m_store->removePersistedSession();
    });
    co_await store->initialize();
    if (!self)
        co_return;
    std::optional<QString> stored;
    const bool hasStored = co_await store->hasAccessToken();
    if (hasStored)
        stored = co_await store->accessToken();
    if (!self)
        co_return;
    // Stays false when nothing is stored or the stored text gives no session; the sessionless
    // initialSession published below then tells listeners that the start has settled.
    bool initialised = false;
    if (stored) {
        try {
            co_await setInitialSession(*stored);
            initialised = true;
        } catch (const std::exception &) { }
    }
    if (!self)
        co_return;
    if (!initialised)
        publish(AuthChangeEvent::initialSession);
    // Becoming active restarts the timer and queues an immediate check, so a session that ran down
    // in the background is renewed at once. Without a GUI application the cast gives null and
    // there is no hook.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive)
                startAutoRefresh();
        });
    }
    // The pointer and text are parameters, not captures: parameters are copied into the coroutine
    // frame, while captures die with the temporary lambda at the first suspension.
    if (stored) {
        // In the background: a refresh may take seconds.
        [](QPointer<GoTrueClient> client, QString text) -> QCoro::Task<> {
            try {
                if (client)
                    co_await client->recoverSession(text);
            } catch (const std::exception &) { }
        }(self, *stored);
    }
}

QCoro::Task<std::optional<Session>> GoTrueClient::signInWithPassword(
    QString phone, QString password, QString captchaToken, std::optional<QString> captchaProvider)
{
    QPointer<GoTrueClient> self(this);
    OrderedJson body;
    body.add(QStringLiteral("phone"), phone)
        .add(QStringLiteral("password"), password)
        .add(QStringLiteral("gotrue_meta_security"), parsed(securityJson(captchaToken, captchaProvider)));
    GotrueRequestOptions o;
    o.query = { { QStringLiteral("grant_type"), QStringLiteral("password") } };
    o.body = body.toJson();
    const QJsonValue answer = co_await call(QStringLiteral("/token"), "POST", o);
    const auto session = Session::fromJson(objectOf(answer));
    // If the client is gone, the caller still gets the session but nothing is saved or published.
    // An answer without a session returns none here, whereas verifyOTP throws.
    if (self && session) {
        save(*session);
        publish(AuthChangeEvent::signedIn);
    }
    co_return session;
}

// Only asks the service to send a code. No session exists until verifyOTP is called with the same
// phone number and that code.
QCoro::Task<> GoTrueClient::signInWithOtp(
    QString phone, QString captchaToken, std::optional<QString> captchaProvider)
{
    OrderedJson body;
    body.add(QStringLiteral("phone"), phone)
        .add(QStringLiteral("data"), QJsonObject {})
        .add(QStringLiteral("create_user"), true)
        .add(QStringLiteral("gotrue_meta_security"), parsed(securityJson(captchaToken, captchaProvider)))
        .add(QStringLiteral("channel"), QStringLiteral("sms"));
    GotrueRequestOptions o;
    o.body = body.toJson();
    co_await call(QStringLiteral("/otp"), "POST", o);
}

QCoro::Task<std::optional<Session>> GoTrueClient::verifyOTP(QString phone, QString code, OtpType type)
{
    QPointer<GoTrueClient> self(this);
    OrderedJson body;
    body.add(QStringLiteral("phone"), phone)
        .add(QStringLiteral("token"), code)
        .add(QStringLiteral("type"), wireName(type))
        .addNull(QStringLiteral("redirect_to"))
        .add(QStringLiteral("gotrue_meta_security"), parsed(securityJson(std::nullopt, std::nullopt)));
    GotrueRequestOptions o;
    o.body = body.toJson();
    const QJsonValue answer = co_await call(QStringLiteral("/verify"), "POST", o);
    const auto session = Session::fromJson(objectOf(answer));
    // A code that yields no session is an error for the caller, so a normal return always carries
    // a session.
    if (!session)
        throw AuthException(QStringLiteral("An error occurred on token verification."));
    if (self) {
        save(*session);
        publish(AuthChangeEvent::signedIn);
    }
    co_return session;
}

QCoro::Task<std::optional<Session>> GoTrueClient::refreshSession()
{
    if (!m_session || !m_session->refreshToken)
        throw AuthException::sessionMissing();
    // The token is copied into the by-value parameter, so it outlives a sign-out that clears
    // m_session during the wait.
    co_return co_await refreshWith(*m_session->refreshToken);
}

QCoro::Task<std::optional<Session>> GoTrueClient::refreshWith(QString refreshToken)
{
    // The first caller starts the request and later ones join it, their own token unused. When
    // tick and recoverSession overlap, one request goes out. This local pointer keeps the result
    // alive after runRefresh clears m_pending.
    std::shared_ptr<PendingRefresh> pending = m_pending;
    if (!pending) {
        pending = std::make_shared<PendingRefresh>();
        // Set before the call because a QCoro coroutine runs at once up to its first suspension.
        // It is not awaited and keeps running after its task object is dropped.
        m_pending = pending;
        runRefresh(refreshToken, pending);
    }
    // Skipped when the refresh has already ended within the call above, since its signal would not
    // come again.
    if (!pending->done)
        co_await qCoro(static_cast<RefreshInFlight *>(pending.get()), &RefreshInFlight::finished);
    // Everyone who waited gets the same exception.
    if (pending->error)
        std::rethrow_exception(pending->error);
    // A copy: QCoro's return_value moves from any lvalue it is given.
    std::optional<Session> result = pending->session;
    co_return result;
}

QCoro::Task<> GoTrueClient::runRefresh(QString refreshToken, std::shared_ptr<PendingRefresh> pending)
{
    QPointer<GoTrueClient> self(this);
    // Measures the whole loop, requests and waits together, because the retry window limits the
    // total time.
    QElapsedTimer loop;
    loop.start();
    std::exception_ptr failure;
    std::optional<Session> session;
    for (int attempt = 1;; ++attempt) {
        try {
            OrderedJson body;
            body.add(QStringLiteral("refresh_token"), refreshToken);
            GotrueRequestOptions o;
            o.query = { { QStringLiteral("grant_type"), QStringLiteral("refresh_token") } };
            o.body = body.toJson();
            QUrl url = m_base;
            url.setPath(m_base.path(QUrl::FullyEncoded) + QStringLiteral("/token"), QUrl::TolerantMode);
            const QJsonValue answer = co_await m_fetch.request(url, "POST", o);
            session = Session::fromJson(objectOf(answer));
            // Thrown inside the try so that an answer without a session takes the same path as a
            // failed request, with isTransient deciding about a retry.
            if (!session)
                throw AuthException::sessionMissing();
            failure = nullptr;
            break;
        } catch (const AuthException &e) {
            // Kept for later because C++ does not allow co_await inside a catch block; the wait
            // before the next attempt has to come after it.
            failure = std::current_exception();
            if (!e.isTransient() || !RefreshRetry::mayRetry(attempt, loop.elapsed(), m_options.backoffUnitMs))
                break;
        } catch (...) {
            // Failures of other kinds are not retried.
            failure = std::current_exception();
            break;
        }
        co_await QCoro::sleepFor(
            std::chrono::milliseconds(RefreshRetry::delayAfterAttempt(attempt, m_options.backoffUnitMs)));
        if (!self)
            co_return;
    }
    if (!self)
        co_return;
    if (!failure) {
        // Saved and published before finish(), so that callers who wake up find the client already
        // on the new tokens.
        save(*session);
        publish(AuthChangeEvent::tokenRefreshed);
        pending->session = session;
    } else {
        pending->error = failure;
        try {
            std::rethrow_exception(failure);
        } catch (const AuthException &e) {
            // A transient failure keeps the session, so a later tick can try again. Any other
            // AuthException means the token was refused: the session is cleared first, so the
            // signedOut state carries none and the listener removes the stored text. No logout
            // request is sent.
            if (e.isTransient()) {
                publishError(e);
            } else {
                Log::warning(QStringLiteral("[Auth] refresh refused; signing out"));
                m_session.reset();
                publish(AuthChangeEvent::signedOut);
            }
        } catch (const std::exception &e) {
            publishError(AuthException(QString::fromUtf8(e.what())));
        }
    }
    // Cleared before finish(), so a woken caller that asks for another refresh starts a new one
    // and does not join this finished one.
    if (m_pending == pending)
        m_pending.reset();
    pending->finish();
}

QCoro::Task<std::optional<User>> GoTrueClient::getUser(std::optional<QString> accessToken)
{
    // A token given by the caller wins over the session's. The result is only returned; m_session
    // and the listeners stay untouched, unlike in updateUser.
    const std::optional<QString> token = accessToken ? accessToken
        : m_session                                  ? std::optional<QString>(m_session->accessToken)
                                                     : std::nullopt;
    if (!token)
        throw AuthException::sessionMissing();
    GotrueRequestOptions o;
    o.accessToken = token;
    const QJsonValue answer = co_await call(QStringLiteral("/user"), "GET", o);
    co_return User::fromJson(objectOf(answer));
}

QCoro::Task<std::optional<User>> GoTrueClient::updateUser(UserAttributes attributes)
{
    QPointer<GoTrueClient> self(this);
    if (!m_session || m_session->accessToken.isEmpty())
        throw AuthException::sessionMissing();
    GotrueRequestOptions o;
    o.accessToken = m_session->accessToken;
    o.body = attributes.toJson().toJson();
    const QJsonValue answer = co_await call(QStringLiteral("/user"), "PUT", o);
    const auto user = User::fromJson(objectOf(answer));
    if (self) {
        // Checked again because a sign-out may have cleared the session while the request was
        // under way; the answer must not bring it back.
        if (m_session && user)
            m_session = m_session->withUser(*user);
        publish(AuthChangeEvent::userUpdated);
    }
    co_return user;
}

QCoro::Task<> GoTrueClient::signOut()
{
    QPointer<GoTrueClient> self(this);
    // Copied before the reset, as the logout request still needs it.
    const std::optional<QString> token
        = m_session ? std::optional<QString>(m_session->accessToken) : std::nullopt;
    m_session.reset();
    // Without the verifier, a browser sign-in begun before the sign-out can no longer be
    // completed.
    if (m_options.preferences)
        m_options.preferences->remove(QString::fromLatin1(verifierKey));
    // Local sign-out is complete and announced before the request, so it holds even when the
    // network is down.
    publish(AuthChangeEvent::signedOut);
    if (!token)
        co_return;
    GotrueRequestOptions o;
    o.accessToken = token;
    o.query = { { QStringLiteral("scope"), QStringLiteral("local") } };
    o.raw = true;
    try {
        co_await call(QStringLiteral("/logout"), "POST", o);
    } catch (const AuthException &e) {
        // With these codes the service no longer accepts the token, so there is nothing left to
        // end. Other failures reach the caller, although the local sign-out stands.
        const auto s = e.statusCode();
        if (s == QStringLiteral("401") || s == QStringLiteral("403") || s == QStringLiteral("404"))
            co_return;
        throw;
    }
}

QUrl GoTrueClient::browserUrl(const QString &path, OAuthProvider provider,
    const QList<QPair<QString, QString>> &extra, const QString &redirectTo,
    const std::optional<QString> &scopes, const QString &challenge, bool link) const
{
    // The order of the pairs is the order in the query: for google without scopes or extras it is
    // provider, redirect_to, flow_type, code_challenge, code_challenge_method. Extra pairs are
    // added as given, without a check for repeated keys.
    QList<QPair<QString, QString>> q;
    q.append({ QStringLiteral("provider"), wireName(provider) });
    if (scopes)
        q.append({ QStringLiteral("scopes"), *scopes });
    q.append({ QStringLiteral("redirect_to"), redirectTo });
    q.append(extra);
    q.append({ QStringLiteral("flow_type"), QStringLiteral("pkce") });
    q.append({ QStringLiteral("code_challenge"), challenge });
    q.append({ QStringLiteral("code_challenge_method"), QStringLiteral("s256") });
    // Asks for the target address in the answer's body in place of a redirect, which
    // getLinkIdentityUrl relies on when it reads "url".
    if (link)
        q.append({ QStringLiteral("skip_http_redirect"), QStringLiteral("true") });
    QStringList parts;
    for (const auto &[k, v] : q)
        parts << formEncode(k) + u'=' + formEncode(v);
    QUrl url = m_base;
    url.setPath(m_base.path(QUrl::FullyEncoded) + path, QUrl::TolerantMode);
    // The parts are already encoded, so strict mode takes the text as it is.
    url.setQuery(parts.join(u'&'), QUrl::StrictMode);
    return url;
}

QCoro::Task<QUrl> GoTrueClient::getOAuthSignInUrl(OAuthProvider provider,
    QList<QPair<QString, QString>> extraQuery, QString redirectTo, std::optional<QString> scopes)
{
    // Makes no request. The verifier stays in the preferences and only its hash goes into the URL.
    // Each call overwrites the stored verifier, so just the newest URL can be exchanged.
    const PkcePair pkce = PkcePair::generate();
    if (m_options.preferences)
        m_options.preferences->setValue(QString::fromLatin1(verifierKey), pkce.verifier);
    co_return browserUrl(
        QStringLiteral("/authorize"), provider, extraQuery, redirectTo, scopes, pkce.challenge, false);
}

QCoro::Task<QUrl> GoTrueClient::getLinkIdentityUrl(OAuthProvider provider,
    QList<QPair<QString, QString>> extraQuery, QString redirectTo, std::optional<QString> scopes)
{
    if (!m_session)
        throw AuthException::sessionMissing();
    const PkcePair pkce = PkcePair::generate();
    if (m_options.preferences)
        m_options.preferences->setValue(QString::fromLatin1(verifierKey), pkce.verifier);
    const QUrl link = browserUrl(QStringLiteral("/user/identities/authorize"), provider, extraQuery,
        redirectTo, scopes, pkce.challenge, true);
    GotrueRequestOptions o;
    o.accessToken = m_session->accessToken;
    // Sent directly, not through call(), because the link is already a complete URL with its
    // query.
    const QJsonValue answer = co_await m_fetch.request(link, "GET", o);
    const QJsonValue url = objectOf(answer).value(QLatin1String("url"));
    if (!url.isString())
        throw AuthDecodeError(QStringLiteral("link answer has no url"));
    co_return QUrl(url.toString());
}

QCoro::Task<Session> GoTrueClient::exchangeCodeForSession(QString authCode, bool adopt)
{
    QPointer<GoTrueClient> self(this);
    // Read before the request, and required: without preferences, or without an earlier URL call,
    // there is nothing to prove the code with.
    const QString verifier
        = m_options.preferences ? m_options.preferences->string(QString::fromLatin1(verifierKey)) : QString();
    if (verifier.isEmpty())
        throw AuthException(QStringLiteral("Code verifier could not be found in local storage."));
    OrderedJson body;
    body.add(QStringLiteral("auth_code"), authCode).add(QStringLiteral("code_verifier"), verifier);
    GotrueRequestOptions o;
    o.query = { { QStringLiteral("grant_type"), QStringLiteral("pkce") } };
    o.body = body.toJson();
    const QJsonValue answer = co_await call(QStringLiteral("/token"), "POST", o);
    // Reached only after the request succeeded, so a failed one leaves the verifier for another
    // try. It is removed before the answer is read, as the code has been used by then.
    if (self && m_options.preferences)
        m_options.preferences->remove(QString::fromLatin1(verifierKey));
    const auto session = Session::fromJson(objectOf(answer));
    if (!session)
        throw AuthDecodeError(QStringLiteral("code exchange gave no session"));
    // With adopt false the caller gets the session while the current one and the listeners stay as
    // they are, until adoptSession is called.
    if (self && adopt)
        adoptSession(*session);
    co_return *session;
}

void GoTrueClient::adoptSession(const Session &session)
{
    // Comes first because publish sends whatever m_session holds at that moment.
    save(session);
    publish(AuthChangeEvent::signedIn);
}

QCoro::Task<QJsonObject> GoTrueClient::unlinkIdentityWithResult(UserIdentity identity)
{
    if (!m_session)
        throw AuthException::sessionMissing();
    OrderedJson body;
    if (identity.appleAuthorizationCode)
        body.add(QStringLiteral("apple_authorization_code"), *identity.appleAuthorizationCode);
    if (identity.appleClientId)
        body.add(QStringLiteral("apple_client_id"), *identity.appleClientId);
    GotrueRequestOptions o;
    o.accessToken = m_session->accessToken;
    o.body = body.toJson();
    // Encoding keeps the id a single path segment: "a/b" becomes "a%2Fb". The current session's
    // identity list is not changed by this call.
    const QString id = QString::fromLatin1(QUrl::toPercentEncoding(identity.identityId));
    const QJsonValue answer = co_await call(QStringLiteral("/user/identities/") + id, "DELETE", o);
    co_return objectOf(answer);
}

QCoro::Task<Session> GoTrueClient::readStoredSession(QString storedText, QString missingMessage)
{
    std::optional<Session> session;
    try {
        session = Session::fromJsonText(storedText.toUtf8());
    } catch (const AuthDecodeError &e) {
        // Unreadable text: no sign-out, the text stays stored.
        publishError(AuthException(e.message()));
        throw;
    }
    // Readable JSON without a session is of no further use, so the sign-out also clears the store
    // through the listener.
    if (!session) {
        co_await signOut();
        const AuthException e(missingMessage);
        publishError(e);
        throw e;
    }
    Session result = *session;
    co_return result;
}

QCoro::Task<> GoTrueClient::setInitialSession(QString storedText)
{
    QPointer<GoTrueClient> self(this);
    const Session session
        = co_await readStoredSession(storedText, QStringLiteral("Initial session is missing data."));
    if (!self)
        co_return;
    // No expiry check here: even an outdated session is shown at first, and recoverSession deals
    // with its age afterwards.
    m_session = session;
    publish(AuthChangeEvent::initialSession);
}

QCoro::Task<std::optional<Session>> GoTrueClient::recoverSession(QString storedText)
{
    QPointer<GoTrueClient> self(this);
    const std::optional<Session> session
        = co_await readStoredSession(storedText, QStringLiteral("Current session is missing data."));
    // The 30-second margin applies: with an expiry at 1000, the session counts as expired from 971
    // on but not at 970. A session with no known expiry is taken as valid.
    if (session->isExpired(nowSecs())) {
        if (session->refreshToken) {
            try {
                co_return co_await refreshWith(*session->refreshToken);
            } catch (const AuthException &e) {
                if (self)
                    publishError(e);
                throw;
            }
        }
        // Expired and without a refresh token, the session cannot be renewed, so signing out is
        // the only way on.
        co_await signOut();
        const AuthException e(QStringLiteral("Session expired."));
        publishError(e);
        throw e;
    }
    if (!self)
        co_return session;
    // After start() the same user is normally in place already, so no second event is sent; a
    // state goes out only when there was no session or another user's.
    const bool changed = !m_session || m_session->user.id != session->user.id;
    m_session = session;
    if (changed)
        publish(AuthChangeEvent::tokenRefreshed);
    co_return session;
}

void GoTrueClient::startAutoRefresh()
{
    m_timer.stop();
    m_timer.start();
    // The first check does not wait a full interval, and being queued it does not run inside the
    // caller, which may be the constructor.
    QMetaObject::invokeMethod(this, &GoTrueClient::tick, Qt::QueuedConnection);
}

void GoTrueClient::stopAutoRefresh()
{
    // A refresh already under way, or a check already queued, still runs.
    m_timer.stop();
}

void GoTrueClient::tick()
{
    // Without a known expiry or a refresh token the timer leaves the session alone.
    if (!m_session || !m_session->refreshToken || !m_session->expiresAt)
        return;
    const qint64 leftMs = *m_session->expiresAt * 1000 - m_options.clock->nowMs();
    // Whole periods left, rounded down: 40000 ms gives 4 and waits, 39999 ms gives 3 and
    // refreshes. Past the expiry the value is -1, which also refreshes.
    const qint64 ticks = leftMs >= 0 ? leftMs / tickMs : -1;
    if (ticks > refreshThresholdTicks)
        return;
    // Not awaited, so the timer slot returns at once. If a refresh is still retrying at the next
    // tick, refreshWith joins it and no second request is sent.
    [](QPointer<GoTrueClient> self) -> QCoro::Task<> {
        try {
            if (self)
                co_await self->refreshSession();
        } catch (...) {
            // The refresh has already acted on its failure.
        }
    }(QPointer<GoTrueClient>(this));
}

#include "gotrue_client.moc"
