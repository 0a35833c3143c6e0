/*
 * Lets the real auth service and controller run through sign-in with no network behind them. A
 * code or password request bumps its counter and records its arguments before it waits on the
 * gate, so a test can hold the gate, look at the unfinished state, and then release it to get the
 * scripted session or exception.
 */
#pragma once

// A sign-in controller over a scripted auth gateway (counts every request, fails on demand,
// can hold a request until released) and a gate for the fakes of a screen's other services.
#include "auth_client/auth_exception.h"
#include "services/auth/auth_controller.h"
#include "services/auth/auth_gateway.h"
#include "services/auth/auth_service.h"

#include <QCoroFuture>
#include <QPromise>
#include <memory>
#include <optional>

namespace LoginTest {

// A future that completes when released (or at once when never held).
class Gate {
public:
    void hold()
    {
        // Release before holding again: this replaces the old promise, and a QPromise destroyed
        // unfinished cancels its future.
        m_promise = std::make_unique<QPromise<void>>();
        m_promise->start();
    }
    // While held, callers share one promise, so a single release() lets all of them go on.
    QFuture<void> future() const { return m_promise ? m_promise->future() : QtFuture::makeReadyFuture(); }
    void release()
    {
        if (!m_promise)
            return;
        // The member is emptied before finish(), so held() is already false for whatever the
        // finished future wakes.
        auto p = std::move(m_promise);
        p->finish();
    }
    bool held() const { return bool(m_promise); }

private:
    std::unique_ptr<QPromise<void>> m_promise;
};

class ScriptedGateway : public AuthGateway {
public:
    int sends = 0;
    int verifies = 0;
    int passwordSignIns = 0;
    QString lastPhone;
    QString lastCaptcha;
    bool sendFails = false;
    QString code = QStringLiteral("123456");
    std::optional<AuthException> passwordError;
    Gate gate;

    AuthSessionPtr currentSession() const override { return nullptr; }
    QCoro::Task<> sendOtp(QString captchaToken, QString phone) override
    {
        ++sends;
        lastPhone = phone;
        lastCaptcha = captchaToken;
        co_await gate.future();
        // Read after the gate, so a test can still choose the outcome while the request is held.
        if (sendFails)
            throw AuthException(QStringLiteral("Error sending sms to ") + phone);
    }
    QCoro::Task<AuthSessionPtr> verifyOtp(QString phone, QString code) override
    {
        ++verifies;
        lastPhone = phone;
        co_await gate.future();
        // The parameter hides the scripted member, hence this->code. An empty phone fails even
        // with the right code.
        if (phone.isEmpty() || code != this->code)
            throw AuthException(QStringLiteral("Token has expired or is invalid"), QStringLiteral("403"),
                QStringLiteral("otp_expired"));
        co_return session();
    }
    QCoro::Task<AuthSessionPtr> signInWithPassword(QString captchaToken, QString, QString phone) override
    {
        ++passwordSignIns;
        lastPhone = phone;
        lastCaptcha = captchaToken;
        co_await gate.future();
        if (passwordError)
            throw *passwordError;
        co_return session();
    }
    QCoro::Task<> signOut() override { co_return; }
    QCoro::Task<AuthSessionPtr> updateNickname(QString) override { co_return AuthSessionPtr(); }
    QCoro::Task<AuthSessionPtr> updateAvatarUrl(QString) override { co_return AuthSessionPtr(); }
    QCoro::Task<> markAppAccountReactivated(std::optional<ReactivationProfile>) override { co_return; }
    QCoro::Task<> clearAppAccountStatus() override { co_return; }

    static AuthSessionPtr session()
    {
        auto s = std::make_shared<AuthSession>();
        s->accessToken = QStringLiteral("token");
        s->userId = QStringLiteral("u1");
        return s;
    }
};

// Each member points to the one above it, so the declaration order must stay.
struct Auth {
    ScriptedGateway gateway;
    AuthService service { &gateway };
    AuthController controller { &service };
};

} // namespace LoginTest
