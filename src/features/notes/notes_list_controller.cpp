/*
 * Drives the list of all notes: it derives what to show from the shared NoteController, asks that
 * controller for pages, and opens or deletes the note of a row. It keeps no copy of the notes;
 * rows are resolved through the model at the time of the call. Changes of the controller are
 * passed on as stateChanged, while openedId tracks the note shown in the pane.
 */
#include "features/notes/notes_list_controller.h"

#include "features/notes/note_controller.h"
#include "services/logger/log.h"

using namespace Qt::StringLiterals;

NotesListController::NotesListController(Services services, QObject *parent)
    : QObject(parent)
    , m_s(std::move(services))
    , m_notes(m_s.notes)
    , m_model(new NotesListModel(m_s.notes, this))
{
    if (m_notes) {
        connect(m_notes, &NoteController::stateChanged, this, &NotesListController::stateChanged);
        // Needed besides the first connection because state() also depends on whether the list is
        // empty.
        connect(m_notes, &NoteController::notesChanged, this, &NotesListController::stateChanged);
        // A user change empties the list: the new user's first page follows while it is shown.
        connect(m_notes, &NoteController::cleared, this, [this] {
            // Without a signedIn hook the user counts as signed in. After a sign-out nothing is
            // loaded.
            if (!m_s.signedIn || m_s.signedIn())
                start();
        });
    }
}

int NotesListController::state() const
{
    if (!m_notes)
        return Empty;
    if (!m_notes->loaded() && m_notes->loading())
        return Loading;
    // An error takes over only when there is nothing to show: if a refresh fails with three notes
    // listed, the state stays List.
    if (m_notes->error() && m_notes->notes().isEmpty())
        return Error;
    return m_notes->notes().isEmpty() ? Empty : List;
}

bool NotesListController::hasMore() const
{
    return m_notes && m_notes->hasMore();
}

bool NotesListController::refreshing() const
{
    return m_notes && m_notes->loaded() && m_notes->loading();
}

void NotesListController::start()
{
    if (m_notes && !m_notes->loaded())
        m_notes->load();
}

void NotesListController::refresh()
{
    if (m_notes)
        m_notes->load();
}

void NotesListController::scrolled(double remaining)
{
    // A negative distance, as from a pull past the end, counts as 0.
    if (m_notes && std::max(0.0, remaining) < pagingDistance)
        m_notes->loadMore();
}

QVariant NotesListController::noteAt(int row) const
{
    const PodcastNote *n = m_model->noteAt(row);
    return n ? QVariant::fromValue(*n) : QVariant();
}

void NotesListController::setOpenedId(const QString &id)
{
    if (m_openedId == id)
        return;
    m_openedId = id;
    Q_EMIT openedIdChanged();
}

bool NotesListController::open(int row)
{
    // True means that the pane did not take the note. False covers a row without a note as well as
    // a note handed to the pane, including one that is already open there.
    const PodcastNote *n = m_model->noteAt(row);
    if (!n)
        return false;
    if (m_s.openInPane && m_s.canOpenInPane && m_s.canOpenInPane()) {
        if (n->id != m_openedId)
            openInPaneTask(*n);
        return false;
    }
    return true;
}

QCoro::Task<> NotesListController::openInPaneTask(PodcastNote note)
{
    QPointer<NotesListController> self(this);
    setOpenedId(note.id);
    try {
        co_await m_s.openInPane(note);
    } catch (const std::exception &e) {
        Log::warning(u"[notes] open note failed: "_s + QString::fromUtf8(e.what()));
    }
    // Another note may have been opened during the wait: if A's task ends after B was opened,
    // openedId is B and must stay.
    if (self && self->m_openedId == note.id)
        self->setOpenedId(QString());
}

void NotesListController::remove(int row)
{
    if (const PodcastNote *n = m_model->noteAt(row))
        removeTask(n->id);
}

QCoro::Task<> NotesListController::removeTask(QString noteId)
{
    if (!m_notes)
        co_return;
    // Looked up again by id, since a row number can come to mean another note when the list
    // changes.
    const int row = m_model->rowOf(noteId);
    const PodcastNote *n = m_model->noteAt(row);
    if (!n)
        co_return;
    // Copied before the wait, because the pointer leads into the model, whose notes can change
    // while the delete runs.
    const PodcastNote note = *n;
    QPointer<NotesListController> self(this);
    bool ok = true;
    try {
        co_await m_notes->remove(note);
    } catch (const std::exception &e) {
        Log::warning(u"[notes] delete failed: "_s + QString::fromUtf8(e.what()));
        ok = false;
    }
    if (!self)
        co_return;
    if (!ok) {
        if (self->m_s.notify)
            self->m_s.notify(self->m_s.translate(u"notes.deleteFailed"_s));
        co_return;
    }
    // Compared after the wait, so a pane that has moved on to another note is not cleared.
    if (self->m_openedId == note.id && self->m_s.clearPane)
        self->m_s.clearPane();
}
