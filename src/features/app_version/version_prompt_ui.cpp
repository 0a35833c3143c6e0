/*
 * Binds the version controller's screen callbacks to the app's navigation, dialogs and notices.
 * The open prompt is remembered in one file-wide pointer, so closePrompt can reach what showPrompt
 * opened, and the end of the dialog is reported back through promptEnded().
 */
#include "features/app_version/version_prompt_ui.h"

#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
// The prompt on screen, closed by the controller when the policy changes under it.
QPointer<NavRoute> g_prompt;

void showNotice(const QString &titleKey, const QString &messageKey)
{
    QVariantMap options { { u"closePrevious"_s, true } };
    // Without a title key the option is left out altogether instead of being passed as an empty
    // title.
    if (!titleKey.isEmpty())
        options.insert(u"title"_s, translate(titleKey));
    NoticeQueue::instance()->show(nullptr, translate(messageKey), options);
}
} // namespace

namespace VersionPromptUi {

AppVersionController::Ui make()
{
    AppVersionController::Ui ui;
    ui.currentRoute = &AppNav::currentRouteName;
    ui.replaceStack = &AppNav::replaceRootStack;
    ui.showPrompt = [](AppVersionController *controller, const QString &title, const QString &message) {
        QPointer<AppVersionController> c(controller);
        NavRoute *route
            = AppNav::showGlobalDialog(PageUrls::inModule(u"features/app_version/OptionalUpdateDialog.qml"_s),
                { { u"policyTitle"_s, title }, { u"policyMessage"_s, message } }, false);
        g_prompt = route;
        // With no route there is no completed signal to wait for, so the end is reported here;
        // otherwise the controller would believe a prompt is still open.
        if (!route) {
            if (c)
                c->promptEnded();
            return;
        }
        // The controller is the connection's context, so Qt drops the connection when it is
        // destroyed.
        QObject::connect(route, &NavRoute::completed, controller, [c] {
            if (c)
                c->promptEnded();
        });
    };
    ui.closePrompt = [] {
        // The pointer clears itself if the route has already been deleted, so closing twice is
        // harmless.
        if (g_prompt && AppNav::rootNavigator())
            AppNav::rootNavigator()->close(g_prompt);
        g_prompt = nullptr;
    };
    ui.notice = &showNotice;
    return ui;
}

} // namespace VersionPromptUi
