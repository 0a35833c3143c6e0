/*
 * Builds one episode's list of notes and saved words and tells the view whether to show it, a
 * spinner, an error, an empty state or a sign-in prompt. Start-up attaches the saved words, then
 * finds the episode id that notes are stored under, from a cache or a status request. Rows are
 * recomputed from the two sources on demand, not stored, so the changed signal is what makes the
 * view read again. Both sources need a signed-in user, so refresh repeats the attachment after a
 * login.
 */
#include "features/episode_detail/episode_notes_section.h"

#include "utils/note_text.h"

#include "services/logger/log.h"
#include "services/subtitle/subtitle_controller.h"

#include <QTimer>
#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {
// The separator keeps pairs apart that would otherwise join to the same text: ("a", "bc") and
// ("ab", "c") get different keys.
QString cacheKey(const QString &showId, const QString &guid)
{
    return showId + QChar(0x1f) + guid;
}
} // namespace

EpisodeIdCache &EpisodeIdCache::instance()
{
    static EpisodeIdCache cache;
    return cache;
}

std::optional<QString> EpisodeIdCache::find(const QString &showId, const QString &guid) const
{
    const auto it = m_ids.constFind(cacheKey(showId, guid));
    if (it == m_ids.constEnd())
        return std::nullopt;
    return *it;
}

// Empty ids are dropped, so a hit from find is a usable id and an unresolved episode is looked up
// again next time.
void EpisodeIdCache::put(const QString &showId, const QString &guid, const QString &episodeId)
{
    if (!episodeId.isEmpty() && !guid.isEmpty())
        m_ids.insert(cacheKey(showId, guid), episodeId);
}

QList<PodcastVocabItem> NotesSection::episodeWords(const QList<PodcastVocabItem> &all, const QString &showId,
    const QString &guid, const std::optional<QString> &episodeId)
{
    QList<PodcastVocabItem> out;
    for (const PodcastVocabItem &item : all) {
        // A word without a show id is accepted on its guid alone; one that names another show is
        // refused here, as guids repeat across shows.
        const bool byGuid = item.rssGuid && *item.rssGuid == guid && (!item.showId || *item.showId == showId);
        const bool byId
            = episodeId && !episodeId->isEmpty() && item.episodeId && *item.episodeId == *episodeId;
        if (byGuid || byId)
            out << item;
    }
    // Timed words come first in ascending order and untimed ones last, which merge relies on.
    // Times none, 5000, 2000 become 2000, 5000, none; the stable sort keeps ties in input order.
    std::stable_sort(out.begin(), out.end(), [](const PodcastVocabItem &a, const PodcastVocabItem &b) {
        if (a.timestampMs.has_value() != b.timestampMs.has_value())
            return a.timestampMs.has_value();
        return a.timestampMs && *a.timestampMs < *b.timestampMs;
    });
    return out;
}

// Both lists must already be in time order, with untimed words last. Notes at 1000 and 4000 with
// words at 1000, 3000 and none give note 1000, word 1000, word 3000, note 4000, then the untimed
// word. At equal times the note goes first.
QList<NotesSectionEntry> NotesSection::merge(
    const QList<PodcastNote> &notes, const QList<PodcastVocabItem> &words)
{
    QList<NotesSectionEntry> out;
    qsizetype w = 0;
    for (const PodcastNote &note : notes) {
        while (w < words.size() && words[w].timestampMs && *words[w].timestampMs < note.startMs)
            out << words[w++];
        out << note;
    }
    // Takes the words at or after the last note and the untimed ones, or all of them when there
    // are no notes.
    while (w < words.size())
        out << words[w++];
    return out;
}

EpisodeNotesSectionController::EpisodeNotesSectionController(
    NotesSectionServices services, QString showId, QString guid, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_showId(std::move(showId))
    , m_guid(std::move(guid))
{
    if (m_services.notes)
        connect(m_services.notes, &EpisodeNotesSource::notesChanged, this,
            &EpisodeNotesSectionController::changed);
}

EpisodeIdCache &EpisodeNotesSectionController::ids() const
{
    return m_services.ids ? *m_services.ids : EpisodeIdCache::instance();
}

void EpisodeNotesSectionController::start()
{
    if (m_started)
        return;
    m_started = true;
    ensureController();
    // The task is not awaited: it runs up to its first suspension here, so a cached id is already
    // in place when start returns.
    resolveEpisodeId();
}

// Can be called repeatedly: it returns once a source is attached, and while signed out it leaves
// everything unset so that a later refresh can try again.
void EpisodeNotesSectionController::ensureController()
{
    if (m_vocabulary)
        return;
    if (!m_services.signedIn || !m_services.signedIn())
        return;
    SavedWordsSource *source = m_services.ensureVocabulary ? m_services.ensureVocabulary() : nullptr;
    if (!source) {
        // Nothing to load from: the section shows its empty state, not an endless spinner.
        m_vocabularyUnavailable = true;
        Q_EMIT changed();
        return;
    }
    m_vocabularyUnavailable = false;
    m_vocabulary = source;
    // Connected before load, so a change signalled during the load call is not missed.
    connect(source, &SavedWordsSource::changed, this, &EpisodeNotesSectionController::changed);
    if (!source->loaded())
        source->load();
    Q_EMIT changed();
}

QCoro::Task<> EpisodeNotesSectionController::resolveEpisodeId()
{
    if (const auto cached = ids().find(m_showId, m_guid)) {
        m_episodeId = cached;
        Q_EMIT changed();
        ensureNotes();
        co_return;
    }
    if (!m_services.fetchStatuses || m_guid.isEmpty())
        co_return;
    QPointer<EpisodeNotesSectionController> self(this);
    // The cache pointer, show id and guid are held as locals because the controller may be
    // destroyed during the request. An injected cache must therefore outlive the request.
    EpisodeIdCache *cache = &ids();
    const QString showId = m_showId;
    const QString guid = m_guid;
    try {
        QList<TranscriptRef> refs { TranscriptRef { showId, guid } };
        const QList<EpisodeTranscriptStatus> statuses = co_await m_services.fetchStatuses(refs);
        // The leading :: picks the free function; the plain name would find this method instead.
        const std::optional<QString> id
            = statuses.isEmpty() ? std::nullopt : ::resolveEpisodeId(statuses.first());
        if (!id || id->isEmpty())
            co_return;
        // Stored before the check on self, so the answer is kept for the next visit even if this
        // section is gone.
        cache->put(showId, guid, *id);
        if (!self)
            co_return;
        self->m_episodeId = id;
        Q_EMIT self->changed();
        self->ensureNotes();
    } catch (const std::exception &e) {
        Log::warning(u"Resolve episodeId for notes failed: "_s + QString::fromUtf8(e.what()));
    }
}

// Needs both the episode id and a signed-in user. Either can arrive last, so it is called after
// the id is resolved and again from refresh.
void EpisodeNotesSectionController::ensureNotes()
{
    if (m_episodeId && m_services.notes && m_services.signedIn && m_services.signedIn())
        m_services.notes->ensureEpisode(*m_episodeId);
}

// The order of the tests matters: sign-in is settled before any source is looked at, and a missing
// sign-in check counts as empty, not signed out.
int EpisodeNotesSectionController::state() const
{
    if (!m_services.signedIn)
        return EmptyState;
    if (!m_services.signedIn())
        return LoginGuide;
    if (!m_vocabulary) {
        if (!m_vocabularyUnavailable)
            return Loading;
        // Without saved words the section still shows the episode's notes.
        return entries().isEmpty() ? EmptyState : List;
    }
    // A reload of words that were loaded before keeps the current list on screen instead of going
    // back to the spinner.
    if (m_vocabulary->loading() && !m_vocabulary->loaded())
        return Loading;
    const bool empty = entries().isEmpty();
    // An error is shown just when there is nothing else to show; existing notes or words win over
    // it.
    if (empty && !m_vocabulary->error().isEmpty())
        return Error;
    return empty ? EmptyState : List;
}

QString EpisodeNotesSectionController::errorText() const
{
    return m_vocabulary ? m_vocabulary->error() : QString();
}

QList<NotesSectionEntry> EpisodeNotesSectionController::entries() const
{
    // Until the vocabulary is attached or known to be unavailable the list stays empty, even if
    // notes are at hand, which matches the Loading state.
    if (!m_vocabulary && !m_vocabularyUnavailable)
        return {};
    QList<PodcastNote> notes;
    if (m_episodeId && m_services.notes)
        notes = m_services.notes->episodeNotes(*m_episodeId);
    const QList<PodcastVocabItem> all = m_vocabulary
        ? m_vocabulary->newItems() + m_vocabulary->learningItems() + m_vocabulary->masteredItems()
        : QList<PodcastVocabItem>();
    return NotesSection::merge(notes, NotesSection::episodeWords(all, m_showId, m_guid, m_episodeId));
}

// Notes and words give rows with the same keys, so the view can read either kind alike. A word
// without a time gets timeMs -1, which keeps it distinct from one at 0.
QVariantList EpisodeNotesSectionController::entryRows() const
{
    QVariantList rows;
    if (state() != List)
        return rows;
    for (const NotesSectionEntry &entry : entries()) {
        if (const auto *note = std::get_if<PodcastNote>(&entry)) {
            // Word and selection notes show their target as the title and emphasise it.
            const QString target = NoteText::highlightTarget(*note);
            rows << QVariantMap { { u"kind"_s, u"note"_s }, { u"id"_s, note->id },
                { u"timeMs"_s, note->startMs }, { u"title"_s, target }, { u"text"_s, note->sentence },
                { u"highlight"_s, target }, { u"annotation"_s, note->annotation },
                { u"hasSnapshot"_s, note->hasSnapshot } };
        } else {
            const auto &word = std::get<PodcastVocabItem>(entry);
            rows << QVariantMap { { u"kind"_s, u"word"_s }, { u"id"_s, word.id },
                { u"timeMs"_s, word.timestampMs.value_or(-1) }, { u"title"_s, word.word },
                { u"text"_s, word.contextSentence.value_or(QString()) }, { u"highlight"_s, word.word },
                { u"annotation"_s, QString() }, { u"hasSnapshot"_s, false } };
        }
    }
    return rows;
}

// Returns an invalid QVariant when the id is unknown or the episode is not resolved yet.
QVariant EpisodeNotesSectionController::noteById(const QString &id) const
{
    if (!m_episodeId || !m_services.notes)
        return {};
    for (const PodcastNote &note : m_services.notes->episodeNotes(*m_episodeId))
        if (note.id == id)
            return QVariant::fromValue(note);
    return {};
}

void EpisodeNotesSectionController::retry()
{
    if (m_vocabulary)
        m_vocabulary->load();
}

void EpisodeNotesSectionController::signIn()
{
    if (!m_services.requireLogin)
        return;
    QPointer<EpisodeNotesSectionController> self(this);
    // The lambda captures nothing and takes its values as parameters. Those are copied into the
    // coroutine's frame, while captures would die with the temporary lambda at the first
    // suspension.
    [](QPointer<EpisodeNotesSectionController> self,
        std::function<QCoro::Task<bool>()> gate) -> QCoro::Task<> {
        const bool ok = co_await gate();
        if (ok && self)
            self->refresh();
    }(self, m_services.requireLogin);
}

void EpisodeNotesSectionController::refresh()
{
    // While signed out the signal alone is enough: state is read again and gives the sign-in
    // prompt.
    if (!m_services.signedIn || !m_services.signedIn()) {
        Q_EMIT changed();
        return;
    }
    ensureController();
    ensureNotes();
    Q_EMIT changed();
}

void EpisodeNotesSectionController::openEntry(const QString &id, QPointF windowPos)
{
    for (const NotesSectionEntry &entry : entries()) {
        if (const auto *note = std::get_if<PodcastNote>(&entry)) {
            if (note->id == id && m_services.openNote)
                m_services.openNote(*note);
            // Stops at the matching note even without an openNote handler, so the search does not
            // run on to a word with the same id.
            if (note->id == id)
                return;
        } else {
            const auto &word = std::get<PodcastVocabItem>(entry);
            if (word.id != id)
                continue;
            // Missing fields fall back: the word's own episode id, then the section's, then empty
            // text; the word itself for its sentence; 0 for its time.
            if (m_services.openDictionary)
                m_services.openDictionary(word.word, word.episodeId.value_or(m_episodeId.value_or(QString())),
                    word.contextSentence.value_or(word.word), word.timestampMs.value_or(0), windowPos);
            return;
        }
    }
}

void EpisodeNotesSectionController::deleteNote(const QString &id)
{
    deleteNoteTask(id);
}

// The id is a reference and is read just before the first suspension, so the caller's string may
// go away afterwards. On success nothing is emitted here; the list follows the source's
// notesChanged signal.
QCoro::Task<> EpisodeNotesSectionController::deleteNoteTask(const QString &id)
{
    if (!m_services.notes || !m_episodeId)
        co_return;
    const QList<PodcastNote> notes = m_services.notes->episodeNotes(*m_episodeId);
    const auto it
        = std::find_if(notes.begin(), notes.end(), [&](const PodcastNote &n) { return n.id == id; });
    if (it == notes.end())
        co_return;
    QPointer<EpisodeNotesSectionController> self(this);
    QPointer<EpisodeNotesSource> source(m_services.notes);
    // A copy in the coroutine's frame, so the note stays valid while the deletion is pending.
    const PodcastNote note = *it;
    bool failed = false;
    try {
        co_await source->deleteNote(note);
    } catch (const std::exception &e) {
        Log::warning(u"Delete note failed: "_s + QString::fromUtf8(e.what()));
        failed = true;
    }
    if (failed && self && self->m_services.notify)
        self->m_services.notify(self->m_services.translate(u"notes.deleteFailed"_s));
}
