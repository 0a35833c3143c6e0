/*
 * Converts sessions, users, identities and factors between JSON and records, and reads a token's
 * expiry. Session::fromJson() calls down through the user to its identities and factors, so one
 * malformed entry deep inside rejects the whole session. A wrongly typed text field throws
 * AuthDecodeError, whereas a session without an access token or a user without an id gives an
 * empty result. On the way out, absent optional fields of these records become null, which the
 * readers take as absent again; UserAttributes leaves them out instead.
 */
#include "auth_client/auth_records.h"

#include "auth_client/auth_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace {

// Has three outcomes: text, even empty text, is returned; a missing key or null gives nullopt; any
// other type throws. An "email" of 5 therefore fails with "email is not text" and is not quietly
// dropped.
std::optional<QString> optText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    throw AuthDecodeError(QStringLiteral("%1 is not text").arg(QLatin1String(key)));
}

// A missing key, null and a wrong type all end in the same "missing" error. Empty text is
// accepted.
QString requiredText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        throw AuthDecodeError(QStringLiteral("%1 missing").arg(QLatin1String(key)));
    return v.toString();
}

// Accepts whole numbers only: 3600 passes, while 3600.5 and the text "3600" throw. The limit of
// 9.0e15 lies just below 2^53, up to which a double holds each integer exactly, so the conversion
// to qint64 neither rounds nor overflows.
std::optional<qint64> optInt(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    const double d = v.toDouble(qQNaN());
    if (!v.isDouble() || d != std::floor(d) || std::abs(d) > 9.0e15)
        throw AuthDecodeError(QStringLiteral("%1 is not an integer").arg(QLatin1String(key)));
    return qint64(d);
}

QJsonValue textOrNull(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// The value is written as a double, which is exact for what optInt() and jwtExpiry() let through,
// as both stop at 9.0e15.
QJsonValue intOrNull(const std::optional<qint64> &v)
{
    return v ? QJsonValue(double(*v)) : QJsonValue(QJsonValue::Null);
}

// The result is normalised to UTC, so 10:00+02:00 becomes 08:00Z. Qt reads a text without an
// offset as local time before that conversion.
QDateTime instant(const QJsonObject &o, const char *key)
{
    const QDateTime t = QDateTime::fromString(requiredText(o, key), Qt::ISODateWithMs);
    if (!t.isValid())
        throw AuthDecodeError(QStringLiteral("%1 is not a timestamp").arg(QLatin1String(key)));
    return t.toUTC();
}

} // namespace

// Only the id, the user id and the provider are required. Identity data that is not an object is
// left unset and raises no error. A missing identity id becomes empty text, so toJson() writes it
// back as text and not as null.
UserIdentity UserIdentity::fromJson(const QJsonObject &json)
{
    UserIdentity u;
    u.id = requiredText(json, "id");
    u.userId = requiredText(json, "user_id");
    const QJsonValue data = json.value(QLatin1String("identity_data"));
    if (data.isObject())
        u.identityData = data.toObject();
    u.identityId = optText(json, "identity_id").value_or(QString());
    u.provider = requiredText(json, "provider");
    // These times stay as the text received, unparsed, so they are written back unchanged. Factor
    // parses its own.
    u.createdAt = optText(json, "created_at");
    u.lastSignInAt = optText(json, "last_sign_in_at");
    u.updatedAt = optText(json, "updated_at");
    u.appleAuthorizationCode = optText(json, "apple_authorization_code");
    u.appleClientId = optText(json, "apple_client_id");
    return u;
}

OrderedJson UserIdentity::toJson() const
{
    OrderedJson j;
    j.add(QStringLiteral("id"), id)
        .add(QStringLiteral("user_id"), userId)
        .add(QStringLiteral("identity_data"),
            identityData ? QJsonValue(*identityData) : QJsonValue(QJsonValue::Null))
        .add(QStringLiteral("identity_id"), identityId)
        .add(QStringLiteral("provider"), provider)
        .add(QStringLiteral("created_at"), textOrNull(createdAt))
        .add(QStringLiteral("last_sign_in_at"), textOrNull(lastSignInAt))
        .add(QStringLiteral("updated_at"), textOrNull(updatedAt))
        .add(QStringLiteral("apple_authorization_code"), textOrNull(appleAuthorizationCode))
        .add(QStringLiteral("apple_client_id"), textOrNull(appleClientId));
    return j;
}

// Unknown types and statuses are rejected and not mapped to a default. toJson() writes each type
// other than Totp as "phone" and each status other than Verified as "unverified", so a new enum
// value needs a branch in both directions.
Factor Factor::fromJson(const QJsonObject &json)
{
    Factor f;
    f.id = requiredText(json, "id");
    f.friendlyName = optText(json, "friendly_name");
    const QString type = requiredText(json, "factor_type");
    if (type == QLatin1String("totp"))
        f.factorType = Type::Totp;
    else if (type == QLatin1String("phone"))
        f.factorType = Type::Phone;
    else
        throw AuthDecodeError(QStringLiteral("unknown factor type"));
    const QString status = requiredText(json, "status");
    if (status == QLatin1String("verified"))
        f.status = Status::Verified;
    else if (status == QLatin1String("unverified"))
        f.status = Status::Unverified;
    else
        throw AuthDecodeError(QStringLiteral("unknown factor status"));
    // Both times are required here and must parse, unlike the optional text times of an identity.
    f.createdAt = instant(json, "created_at");
    f.updatedAt = instant(json, "updated_at");
    return f;
}

// The times were converted to UTC when read, so the text written can differ from the text received
// while naming the same moment.
OrderedJson Factor::toJson() const
{
    OrderedJson j;
    j.add(QStringLiteral("id"), id)
        .add(QStringLiteral("friendly_name"), textOrNull(friendlyName))
        .add(QStringLiteral("factor_type"),
            factorType == Type::Totp ? QStringLiteral("totp") : QStringLiteral("phone"))
        .add(QStringLiteral("status"),
            status == Status::Verified ? QStringLiteral("verified") : QStringLiteral("unverified"))
        .add(QStringLiteral("created_at"), createdAt.toString(Qt::ISODateWithMs))
        .add(QStringLiteral("updated_at"), updatedAt.toString(Qt::ISODateWithMs));
    return j;
}

// A missing or null id gives nullopt without an error, and the caller decides what that means:
// Session::fromJson() turns it into "user missing". An id of another type throws.
std::optional<User> User::fromJson(const QJsonObject &json)
{
    const QJsonValue idValue = json.value(QLatin1String("id"));
    if (idValue.isUndefined() || idValue.isNull())
        return std::nullopt;
    User u;
    u.id = requiredText(json, "id");
    const QJsonValue app = json.value(QLatin1String("app_metadata"));
    // App metadata has no absent state: anything but an object becomes an empty object. User
    // metadata keeps the difference and stays unset, which toJson() writes as null.
    u.appMetadata = app.isObject() ? app.toObject() : QJsonObject {};
    const QJsonValue meta = json.value(QLatin1String("user_metadata"));
    if (meta.isObject())
        u.userMetadata = meta.toObject();
    // The audience, like the creation time below, falls back to empty text, so toJson() writes
    // text for it and not null.
    u.aud = optText(json, "aud").value_or(QString());
    u.confirmationSentAt = optText(json, "confirmation_sent_at");
    u.recoverySentAt = optText(json, "recovery_sent_at");
    u.emailChangeSentAt = optText(json, "email_change_sent_at");
    u.newEmail = optText(json, "new_email");
    u.invitedAt = optText(json, "invited_at");
    u.actionLink = optText(json, "action_link");
    u.email = optText(json, "email");
    u.phone = optText(json, "phone");
    u.createdAt = optText(json, "created_at").value_or(QString());
    u.confirmedAt = optText(json, "confirmed_at");
    u.emailConfirmedAt = optText(json, "email_confirmed_at");
    u.phoneConfirmedAt = optText(json, "phone_confirmed_at");
    u.lastSignInAt = optText(json, "last_sign_in_at");
    u.role = optText(json, "role");
    u.updatedAt = optText(json, "updated_at");
    const QJsonValue ids = json.value(QLatin1String("identities"));
    // An empty array gives an empty list, while a missing key or another type leaves the list
    // unset. A single entry that is not an object rejects the whole user.
    if (ids.isArray()) {
        QList<UserIdentity> list;
        for (const QJsonValue &v : ids.toArray()) {
            if (!v.isObject())
                throw AuthDecodeError(QStringLiteral("identity is not an object"));
            list.append(UserIdentity::fromJson(v.toObject()));
        }
        u.identities = list;
    }
    const QJsonValue factors = json.value(QLatin1String("factors"));
    // Follows the same rules as the identities above.
    if (factors.isArray()) {
        QList<Factor> list;
        for (const QJsonValue &v : factors.toArray()) {
            if (!v.isObject())
                throw AuthDecodeError(QStringLiteral("factor is not an object"));
            list.append(Factor::fromJson(v.toObject()));
        }
        u.factors = list;
    }
    const QJsonValue anon = json.value(QLatin1String("is_anonymous"));
    // Only a JSON true counts. The number 1 or the text "true" reads as false and does not throw.
    u.isAnonymous = anon.isBool() && anon.toBool();
    return u;
}

OrderedJson User::toJson() const
{
    OrderedJson j;
    j.add(QStringLiteral("id"), id)
        .add(QStringLiteral("app_metadata"), QJsonValue(appMetadata))
        .add(QStringLiteral("user_metadata"),
            userMetadata ? QJsonValue(*userMetadata) : QJsonValue(QJsonValue::Null))
        .add(QStringLiteral("aud"), aud)
        .add(QStringLiteral("confirmation_sent_at"), textOrNull(confirmationSentAt))
        .add(QStringLiteral("recovery_sent_at"), textOrNull(recoverySentAt))
        .add(QStringLiteral("email_change_sent_at"), textOrNull(emailChangeSentAt))
        .add(QStringLiteral("new_email"), textOrNull(newEmail))
        .add(QStringLiteral("invited_at"), textOrNull(invitedAt))
        .add(QStringLiteral("action_link"), textOrNull(actionLink))
        .add(QStringLiteral("email"), textOrNull(email))
        .add(QStringLiteral("phone"), textOrNull(phone))
        .add(QStringLiteral("created_at"), createdAt)
        .add(QStringLiteral("confirmed_at"), textOrNull(confirmedAt))
        .add(QStringLiteral("email_confirmed_at"), textOrNull(emailConfirmedAt))
        .add(QStringLiteral("phone_confirmed_at"), textOrNull(phoneConfirmedAt))
        .add(QStringLiteral("last_sign_in_at"), textOrNull(lastSignInAt))
        .add(QStringLiteral("role"), textOrNull(role))
        .add(QStringLiteral("updated_at"), textOrNull(updatedAt));
    // An unset list is written as null and an empty one as a list, so fromJson() can restore the
    // same state.
    if (identities) {
        QList<OrderedJson> list;
        for (const auto &i : *identities)
            list.append(i.toJson());
        j.add(QStringLiteral("identities"), list);
    } else {
        j.addNull(QStringLiteral("identities"));
    }
    if (factors) {
        QList<OrderedJson> list;
        for (const auto &f : *factors)
            list.append(f.toJson());
        j.add(QStringLiteral("factors"), list);
    } else {
        j.addNull(QStringLiteral("factors"));
    }
    j.add(QStringLiteral("is_anonymous"), isAnonymous);
    return j;
}

// An answer without the access_token key is no session and gives nullopt. With the key present the
// object has to be complete: a null token, a missing token type or a missing user throws.
std::optional<Session> Session::fromJson(const QJsonObject &json)
{
    if (!json.contains(QLatin1String("access_token")))
        return std::nullopt;
    Session s;
    s.accessToken = requiredText(json, "access_token");
    s.expiresIn = optInt(json, "expires_in");
    // The expiry is taken from the token itself and an "expires_at" in the JSON is not read, so a
    // fresh answer and a stored session get the same value. It stays empty when the token has no
    // readable expiry.
    s.expiresAt = jwtExpiry(s.accessToken);
    s.refreshToken = optText(json, "refresh_token");
    s.tokenType = requiredText(json, "token_type");
    s.providerToken = optText(json, "provider_token");
    s.providerRefreshToken = optText(json, "provider_refresh_token");
    const QJsonValue user = json.value(QLatin1String("user"));
    if (!user.isObject())
        throw AuthDecodeError(QStringLiteral("user missing"));
    // A user object without an id comes back empty and is treated like a missing user, so a
    // returned session has a user with an id.
    const auto u = User::fromJson(user.toObject());
    if (!u)
        throw AuthDecodeError(QStringLiteral("user missing"));
    s.user = *u;
    return s;
}

// Broken JSON and valid JSON that is not an object, such as an array, both throw. An empty result
// is still possible: it means the object has no access token.
std::optional<Session> Session::fromJsonText(const QByteArray &text)
{
    QJsonParseError err {};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw AuthDecodeError(QStringLiteral("stored session is not JSON"));
    return fromJson(doc.object());
}

// The keys match those fromJson() reads, apart from the expiry, which is written here but derived
// from the token on reading.
OrderedJson Session::toJson() const
{
    OrderedJson j;
    j.add(QStringLiteral("access_token"), accessToken)
        .add(QStringLiteral("expires_in"), intOrNull(expiresIn))
        .add(QStringLiteral("expires_at"), intOrNull(expiresAt))
        .add(QStringLiteral("refresh_token"), textOrNull(refreshToken))
        .add(QStringLiteral("token_type"), tokenType)
        .add(QStringLiteral("provider_token"), textOrNull(providerToken))
        .add(QStringLiteral("provider_refresh_token"), textOrNull(providerRefreshToken))
        .add(QStringLiteral("user"), user.toJson());
    return j;
}

// Unset attributes are left out and not written as null, so the result mentions only what the
// caller has set. An attribute set to empty text is still written.
OrderedJson UserAttributes::toJson() const
{
    OrderedJson j;
    if (phone)
        j.add(QStringLiteral("phone"), *phone);
    if (data)
        j.add(QStringLiteral("data"), QJsonValue(*data));
    return j;
}

// Reads the exp claim, by the JWT standard in seconds since the epoch, from the middle one of
// three parts separated by dots. Each failure gives nullopt and does not throw, so a session whose
// token has another format still loads, just without a known expiry.
std::optional<qint64> jwtExpiry(const QString &token)
{
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    QByteArray payload = parts[1].toLatin1();
    // JWTs drop the Base64 padding, so it is restored to a multiple of four: 10 characters leave 2
    // over and get "==", 11 leave 3 and get "=". A remainder of 1 cannot occur in valid Base64,
    // since one character carries only 6 of the 8 bits of a byte.
    switch (payload.size() % 4) {
    case 1:
        return std::nullopt;
    case 2:
        payload += "==";
        break;
    case 3:
        payload += "=";
        break;
    default:
        break;
    }
    // The abort flag makes a bad character fail the decoding. Without it Qt would skip the
    // character and could return altered bytes.
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError err {};
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue exp = doc.object().value(QLatin1String("exp"));
    const double d = exp.toDouble(qQNaN());
    // The same whole-number and size limits as in optInt(), but a bad value gives nullopt where
    // optInt() throws. A text value fails as well.
    if (!exp.isDouble() || d != std::floor(d) || std::abs(d) > 9.0e15)
        return std::nullopt;
    return qint64(d);
}

// Puts an underscore only where a capital A to Z directly follows a small a to z, and lowers each
// character. So "userId" and "userID" both become "user_id", while "sha256Sum" becomes "sha256sum"
// because a digit precedes the capital.
QString snakeCase(const QString &name)
{
    QString out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // The first character has no predecessor, so it is handled apart; this also keeps name[i -
        // 1] in range. An empty name skips the loop and returns empty text.
        if (i == 0) {
            out += c.toLower();
            continue;
        }
        const QChar prev = name[i - 1];
        if (c >= u'A' && c <= u'Z' && prev >= u'a' && prev <= u'z')
            out += u'_';
        out += c.toLower();
    }
    return out;
}
