#include "features/main/shell_screens.h"

#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/auth/account_guards.h"
#include "features/main/tab_bar_visibility_controller.h"
#include "features/player/player_expansion.h"
#include "services/minor_mode/minor_mode_service.h"

#include <QQmlEngine>

ShellScreens *ShellScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new ShellScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

MainShellController *ShellScreens::createShell(
    const QVariant &routeArgument, const QVariant &, QObject *owner)
{
    MerlowaveApp *app = MerlowaveApp::current();
    auto *shell = new MainShellController(
        Gates::unwrap(routeArgument), shellServices(), app ? app->metrics() : nullptr, owner);
    QQmlEngine::setObjectOwnership(shell, QQmlEngine::CppOwnership);
    return shell;
}

MainShellServices ShellScreens::shellServices()
{
    auto &locator = ServiceLocator::instance();
    MainShellServices out;
    out.visibility = locator.find<TabBarVisibilityController>();
    out.expansion = locator.find<PlayerExpansion>();
    // Looked up when asked: the service may be registered after the shell is made.
    out.minorModeShouldPrompt = [] {
        auto *minor = ServiceLocator::instance().find<MinorModeService>();
        return minor && minor->shouldPromptOnLaunch();
    };
    out.startupNoticesDone = [] { return DeletedAccountGuard::startupCheckDone(); };
    return out;
}
