/*
 * Runs a provider sign-in or account link through the host's browser, and manages linked
 * identities and phones. authenticate() guards against a second run and calls run(), which gets
 * the provider's address, checks its host, waits for the browser's callback, and exchanges the
 * code in it for a session. Each wait may outlast the service, the screen or the signed-in user,
 * so run() checks these again before it goes on. Cancelling gives false, while other failures are
 * thrown and socialAuthErrorKey() maps them to a text key.
 */
#include "services/auth/social_auth_service.h"

#include "channel_names.h"
#include "method_channel.h"
#include "services/logger/log.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>
#include <memory>

namespace {

const QString unableToStart = QStringLiteral("Unable to start OAuth authorization");
// socialAuthErrorKey() compares with the same text written out, so the two must change together.
const QString timedOutCode = QStringLiteral("browser_auth_timeout");

// The auth service's refusal code in an error body ("error_code", else a text "code").
std::optional<QString> refusalCode(const QByteArray &body)
{
    // A body that is not JSON parses to an empty object and gives no code. A numeric "code", as in
    // {"code": 400}, is passed over because only text counts.
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    for (const char *key : { "error_code", "code" }) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty() && v.toString().size() <= 64)
            return v.toString();
    }
    return std::nullopt;
}

// Waits for one reply of the host's browser session; channel calls always answer later.
class BrowserReplyWaiter : public QObject {
    Q_OBJECT
public:
    MethodResult result;
    bool delivered = false;
    // The first answer wins (the host's, or the time limit's).
    void deliver(const MethodResult &r)
    {
        // The time limit and the host can both answer. Without this check the later answer would
        // replace the result and signal a second time.
        if (delivered)
            return;
        delivered = true;
        result = r;
        Q_EMIT done();
    }
Q_SIGNALS:
    void done();
};

// Blank or non-text values are passed over, so {"name": " ", "full_name": " Sky "} gives "Sky".
std::optional<QString> firstText(const QJsonObject &data, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue v = data.value(QLatin1String(key));
        if (v.isString() && !v.toString().trimmed().isEmpty())
            return v.toString().trimmed();
    }
    return std::nullopt;
}

// Rethrows the error to sort it by type for the log. `details` is filled for an AuthException and
// otherwise left untouched; the error's message is not part of either.
QString failureKind(std::exception_ptr error, QString *details)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthException &e) {
        *details = QStringLiteral(" status=%1 code=%2")
                       .arg(e.statusCode().value_or(QStringLiteral("null")),
                           e.code().value_or(QStringLiteral("null")));
        return QStringLiteral("AuthException");
    } catch (const BrowserSessionError &) {
        return QStringLiteral("PlatformException");
    } catch (const AuthDecodeError &) {
        return QStringLiteral("AuthDecodeError");
    } catch (...) { }
    return QStringLiteral("Exception");
}

} // namespace

ReactivationProfile reactivationProfileFrom(const User &user, OAuthProvider provider)
{
    ReactivationProfile p;
    p.userId = user.id;
    QJsonObject data;
    // The first identity of this provider is used. When there is none, `data` stays empty and the
    // profile carries just the user id.
    for (const UserIdentity &identity : user.identities.value_or(QList<UserIdentity> {})) {
        if (identity.provider == wireName(provider)) {
            data = identity.identityData.value_or(QJsonObject {});
            break;
        }
    }
    if (provider == OAuthProvider::apple) {
        p.nickname = firstText(data, { "name", "full_name" });
    } else {
        p.nickname = firstText(data, { "name", "full_name", "user_name" });
        p.avatarUrl = firstText(data, { "picture", "avatar_url" });
    }
    return p;
}

QString SocialAuthHosts::forProvider(OAuthProvider provider) const
{
    switch (provider) {
    case OAuthProvider::apple:
        return apple;
    case OAuthProvider::google:
        return google;
    case OAuthProvider::wechat:
        return wechat;
    }
    // An empty host makes isExpectedProviderAddress() refuse the address.
    return {};
}

SocialAuthHosts SocialAuthHosts::builtIn()
{
    const auto host = [](const char *variable, const char *fallback) {
        const QString v = qEnvironmentVariable(variable).trimmed();
        // A variable that is unset, empty or blank falls back to the built-in host.
        return v.isEmpty() ? QString::fromLatin1(fallback) : v;
    };
    return { host("MERLOWAVE_OAUTH_APPLE_HOST", "appleid.apple.com"),
        host("MERLOWAVE_OAUTH_GOOGLE_HOST", "accounts.google.com"),
        host("MERLOWAVE_OAUTH_WECHAT_HOST", "open.weixin.qq.com") };
}

SocialAuthService::SocialAuthService(GoTrueClient *client, ChannelMessenger *messenger, SocialAuthHosts hosts,
    Translator translate, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_hosts(std::move(hosts))
    , m_translate(std::move(translate))
{
    // The channel is a child of this service and goes with it. Without a messenger it stays null,
    // and browserSession() then throws "UNAVAILABLE".
    if (messenger)
        m_channel = new MethodChannel(messenger, ChannelNames::oauthWebAuth, ChannelSide::Library, this);
}

SocialAuthService::~SocialAuthService() = default;

std::optional<QString> SocialAuthService::scopesFor(OAuthProvider provider)
{
    switch (provider) {
    case OAuthProvider::apple:
        return QStringLiteral("email name");
    case OAuthProvider::google:
        return QStringLiteral("openid,email,profile");
    case OAuthProvider::wechat:
        break;
    }
    return std::nullopt;
}

QList<QPair<QString, QString>> SocialAuthService::extraQueryFor(OAuthProvider provider)
{
    if (provider == OAuthProvider::google)
        return { { QStringLiteral("access_type"), QStringLiteral("offline") } };
    return {};
}

bool SocialAuthService::isExpectedProviderAddress(const QUrl &url, const QString &host)
{
    // A port of -1 means the address names none. QUrl gives its host in lower case, so the
    // expected one is lowered too; the match is exact, so a subdomain of the expected host fails.
    return url.isValid() && url.scheme() == QLatin1String("https") && url.userInfo().isEmpty()
        && (url.port() == -1 || url.port() == 443) && !host.isEmpty() && url.host() == host.toLower();
}

QMap<QString, QString> SocialAuthService::callbackParameters(const QUrl &callback)
{
    QMap<QString, QString> params;
    // insert() replaces, so the last of several equal names wins, and a fragment value wins over
    // the query: "?code=a#code=b" gives "b". A fragment without "=" is ignored.
    for (const auto &[k, v] : QUrlQuery(callback.query()).queryItems(QUrl::FullyDecoded))
        params.insert(k, v);
    const QString fragment = callback.fragment();
    if (fragment.contains(u'=')) {
        for (const auto &[k, v] : QUrlQuery(fragment).queryItems(QUrl::FullyDecoded))
            params.insert(k, v);
    }
    return params;
}

std::optional<QString> SocialAuthService::currentUserId() const
{
    if (!m_client || !m_client->currentSession())
        return std::nullopt;
    return m_client->currentSession()->user.id;
}

QCoro::Task<bool> SocialAuthService::authenticate(
    OAuthProvider provider, std::function<bool()> isActive, Options options)
{
    if (m_busy)
        co_return false;
    // Set before the first co_await, so a second call made while this one waits sees it and
    // returns false.
    m_busy = true;
    QPointer<SocialAuthService> self(this);
    std::exception_ptr error;
    bool result = false;
    try {
        // The error is kept rather than left to escape, so that the busy flag is cleared and the
        // failure logged before it is thrown again.
        result = co_await run(provider, isActive, std::move(options));
    } catch (...) {
        error = std::current_exception();
    }
    // The service may have been deleted during the wait, and its members must not be touched then.
    if (self)
        m_busy = false;
    if (error) {
        QString details;
        const QString kind = failureKind(error, &details);
        Log::warning(QStringLiteral("[SocialAuth] failed provider=%1 type=%2%3")
                         .arg(wireName(provider), kind, details));
        std::rethrow_exception(error);
    }
    co_return result;
}

QCoro::Task<bool> SocialAuthService::run(
    OAuthProvider provider, std::function<bool()> isActive, Options options)
{
    QPointer<SocialAuthService> self(this);
    const auto active = [&isActive] { return !isActive || isActive(); };
    // Taken before the first wait, so that a link can tell later whether the account has changed
    // in the meantime.
    const std::optional<QString> startUser = currentUserId();
    if (options.link && !startUser)
        co_return false;
    if (!m_client)
        throw AuthException(unableToStart);

    QUrl providerUrl;
    if (options.link) {
        providerUrl = co_await m_client->getLinkIdentityUrl(
            provider, extraQueryFor(provider), callbackUrl, scopesFor(provider));
    } else {
        const QUrl signIn = co_await m_client->getOAuthSignInUrl(
            provider, extraQueryFor(provider), callbackUrl, scopesFor(provider));
        if (!self)
            co_return false;
        // The sign-in address belongs to the auth service and only redirects to the provider. It
        // is resolved here so that the provider's host can be checked before the browser opens.
        providerUrl = co_await resolveProviderAddress(signIn);
    }
    if (!self)
        co_return false;
    if (!isExpectedProviderAddress(providerUrl, m_hosts.forProvider(provider)))
        throw AuthException(QStringLiteral("Unexpected OAuth authorization URL"));

    // For a sign-in this is always true. A link started by one user stops when another is signed
    // in, or nobody is.
    const auto sameUser = [&] { return !options.link || currentUserId() == startUser; };
    if (!active() || !sameUser())
        co_return false;

    const std::optional<QString> callbackText = co_await browserSession(providerUrl, &options);
    if (!self)
        co_return false;
    std::optional<QUrl> callback;
    if (callbackText) {
        const QUrl url(*callbackText, QUrl::StrictMode);
        // This runs before the check for a closed screen, so a wrong callback address throws even
        // when the screen has gone.
        if (!url.isValid() || url.scheme() != QLatin1String("merlowave-auth")
            || url.host() != QLatin1String("callback"))
            throw AuthException(QStringLiteral("Unexpected authorization callback"));
        callback = url;
    }
    if (!active() || !callback || !sameUser())
        co_return false;

    const QMap<QString, QString> params = callbackParameters(*callback);
    const QString err = params.value(QStringLiteral("error"));
    const bool hasErrorCode = params.contains(QStringLiteral("error_code"));
    const QString errorCode = params.value(QStringLiteral("error_code"));
    // A plain "access_denied" means the user declined, which is no failure. With
    // "error_code=identity_already_exists" beside it, the code is thrown below and ends up as
    // "auth.social.conflict".
    if (err == QLatin1String("access_denied")
        && (!hasErrorCode || errorCode.isEmpty() || errorCode == QLatin1String("access_denied")))
        co_return false;
    const QString code = params.value(QStringLiteral("code"));
    if (params.contains(QStringLiteral("error")) || code.isEmpty()) {
        throw AuthException(QStringLiteral("OAuth authorization failed"), std::nullopt,
            hasErrorCode ? std::optional<QString>(errorCode) : std::nullopt);
    }

    // The flag is false for a link, whose session must first be matched with the starting user
    // before adoptSession() takes it.
    const Session session = co_await m_client->exchangeCodeForSession(code, !options.link);
    if (!self || !m_client)
        co_return false;
    if (options.link) {
        // A link that comes back with another user fails and leaves the current session alone.
        if (session.user.id != startUser || currentUserId() != startUser)
            throw AuthException(QStringLiteral("Linked account does not match"));
        m_client->adoptSession(session);
        // The link stands even if the screen has gone by now; the result is then just false.
        co_return active();
    }
    if (active()) {
        if (options.onReactivationProfile)
            options.onReactivationProfile(reactivationProfileFrom(session.user, provider));
        co_return true;
    }
    // The screen went while the code was exchanged: do not leave the user signed in.
    if (m_client->currentSession() && m_client->currentSession()->accessToken == session.accessToken)
        co_await m_client->signOut();
    co_return false;
}

QCoro::Task<QUrl> SocialAuthService::resolveProviderAddress(QUrl signInUrl)
{
    // Its own client, closed when this ends, whatever the outcome.
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(signInUrl);
    // The redirect's target is the wanted result, so it must not be followed here.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(providerAddressTimeoutMs);
    if (m_client)
        for (const auto &[name, value] : m_client->requestHeaders())
            request.setRawHeader(name, value);
    // Declared after the network manager and therefore destroyed before it.
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    // An outer bound of 30 s, twice the transfer timeout. If it runs out, the unfinished reply is
    // refused below.
    co_await qCoro(reply.get()).waitForFinished(std::chrono::milliseconds(providerAddressTimeoutMs * 2));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray location = reply->rawHeader("location");
    // An error body is small; a refusal keeps its code (a provider that is not enabled...).
    const QByteArray body = reply->read(16 * 1024);
    // A 400 with {"error_code": "x"} throws status "400" and code "x". With no HTTP answer the
    // status is 0 and is left out.
    if (!reply->isFinished() || status != 302 || location.isEmpty())
        throw AuthException(unableToStart, status > 0 ? std::optional(QString::number(status)) : std::nullopt,
            status == 302 ? std::nullopt : refusalCode(body));
    // A malformed or relative target is not rejected here but by the host check in run().
    co_return QUrl(QString::fromUtf8(location), QUrl::StrictMode);
}

QCoro::Task<std::optional<QString>> SocialAuthService::browserSession(QUrl url, Options *options)
{
    if (!m_channel)
        throw BrowserSessionError(QStringLiteral("UNAVAILABLE"), QStringLiteral("No browser session"));
    auto waiter = std::make_unique<BrowserReplyWaiter>();
    // A host answer that comes after this coroutine has ended finds a null pointer and is dropped.
    QPointer<BrowserReplyWaiter> w(waiter.get());
    QPointer<MethodChannel> channel(m_channel);
    m_channel->invokeMethod(QStringLiteral("authenticate"),
        QVariantMap { { QStringLiteral("url"), url.toString(QUrl::FullyEncoded) } },
        [w](const MethodResult &r) {
            if (w)
                w->deliver(r);
        });
    // The host's session has no end of its own that the user sees: the wait has a time limit,
    // and ending it (or the user's cancel) ends the host's session too.
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    // The flag is set and the host cancelled before deliver(), because deliver() is what ends the
    // wait.
    QObject::connect(&limit, &QTimer::timeout, waiter.get(), [w, channel, &timedOut] {
        timedOut = true;
        if (channel)
            channel->invokeMethod(QStringLiteral("cancel"));
        if (w)
            w->deliver(MethodResult::error(QStringLiteral("CANCELED"), QStringLiteral("Timed out")));
    });
    // A limit of zero or less becomes 1 ms.
    limit.start(std::max(1, m_browserTimeLimitMs));
    // Cancelling only asks the host to stop. The sign-in ends when the host answers that request
    // with its result.
    auto wait = std::make_unique<BrowserSignInWait>([channel] {
        if (channel)
            channel->invokeMethod(QStringLiteral("cancel"));
    });
    if (options && options->onWaiting)
        options->onWaiting(wait.get());
    // Only a signal sent after this point is noticed, so nothing between invokeMethod() and here
    // may suspend or run an event loop.
    co_await qCoro(waiter.get(), &BrowserReplyWaiter::done);
    limit.stop();
    // Watchers see `ended` turn true while the object still exists; deleteLater() then lets a
    // handler that is still using it finish.
    wait->end();
    wait.release()->deleteLater();
    const MethodResult r = waiter->result;
    // Must come before the "CANCELED" check: the time limit delivers that code too, and a timeout
    // would otherwise pass as a quiet cancel.
    if (timedOut)
        throw AuthException(QStringLiteral("Browser sign-in timed out"), std::nullopt, timedOutCode);
    if (r.isError() && r.errorCode == QLatin1String("CANCELED"))
        co_return std::nullopt;
    if (r.isError())
        throw BrowserSessionError(r.errorCode, r.errorMessage);
    if (r.isNotImplemented())
        throw BrowserSessionError(QStringLiteral("UNAVAILABLE"), QStringLiteral("No browser session"));
    if (r.value.isNull() || !r.value.isValid())
        co_return std::nullopt;
    co_return r.value.toString();
}

QCoro::Task<User> SocialAuthService::refreshUser()
{
    if (!m_client)
        throw AuthException(QStringLiteral("Login required"));
    const std::optional<User> user = co_await m_client->getUser();
    if (!user)
        throw AuthException(QStringLiteral("Login required"));
    co_return *user;
}

bool SocialAuthService::canUnlink(const User &user, const QString &identityId)
{
    // A phone counts as a remaining login method only once it is confirmed.
    if (!user.phone.value_or(QString()).isEmpty() && user.phoneConfirmedAt)
        return true;
    static const QStringList providers { QStringLiteral("wechat"), QStringLiteral("apple"),
        QStringLiteral("google") };
    // With an Apple identity alone, removing it is refused; with a Google one beside it, it is
    // allowed. Identities of providers outside the list do not count.
    for (const UserIdentity &identity : user.identities.value_or(QList<UserIdentity> {}))
        if (identity.identityId != identityId && providers.contains(identity.provider))
            return true;
    return false;
}

QCoro::Task<ProviderRevocationResult> SocialAuthService::unlink(QString identityId)
{
    // Works on a freshly fetched user, so that the last-method check does not rest on an old list
    // of identities.
    const User user = co_await refreshUser();
    if (!canUnlink(user, identityId))
        throw AuthException(
            QStringLiteral("Keep a login method"), std::nullopt, QStringLiteral("last_login_method"));
    std::optional<UserIdentity> identity;
    for (const UserIdentity &i : user.identities.value_or(QList<UserIdentity> {}))
        if (i.identityId == identityId)
            identity = i;
    if (!identity)
        throw AuthException(
            QStringLiteral("Identity not found"), std::nullopt, QStringLiteral("identity_not_found"));
    if (!m_client)
        throw AuthException(QStringLiteral("Login required"));
    const QJsonObject answer = co_await m_client->unlinkIdentityWithResult(*identity);
    co_return ProviderRevocationResult::fromJson(answer);
}

QCoro::Task<> SocialAuthService::sendPhoneLinkCode(QString phone)
{
    const User user = co_await refreshUser();
    if (!user.phone.value_or(QString()).isEmpty())
        throw AuthException(QStringLiteral("Phone already linked"));
    if (!m_client)
        throw AuthException(QStringLiteral("Login required"));
    UserAttributes attributes;
    // Only the phone is set on the update. The code is then confirmed by verifyPhoneLink(), which
    // must be given the same number.
    attributes.phone = phone;
    co_await m_client->updateUser(attributes);
}

QCoro::Task<> SocialAuthService::verifyPhoneLink(QString phone, QString code)
{
    if (!m_client)
        throw AuthException(QStringLiteral("Login required"));
    co_await m_client->verifyOTP(phone, code, OtpType::phoneChange);
}

QString SocialAuthService::socialAuthErrorKey(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AuthException &e) {
        const QString code = e.code().value_or(QString());
        if (code == QLatin1String("identity_already_exists") || code == QLatin1String("phone_exists")
            || code == QLatin1String("user_already_exists"))
            return QStringLiteral("auth.social.conflict");
        if (code == QLatin1String("last_login_method"))
            return QStringLiteral("auth.social.keepMethod");
        if (code == QLatin1String("browser_auth_timeout"))
            return QStringLiteral("auth.browser.timeout");
    } catch (...) { }
    // Codes not listed above, and errors of other types such as BrowserSessionError, share this
    // general text.
    return QStringLiteral("auth.social.failed");
}

QString SocialAuthService::socialAuthError(std::exception_ptr error) const
{
    return m_translate(socialAuthErrorKey(error));
}

#include "social_auth_service.moc"
