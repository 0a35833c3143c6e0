#pragma once

#include "auth_client/gotrue_client.h"
#include "services/auth/auth_gateway.h"
#include "services/auth/social_auth_service.h"
#include "services/captcha/captcha_provider.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class AuthController;

// One login page ("/login") and its phone sheet: the provider buttons in the locale's order,
// the privacy consent every sign-in path asks for first, browser sign-in, the phone sheet's
// form (number, password, mode) and its two requests, the guest exit and the logo's captcha
// switch. Each opening of the page makes a fresh one; nothing of it is stored.
//
// QML draws and forwards: it shows the consent popover on consentRequested() and answers with
// answerConsent(), opens the sheet on sheetRequested(asPage) and reports sheetClosed(), closes
// the sheet on sheetCloseRequested(), and shows the browser wait dialog on browserWaitStarted().
class LoginPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AccountScreens.createLoginPage")
    // [{name, labelKey}] in the order the buttons stand; empty without browser sign-in.
    Q_PROPERTY(QVariantList providers READ providers NOTIFY providersChanged)
    Q_PROPERTY(bool socialAvailable READ socialAvailable CONSTANT)
    // A browser sign-in waits for the service (the spinner under the buttons).
    Q_PROPERTY(bool socialBusy READ socialBusy NOTIFY busyChanged)
    // A browser sign-in runs: buttons disabled, the page not to be popped.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY busyChanged)
    Q_PROPERTY(bool agreementAccepted READ agreementAccepted NOTIFY agreementAcceptedChanged)
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged)
    Q_PROPERTY(bool sheetIsPage READ sheetIsPage NOTIFY sheetChanged)
    Q_PROPERTY(bool passwordMode READ passwordMode NOTIFY sheetChanged)
    Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY sheetChanged)
    Q_PROPERTY(QString phoneText READ phoneText NOTIFY formChanged)
    Q_PROPERTY(QString passwordText READ passwordText NOTIFY formChanged)
    Q_PROPERTY(bool canRequestOtp READ canRequestOtp NOTIFY formChanged)
    Q_PROPERTY(bool canPasswordLogin READ canPasswordLogin NOTIFY formChanged)
    // The sign-in controller's request runs (the submit button's spinner).
    Q_PROPERTY(bool requestRunning READ requestRunning NOTIFY formChanged)
    // A request is on its way (the submit's spinner): not while the consent prompt waits, nor
    // while the code page is open (it runs its own requests; a spinner left turning in the form
    // beneath would redraw the window for nothing).
    Q_PROPERTY(bool requestInFlight READ requestInFlight NOTIFY formChanged)
    // The sheet's error line: the sign-in controller's error text.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
public:
    struct Services {
        AuthController *auth = nullptr;
        // Browser sign-in; none without the social service (no provider buttons).
        std::function<QCoro::Task<bool>(OAuthProvider, std::function<bool()>, SocialAuthOptions)>
            authenticate;
        std::function<bool(OAuthProvider)> supportsProvider;
        // The notice text for a failed browser sign-in.
        std::function<QString(std::exception_ptr)> socialAuthError;
        // Flips the captcha provider; none without the runtime configuration (the logo is inert).
        std::function<CaptchaProvider()> toggleCaptchaProvider;
        // A captcha token, or none (closed, failed, page gone).
        std::function<QCoro::Task<std::optional<QString>>()> requestCaptcha;
        // Opens "/otp-verification" for the formatted number; its result.
        std::function<QCoro::Task<QVariant>(QString phone)> openOtpPage;
        std::function<QCoro::Task<bool>(std::optional<ReactivationProfile>)> ensureUsable;
        std::function<void(const QString &message, int durationMs)> notify;
        std::function<void()> openPrivacyPolicy;
        // Closes the page with a result (an invalid QVariant: none).
        std::function<void(const QVariant &result)> close;
        // The page's navigator can pop it; otherwise the guest exit replaces the stack with "/".
        std::function<bool()> canPopPage;
        std::function<void()> replaceWithRoot;
        std::function<bool()> wide;
        Translator translate;
    };

    explicit LoginPageController(Services services, QObject *parent = nullptr);
    ~LoginPageController() override;

    QVariantList providers() const;
    bool socialAvailable() const { return bool(m_services.authenticate); }
    bool socialBusy() const { return m_authenticating; }
    bool busy() const { return m_busy; }
    bool canPop() const { return !m_busy; }
    bool agreementAccepted() const { return m_agreement; }
    bool sheetOpen() const { return m_sheetOpen; }
    bool sheetIsPage() const { return m_sheetIsPage; }
    bool passwordMode() const { return m_passwordMode; }
    bool passwordHidden() const { return m_passwordHidden; }
    QString phoneText() const { return m_phone; }
    QString passwordText() const { return m_password; }
    bool canRequestOtp() const;
    bool canPasswordLogin() const;
    bool requestRunning() const;
    bool requestInFlight() const { return requestRunning() && !m_consent && !m_codePageOpen; }
    QString error() const;
    int logoTaps() const { return m_logoTaps; }

    // The browser sign-in with a provider by name; nothing while busy or without the service.
    Q_INVOKABLE void loginWith(const QString &provider);
    QCoro::Task<> runLoginWith(OAuthProvider provider);
    Q_INVOKABLE void openPhoneLogin(bool passwordMode = false);
    // The sheet's route ended, however it did.
    Q_INVOKABLE void sheetClosed();
    Q_INVOKABLE void closePhoneLoginSheet();
    Q_INVOKABLE void exitAsGuest();
    Q_INVOKABLE void handleLogoTap();
    // The back action (Escape): the sheet's page closes first; refused while busy; else the
    // page closes without a value. True when it was handled here.
    Q_INVOKABLE bool back();

    // The sheet's form. The phone text is formatted as typed (the caret goes to its end).
    Q_INVOKABLE void setPhoneInput(const QString &text);
    Q_INVOKABLE void setPasswordInput(const QString &text);
    Q_INVOKABLE void switchSheetMode();
    Q_INVOKABLE void togglePasswordHidden();
    Q_INVOKABLE void toggleAgreement();
    Q_INVOKABLE void answerConsent(bool agreed);
    Q_INVOKABLE void openPrivacyPolicy();

    // The sheet's two requests (Next / Enter in the phone field, and Sign in). A second call
    // while one runs does nothing.
    Q_INVOKABLE void requestOtp();
    QCoro::Task<> runRequestOtp();
    Q_INVOKABLE void requestPasswordLogin();
    // Enter in the password field: only when a password sign-in is allowed.
    Q_INVOKABLE void submitPassword();
    QCoro::Task<> runRequestPasswordLogin();

    // The consent rule of every sign-in path: true at once when accepted, else the prompt's
    // answer (accepting it checks every footer). False also when the page went meanwhile.
    QCoro::Task<bool> confirmAgreement();
    // The agreement, then a captcha token: none when either is refused or the page is gone or
    // hidden (a missing token also sets the captcha error).
    QCoro::Task<std::optional<QString>> agreeAndSolveCaptcha();

Q_SIGNALS:
    void providersChanged();
    void busyChanged();
    void agreementAcceptedChanged();
    void sheetChanged();
    void formChanged();
    void errorChanged();
    void consentRequested();
    void consentAnswered(bool agreed);
    void sheetRequested(bool asPage);
    void sheetCloseRequested();
    void browserWaitStarted(BrowserSignInWait *wait);

private:
    bool present() const { return !m_closed; }
    void setBusy(bool busy);
    void setAgreement(bool accepted);
    void setErrorKey(const std::optional<QString> &key);
    void finish(const QVariant &result);
    void setRequesting(bool on);

    Services m_services;
    QPointer<AuthController> m_auth;
    bool m_busy = false;
    bool m_codePageOpen = false;
    bool m_authenticating = false;
    bool m_requesting = false;
    bool m_agreement = false;
    std::unique_ptr<QPromise<bool>> m_consent; // the consent prompt on screen
    bool m_sheetOpen = false;
    bool m_sheetIsPage = false;
    bool m_passwordMode = false;
    bool m_passwordHidden = true;
    bool m_closed = false;
    int m_logoTaps = 0;
    QString m_phone;
    QString m_password;
};
