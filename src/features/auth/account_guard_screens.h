#pragma once

#include "features/auth/account_deletion_flow.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QJSEngine;
class QQmlEngine;

// The account guards' dialogs and notices on screen (features/auth/account_guards.h). Its
// members are for C++; QML reaches it only as the area's singleton.
class AccountGuardScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static AccountGuardScreens *create(QQmlEngine *, QJSEngine *);

    // Gives the guards their screens; called once the navigation exists.
    static void install();
    // A blocking dialog over the shell; true only from the confirm button. No cancel button when
    // `cancelKey` is empty.
    static QCoro::Task<bool> showNotice(QString objectName, QString titleKey, QString messageKey,
        QString confirmKey, QString cancelKey = {}, QVariantList links = {});
    // The same with texts already translated.
    static QCoro::Task<bool> showTextDialog(
        QString objectName, QString title, QString message, QString confirm, QString cancel = {});
    // Which providers still hold an authorization; nothing shown when none does.
    static QCoro::Task<> showProviderRevocationDialog(ProviderRevocationResult result, bool deleted);
    // The deletion flow's dialogs and notices.
    static AccountDeletionFlow::Ui deletionFlowUi();
    // The profile editor's "Delete account", once the user confirmed it and playback stopped: the
    // whole deletion in normal mode (the app resets and restarts when it succeeds). `mounted`
    // tells whether the starting page is still shown; none: always.
    static QCoro::Task<> deleteAccount(std::function<bool()> mounted = {});
};
