#pragma once

#include "features/explain/explain_controller.h"
#include "models/explain_subject.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class AudioPlayerService;
class NoteController;
class PodcastExplainApi;

// Opens the explanation sheet around one session: sign-in, the controller, playback paused
// while the sheet is open, the first request before the sheet shows, and the end of the
// session (request cancelled, playback resumed) however the sheet closes.
namespace ExplainSheetFlow {

struct Deps {
    std::function<QCoro::Task<bool>()> requireLogin; // none: let through
    QPointer<PodcastExplainApi> api;
    QPointer<NoteController> notes;
    std::function<QString()> nativeLang; // none: "zh-Hans"
    QPointer<AudioPlayerService> player;
    ExplainController::SheetHooks hooks;
    // Shows the sheet for the controller over `context` and completes when it has closed;
    // throws when it cannot be shown. Defaults to ExplainSheet.qml.
    std::function<QCoro::Task<>(QObject *context, ExplainController *controller)> present;
};

QCoro::Task<> show(QPointer<QObject> context, ExplainSubject subject, Deps deps);

// ExplainSheet.qml over a QML item, until it closes.
QCoro::Task<> presentSheet(QObject *context, ExplainController *controller);

} // namespace ExplainSheetFlow
