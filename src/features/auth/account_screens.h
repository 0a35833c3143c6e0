#pragma once

#include "features/auth/login_page_controller.h"
#include "features/auth/otp_page_controller.h"
#include "utils/translator.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class AppRuntimeConfigService;
class AuthController;
class CaptchaService;
class QJSEngine;
class QQmlEngine;
class QQuickItem;
class SocialAuthService;

// Everything the sign-in screens use of the service graph. A missing service leaves its feature
// out (no provider buttons without browser sign-in, an inert logo without the runtime
// configuration, no puzzle without the captcha service).
struct AccountScreensInputs {
    AuthController *auth = nullptr;
    SocialAuthService *social = nullptr;
    AppRuntimeConfigService *runtimeConfig = nullptr;
    CaptchaService *captcha = nullptr;
    QUrl privacyPolicyUrl; // opened only when https
    Translator translate;
};

// What the sign-in screens get from the service graph: the login page ("/login", with its phone
// sheet and browser dialogs) and the code page ("/otp-verification"); QML's `AccountScreens`
// singleton is the instance the graph built. Each controller belongs to `owner`, the page item,
// whose `route` is the NavRoute it closes.
class AccountScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = AccountScreensInputs;
    explicit AccountScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static AccountScreens *create(QQmlEngine *, QJSEngine *);
    static void install(AccountScreens *screens);
    static AccountScreens *installed();

    // "/login": no argument.
    Q_INVOKABLE LoginPageController *createLoginPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;
    // "/otp-verification": the route's arguments, {phoneNumber}.
    Q_INVOKABLE OtpPageController *createOtpPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;
    // The messenger's QR frame for an authorization address, in the UI language.
    Q_INVOKABLE QUrl wechatQrFrameUrl(const QUrl &authorizationUrl) const;

    // The wiring's parts, for tests and pictures: the page item closes its own route.
    LoginPageController::Services loginServices(QQuickItem *page) const;
    OtpPageController::Services otpServices(QQuickItem *page) const;

private:
    Inputs m_in;
};
