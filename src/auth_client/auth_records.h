/*
 * Plain value records of the auth service, with the readers and writers that turn them to and from
 * JSON. A Session holds its User by value, and the User holds its identities and factors, so
 * copying or comparing a session covers the whole tree. Only a text or object that passes the
 * static readers becomes a record, while toJson goes the other way for storage and request bodies.
 */
#pragma once

#include "utils/ordered_json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// Records of the auth service. Readers return none where the record does not exist and
// throw AuthDecodeError where a present record is malformed.

struct UserIdentity {
    QString id;
    QString userId;
    // None and an empty object are different values here, and the defaulted equality tells them
    // apart.
    std::optional<QJsonObject> identityData;
    QString identityId;
    QString provider;
    std::optional<QString> createdAt;
    std::optional<QString> lastSignInAt;
    std::optional<QString> updatedAt;
    std::optional<QString> appleAuthorizationCode;
    std::optional<QString> appleClientId;

    static UserIdentity fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    bool operator==(const UserIdentity &) const = default;
};

struct Factor {
    enum class Type { Totp, Phone };
    enum class Status { Verified, Unverified };
    QString id;
    std::optional<QString> friendlyName;
    Type factorType = Type::Totp;
    Status status = Status::Unverified;
    QDateTime createdAt;
    QDateTime updatedAt;

    static Factor fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    bool operator==(const Factor &) const = default;
};

struct User {
    QString id;
    QJsonObject appMetadata;
    std::optional<QJsonObject> userMetadata;
    QString aud;
    std::optional<QString> confirmationSentAt, recoverySentAt, emailChangeSentAt, newEmail, invitedAt,
        actionLink, email, phone;
    QString createdAt;
    std::optional<QString> confirmedAt, emailConfirmedAt, phoneConfirmedAt, lastSignInAt, role, updatedAt;
    std::optional<QList<UserIdentity>> identities;
    // As with identities, none and an empty list compare as unequal.
    std::optional<QList<Factor>> factors;
    bool isAnonymous = false;

    static std::optional<User> fromJson(const QJsonObject &json);
    OrderedJson toJson() const;
    bool operator==(const User &) const = default;
};

struct Session {
    QString accessToken;
    std::optional<qint64> expiresIn;
    std::optional<qint64> expiresAt; // from the token's "exp", never from JSON
    std::optional<QString> refreshToken;
    QString tokenType;
    std::optional<QString> providerToken;
    std::optional<QString> providerRefreshToken;
    User user;

    static std::optional<Session> fromJson(const QJsonObject &json);
    static std::optional<Session> fromJsonText(const QByteArray &text); // throws AuthDecodeError on bad JSON
    OrderedJson toJson() const;
    QByteArray toJsonText() const { return toJson().toJson(); }
    // Works on a copy, so the tokens and expiry carry over and the original stays as it was;
    // updateUser uses this to swap in a changed user without new tokens.
    Session withUser(const User &u) const
    {
        Session s = *this;
        s.user = u;
        return s;
    }
    // now + 30 s past the expiry.
    bool isExpired(qint64 nowSecs) const { return expiresAt && nowSecs + 30 > *expiresAt; }
    bool operator==(const Session &) const = default;
};

// Goes one way only: updateUser writes it as a request body and reads a full User back from the
// answer.
struct UserAttributes {
    std::optional<QString> phone;
    std::optional<QJsonObject> data;
    OrderedJson toJson() const;
};

// The "exp" of a three-part JWT, or none.
std::optional<qint64> jwtExpiry(const QString &token);
// "phoneChange" -> "phone_change".
QString snakeCase(const QString &enumName);
