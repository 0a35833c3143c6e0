#pragma once

#include "features/main/main_shell_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

class MinorModeService;
class PlayerExpansion;
class QJSEngine;
class QQmlEngine;
class TabBarVisibilityController;
class WindowMetrics;

// Everything the main shell uses of the service graph. A missing service leaves its feature out.
struct ShellScreensInputs {
    TabBarVisibilityController *visibility = nullptr;
    PlayerExpansion *expansion = nullptr;
    MinorModeService *minorMode = nullptr; // the launch prompt
    // Finishes once the start's account notices were answered; none: at once.
    std::function<QFuture<void>()> startupNoticesDone;
    // The window's size classes; none: the shell's own.
    std::function<WindowMetrics *()> metrics;
};

// What the main shell ("/home": the three tabs, the wide panes, the bottom chrome) gets from
// the service graph; QML's `ShellScreens` singleton is the instance the graph built.
class ShellScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = ShellScreensInputs;
    explicit ShellScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static ShellScreens *create(QQmlEngine *, QJSEngine *);
    static void install(ShellScreens *screens);
    static ShellScreens *installed();

    // The shell of "/home" with its route's arguments (the tab to open first), owned by
    // `owner`. A root page has no tab: its `navId` is 0 and not read.
    Q_INVOKABLE MainShellController *createShell(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;
    // The shell's collaborators: the tab bar's visibility, the player's expansion and the
    // minor-mode prompt.
    MainShellServices shellServices() const;

private:
    Inputs m_in;
};
