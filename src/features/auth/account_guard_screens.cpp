#include "features/auth/account_guard_screens.h"

#include "app/wiring/gates.h"
#include "features/auth/account_guards.h"
#include "services/app_reset/app_restart.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"

#include <QFuture>
#include <QPointer>
#include <QQmlEngine>
#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

AccountGuardScreens *AccountGuardScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new AccountGuardScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

namespace {
// Where each provider explains removing an app's access.
const QString appleRevokeUrl = u"https://support.apple.com/en-us/102571"_s;
const QString googleRevokeUrl = u"https://myaccount.google.com/connections"_s;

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

void notice(const QString &titleKey, const QString &messageKey)
{
    const auto tr = Gates::translator();
    QVariantMap options { { u"duration"_s, 3000 }, { u"closePrevious"_s, true } };
    if (!titleKey.isEmpty())
        options.insert(u"title"_s, tr(titleKey));
    NoticeQueue::instance()->show(nullptr, tr(messageKey), options);
}
} // namespace

QCoro::Task<> AccountGuardScreens::showProviderRevocationDialog(ProviderRevocationResult result, bool deleted)
{
    const QStringList providers = result.providers();
    if (providers.isEmpty())
        co_return;
    const auto tr = Gates::translator();
    QVariantList links;
    for (const QString &p : providers) {
        const QString label = p + u" · "_s + tr(u"auth.social.instructions"_s);
        const QString url = p == u"Apple"_s ? appleRevokeUrl : googleRevokeUrl;
        QVariantMap link;
        link.insert(u"label"_s, label);
        link.insert(u"url"_s, url);
        links << link;
    }
    QString message
        = tr(deleted ? u"auth.social.manualRevokeDeleted"_s : u"auth.social.manualRevokeUnlinked"_s);
    message.replace(u"@providers"_s, providers.join(u"、"_s));
    QVariantMap properties;
    properties.insert(u"key"_s, u"provider-revocation-dialog"_s);
    properties.insert(u"title"_s, tr(u"auth.social.manualRevokeTitle"_s));
    properties.insert(u"message"_s, message);
    properties.insert(u"confirm"_s, tr(u"common.confirm"_s));
    properties.insert(u"links"_s, links);
    co_await showDialog(properties);
}

AccountDeletionFlow::Ui AccountGuardScreens::deletionFlowUi()
{
    AccountDeletionFlow::Ui ui;
    ui.revocationDialog = &showProviderRevocationDialog;
    ui.retryDialog = [](bool offerExit) -> QCoro::Task<bool> {
        // Chosen out of the co_await: GCC 12 destroys a conditional's result inside one twice.
        const QString exitKey = offerExit ? u"account.delete.resumeLater"_s : QString();
        const bool retry
            = co_await showNotice(u"account-deletion-retry-dialog"_s, u"account.delete.inProgressTitle"_s,
                u"account.delete.resumeFailed"_s, u"common.retry"_s, exitKey);
        co_return retry;
    };
    ui.notice = [](const QString &key) { notice({}, key); };
    ui.globalNotice = [](const QString &key) { notice({}, key); };
    return ui;
}

QCoro::Task<bool> AccountGuardScreens::showTextDialog(
    QString objectName, QString title, QString message, QString confirm, QString cancel)
{
    QVariantMap properties;
    properties.insert(u"key"_s, objectName);
    properties.insert(u"title"_s, title);
    properties.insert(u"message"_s, message);
    properties.insert(u"confirm"_s, confirm);
    if (!cancel.isEmpty())
        properties.insert(u"cancel"_s, cancel);
    const bool confirmed = co_await showDialog(properties);
    co_return confirmed;
}

QCoro::Task<> AccountGuardScreens::deleteAccount(std::function<bool()> mounted)
{
    AccountDeletionFlow::Ui ui = deletionFlowUi();
    ui.mounted = std::move(mounted);
    co_await AccountDeletionFlow::run(std::move(ui), false);
}

QCoro::Task<bool> AccountGuardScreens::showNotice(QString objectName, QString titleKey, QString messageKey,
    QString confirmKey, QString cancelKey, QVariantList links)
{
    const auto tr = Gates::translator();
    QVariantMap properties;
    properties.insert(u"key"_s, objectName);
    properties.insert(u"title"_s, tr(titleKey));
    properties.insert(u"message"_s, tr(messageKey));
    properties.insert(u"confirm"_s, tr(confirmKey));
    if (!cancelKey.isEmpty())
        properties.insert(u"cancel"_s, tr(cancelKey));
    if (!links.isEmpty())
        properties.insert(u"links"_s, links);
    const bool confirmed = co_await showDialog(properties);
    co_return confirmed;
}

void AccountGuardScreens::install()
{
    AccountGuardUi ui;
    ui.deletionInProgress = []() -> QCoro::Task<> {
        co_await showNotice(u"account-deletion-in-progress-dialog"_s, u"account.delete.inProgressTitle"_s,
            u"account.delete.inProgressBody"_s, u"common.confirm"_s);
    };
    ui.promptReactivation = []() -> QCoro::Task<bool> {
        const bool fresh = co_await showNotice(u"account-reactivation-dialog"_s, u"account.deleted.title"_s,
            u"account.deleted.body"_s, u"account.deleted.reactivate"_s, u"common.cancel"_s);
        co_return fresh;
    };
    ui.deletedNotice = []() -> QCoro::Task<> {
        co_await showNotice(u"account-deleted-dialog"_s, u"account.deleted.title"_s,
            u"account.deleted.notice"_s, u"common.confirm"_s);
    };
    ui.notice = &notice;
    ui.restart = []() -> QCoro::Task<bool> {
        const bool ok = co_await tryRestartApp();
        co_return ok;
    };
    ui.toBootstrap = [] { AppNav::replaceRootStack(u"/"_s); };
    DeletedAccountGuard::setUi(std::move(ui));
}
