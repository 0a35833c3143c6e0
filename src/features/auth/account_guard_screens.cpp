/*
 * Builds the dialogs and notices that the account guards and the deletion flow ask for, as sets of
 * callbacks that translate text keys and wait for the user's answer. Blocking dialogs go through
 * one helper, which opens a global dialog route and turns its result into yes or no. What the
 * public methods return holds its own copy of the translator, so a stored callback or an open
 * dialog does not depend on the screens object that made it. One builder supplies the deletion
 * callbacks for both the normal and the recovering run.
 */
#include "features/auth/account_guard_screens.h"

#include "services/app_reset/app_restart.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"
#include "shell/screens/built_screens.h"

#include <QFuture>
#include <QPointer>
#include <QQmlEngine>
#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

namespace {
// Where each provider explains removing an app's access.
const QString appleRevokeUrl = u"https://support.apple.com/en-us/102571"_s;
const QString googleRevokeUrl = u"https://myaccount.google.com/connections"_s;

// Yes needs a result that is both of type bool and true. A dialog that could not be opened, or one
// closed with an empty or other value, counts as no; toBool() alone would also accept the number
// 1.
QCoro::Task<bool> showDialog(QVariantMap properties)
{
    QPointer<NavRoute> route = AppNav::showGlobalDialog(
        PageUrls::inModule(u"features/auth/AccountNoticeDialog.qml"_s), properties, false);
    if (!route)
        co_return false;
    QFuture<QVariant> answer = route->resultFuture();
    const QVariant result = co_await answer;
    co_return result.typeId() == QMetaType::Bool &&result.toBool();
}

// Free of the screens object, so a dialog still open when it goes answers as usual.
QCoro::Task<bool> keyedDialog(Translator tr, QString objectName, QString titleKey, QString messageKey,
    QString confirmKey, QString cancelKey, QVariantList links)
{
    QVariantMap properties;
    properties.insert(u"key"_s, objectName);
    properties.insert(u"title"_s, tr(titleKey));
    properties.insert(u"message"_s, tr(messageKey));
    properties.insert(u"confirm"_s, tr(confirmKey));
    // An empty key leaves the entry out altogether, which is how callers ask for a dialog with a
    // confirm button alone.
    if (!cancelKey.isEmpty())
        properties.insert(u"cancel"_s, tr(cancelKey));
    if (!links.isEmpty())
        properties.insert(u"links"_s, links);
    const bool confirmed = co_await showDialog(properties);
    co_return confirmed;
}

// Makes one link per provider and joins the names into the message. `deleted` selects the
// sentence, for a deleted account or for an unlinked sign-in; title, button and links are the same
// in both cases.
QCoro::Task<> revocationDialog(Translator tr, ProviderRevocationResult result, bool deleted)
{
    const QStringList providers = result.providers();
    if (providers.isEmpty())
        co_return;
    QVariantList links;
    for (const QString &p : providers) {
        const QString label = p + u" · "_s + tr(u"auth.social.instructions"_s);
        // The name is compared exactly and every other name takes the second address, so a further
        // provider needs its own branch here.
        const QString url = p == u"Apple"_s ? appleRevokeUrl : googleRevokeUrl;
        QVariantMap link;
        link.insert(u"label"_s, label);
        link.insert(u"url"_s, url);
        links << link;
    }
    QString message
        = tr(deleted ? u"auth.social.manualRevokeDeleted"_s : u"auth.social.manualRevokeUnlinked"_s);
    // Filled in after the translation because the placeholder is part of the translated text. With
    // providers A and B, `@providers` becomes A、B.
    message.replace(u"@providers"_s, providers.join(u"、"_s));
    QVariantMap properties;
    properties.insert(u"key"_s, u"provider-revocation-dialog"_s);
    properties.insert(u"title"_s, tr(u"auth.social.manualRevokeTitle"_s));
    properties.insert(u"message"_s, message);
    properties.insert(u"confirm"_s, tr(u"common.confirm"_s));
    properties.insert(u"links"_s, links);
    co_await showDialog(properties);
}

void notice(const Translator &tr, const QString &titleKey, const QString &messageKey)
{
    QVariantMap options { { u"duration"_s, 3000 }, { u"closePrevious"_s, true } };
    // The deletion flow's notices pass an empty title key and get no title entry; the guards can
    // pass one.
    if (!titleKey.isEmpty())
        options.insert(u"title"_s, tr(titleKey));
    NoticeQueue::instance()->show(nullptr, tr(messageKey), options);
}

// `mounted` stays unset here, which the flow reads as still shown; deleteAccount() adds it for a
// run started from a page. Both notice callbacks end in the same queue call.
AccountDeletionFlow::Ui flowUi(const Translator &tr)
{
    AccountDeletionFlow::Ui ui;
    ui.revocationDialog = [tr](ProviderRevocationResult result, bool deleted) {
        return revocationDialog(tr, std::move(result), deleted);
    };
    ui.retryDialog = [tr](bool offerExit) {
        // Without an exit on offer the key is empty, so no second button appears. The answer can
        // still be false then, when the dialog could not be opened.
        const QString exitKey = offerExit ? u"account.delete.resumeLater"_s : QString();
        return keyedDialog(tr, u"account-deletion-retry-dialog"_s, u"account.delete.inProgressTitle"_s,
            u"account.delete.resumeFailed"_s, u"common.retry"_s, exitKey, {});
    };
    ui.notice = [tr](const QString &key) { notice(tr, {}, key); };
    ui.globalNotice = [tr](const QString &key) { notice(tr, {}, key); };
    return ui;
}
} // namespace

AccountGuardScreens::AccountGuardScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

AccountGuardScreens *AccountGuardScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<AccountGuardScreens>::forEngine();
}

void AccountGuardScreens::install(AccountGuardScreens *screens)
{
    BuiltScreens<AccountGuardScreens>::install(screens);
}

AccountGuardScreens *AccountGuardScreens::installed()
{
    return BuiltScreens<AccountGuardScreens>::installed();
}

QCoro::Task<> AccountGuardScreens::showProviderRevocationDialog(
    ProviderRevocationResult result, bool deleted) const
{
    // Not a coroutine itself: the translator is copied and the result moved into the helper's
    // frame, so the returned task needs nothing from this object while the dialog is open.
    return revocationDialog(m_in.translate, std::move(result), deleted);
}

AccountDeletionFlow::Ui AccountGuardScreens::deletionFlowUi() const
{
    return flowUi(m_in.translate);
}

QCoro::Task<bool> AccountGuardScreens::showTextDialog(
    QString objectName, QString title, QString message, QString confirm, QString cancel) const
{
    QVariantMap properties;
    properties.insert(u"key"_s, objectName);
    properties.insert(u"title"_s, title);
    properties.insert(u"message"_s, message);
    properties.insert(u"confirm"_s, confirm);
    if (!cancel.isEmpty())
        properties.insert(u"cancel"_s, cancel);
    return showDialog(std::move(properties));
}

QCoro::Task<bool> AccountGuardScreens::showNotice(QString objectName, QString titleKey, QString messageKey,
    QString confirmKey, QString cancelKey, QVariantList links) const
{
    return keyedDialog(m_in.translate, std::move(objectName), std::move(titleKey), std::move(messageKey),
        std::move(confirmKey), std::move(cancelKey), std::move(links));
}

AccountGuardScreens::DeleteAccount AccountGuardScreens::deleteAccount() const
{
    const Translator tr = m_in.translate;
    return [tr](std::function<bool()> mounted) {
        // The callbacks are built anew for each call, so every run carries the `mounted` test of
        // the page that started it.
        AccountDeletionFlow::Ui ui = flowUi(tr);
        ui.mounted = std::move(mounted);
        return AccountDeletionFlow::run(std::move(ui), false);
    };
}

std::function<QCoro::Task<>()> AccountGuardScreens::resumeDeletion() const
{
    const Translator tr = m_in.translate;
    // No page started this run, so `mounted` is left unset.
    return [tr] { return AccountDeletionFlow::run(flowUi(tr), true); };
}

AccountGuardUi AccountGuardScreens::guardUi() const
{
    const Translator tr = m_in.translate;
    AccountGuardUi ui;
    // A single-button notice: the answer is awaited to hold the guard until the user has reacted,
    // then dropped.
    ui.deletionInProgress = [tr]() -> QCoro::Task<> {
        co_await keyedDialog(tr, u"account-deletion-in-progress-dialog"_s,
            u"account.delete.inProgressTitle"_s, u"account.delete.inProgressBody"_s, u"common.confirm"_s, {},
            {});
    };
    ui.promptReactivation = [tr] {
        return keyedDialog(tr, u"account-reactivation-dialog"_s, u"account.deleted.title"_s,
            u"account.deleted.body"_s, u"account.deleted.reactivate"_s, u"common.cancel"_s, {});
    };
    ui.deletedNotice = [tr]() -> QCoro::Task<> {
        co_await keyedDialog(tr, u"account-deleted-dialog"_s, u"account.deleted.title"_s,
            u"account.deleted.notice"_s, u"common.confirm"_s, {}, {});
    };
    ui.notice
        = [tr](const QString &titleKey, const QString &messageKey) { notice(tr, titleKey, messageKey); };
    ui.restart = [] { return tryRestartApp(); };
    // restartOrFallback() calls this when the restart reports false.
    ui.toBootstrap = [] { AppNav::replaceRootStack(u"/"_s); };
    return ui;
}
