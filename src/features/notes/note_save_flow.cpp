/*
 * Runs the saving of one subtitle line as a single coroutine, from sign-in to the final notice,
 * and supplies the QML dialog that asks for the annotation. The steps wait on the user or the
 * network, so the page and the controller are held by QPointer and checked again after waits. Each
 * early exit has its own Outcome, and a failed create call is turned into Failed instead of being
 * thrown.
 */
#include "features/notes/note_save_flow.h"

#include "features/notes/note_controller.h"
#include "services/logger/log.h"

#include <QCoroSignal>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {
// Receives a QML dialog's `finished(var)` so that a coroutine can await it.
class DialogAnswer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public Q_SLOTS:
    // Passes the value on through a signal with a C++ member pointer, which qCoro needs and a
    // signal declared in QML lacks.
    void take(const QVariant &value) { Q_EMIT answered(value); }
Q_SIGNALS:
    void answered(const QVariant &value);
};
} // namespace

namespace NoteSaveFlow {

QCoro::Task<Outcome> saveSentence(
    QPointer<NoteController> notes, QPointer<QObject> context, ExplainSubject subject, Hooks hooks)
{
    if (!notes || subject.episodeId.isEmpty())
        co_return Outcome::Skipped;
    const auto notify = [&](const QString &key) {
        if (context && hooks.notify)
            hooks.notify(context, hooks.translate(key));
    };
    if (hooks.requireLogin && !co_await hooks.requireLogin())
        co_return Outcome::Skipped;
    if (!context || !notes)
        co_return Outcome::Skipped;
    // Must come before the check below, which looks in the cached notes. A failed load does not
    // throw, so the flow then goes on with what the controller knows.
    co_await notes->ensureEpisode(subject.episodeId);
    if (!context || !notes)
        co_return Outcome::Skipped;
    if (notes->isSentenceSaved(subject.episodeId, subject.startMs)) {
        notify(u"notes.alreadySaved"_s);
        co_return Outcome::AlreadySaved;
    }
    // Not a conditional expression around the co_await: this compiler destroys its result twice.
    std::optional<QString> annotation = QString();
    if (hooks.askAnnotation)
        annotation = co_await hooks.askAnnotation(context, QString());
    // An empty text is a valid annotation; only a missing one cancels. The context is not checked
    // here, so a page closed by now still gets its note saved, just without a notice.
    if (!annotation || !notes)
        co_return Outcome::Cancelled;
    try {
        co_await notes->saveSentence(*annotation, subject.episodeId, subject.sentence, subject.startMs);
    } catch (const std::exception &e) {
        Log::warning(u"[notes] save note failed: "_s + QString::fromUtf8(e.what()));
        notify(u"notes.saveFailed"_s);
        co_return Outcome::Failed;
    }
    notify(u"notes.saved"_s);
    co_return Outcome::Saved;
}

QCoro::Task<std::optional<QString>> askAnnotation(QObject *context, QString initial)
{
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    if (!engine)
        co_return std::nullopt;
    QQmlComponent component(engine, QUrl(u"qrc:/Merlowave/features/notes/NoteSaveDialog.qml"_s));
    QObject *dialog
        = component.beginCreate(qmlContext(context) ? qmlContext(context) : engine->rootContext());
    if (!dialog) {
        Log::warning(u"[notes] annotation dialog: "_s + component.errorString());
        co_return std::nullopt;
    }
    dialog->setParent(context);
    // Set between beginCreate and completeCreate, so the dialog already has its text when its
    // completion handlers run.
    dialog->setProperty("initial", initial);
    component.completeCreate();
    QPointer<QObject> guard(dialog);
    auto *answer = new DialogAnswer(dialog);
    QObject::connect(dialog, SIGNAL(finished(QVariant)), answer, SLOT(take(QVariant)));
    QMetaObject::invokeMethod(dialog, "openFrom", Q_ARG(QVariant, QVariant::fromValue(context)));
    const QVariant value = co_await qCoro(answer, &DialogAnswer::answered);
    // The dialog is a child of the context and may have been destroyed with it during the wait.
    if (guard)
        guard->deleteLater();
    if (!value.isValid() || value.isNull())
        co_return std::nullopt;
    co_return value.toString();
}

} // namespace NoteSaveFlow

#include "note_save_flow.moc"
