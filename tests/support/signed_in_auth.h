/*
 * Gives a test a real AuthService and AuthController over a gateway that holds its session in
 * memory. A session published by the gateway travels through the service to the controller, and
 * signIn and signOut wait until the controller shows it. The controller is registered in the
 * ServiceLocator for the life of the SignedInAuth.
 */
#pragma once

#include "app/service_locator.h"
#include "services/auth/auth_controller.h"
#include "services/auth/auth_gateway.h"
#include "services/auth/auth_service.h"

#include <QTest>
#include <memory>

// An auth controller with a session (user "u1") or none, registered, for tests of screens
// behind the sign-in gate. The gateway does nothing but publish.
class StaticAuthGateway : public AuthGateway {
public:
    AuthSessionPtr currentSession() const override { return m_session; }
    void publish(AuthSessionPtr session)
    {
        // Kept before the move below empties the argument, so currentSession agrees with what was
        // published.
        m_session = session;
        publishSession(std::move(session));
    }
    QCoro::Task<> sendOtp(QString, QString) override { co_return; }
    QCoro::Task<AuthSessionPtr> verifyOtp(QString, QString) override { co_return m_session; }
    QCoro::Task<AuthSessionPtr> signInWithPassword(QString, QString, QString) override
    {
        co_return m_session;
    }
    QCoro::Task<> signOut() override
    {
        publish(nullptr);
        co_return;
    }
    QCoro::Task<AuthSessionPtr> updateNickname(QString) override { co_return m_session; }
    QCoro::Task<AuthSessionPtr> updateAvatarUrl(QString) override { co_return m_session; }
    QCoro::Task<> markAppAccountReactivated(std::optional<ReactivationProfile>) override { co_return; }
    QCoro::Task<> clearAppAccountStatus() override { co_return; }

private:
    AuthSessionPtr m_session;
};

struct SignedInAuth {
    StaticAuthGateway gateway;
    // Each member points to the one above it, so the order of declaration is also the order they
    // need.
    AuthService service { &gateway };
    AuthController controller { &service };

    // Registers the controller; with `userId`, signed in as that user.
    explicit SignedInAuth(const QString &userId = QStringLiteral("u1"))
    {
        ServiceLocator::instance().put<AuthController>(&controller);
        if (!userId.isEmpty())
            signIn(userId);
    }
    ~SignedInAuth()
    {
        // A controller registered later by someone else is left in place.
        if (ServiceLocator::instance().find<AuthController>() == &controller)
            ServiceLocator::instance().put<AuthController>(nullptr);
    }
    void signIn(const QString &userId)
    {
        auto session = std::make_shared<AuthSession>();
        session->accessToken = QStringLiteral("token");
        session->userId = userId;
        gateway.publish(session);
        // Runs the event loop until the controller follows; on a timeout the test is marked failed
        // and this function returns.
        QTRY_VERIFY(controller.signedIn());
    }
    void signOut()
    {
        gateway.publish(nullptr);
        QTRY_VERIFY(!controller.signedIn());
    }
};
