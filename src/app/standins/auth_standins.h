#pragma once

#include "app/standins/standin.h"
#include "services/api/access_token_source.h"

#include <QString>
#include <memory>
#include <optional>

namespace Standin {

// A signed-in session (a token refresh gives a new object for the same user).
struct AuthSession {
    QString userId;
    QString accessToken;
};

// The session every per-user store follows. Every assignment notifies, equal or not.
class AuthController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY sessionChanged)
public:
    template<typename... A> explicit AuthController(A &&...) { }
    std::shared_ptr<const AuthSession> currentSession() const { return m_session; }
    bool signedIn() const { return m_session != nullptr; }
    std::optional<QString> currentUserId() const
    {
        return m_session ? std::optional<QString>(m_session->userId) : std::nullopt;
    }
    void setSession(std::shared_ptr<const AuthSession> session)
    {
        m_session = std::move(session);
        Q_EMIT sessionChanged();
    }

Q_SIGNALS:
    void sessionChanged();

private:
    std::shared_ptr<const AuthSession> m_session;
};

// No auth client yet: every request goes out as a guest's.
class AuthTokenProvider : public QObject, public AccessTokenSource {
public:
    AuthTokenProvider() = default;
    QCoro::Task<QString> accessToken() override { co_return QString(); }
    QCoro::Task<QString> refreshedAccessToken() override { co_return QString(); }
};
struct AuthGatewayTag;
struct AuthServiceTag;

} // namespace Standin

using AuthSession = Standin::AuthSession;
using AuthController = Standin::AuthController;
using AuthTokenProvider = Standin::AuthTokenProvider;
using AuthGateway = Standin::Inert<Standin::AuthGatewayTag>;
using AuthService = Standin::Inert<Standin::AuthServiceTag>;
