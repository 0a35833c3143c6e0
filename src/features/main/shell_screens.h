#pragma once

#include "features/main/main_shell_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the main shell ("/home": the three tabs, the wide panes, the bottom chrome) gets from
// the service graph.
class ShellScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static ShellScreens *create(QQmlEngine *, QJSEngine *);

    // The shell of "/home" with its route's arguments (the tab to open first), owned by
    // `owner`. A root page has no tab: its `navId` is 0 and not read.
    Q_INVOKABLE static MainShellController *createShell(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
    // The shell's collaborators: the tab bar's visibility and the player's expansion, as the
    // service graph registered them (none when it did not), and the minor-mode prompt.
    static MainShellServices shellServices();
};
