#pragma once

#include "features/auth/login_page_controller.h"
#include "features/auth/otp_page_controller.h"

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

// What the sign-in screens get from the service graph: the login page ("/login", with its phone
// sheet and browser dialogs) and the code page ("/otp-verification"). Services are looked up
// when a controller is made; a missing one leaves its feature out (no provider buttons without
// browser sign-in, an inert logo without the runtime configuration). Each controller belongs to
// `owner`, the page item, whose `route` is the NavRoute it closes.
class AccountScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static AccountScreens *create(QQmlEngine *, QJSEngine *);

    // "/login": no argument.
    Q_INVOKABLE LoginPageController *createLoginPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;
    // "/otp-verification": the route's arguments, {phoneNumber}.
    Q_INVOKABLE OtpPageController *createOtpPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;
    // The messenger's QR frame for an authorization address, in the UI language.
    Q_INVOKABLE QUrl wechatQrFrameUrl(const QUrl &authorizationUrl) const;

    // The wiring's parts, for tests and pictures: the page item closes its own route.
    static LoginPageController::Services loginServices(QQuickItem *page);
    static OtpPageController::Services otpServices(QQuickItem *page);
    // A captcha token for a page: the puzzle as a dialog on wide windows, a sheet otherwise.
    static QCoro::Task<std::optional<QString>> captchaFor(QPointer<QQuickItem> page);
    // Closes the route of a page item wherever it sits (the root or a tab's navigator).
    static void closePageRoute(QObject *page, const QVariant &result);
};
