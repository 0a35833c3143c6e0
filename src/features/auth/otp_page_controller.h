#pragma once

#include "services/auth/auth_gateway.h"
#include "utils/ticker.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class AuthController;

// The code page ("/otp-verification") of one sent code: the masked number, the six digits, the
// 60 s countdown to the resend link, verification, and the resend behind a captcha. It closes
// with true once the code verified and the account check let the user through.
class OtpPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AccountScreens.createOtpPage")
    Q_PROPERTY(QString phoneNumber READ phoneNumber CONSTANT)
    // "Code sent to 138 **** 8000".
    Q_PROPERTY(QString sentTo READ sentTo NOTIFY languageChanged)
    Q_PROPERTY(QString code READ code NOTIFY codeChanged)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY countdownChanged)
    Q_PROPERTY(bool canResend READ canResend NOTIFY countdownChanged)
    // The page's own error text, else the sign-in controller's; empty when neither.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY busyChanged)
    // The sign-in controller's request runs (the button's spinner, the resend link inert).
    Q_PROPERTY(bool requestRunning READ requestRunning NOTIFY busyChanged)
    Q_PROPERTY(bool canVerify READ canVerify NOTIFY busyChanged)
public:
    static constexpr int countdownSeconds = 60;
    static constexpr int codeLength = 6;

    struct Services {
        AuthController *auth = nullptr;
        std::function<QCoro::Task<std::optional<QString>>()> requestCaptcha;
        std::function<QCoro::Task<bool>(std::optional<ReactivationProfile>)> ensureUsable;
        // Closes the page with a result.
        std::function<void(const QVariant &result)> close;
        std::unique_ptr<Ticker> ticker; // none: a QTimer
        Translator translate;
    };

    // The number from the route's arguments: a map's "phoneNumber" (empty otherwise).
    static QString readPhoneNumber(const QVariant &arguments);

    OtpPageController(Services services, QString phoneNumber, QObject *parent = nullptr);
    ~OtpPageController() override;

    QString phoneNumber() const { return m_phone; }
    QString sentTo() const;
    QString code() const { return m_code; }
    int secondsLeft() const { return m_secondsLeft; }
    bool canResend() const { return m_canResend; }
    QString errorText() const;
    bool busy() const { return m_busy; }
    bool canPop() const { return !m_busy; }
    bool requestRunning() const;
    bool canVerify() const { return m_code.size() == codeLength && !m_busy && !requestRunning(); }
    bool timerRunning() const { return m_ticker && m_ticker->isActive(); }

    // Every edit of the input: its digits become the code; the page's own error goes.
    Q_INVOKABLE void onCodeChanged(const QString &text);
    Q_INVOKABLE void verify();
    QCoro::Task<> runVerify();
    Q_INVOKABLE void resendOtp();
    QCoro::Task<> runResend();
    // The back action (Escape): refused while busy, else the page closes without a value.
    Q_INVOKABLE bool back();

    void startCountdown();

Q_SIGNALS:
    void codeChanged();
    void countdownChanged();
    void errorChanged();
    void busyChanged();
    void languageChanged();
    // The input is to be emptied (after a refused code, after a resend).
    void clearRequested();

private:
    void tick();
    void setOwnError(const std::optional<QString> &key);
    void setBusy(bool busy);
    void clearInputs();
    void finish(const QVariant &result);

    Services m_services;
    QPointer<AuthController> m_auth;
    std::unique_ptr<Ticker> m_ticker;
    QString m_phone;
    QString m_code;
    int m_secondsLeft = countdownSeconds;
    bool m_canResend = false;
    std::optional<QString> m_ownError;
    bool m_busy = false;
    bool m_resending = false;
    bool m_closed = false;
};
