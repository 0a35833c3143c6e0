#pragma once

#include "features/auth/account_links_controller.h"
#include "features/auth/phone_link_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class QQuickItem;

// The account links section of the Settings tab and "/phone-link", over the registered
// SocialAuthService. Each controller belongs to `owner`, its section or page item.
class AccountLinkScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static AccountLinkScreens *create(QQmlEngine *, QJSEngine *);

    // The section is shown only with the browser sign-in service registered.
    Q_INVOKABLE static bool linksAvailable();
    Q_INVOKABLE static AccountLinksController *createLinksSection(QObject *owner);
    // "/phone-link": no argument.
    Q_INVOKABLE static PhoneLinkController *createPhoneLinkPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);

    // The wiring's parts, for tests and pictures.
    static AccountLinksController::Services linksServices(QQuickItem *section);
    static PhoneLinkController::Services phoneLinkServices(QQuickItem *page);
};
