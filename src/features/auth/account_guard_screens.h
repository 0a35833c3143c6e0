#pragma once

#include "features/auth/account_deletion_flow.h"
#include "features/auth/account_guards.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QJSEngine;
class QQmlEngine;

struct AccountGuardScreensInputs {
    Translator translate;
};

// The account guards' dialogs and notices on screen (features/auth/account_guards.h), built by
// the service graph. Its members are for C++; QML reaches it only as the area's singleton.
class AccountGuardScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = AccountGuardScreensInputs;
    explicit AccountGuardScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static AccountGuardScreens *create(QQmlEngine *, QJSEngine *);
    static void install(AccountGuardScreens *screens);
    static AccountGuardScreens *installed();

    // The guards' dialogs, notices, restart and return to the start page
    // (DeletedAccountGuard::setUi).
    AccountGuardUi guardUi() const;
    // A blocking dialog over the shell; true only from the confirm button. No cancel button when
    // `cancelKey` is empty.
    QCoro::Task<bool> showNotice(QString objectName, QString titleKey, QString messageKey, QString confirmKey,
        QString cancelKey = {}, QVariantList links = {}) const;
    // The same with texts already translated.
    QCoro::Task<bool> showTextDialog(
        QString objectName, QString title, QString message, QString confirm, QString cancel = {}) const;
    // Which providers still hold an authorization; nothing shown when none does.
    QCoro::Task<> showProviderRevocationDialog(ProviderRevocationResult result, bool deleted) const;
    // The deletion flow's dialogs and notices.
    AccountDeletionFlow::Ui deletionFlowUi() const;

    using DeleteAccount = std::function<QCoro::Task<>(std::function<bool()> mounted)>;
    // The profile editor's "Delete account", once the user confirmed it and playback stopped: the
    // whole deletion in normal mode (the app resets and restarts when it succeeds). `mounted`
    // tells whether the starting page is still shown; none: always.
    DeleteAccount deleteAccount() const;
    // The deletion resumed at start while a receipt is pending (recovering mode).
    std::function<QCoro::Task<>()> resumeDeletion() const;

private:
    Inputs m_in;
};
