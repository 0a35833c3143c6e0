#pragma once

#include "features/auth/account_links_controller.h"
#include "features/auth/phone_link_controller.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QJSEngine;
class QQmlEngine;
class QQuickItem;
class SocialAuthService;

// Everything the account links section and the phone link page use of the service graph.
struct AccountLinkScreensInputs {
    SocialAuthService *social = nullptr; // none: no links section
    // A blocking dialog of texts already translated (title, message, confirm, cancel); true only
    // from the confirm button. None: never confirmed.
    std::function<QCoro::Task<bool>(
        QString objectName, QString title, QString message, QString confirm, QString cancel)>
        textDialog;
    // Which providers still hold an authorization after an unlink. None: nothing shown.
    std::function<QCoro::Task<>(ProviderRevocationResult result)> revocationDialog;
    Translator translate;
};

// The account links section of the Settings tab and "/phone-link"; QML's `AccountLinkScreens`
// singleton is the instance the graph built. Each controller belongs to `owner`, its section or
// page item.
class AccountLinkScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = AccountLinkScreensInputs;
    explicit AccountLinkScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static AccountLinkScreens *create(QQmlEngine *, QJSEngine *);
    static void install(AccountLinkScreens *screens);
    static AccountLinkScreens *installed();

    // The section is shown only with the browser sign-in service.
    Q_INVOKABLE bool linksAvailable() const { return m_in.social != nullptr; }
    Q_INVOKABLE AccountLinksController *createLinksSection(QObject *owner) const;
    // "/phone-link": no argument.
    Q_INVOKABLE PhoneLinkController *createPhoneLinkPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;

    // The wiring's parts, for tests and pictures.
    AccountLinksController::Services linksServices(QQuickItem *section) const;
    PhoneLinkController::Services phoneLinkServices(QQuickItem *page) const;

private:
    Inputs m_in;
};
