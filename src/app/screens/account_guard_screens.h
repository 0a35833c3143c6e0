#pragma once

#include "features/accounts/account_deletion_flow.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantList>
#include <functional>

// The account guards' dialogs and notices on screen (features/accounts/account_guards.h).
namespace AccountGuardScreens {
// Gives the guards their screens; called once the navigation exists.
void install();
// A blocking dialog over the shell; true only from the confirm button. No cancel button when
// `cancelKey` is empty.
QCoro::Task<bool> showNotice(QString objectName, QString titleKey, QString messageKey, QString confirmKey,
    QString cancelKey = {}, QVariantList links = {});
// The same with texts already translated.
QCoro::Task<bool> showTextDialog(
    QString objectName, QString title, QString message, QString confirm, QString cancel = {});
// Which providers still hold an authorization; nothing shown when none does.
QCoro::Task<> showProviderRevocationDialog(ProviderRevocationResult result, bool deleted);
// The deletion flow's dialogs and notices.
AccountDeletionFlow::Ui deletionFlowUi();
// The profile editor's "Delete account", once the user confirmed it and playback stopped: the
// whole deletion in normal mode (the app resets and restarts when it succeeds). `mounted`
// tells whether the starting page is still shown; none: always.
QCoro::Task<> deleteAccount(std::function<bool()> mounted = {});
} // namespace AccountGuardScreens
