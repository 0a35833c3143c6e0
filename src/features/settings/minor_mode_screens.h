#pragma once

#include "features/main/main_shell_controller.h"
#include "features/settings/minor_mode_page_controller.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the minor-mode page, its PIN sheet and the launch prompt get from the service graph.
class MinorModeScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static MinorModeScreens *create(QQmlEngine *, QJSEngine *);

    // "/settings/minor-mode" (no argument).
    Q_INVOKABLE static MinorModePageController *createMinorModePage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
    // confirmTitleKey empty: the sheet asks once.
    Q_INVOKABLE static MinorModePinSheetController *createPinSheet(
        const QString &titleKey, const QString &confirmTitleKey, QObject *owner);
    // The launch prompt of `shell`; "enable" selects its settings tab and opens the page there.
    Q_INVOKABLE static MinorModePromptController *createLaunchPrompt(
        MainShellController *shell, QObject *owner);
};
