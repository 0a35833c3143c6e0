/*
 * Keeps the current user's notes in memory, as one paged list and as separate lists for the
 * episodes asked for, and merges backend answers with writes made while they were on their way.
 * Saves and edits reach both through upsert, and removals update both directly, each only after
 * the backend has accepted the change. A change of user calls clear, which raises m_generation; an
 * answer that started under an older generation is not stored. Failed loads are logged, while
 * failed writes throw to the caller. After an await the controller may be gone, so a QPointer is
 * tested first.
 */
#include "features/notes/note_controller.h"

#include "services/api/api_exception.h"
#include "services/auth/auth_controller.h"
#include "services/logger/log.h"

#include <QCoroSignal>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
QString failureText(const std::exception &e)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&e))
        return api->toString();
    return QString::fromUtf8(e.what());
}

// Replaces the note with the same id where it stands, else appends it; sorted by start then.
void mergeInto(QList<PodcastNote> &list, const PodcastNote &note)
{
    for (PodcastNote &n : list) {
        if (n.id == note.id) {
            n = note;
            return;
        }
    }
    list.append(note);
    // The stable sort keeps notes with equal starts in their previous order. Starts 10 and 30 with
    // a new 20 become 10, 20, 30.
    std::stable_sort(list.begin(), list.end(),
        [](const PodcastNote &a, const PodcastNote &b) { return a.startMs < b.startMs; });
}

void removeId(QList<PodcastNote> &list, const QString &id)
{
    list.removeIf([&](const PodcastNote &n) { return n.id == id; });
}
} // namespace

NoteController::NoteController(PodcastNoteApi *api, QObject *parent)
    : QObject(parent)
    , m_api(api)
{ }

// Records the present user without clearing anything, so notes are dropped only when a later
// signal brings a different id. Passing null ends the watching.
void NoteController::watchSession(AuthController *auth)
{
    if (m_auth)
        disconnect(m_auth, nullptr, this, nullptr);
    m_auth = auth;
    if (!auth)
        return;
    m_lastUserId = auth->currentUserId();
    connect(auth, &AuthController::sessionChanged, this, &NoteController::onSession);
}

void NoteController::onSession()
{
    if (!m_auth)
        return;
    // The signal can come without a change of user, and then the notes stay. Changing to no id at
    // all counts as a change.
    const std::optional<QString> user = m_auth->currentUserId();
    if (user == m_lastUserId)
        return;
    m_lastUserId = user;
    clear();
}

void NoteController::clear()
{
    // Makes the answers of running requests stale. m_loading and m_loadingMore need no reset,
    // because they count only together with a matching generation.
    ++m_generation;
    m_notes.clear();
    m_cursor.clear();
    m_seenCursors.clear();
    m_loaded = false;
    m_error.reset();
    m_episodes.clear();
    m_savedStarts.clear();
    m_inFlight.clear();
    m_pending.clear();
    m_listWritten.clear();
    m_listRemoved.clear();
    // Emitted after all fields are reset, so receivers never read a half-cleared state. The empty
    // id means that no single episode is concerned.
    Q_EMIT notesChanged();
    Q_EMIT episodeNotesChanged(QString());
    Q_EMIT stateChanged();
    Q_EMIT cleared();
    // Waiters of the dropped episode loads go now, not when the old answers come.
    Q_EMIT episodeLoadSettled(QString());
}

// Fetches the first page and replaces the list with it. upsert and remove record their changes
// while this runs, since the page may have been put together before them.
QCoro::Task<> NoteController::load()
{
    // A load of a former session does not hold back this session's.
    if (m_loading && m_loadGeneration == m_generation)
        co_return;
    const quint64 generation = m_generation;
    m_loadGeneration = generation;
    m_loading = true;
    m_error.reset();
    m_listWritten.clear();
    m_listRemoved.clear();
    Q_EMIT stateChanged();
    QPointer<NoteController> self(this);
    QPointer<PodcastNoteApi> api(m_api);
    std::optional<PodcastNoteApi::NotePage> page;
    QString failure;
    try {
        if (!api)
            throw ApiException(u"Request cancelled"_s);
        page = co_await api->list();
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    if (!self)
        co_return;
    // A newer load may own the flag. If a load of generation 1 answers after clear and a new load
    // of generation 2, it must leave m_loading true.
    if (self->m_loadGeneration == generation)
        self->m_loading = false;
    if (generation != self->m_generation) {
        Q_EMIT self->stateChanged();
        co_return;
    }
    if (page) {
        QList<PodcastNote> items = std::move(page->items);
        // Removals are applied before the written notes, so a note that was removed and then
        // written again stays.
        items.removeIf([&](const PodcastNote &n) { return self->m_listRemoved.contains(n.id); });
        // Notes saved while the page was on its way: at the top unless the page has them.
        for (const PodcastNote &written : std::as_const(self->m_listWritten)) {
            // Notes are prepended in the order they were saved, so A and then B give B, A and the
            // rest of the page.
            const auto it = std::find_if(
                items.begin(), items.end(), [&](const PodcastNote &n) { return n.id == written.id; });
            if (it != items.end())
                *it = written;
            else
                items.prepend(written);
        }
        self->m_listWritten.clear();
        self->m_listRemoved.clear();
        // A page that names a note twice shows it once.
        QSet<QString> ids;
        items.removeIf([&ids](const PodcastNote &n) {
            if (ids.contains(n.id))
                return true;
            ids.insert(n.id);
            return false;
        });
        self->m_notes = std::move(items);
        // The list starts over, so cursors followed for the old one no longer count.
        self->m_seenCursors.clear();
        self->m_cursor = page->nextCursor;
        self->m_loaded = true;
        Q_EMIT self->notesChanged();
    } else {
        // The notes and cursor of an earlier load remain usable next to the error.
        self->m_error = failure;
        Log::warning(u"Load notes failed: "_s + failure);
    }
    Q_EMIT self->stateChanged();
}

// Appends the next page. An empty cursor means there is nothing to follow, and a first-page load
// or another loadMore of this session makes the call return at once.
QCoro::Task<> NoteController::loadMore()
{
    if (m_cursor.isEmpty() || (m_loading && m_loadGeneration == m_generation)
        || (m_loadingMore && m_moreGeneration == m_generation))
        co_return;
    const quint64 generation = m_generation;
    m_moreGeneration = generation;
    m_loadingMore = true;
    Q_EMIT stateChanged();
    QPointer<NoteController> self(this);
    QPointer<PodcastNoteApi> api(m_api);
    const QString cursor = m_cursor;
    std::optional<PodcastNoteApi::NotePage> page;
    try {
        if (!api)
            throw ApiException(u"Request cancelled"_s);
        page = co_await api->list(cursor);
    } catch (const std::exception &e) {
        // The cursor is unchanged, so the next call tries the same page again; m_error is not set.
        Log::warning(u"Load more notes failed: "_s + failureText(e));
    }
    if (!self)
        co_return;
    if (self->m_moreGeneration == generation)
        self->m_loadingMore = false;
    // A first-page load that replaced the list in the meantime owns the cursor now.
    if (generation == self->m_generation && page && self->m_cursor == cursor) {
        // Pages can overlap, for example when a saved note is already at the top of the list, so
        // known ids are skipped.
        QSet<QString> ids;
        ids.reserve(self->m_notes.size() + page->items.size());
        for (const PodcastNote &n : std::as_const(self->m_notes))
            ids.insert(n.id);
        for (PodcastNote &n : page->items) {
            if (ids.contains(n.id))
                continue;
            ids.insert(n.id);
            self->m_notes.append(std::move(n));
        }
        // Recorded before the check below, so a page that names its own cursor as the next one
        // also ends the paging.
        self->m_seenCursors.insert(cursor);
        // A cursor already followed would give the same pages again, without end.
        self->m_cursor = self->m_seenCursors.contains(page->nextCursor) ? QString() : page->nextCursor;
        Q_EMIT self->notesChanged();
    }
    Q_EMIT self->stateChanged();
}

// Returns once the episode's load has settled, joining a running load instead of starting a
// second. A failed load ends the wait too and leaves the episode unloaded.
QCoro::Task<> NoteController::ensureEpisode(QString episodeId)
{
    if (episodeId.isEmpty() || m_episodes.contains(episodeId))
        co_return;
    if (!m_inFlight.contains(episodeId))
        startEpisodeLoad(episodeId);
    QPointer<NoteController> self(this);
    // The signal fires for other episodes as well, so the entry is checked again after each one.
    while (self && self->m_inFlight.contains(episodeId)) {
        const QString settled = co_await qCoro(self.data(), &NoteController::episodeLoadSettled);
        Q_UNUSED(settled);
    }
}

void NoteController::startEpisodeLoad(const QString &episodeId)
{
    // The entry has to exist before the load starts. The coroutine runs at once and, without an
    // API, finishes inside the call; an entry inserted afterwards would never be removed and
    // waiters would hang.
    m_inFlight.insert(episodeId, m_generation);
    runEpisodeLoad(episodeId, m_generation);
}

QCoro::Task<> NoteController::runEpisodeLoad(QString episodeId, quint64 generation)
{
    QPointer<NoteController> self(this);
    QPointer<PodcastNoteApi> api(m_api);
    std::optional<QList<PodcastNote>> notes;
    try {
        if (!api)
            throw ApiException(u"Request cancelled"_s);
        notes = co_await api->listByEpisode(episodeId);
    } catch (const std::exception &e) {
        Log::warning(u"Load episode notes failed: "_s + failureText(e));
    }
    if (!self)
        co_return;
    // After clear, the same episode may be loading again for the new session. The older answer
    // must neither remove that load's entry nor store its notes.
    if (generation == self->m_generation && self->m_inFlight.value(episodeId) == generation) {
        self->m_inFlight.remove(episodeId);
        // After a failure the episode stays unloaded and its pending writes wait for the next load.
        if (notes) {
            QList<PodcastNote> list = std::move(*notes);
            // Taken out of m_pending, because from here on the loaded list holds these changes.
            // Removals go first, so a note written again after its removal survives.
            const Pending pending = self->m_pending.take(episodeId);
            list.removeIf([&](const PodcastNote &n) { return pending.removed.contains(n.id); });
            for (const PodcastNote &written : pending.written)
                mergeInto(list, written);
            self->setEpisode(episodeId, std::move(list));
        }
    }
    // Also emitted for failed and outdated loads, so that waiters check again.
    Q_EMIT self->episodeLoadSettled(episodeId);
}

// Before the episode is loaded this gives only the notes written in the meantime, sorted by start.
QList<PodcastNote> NoteController::episodeNotes(const QString &episodeId) const
{
    if (const auto it = m_episodes.constFind(episodeId); it != m_episodes.constEnd())
        return *it;
    QList<PodcastNote> written = m_pending.value(episodeId).written;
    std::stable_sort(written.begin(), written.end(),
        [](const PodcastNote &a, const PodcastNote &b) { return a.startMs < b.startMs; });
    return written;
}

// Matches the exact start, and only notes without a session count: a session note at 5000 does not
// mark the sentence at 5000 as saved. Loaded episodes use the prepared set, others the pending
// notes.
bool NoteController::isSentenceSaved(const QString &episodeId, qint64 startMs) const
{
    const auto it = m_savedStarts.constFind(episodeId);
    if (it != m_savedStarts.constEnd())
        return it->contains(startMs);
    const auto pending = m_pending.constFind(episodeId);
    if (pending == m_pending.constEnd())
        return false;
    return std::any_of(pending->written.begin(), pending->written.end(),
        [&](const PodcastNote &n) { return n.sessionId.isEmpty() && n.startMs == startMs; });
}

// Apart from clear, the only place that changes m_episodes and m_savedStarts, which keeps the two
// in step.
void NoteController::setEpisode(const QString &episodeId, QList<PodcastNote> notes)
{
    QSet<qint64> starts;
    starts.reserve(notes.size());
    for (const PodcastNote &n : std::as_const(notes))
        if (n.sessionId.isEmpty())
            starts.insert(n.startMs);
    m_savedStarts.insert(episodeId, std::move(starts));
    m_episodes.insert(episodeId, std::move(notes));
    Q_EMIT episodeNotesChanged(episodeId);
}

// Puts a saved note into the main list, in place if known and on top if new, and then into its
// episode. Before the first page is loaded a new note is not added to the main list.
void NoteController::upsert(const PodcastNote &note)
{
    bool listChanged = false;
    const auto at
        = std::find_if(m_notes.begin(), m_notes.end(), [&](const PodcastNote &n) { return n.id == note.id; });
    if (at != m_notes.end()) {
        *at = note;
        listChanged = true;
    } else if (m_loaded) {
        m_notes.prepend(note);
        listChanged = true;
    }
    if (m_loading && m_loadGeneration == m_generation) {
        // The older entry goes first, so a note saved twice is kept once, in its latest form.
        removeId(m_listWritten, note.id);
        m_listWritten.append(note);
    }
    if (listChanged)
        Q_EMIT notesChanged();

    if (m_episodes.contains(note.episodeId)) {
        QList<PodcastNote> copy = m_episodes.value(note.episodeId);
        mergeInto(copy, note);
        setEpisode(note.episodeId, std::move(copy));
        return;
    }
    // Not loaded yet: one note does not make the episode loaded. Its load (running, or started
    // now) fetches the rest and merges this note into the answer.
    if (note.episodeId.isEmpty())
        return;
    // Do not use this reference after startEpisodeLoad: a load that finishes at once takes the
    // entry out of m_pending.
    Pending &pending = m_pending[note.episodeId];
    removeId(pending.written, note.id);
    pending.written.append(note);
    if (!m_inFlight.contains(note.episodeId))
        startEpisodeLoad(note.episodeId);
    // The episode is not loaded, but episodeNotes already includes the pending note.
    Q_EMIT episodeNotesChanged(note.episodeId);
}

QCoro::Task<NoteController::NoteSaveResult> NoteController::create(PodcastNoteApi::NewNote n)
{
    QPointer<NoteController> self(this);
    QPointer<PodcastNoteApi> api(m_api);
    if (!api)
        throw ApiException(u"Request cancelled"_s);
    const quint64 generation = m_generation;
    NoteSaveResult result = co_await api->create(std::move(n));
    // The backend answered without the note it kept: nothing to show or to open later.
    if (result.note.id.isEmpty())
        throw ApiException(u"Save failed: the answer carried no note"_s);
    // The caller gets the result even if the user has changed or the controller is gone; only the
    // local lists are skipped.
    if (self && generation == self->m_generation)
        self->upsert(result.note);
    co_return result;
}

// Leaves sessionId unset, unlike saveSession. Errors reach the caller through the task that create
// returns.
QCoro::Task<NoteController::NoteSaveResult> NoteController::saveSentence(
    QString annotation, QString episodeId, QString sentence, qint64 startMs)
{
    PodcastNoteApi::NewNote n;
    n.annotation = std::move(annotation);
    n.episodeId = std::move(episodeId);
    n.sentence = std::move(sentence);
    n.startMs = startMs;
    return create(std::move(n));
}

QCoro::Task<NoteController::NoteSaveResult> NoteController::saveSession(SessionNote s)
{
    PodcastNoteApi::NewNote n;
    n.annotation = std::move(s.annotation);
    n.episodeId = std::move(s.episodeId);
    n.sentence = std::move(s.sentence);
    n.startMs = s.startMs;
    n.sessionId = std::move(s.sessionId);
    n.snapshot = std::move(s.snapshot);
    n.target = s.target;
    n.targetText = std::move(s.targetText);
    return create(std::move(n));
}

QCoro::Task<> NoteController::updateAnnotation(PodcastNote note, QString annotation)
{
    QPointer<NoteController> self(this);
    QPointer<PodcastNoteApi> api(m_api);
    if (!api)
        throw ApiException(u"Request cancelled"_s);
    const quint64 generation = m_generation;
    co_await api->updateAnnotation(note.id, annotation);
    // The stored note becomes the caller's copy with the new annotation, so its other fields come
    // from that copy and not from the list.
    if (self && generation == self->m_generation)
        self->upsert(note.withAnnotation(annotation));
}

QCoro::Task<> NoteController::remove(PodcastNote note)
{
    QPointer<NoteController> self(this);
    QPointer<PodcastNoteApi> api(m_api);
    if (!api)
        throw ApiException(u"Request cancelled"_s);
    const quint64 generation = m_generation;
    co_await api->remove(note.id);
    if (!self || generation != self->m_generation)
        co_return;
    const qsizetype before = self->m_notes.size();
    removeId(self->m_notes, note.id);
    if (self->m_loading && self->m_loadGeneration == generation) {
        removeId(self->m_listWritten, note.id);
        // Keeps a page already on its way from bringing the note back.
        self->m_listRemoved.insert(note.id);
    }
    if (self->m_notes.size() != before)
        Q_EMIT self->notesChanged();
    if (self->m_episodes.contains(note.episodeId)) {
        QList<PodcastNote> copy = self->m_episodes.value(note.episodeId);
        removeId(copy, note.id);
        self->setEpisode(note.episodeId, std::move(copy));
    } else if (!note.episodeId.isEmpty()) {
        // A load on its way may still carry the note.
        Pending &pending = self->m_pending[note.episodeId];
        removeId(pending.written, note.id);
        // Applied when the episode's load succeeds. Unlike upsert, a removal does not start that
        // load.
        pending.removed.insert(note.id);
        Q_EMIT self->episodeNotesChanged(note.episodeId);
    }
}

// Asks the backend each time and leaves the stored lists untouched, so no generation check is
// needed.
QCoro::Task<PodcastNote> NoteController::detail(QString noteId)
{
    QPointer<PodcastNoteApi> api(m_api);
    if (!api)
        throw ApiException(u"Request cancelled"_s);
    PodcastNote note = co_await api->get(noteId);
    co_return note;
}
