/*
 * Keeps one note for a detail view, starting from the copy it was given and replacing it with the
 * full note from the NoteController. Loading, editing and deleting each start a coroutine and
 * return at once; the outcome arrives later as a signal or a notice. The view may be closed during
 * a wait, so the coroutines hold a QPointer to this and touch members afterwards only through it.
 */
#include "features/notes/note_detail_controller.h"

#include "features/notes/note_controller.h"
#include "services/logger/log.h"
#include "utils/note_text.h"

using namespace Qt::StringLiterals;

// The notes pointer is read from m_s because the parameter has already been moved from; this
// relies on m_s being declared before m_notes.
NoteDetailController::NoteDetailController(Services services, PodcastNote note, QObject *parent)
    : QObject(parent)
    , m_s(std::move(services))
    , m_notes(m_s.notes)
    , m_note(std::move(note))
{ }

QString NoteDetailController::highlight() const
{
    return NoteText::highlightTarget(m_note);
}

QString NoteDetailController::origin() const
{
    // Missing and empty titles are both left out, so the separator appears only between two
    // titles: "Show · Episode", or just "Episode".
    QStringList parts;
    if (m_note.showTitle && !m_note.showTitle->isEmpty())
        parts << *m_note.showTitle;
    if (m_note.episodeTitle && !m_note.episodeTitle->isEmpty())
        parts << *m_note.episodeTitle;
    return parts.join(u" · "_s);
}

QVariantList NoteDetailController::messages() const
{
    QVariantList out;
    for (const ExplainMessage &m : m_note.snapshot)
        out << QVariantMap { { u"role"_s, m.role }, { u"content"_s, m.content },
            { u"user"_s, m.role == u"user"_s } };
    return out;
}

bool NoteDetailController::canJump() const
{
    return m_hasJumpHandler || (m_note.audioUrl && m_note.rssGuid);
}

void NoteDetailController::setHasJumpHandler(bool on)
{
    if (m_hasJumpHandler == on)
        return;
    m_hasJumpHandler = on;
    // canJump depends on this flag and is notified through noteChanged, so its bindings are
    // refreshed here as well.
    Q_EMIT noteChanged();
}

void NoteDetailController::loadDetail()
{
    loadDetailTask();
}

QCoro::Task<> NoteDetailController::loadDetailTask()
{
    if (!m_notes || m_note.id.isEmpty())
        co_return;
    QPointer<NoteDetailController> self(this);
    QPointer<NoteController> notes(m_notes);
    m_fetching = true;
    m_failed = false;
    Q_EMIT fetchChanged();
    // Stays empty when the request throws, so a failure and an answer with another id end in the
    // same branch below, and the note shown so far is kept.
    std::optional<PodcastNote> full;
    try {
        full = co_await notes->detail(m_note.id);
    } catch (const std::exception &e) {
        Log::warning(u"[notes] note detail failed: "_s + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    // An answer for another note (a misbehaving backend) is not shown as this one.
    if (full && full->id == self->m_note.id) {
        self->m_note = *full;
        Q_EMIT self->noteChanged();
    } else {
        self->m_failed = true;
    }
    self->m_fetching = false;
    Q_EMIT self->fetchChanged();
}

void NoteDetailController::jump()
{
    if (!canJump())
        return;
    if (m_hasJumpHandler) {
        Q_EMIT jumpRequested(double(m_note.startMs));
        return;
    }
    if (m_s.openEpisode)
        m_s.openEpisode(m_note, m_note.startMs);
}

void NoteDetailController::applyAnnotation(const QVariant &answer)
{
    if (!answer.isValid() || answer.isNull() || !m_notes)
        return;
    // Trimmed before the comparison, so " hi " over a stored "hi" sends nothing.
    const QString text = answer.toString().trimmed();
    if (text == m_note.annotation)
        return;
    applyAnnotationTask(text);
}

QCoro::Task<> NoteDetailController::applyAnnotationTask(QString text)
{
    if (!m_notes)
        co_return;
    QPointer<NoteDetailController> self(this);
    bool ok = true;
    try {
        co_await m_notes->updateAnnotation(m_note, text);
    } catch (const std::exception &e) {
        Log::warning(u"[notes] annotation change failed: "_s + QString::fromUtf8(e.what()));
        ok = false;
    }
    if (!self)
        co_return;
    if (ok) {
        // Built on the current m_note rather than on a copy from before the wait: a loadDetail
        // that finished meanwhile may have brought the conversation, which would otherwise be
        // lost.
        self->m_note = self->m_note.withAnnotation(text);
        Q_EMIT self->noteChanged();
    } else if (self->m_s.notify) {
        self->m_s.notify(self->m_s.translate(u"notes.saveFailed"_s));
    }
}

void NoteDetailController::remove()
{
    removeTask();
}

QCoro::Task<> NoteDetailController::removeTask()
{
    if (!m_notes)
        co_return;
    QPointer<NoteDetailController> self(this);
    bool ok = true;
    try {
        co_await m_notes->remove(m_note);
    } catch (const std::exception &e) {
        Log::warning(u"[notes] delete failed: "_s + QString::fromUtf8(e.what()));
        ok = false;
    }
    if (!self)
        co_return;
    if (ok)
        Q_EMIT self->closeRequested();
    else if (self->m_s.notify)
        self->m_s.notify(self->m_s.translate(u"notes.deleteFailed"_s));
}
