#pragma once

#include "features/main/main_shell_controller.h"
#include "features/settings/minor_mode_page_controller.h"
#include "utils/translator.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class AudioPlayerService;
class MinorModeService;
class PlayQueueService;
class QJSEngine;
class QQmlEngine;

// What the minor-mode page, its PIN sheet and the launch prompt use of the service graph.
struct MinorModeScreensInputs {
    MinorModeService *minorMode = nullptr;
    // Switching it on stops an explicit episode and takes explicit ones out of the queue.
    AudioPlayerService *player = nullptr;
    PlayQueueService *queue = nullptr;
    Translator translate;
};

// The minor-mode screens, built by the service graph; QML's `MinorModeScreens` singleton is the
// instance the graph built.
class MinorModeScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = MinorModeScreensInputs;
    explicit MinorModeScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static MinorModeScreens *create(QQmlEngine *, QJSEngine *);
    static void install(MinorModeScreens *screens);

    // "/settings/minor-mode" (no argument).
    Q_INVOKABLE MinorModePageController *createMinorModePage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;
    // confirmTitleKey empty: the sheet asks once.
    Q_INVOKABLE MinorModePinSheetController *createPinSheet(
        const QString &titleKey, const QString &confirmTitleKey, QObject *owner) const;
    // The launch prompt of `shell`; "enable" selects its settings tab and opens the page there.
    Q_INVOKABLE MinorModePromptController *createLaunchPrompt(
        MainShellController *shell, QObject *owner) const;

private:
    Inputs m_in;
};
