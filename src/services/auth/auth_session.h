#pragma once

#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

struct Session;

// The app's view of a signed-in user. A new object for every session the app sees; two are
// "equal" only when they are the same object, so every assignment notifies watchers.
struct AuthSession {
    QString accessToken;
    QString userId;
    std::optional<QString> phone;
    std::optional<QString> nickname;
    std::optional<QString> avatarUrl;

    static std::shared_ptr<const AuthSession> from(const Session &session);
    // Nickname and avatar from the user metadata, the app's own entry first.
    static std::pair<std::optional<QString>, std::optional<QString>> profileFrom(const QJsonObject &metadata);
};

using AuthSessionPtr = std::shared_ptr<const AuthSession>;
