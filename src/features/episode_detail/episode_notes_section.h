#pragma once

#include "features/vocabulary/saved_words_source.h"
#include "models/note_models.h"
#include "models/transcript_status.h"
#include "models/vocab_models.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <variant>

// The user's sentence notes, per backend episode id, as the notes feature keeps them.
class EpisodeNotesSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Loads the episode's notes once; concurrent callers share one load.
    virtual void ensureEpisode(const QString &episodeId) = 0;
    // Sorted by start time; empty when not loaded.
    virtual QList<PodcastNote> episodeNotes(const QString &episodeId) const = 0;
    // Throws on failure; on success the note leaves episodeNotes.
    virtual QCoro::Task<> deleteNote(PodcastNote note) = 0;
Q_SIGNALS:
    void notesChanged();
};

// Backend episode ids of episodes, for the life of the process (never cleared: an id does not
// change). Keyed by (show id, guid), since guids repeat across shows.
class EpisodeIdCache {
public:
    static EpisodeIdCache &instance();
    std::optional<QString> find(const QString &showId, const QString &guid) const;
    void put(const QString &showId, const QString &guid, const QString &episodeId); // "" is not kept
private:
    QHash<QString, QString> m_ids;
};

// One row of the section.
using NotesSectionEntry = std::variant<PodcastNote, PodcastVocabItem>;

namespace NotesSection {
// The words saved from this episode: the three lists in order, kept when the word names this
// episode by (show id when it carries one, guid) or by its backend id; by time, untimed last.
QList<PodcastVocabItem> episodeWords(const QList<PodcastVocabItem> &all, const QString &showId,
    const QString &guid, const std::optional<QString> &episodeId);
// Notes (by start) and words (by time) as one list: a word before a note only when its time is
// smaller than the note's start; untimed words after all notes.
QList<NotesSectionEntry> merge(const QList<PodcastNote> &notes, const QList<PodcastVocabItem> &words);
} // namespace NotesSection

struct NotesSectionServices {
    std::function<bool()> signedIn; // none: the sign-in state is unknown (the empty state)
    std::function<QCoro::Task<bool>()> requireLogin;
    EpisodeNotesSource *notes = nullptr;
    // The signed-in user's saved words, made and registered on first use; none (or null) when the
    // vocabulary feature cannot be reached.
    std::function<SavedWordsSource *()> ensureVocabulary;
    std::function<QCoro::Task<QList<EpisodeTranscriptStatus>>(QList<TranscriptRef>)> fetchStatuses;
    EpisodeIdCache *ids = nullptr; // none: the process's cache
    // A saved word's card at a window position: word, backend episode id, sentence text, time.
    std::function<void(const QString &word, const QString &episodeId, const QString &sentence, qint64 timeMs,
        QPointF windowPos)>
        openDictionary;
    std::function<void(const PodcastNote &note)> openNote;
    std::function<void(const QString &message)> notify;
    Translator translate;
};

// The third section of the episode page: the user's notes on the episode and the words saved
// while listening to it, merged by time.
class EpisodeNotesSectionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("EpisodeScreens.createNotesSection makes it")
    Q_PROPERTY(int state READ state NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entryRows NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
public:
    enum State { EmptyState, LoginGuide, Loading, Error, List };
    Q_ENUM(State)

    EpisodeNotesSectionController(
        NotesSectionServices services, QString showId, QString guid, QObject *parent = nullptr);

    // Start-up: the vocabulary, then the episode id (the id resolves for guests too). Once.
    Q_INVOKABLE void start();
    QCoro::Task<> resolveEpisodeId();

    int state() const;
    QString errorText() const;
    const std::optional<QString> &episodeId() const { return m_episodeId; }
    QList<NotesSectionEntry> entries() const;
    // [{kind: "note"|"word", id, timeMs (-1: none), title, text, highlight}]
    QVariantList entryRows() const;

    Q_INVOKABLE void retry();
    Q_INVOKABLE void signIn();
    // The cached note (a PodcastNote), or none.
    Q_INVOKABLE QVariant noteById(const QString &id) const;
    Q_INVOKABLE void openEntry(const QString &id, QPointF windowPos);
    Q_INVOKABLE void deleteNote(const QString &id);
    QCoro::Task<> deleteNoteTask(const QString &id);
    // The sign-in state changed.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void changed();

private:
    void ensureController();
    void ensureNotes();
    EpisodeIdCache &ids() const;

    NotesSectionServices m_services;
    QString m_showId;
    QString m_guid;
    QPointer<SavedWordsSource> m_vocabulary;
    std::optional<QString> m_episodeId;
    bool m_started = false;
    bool m_vocabularyUnavailable = false;
};
