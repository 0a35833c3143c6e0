/*
 * Plays the auth service in memory: the constructor registers the routes on the backend, and the
 * setters fill the maps those routes read. A sign-in proves a user by password, refresh token,
 * PKCE code or one-time code, then ends in sessionReply, which stores a fresh refresh token and
 * mints an access token. Later requests bring that access token back, and userIdForToken turns it
 * into a user id again. Handlers and setters share the state under m_mutex, which is not
 * recursive, so a handler closes its locked block before it calls a helper that locks for itself.
 */
#include "fake_auth_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {
const char *apiVersionHeader = "x-supabase-api-version";

// Gives errors one shape: a string code for programs, a message for people, and the version header
// that tells a client which error layout the body follows.
FakeBackend::Reply authError(int status, const std::string &code, const std::string &msg)
{
    QJsonObject body { { QStringLiteral("code"), QString::fromStdString(code) },
        { QStringLiteral("msg"), QString::fromStdString(msg) } };
    auto r = FakeBackend::Reply::json(body, status);
    r.withHeader(apiVersionHeader, "2024-01-01");
    return r;
}

// The padding is dropped because JWT segments and PKCE challenges are written without it. A
// 32-byte SHA-256 hash thus becomes 43 characters, not 44 with a final "=", and compares equal to
// a client's challenge as a plain string.
std::string b64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

std::string bearerOf(const FakeBackend::Request &req)
{
    // rfind with position 0 can match at the very start alone, so this is a starts-with test.
    // "Bearer abc" gives "abc"; a missing header or another scheme gives an empty string, which
    // userIdForToken then maps to no user.
    const std::string h = req.header("Authorization");
    const std::string prefix = "Bearer ";
    return h.rfind(prefix, 0) == 0 ? h.substr(prefix.size()) : std::string();
}
} // namespace

QJsonArray FakeAuthServer::UserRecord::identities() const
{
    return identityList;
}

FakeAuthServer::FakeAuthServer(FakeBackend &backend)
    : m_backend(backend)
{
    // The handlers capture this, so the object must stay alive for as long as the backend can call
    // them.
    m_backend.on("POST", "/auth/v1/token", [this](const FakeBackend::Request &req) {
        const std::string grant = req.param("grant_type");
        const QJsonObject body = req.json();
        std::string userId;
        std::function<bool(const std::string &)> captchaCheck;
        {
            // The check is copied under the lock and run after it is released, so a slow check
            // does not hold up other requests and one that calls a setter here does not deadlock.
            std::lock_guard lock(m_mutex);
            captchaCheck = m_captchaCheck;
        }
        if (grant == "password" && captchaCheck) {
            const std::string token = body.value(QStringLiteral("gotrue_meta_security"))
                                          .toObject()
                                          .value(QStringLiteral("captcha_token"))
                                          .toString()
                                          .toStdString();
            if (!captchaCheck(token))
                return authError(
                    400, "captcha_failed", "captcha protection: request disallowed (captcha_failed)");
        }
        {
            std::lock_guard lock(m_mutex);
            if (grant == "password") {
                const std::string phone = body.value(QStringLiteral("phone")).toString().toStdString();
                const std::string password = body.value(QStringLiteral("password")).toString().toStdString();
                // The whole map is scanned, so if two users share the phone and password, the one
                // with the greater id wins.
                for (const auto &[id, u] : m_users)
                    if (u.phone == phone && u.password == password)
                        userId = id;
                if (userId.empty())
                    return authError(400, "invalid_credentials", "Invalid login credentials");
                // Tested after the credentials: a wrong password for an unconfirmed phone still
                // answers "invalid_credentials".
                if (m_unconfirmed.count(phone))
                    return authError(400, "phone_not_confirmed", "Phone not confirmed");
            } else if (grant == "refresh_token") {
                const std::string token
                    = body.value(QStringLiteral("refresh_token")).toString().toStdString();
                auto it = m_refreshTokens.find(token);
                // A token that was already exchanged is gone from the map, so using it twice ends
                // here just like an unknown one.
                if (it == m_refreshTokens.end())
                    return authError(
                        400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
                userId = it->second;
                m_refreshTokens.erase(it); // rotation: a refresh token is used once
                ++m_refreshes;
            } else if (grant == "pkce") {
                const std::string code = body.value(QStringLiteral("auth_code")).toString().toStdString();
                const QByteArray verifier = body.value(QStringLiteral("code_verifier")).toString().toLatin1();
                auto it = m_codes.find(code);
                // The stored challenge is the hash of the verifier, so the verifier sent now is
                // hashed the same way and the two strings are compared. A mismatch returns before
                // the erase below, which leaves the code usable for another try with the right
                // verifier.
                const std::string challenge
                    = b64url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
                if (it == m_codes.end() || it->second.second != challenge)
                    return authError(400, "bad_code_verifier",
                        "code challenge does not match previously saved code verifier");
                userId = it->second.first;
                m_codes.erase(it);
            } else {
                return authError(400, "unsupported_grant_type", "unsupported grant_type");
            }
        }
        // Outside the locked block, because sessionReply takes m_mutex itself.
        return sessionReply(userId);
    });
    m_backend.on("POST", "/auth/v1/otp", FakeBackend::Reply::text("", 200, "application/json"));
    m_backend.on("POST", "/auth/v1/verify", [this](const FakeBackend::Request &req) {
        const QJsonObject body = req.json();
        const std::string phone = body.value(QStringLiteral("phone")).toString().toStdString();
        // Handled before the lock below, since verifyPhoneChange locks too. It compares with the
        // code of the pending change rather than with m_otp.
        if (body.value(QStringLiteral("type")).toString() == QStringLiteral("phone_change"))
            return verifyPhoneChange(req, phone);
        std::string userId;
        {
            std::lock_guard lock(m_mutex);
            // The code is compared but not used up, so the same one signs in again until
            // setExpectedOtp changes it.
            if (body.value(QStringLiteral("token")).toString().toStdString() != m_otp)
                return authError(403, "otp_expired", "Token has expired or is invalid");
            for (const auto &[id, u] : m_users)
                if (u.phone == phone)
                    userId = id;
            // An unknown phone with the right code signs up. The serial is shared with refresh
            // tokens and OAuth codes: on a fresh server the first such user is "user-1" and the
            // session that follows carries "rt-2".
            if (userId.empty()) {
                userId = "user-" + std::to_string(++m_serial);
                m_users[userId] = UserRecord { userId, phone, "", {}, {} };
            }
            m_users[userId].phoneConfirmed = true;
        }
        return sessionReply(userId);
    });
    m_backend.on(
        "GET", "/auth/v1/user", [this](const FakeBackend::Request &req) { return userOrError(req, false); });
    m_backend.on(
        "PUT", "/auth/v1/user", [this](const FakeBackend::Request &req) { return userOrError(req, true); });
    m_backend.on("POST", "/auth/v1/logout", FakeBackend::Reply::empty(204));
    m_backend.on("GET", "/auth/v1/authorize", [this](const FakeBackend::Request &req) {
        std::string userId;
        {
            // Held for the lookup alone; providerRedirect locks again to store the code.
            std::lock_guard lock(m_mutex);
            auto it = m_oauth.find(req.param("provider"));
            if (it == m_oauth.end())
                return authError(400, "validation_failed", "Unsupported provider: provider is not enabled");
            userId = it->second.second;
        }
        FakeBackend::Reply r = FakeBackend::Reply::text("<a>Found</a>", 302, "text/html");
        r.withHeader("Location", providerRedirect(req, userId));
        return r;
    });
    m_backend.on("GET", "/auth/v1/user/identities/authorize", [this](const FakeBackend::Request &req) {
        std::string userId = userIdForToken(bearerOf(req));
        if (userId.empty())
            return authError(401, "no_authorization", "This endpoint requires a Bearer token");
        {
            std::lock_guard lock(m_mutex);
            if (!m_linkUser.empty())
                userId = m_linkUser;
        }
        // The address travels in a JSON body instead of a 302, because this call carries a Bearer
        // token and the caller opens the address itself.
        QJsonObject body { { QStringLiteral("url"), QString::fromStdString(providerRedirect(req, userId)) } };
        return FakeBackend::Reply::json(body);
    });
    m_backend.onPrefix("DELETE", "/auth/v1/user/identities/", [this](const FakeBackend::Request &req) {
        const std::string userId = userIdForToken(bearerOf(req));
        if (userId.empty())
            return authError(401, "no_authorization", "This endpoint requires a Bearer token");
        // The id is cut from the raw path and decoded here, so an id containing an escaped slash
        // ("%2F") arrives whole.
        const std::string identityId = QUrl::fromPercentEncoding(
            QByteArray::fromStdString(req.rawPath.substr(std::string("/auth/v1/user/identities/").size())))
                                           .toStdString();
        std::lock_guard lock(m_mutex);
        auto &u = m_users[userId];
        // The list is rebuilt without the matching entries and stored only if one was found; an
        // unknown id leaves the user as it was.
        QJsonArray kept;
        bool found = false;
        for (const auto &v : u.identityList) {
            if (v.toObject().value(QStringLiteral("identity_id")).toString().toStdString() == identityId)
                found = true;
            else
                kept.append(v);
        }
        if (!found) {
            return authError(404, "identity_not_found", "Identity doesn't exist");
        }
        u.identityList = kept;
        return FakeBackend::Reply::json(QJsonObject { { QStringLiteral("revoked"), true } });
    });
}

void FakeAuthServer::addUser(const std::string &phone, const std::string &password, const std::string &userId,
    const QJsonObject &userMetadata)
{
    std::lock_guard lock(m_mutex);
    // Replaces a whole record with the same id, including its identities and confirmed flag, so
    // add identities after the user.
    m_users[userId] = UserRecord { userId, phone, password, userMetadata, {} };
}

void FakeAuthServer::addIdentity(const std::string &userId, const QJsonObject &identity)
{
    std::lock_guard lock(m_mutex);
    // Indexing creates a blank record for an unknown id, one whose own id field is empty. Call
    // addUser first.
    m_users[userId].identityList.append(identity);
}

void FakeAuthServer::setExpectedOtp(const std::string &code)
{
    std::lock_guard lock(m_mutex);
    // Also the code for a phone change when no issuer is set. A change already pending keeps the
    // code it was stored with.
    m_otp = code;
}

void FakeAuthServer::setCaptchaCheck(std::function<bool(const std::string &)> check)
{
    std::lock_guard lock(m_mutex);
    m_captchaCheck = std::move(check);
}

void FakeAuthServer::setPhoneUnconfirmed(const std::string &phone)
{
    std::lock_guard lock(m_mutex);
    // Kept by phone rather than by user id, so it can be set before the user is added.
    m_unconfirmed.insert(phone);
}

void FakeAuthServer::setTokenLifetime(qint64 seconds)
{
    std::lock_guard lock(m_mutex);
    // Counts for sessions issued from now on. A negative value yields tokens that are already
    // expired.
    m_lifetime = seconds;
}

void FakeAuthServer::setNow(qint64 secs)
{
    std::lock_guard lock(m_mutex);
    m_now = secs;
}

void FakeAuthServer::addAuthCode(
    const std::string &code, const std::string &userId, const std::string &challenge)
{
    std::lock_guard lock(m_mutex);
    // The challenge must be in the unpadded form b64url produces, or no verifier will match it.
    m_codes[code] = { userId, challenge };
}

void FakeAuthServer::setOAuthProvider(
    const std::string &provider, const std::string &host, const std::string &userId)
{
    std::lock_guard lock(m_mutex);
    m_oauth[provider] = { host, userId };
}

void FakeAuthServer::setPhoneChangeCodes(std::function<std::string(const std::string &phone)> issue)
{
    std::lock_guard lock(m_mutex);
    // userOrError calls the issuer while it holds m_mutex, so the function must not call back into
    // a method here that locks.
    m_phoneChangeCodes = std::move(issue);
}

FakeBackend::Reply FakeAuthServer::verifyPhoneChange(const FakeBackend::Request &req, const std::string &phone)
{
    // The pending change is found by its number and code, as the real service does.
    const std::string code = req.json().value(QStringLiteral("token")).toString().toStdString();
    std::string userId;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_phoneChanges.begin(); it != m_phoneChanges.end(); ++it)
            if (it->second.first == phone && it->second.second == code) {
                // The id is copied out before the erase, which invalidates the iterator; for the
                // same reason the loop has to stop right after it.
                userId = it->first;
                m_users[userId].phone = phone;
                m_users[userId].phoneConfirmed = true;
                m_phoneChanges.erase(it);
                break;
            }
    }
    if (userId.empty())
        return authError(403, "otp_expired", "Token has expired or is invalid");
    return sessionReply(userId);
}

void FakeAuthServer::setLinkResultUser(const std::string &linkUserId)
{
    std::lock_guard lock(m_mutex);
    m_linkUser = linkUserId;
}

std::string FakeAuthServer::providerRedirect(const FakeBackend::Request &req, const std::string &userId)
{
    std::lock_guard lock(m_mutex);
    const std::string provider = req.param("provider");
    auto it = m_oauth.find(provider);
    // The linking route does not check the provider first, so an unknown one gets a placeholder
    // host here.
    const std::string host = it == m_oauth.end() ? "provider.invalid" : it->second.first;
    // One value serves as the state in the address and as the code to redeem. It is stored with
    // the request's challenge, so the pkce grant later needs the matching verifier.
    const std::string code = "oauth-code-" + std::to_string(++m_serial);
    m_codes[code] = { userId, req.param("code_challenge") };
    // Encoded so that the "?" and "&" of the target stay inside redirect_uri: "a?b=1&c=2" becomes
    // "a%3Fb%3D1%26c%3D2".
    const QByteArray redirect = QUrl::toPercentEncoding(QString::fromStdString(req.param("redirect_to")));
    return "https://" + host + "/authorize?provider=" + provider + "&state=" + code
        + "&redirect_uri=" + redirect.toStdString();
}

qint64 FakeAuthServer::now() const
{
    // Takes no lock; sessionReply calls it with m_mutex held.
    return m_now ? m_now : QDateTime::currentSecsSinceEpoch();
}

int FakeAuthServer::refreshCount() const
{
    std::lock_guard lock(m_mutex);
    return m_refreshes;
}

std::string FakeAuthServer::accessTokenFor(const std::string &userId, qint64 exp) const
{
    // Built without locking, since sessionReply already holds m_mutex; the serial is atomic for
    // callers that do not. The third segment is a fixed text that completes the three-part JWT
    // form.
    const QByteArray header = R"({"alg":"HS256","typ":"JWT"})";
    const QJsonObject payload { { QStringLiteral("sub"), QString::fromStdString(userId) },
        { QStringLiteral("exp"), double(exp) }, { QStringLiteral("role"), QStringLiteral("authenticated") },
        { QStringLiteral("jti"), double(++m_tokenSerial) } };
    return b64url(header) + "." + b64url(QJsonDocument(payload).toJson(QJsonDocument::Compact)) + ".sig";
}

std::string FakeAuthServer::bearerOfRequest(const FakeBackend::Request &req)
{
    return bearerOf(req);
}

std::string FakeAuthServer::userIdForToken(const std::string &bearer) const
{
    const auto first = bearer.find('.');
    // For "a.b.c" the dots are at 1 and 3, so the payload is one character from position 2. With
    // no dot at all, first + 1 wraps to 0 and the second search fails as well, which the test
    // below catches.
    const auto second = bearer.find('.', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return {};
    const auto payload
        = QByteArray::fromBase64(QByteArray::fromStdString(bearer.substr(first + 1, second - first - 1)),
            QByteArray::Base64UrlEncoding);
    // A payload that is not valid JSON becomes an empty object, hence an empty id and no user.
    const QJsonObject o = QJsonDocument::fromJson(payload).object();
    std::lock_guard lock(m_mutex);
    const std::string id = o.value(QStringLiteral("sub")).toString().toStdString();
    return m_users.count(id) ? id : std::string();
}

QJsonObject FakeAuthServer::userJson(const std::string &userId) const
{
    // Does not lock, because sessionReply and userOrError call it while holding m_mutex. An
    // unknown id gives an empty object.
    const auto it = m_users.find(userId);
    if (it == m_users.end())
        return {};
    const UserRecord &u = it->second;
    QJsonObject user { { QStringLiteral("id"), QString::fromStdString(u.id) },
        { QStringLiteral("aud"), QStringLiteral("authenticated") },
        { QStringLiteral("role"), QStringLiteral("authenticated") },
        { QStringLiteral("phone"), QString::fromStdString(u.phone) },
        { QStringLiteral("app_metadata"),
            QJsonObject { { QStringLiteral("provider"), QStringLiteral("phone") } } },
        { QStringLiteral("user_metadata"), u.metadata }, { QStringLiteral("identities"), u.identityList },
        { QStringLiteral("created_at"), QStringLiteral("2026-01-01T00:00:00Z") } };
    if (u.phoneConfirmed && !u.phone.empty())
        user.insert(QStringLiteral("phone_confirmed_at"), QStringLiteral("2026-01-01T00:00:00Z"));
    return user;
}

FakeBackend::Reply FakeAuthServer::sessionReply(const std::string &userId)
{
    std::lock_guard lock(m_mutex);
    // With the clock set to 1000 and the default lifetime of 3600, expires_at and the token's
    // "exp" are both 4600 while expires_in stays 3600.
    const qint64 exp = now() + m_lifetime;
    const std::string refresh = "rt-" + std::to_string(++m_serial);
    m_refreshTokens[refresh] = userId;
    QJsonObject session { { QStringLiteral("access_token"),
                              QString::fromStdString(accessTokenFor(userId, exp)) },
        { QStringLiteral("token_type"), QStringLiteral("bearer") },
        { QStringLiteral("expires_in"), double(m_lifetime) }, { QStringLiteral("expires_at"), double(exp) },
        { QStringLiteral("refresh_token"), QString::fromStdString(refresh) },
        { QStringLiteral("user"), userJson(userId) } };
    return FakeBackend::Reply::json(session);
}

FakeBackend::Reply FakeAuthServer::userOrError(const FakeBackend::Request &req, bool update)
{
    // Must come before the lock, as userIdForToken takes the same mutex. The id it returns is in
    // m_users, so the indexing below finds a record instead of creating one.
    const std::string userId = userIdForToken(bearerOf(req));
    if (userId.empty())
        return authError(401, "bad_jwt", "invalid JWT");
    std::lock_guard lock(m_mutex);
    UserRecord &u = m_users[userId];
    if (update) {
        const QJsonObject body = req.json();
        // Merged key by key: keys that are not sent keep their values, and a missing "data" is an
        // empty object that changes nothing.
        const QJsonObject data = body.value(QStringLiteral("data")).toObject();
        for (auto it = data.begin(); it != data.end(); ++it)
            u.metadata.insert(it.key(), it.value());
        if (body.contains(QStringLiteral("phone"))) {
            const std::string phone = body.value(QStringLiteral("phone")).toString().toStdString();
            // The user's own record is skipped, so sending one's own number again is no conflict.
            // An empty number is not compared, since several users may have none.
            for (const auto &[id, other] : m_users)
                if (id != userId && !phone.empty() && other.phone == phone)
                    return authError(422, "phone_exists", "Phone number already registered by another user");
            // Only a user without a phone: changing one is not this server's business.
            if (u.phone.empty() && !phone.empty())
                m_phoneChanges[userId] = { phone, m_phoneChangeCodes ? m_phoneChangeCodes(phone) : m_otp };
        }
    }
    // A number that was just requested does not show here yet; u.phone changes once
    // verifyPhoneChange accepts the code. Pending changes are kept by user, so a second request
    // replaces the first.
    return FakeBackend::Reply::json(userJson(userId));
}
