/*
 * Turns the auth client's sessions into AuthSession objects, passes them to listeners and sends
 * sign-in and profile requests through the client. The base class keeps the last published session
 * and replays it to new subscribers; the Supabase class feeds it from the client's state changes.
 * Profile fields live in the user metadata, in a per-app entry under "apps" and at the top level.
 * Writers start from the metadata of the current session, so the entries of other apps are sent
 * back unchanged.
 */
#include "services/auth/auth_gateway.h"

#include "auth_client/gotrue_client.h"

#include <stdexcept>

namespace {
const QString appKey = QStringLiteral("merlowave");

// Non-strings and blank strings count as missing, and the rest is trimmed: " Ann " gives "Ann".
std::optional<QString> usable(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    const QString t = v.toString().trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The order of the keys is their priority; a blank value is passed over, so a blank "ZuNickName"
// falls through to "name".
std::optional<QString> firstUsable(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        if (auto v = usable(o.value(QLatin1String(k))))
            return v;
    return std::nullopt;
}

// An "apps" value that is not an object reads as empty, so a writer replaces it with a proper
// object.
QJsonObject appsOf(const QJsonObject &metadata)
{
    const QJsonValue apps = metadata.value(QLatin1String("apps"));
    return apps.isObject() ? apps.toObject() : QJsonObject {};
}
} // namespace

std::pair<std::optional<QString>, std::optional<QString>> AuthSession::profileFrom(
    const QJsonObject &metadata)
{
    const QJsonValue apps = metadata.value(QLatin1String("apps"));
    const QJsonValue entry = apps.isObject() ? apps.toObject().value(appKey) : QJsonValue();
    if (entry.isObject()) {
        const QJsonObject e = entry.toObject();
        // A non-blank status makes this entry the sole source: a name missing here stays missing,
        // even if the top level has one. Without a status the entry is ignored and the top-level
        // fields decide.
        if (usable(e.value(QLatin1String("status"))))
            return { usable(e.value(QLatin1String("ZuNickName"))),
                usable(e.value(QLatin1String("ZuAvatarUrl"))) };
    }
    return { firstUsable(metadata, { "ZuNickName", "name", "full_name", "user_name", "display_name" }),
        firstUsable(metadata, { "ZuAvatarUrl", "avatar_url", "picture", "arvatar_url" }) };
}

AuthSessionPtr AuthSession::from(const Session &session)
{
    auto s = std::make_shared<AuthSession>();
    s->accessToken = session.accessToken;
    s->userId = session.user.id;
    s->phone = session.user.phone;
    const auto [nickname, avatar] = profileFrom(session.user.userMetadata.value_or(QJsonObject {}));
    s->nickname = nickname;
    s->avatarUrl = avatar;
    return s;
}

QMetaObject::Connection AuthGateway::subscribe(QObject *context, std::function<void(AuthSessionPtr)> listener)
{
    // m_latest is an optional around the pointer, so a known signed-out state holds null and is
    // replayed too; only "nothing published yet" is skipped.
    if (m_latest)
        listener(*m_latest);
    return connect(this, &AuthGateway::sessionChanged, context, std::move(listener));
}

void AuthGateway::publishSession(AuthSessionPtr session)
{
    // Stored before the signal, so anyone who subscribes from a handler is given the new session,
    // not the previous one.
    m_latest = session;
    Q_EMIT sessionChanged(std::move(session));
}

SupabaseAuthGateway::SupabaseAuthGateway(
    GoTrueClient *client, std::function<std::optional<QString>()> captchaProvider, QObject *parent)
    : AuthGateway(parent)
    , m_client(client)
    , m_captchaProvider(std::move(captchaProvider))
{
    // Lets a queued connection carry the session pointer as a signal argument.
    qRegisterMetaType<AuthSessionPtr>();
    // A null client is accepted: nothing is published then, currentSession() gives null, and
    // requests throw from requireClient().
    if (m_client) {
        m_client->onAuthStateChange(this, [this](const AuthState &state) {
            publishSession(state.session ? AuthSession::from(*state.session) : nullptr);
        });
    }
}

// The callers are coroutines, so this exception reaches whoever awaits the request.
GoTrueClient *SupabaseAuthGateway::requireClient() const
{
    if (!m_client)
        throw AuthException(QStringLiteral("Supabase is not initialized"));
    return m_client;
}

AuthSessionPtr SupabaseAuthGateway::currentSession() const
{
    if (!m_client || !m_client->currentSession())
        return nullptr;
    return AuthSession::from(*m_client->currentSession());
}

QCoro::Task<> SupabaseAuthGateway::sendOtp(QString captchaToken, QString phone)
{
    auto *client = requireClient();
    // Named before the await: GCC 12 destroys a temporary built inside a co_await twice.
    const std::optional<QString> extra = m_captchaProvider ? m_captchaProvider() : std::nullopt;
    co_await client->signInWithOtp(phone, captchaToken, extra);
}

QCoro::Task<AuthSessionPtr> SupabaseAuthGateway::verifyOtp(QString phone, QString code)
{
    auto *client = requireClient();
    const auto session = co_await client->verifyOTP(phone, code, OtpType::sms);
    // No session in the reply becomes a null pointer, not an exception.
    co_return session ? AuthSession::from(*session) : nullptr;
}

QCoro::Task<AuthSessionPtr> SupabaseAuthGateway::signInWithPassword(
    QString captchaToken, QString password, QString phone)
{
    auto *client = requireClient();
    const std::optional<QString> extra = m_captchaProvider ? m_captchaProvider() : std::nullopt;
    const auto session = co_await client->signInWithPassword(phone, password, captchaToken, extra);
    co_return session ? AuthSession::from(*session) : nullptr;
}

QCoro::Task<> SupabaseAuthGateway::signOut()
{
    co_await requireClient()->signOut();
}

// Writes the value twice, since profileFrom() reads the app entry only when it has a status.
// Setting "ZuNickName" to "Ann" gives that pair at the top level and again inside this app's
// entry, whose other fields are kept.
QJsonObject SupabaseAuthGateway::profileData(
    const QJsonObject &metadata, const QString &key, const QString &value)
{
    QJsonObject apps = appsOf(metadata);
    const QJsonValue entryValue = apps.value(appKey);
    QJsonObject entry = entryValue.isObject() ? entryValue.toObject() : QJsonObject {};
    entry.insert(key, value);
    apps.insert(appKey, entry);
    return QJsonObject { { key, value }, { QStringLiteral("apps"), apps } };
}

QCoro::Task<AuthSessionPtr> SupabaseAuthGateway::updateProfile(QString key, QString value)
{
    QPointer<SupabaseAuthGateway> self(this);
    auto *client = requireClient();
    // With no current session the metadata counts as empty, and "apps" then holds this app's entry
    // alone.
    const QJsonObject metadata = client->currentSession()
        ? client->currentSession()->user.userMetadata.value_or(QJsonObject {})
        : QJsonObject {};
    UserAttributes attrs;
    attrs.data = profileData(metadata, key, value);
    co_await client->updateUser(attrs);
    // currentSession() reads m_client, so it must not run once the gateway has been destroyed
    // during the await.
    if (!self)
        co_return AuthSessionPtr();
    // The result is built from the session the client holds after the update, not from the
    // update's reply.
    co_return currentSession();
}

QCoro::Task<AuthSessionPtr> SupabaseAuthGateway::updateNickname(QString nickname)
{
    co_return co_await updateProfile(QStringLiteral("ZuNickName"), nickname.trimmed());
}

QCoro::Task<AuthSessionPtr> SupabaseAuthGateway::updateAvatarUrl(QString url)
{
    co_return co_await updateProfile(QStringLiteral("ZuAvatarUrl"), url.trimmed());
}

QCoro::Task<> SupabaseAuthGateway::markAppAccountReactivated(std::optional<ReactivationProfile> profile)
{
    auto *client = requireClient();
    const auto &session = client->currentSession();
    // Checked before anything is sent: a profile is accepted only for the signed-in user, and
    // having no session is refused as well. Without a profile there is nothing to compare.
    if (profile && (!session || session->user.id != profile->userId))
        throw std::logic_error("Reactivation profile belongs to another user");
    QJsonObject apps = appsOf(session ? session->user.userMetadata.value_or(QJsonObject {}) : QJsonObject {});
    const auto trimmedOrEmpty = [](const std::optional<QString> &v) { return v ? v->trimmed() : QString(); };
    // Replaces the whole entry, old fields included. The status makes profileFrom() read only this
    // entry, so an empty name here shows as no name instead of the top-level one.
    apps.insert(appKey,
        QJsonObject {
            { QStringLiteral("ZuNickName"), profile ? trimmedOrEmpty(profile->nickname) : QString() },
            { QStringLiteral("ZuAvatarUrl"), profile ? trimmedOrEmpty(profile->avatarUrl) : QString() },
            { QStringLiteral("status"), QStringLiteral("reactive") } });
    UserAttributes attrs;
    attrs.data = QJsonObject { { QStringLiteral("apps"), apps } };
    co_await client->updateUser(attrs);
}

QCoro::Task<> SupabaseAuthGateway::clearAppAccountStatus()
{
    auto *client = requireClient();
    const auto &session = client->currentSession();
    QJsonObject apps = appsOf(session ? session->user.userMetadata.value_or(QJsonObject {}) : QJsonObject {});
    const QJsonValue entry = apps.value(appKey);
    // Only "deleted" is cleared; an entry with another status, such as "reactive", or no entry at
    // all ends here without a request.
    if (!entry.isObject()
        || entry.toObject().value(QLatin1String("status")).toString() != QLatin1String("deleted"))
        co_return;
    QJsonObject e = entry.toObject();
    // The other fields stay in the entry, but without a status profileFrom() goes back to the
    // top-level ones.
    e.remove(QStringLiteral("status"));
    apps.insert(appKey, e);
    UserAttributes attrs;
    attrs.data = QJsonObject { { QStringLiteral("apps"), apps } };
    co_await client->updateUser(attrs);
}
