#pragma once

#include "models/explain_subject.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class NoteController;

// Saving a subtitle line as a plain note: sign-in, the episode's notes, the already-saved check,
// the annotation dialog, the create call and the notices.
namespace NoteSaveFlow {

struct Hooks {
    std::function<QCoro::Task<bool>()> requireLogin; // none: let through
    // The annotation dialog over `context`: the trimmed text, or none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QObject *context, QString initial)> askAnnotation;
    std::function<void(QObject *context, const QString &message)> notify;
    Translator translate;
};

enum class Outcome { Skipped, AlreadySaved, Cancelled, Saved, Failed };

QCoro::Task<Outcome> saveSentence(
    QPointer<NoteController> notes, QPointer<QObject> context, ExplainSubject subject, Hooks hooks);

// The annotation dialog (NoteSaveDialog.qml) opened over a QML item.
QCoro::Task<std::optional<QString>> askAnnotation(QObject *context, QString initial);

} // namespace NoteSaveFlow
