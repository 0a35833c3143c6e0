/*
 * Builds main shells for QML from the services the graph handed over. BuiltScreens keeps the
 * installed instance, and createShell gives each new shell a fresh bundle from shellServices().
 */
#include "features/main/shell_screens.h"

#include "features/main/tab_bar_visibility_controller.h"
#include "features/player/player_expansion.h"
#include "services/minor_mode/minor_mode_service.h"
#include "shell/navigation/qml_argument.h"
#include "shell/screens/built_screens.h"

#include <QPointer>
#include <QQmlEngine>

ShellScreens::ShellScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

ShellScreens *ShellScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<ShellScreens>::forEngine();
}

void ShellScreens::install(ShellScreens *screens)
{
    BuiltScreens<ShellScreens>::install(screens);
}

ShellScreens *ShellScreens::installed()
{
    return BuiltScreens<ShellScreens>::installed();
}

MainShellController *ShellScreens::createShell(
    const QVariant &routeArgument, const QVariant &, QObject *owner) const
{
    auto *shell = new MainShellController(
        QmlArgument::plain(routeArgument), shellServices(), m_in.metrics ? m_in.metrics() : nullptr, owner);
    // QML may otherwise take over an object returned from an invokable and garbage-collect it; the
    // shell has to live as long as its owner.
    QQmlEngine::setObjectOwnership(shell, QQmlEngine::CppOwnership);
    return shell;
}

MainShellServices ShellScreens::shellServices() const
{
    MainShellServices out;
    out.visibility = m_in.visibility;
    out.expansion = m_in.expansion;
    // The prompt is asked for later, after the first frame. If the service is gone by then, the
    // answer is false and no prompt appears.
    QPointer<MinorModeService> minor(m_in.minorMode);
    out.minorModeShouldPrompt = [minor] { return minor && minor->shouldPromptOnLaunch(); };
    out.startupNoticesDone = m_in.startupNoticesDone;
    return out;
}
