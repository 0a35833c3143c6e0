#pragma once

#include "models/note_models.h"
#include "services/api/podcast_note_api.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <optional>

class AuthController;

// The signed-in user's sentence notes for the whole app: the paged list of all notes, a cache of
// each episode's notes, and the writes that keep both in step with the backend.
//
// Every load is tagged with the session generation it started in; a user change clears the
// caches and advances the generation, so answers of the old user's loads are dropped.
class NoteController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY stateChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
public:
    using NoteSaveResult = PodcastNoteApi::NoteSaveResult;
    static constexpr int pageSize = PodcastNoteApi::pageSize;

    // A note saved from an explanation conversation.
    struct SessionNote {
        QString annotation;
        QString episodeId;
        QString sentence;
        QString sessionId;
        QList<ExplainMessage> snapshot;
        qint64 startMs = 0;
        ExplainTarget target = ExplainTarget::None;
        QString targetText;
    };

    explicit NoteController(PodcastNoteApi *api, QObject *parent = nullptr);

    // Clears everything whenever the session's user changes (sign-out included); a new session
    // of the same user (a token refresh) changes nothing. Without a controller nothing is cleared.
    void watchSession(AuthController *auth);

    const QList<PodcastNote> &notes() const { return m_notes; }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool loaded() const { return m_loaded; }
    bool hasMore() const { return !m_cursor.isEmpty(); }
    const QString &cursor() const { return m_cursor; }

    // Never fail to the caller: failures are logged (and the first page's kept as `error`).
    QCoro::Task<> load();
    QCoro::Task<> loadMore();
    // Completes once the episode's notes are cached (or their load failed); every caller of an
    // episode whose load is running shares that one request.
    QCoro::Task<> ensureEpisode(QString episodeId);

    bool episodeLoaded(const QString &episodeId) const { return m_episodes.contains(episodeId); }
    // The cached notes of the episode; the notes saved for it while its load runs when it has
    // none yet; else empty.
    QList<PodcastNote> episodeNotes(const QString &episodeId) const;
    // A plain note (no explanation session) of the episode starts at `startMs`. A hash lookup.
    bool isSentenceSaved(const QString &episodeId, qint64 startMs) const;

    // The writes fail with the API's exception and change nothing locally then. A create answer
    // without a note (or with an empty id) is a failure too.
    QCoro::Task<NoteSaveResult> saveSentence(
        QString annotation, QString episodeId, QString sentence, qint64 startMs);
    QCoro::Task<NoteSaveResult> saveSession(SessionNote note);
    QCoro::Task<> updateAnnotation(PodcastNote note, QString annotation);
    QCoro::Task<> remove(PodcastNote note); // "delete"
    // The full note with its conversation; the caches are not touched.
    QCoro::Task<PodcastNote> detail(QString noteId);

    // Forgets everything of the current user; running loads drop their answers.
    void clear();

    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    void stateChanged();
    // The list of all notes changed (also after a page that added nothing).
    void notesChanged();
    // One episode's entry changed; "" after a clear.
    void episodeNotesChanged(const QString &episodeId);
    void cleared();
    // A load of the episode ended (its entry may or may not exist now).
    void episodeLoadSettled(const QString &episodeId);

private:
    QCoro::Task<NoteSaveResult> create(PodcastNoteApi::NewNote note);
    QCoro::Task<> runEpisodeLoad(QString episodeId, quint64 generation);
    void startEpisodeLoad(const QString &episodeId);
    void upsert(const PodcastNote &note);
    void setEpisode(const QString &episodeId, QList<PodcastNote> notes);
    void onSession();

    // Writes for an episode that has no entry yet, merged into the answer of its next load.
    struct Pending {
        QList<PodcastNote> written;
        QSet<QString> removed;
    };

    QPointer<PodcastNoteApi> m_api;
    QPointer<AuthController> m_auth;
    QList<PodcastNote> m_notes;
    bool m_loading = false;
    bool m_loadingMore = false;
    std::optional<QString> m_error;
    QString m_cursor;
    // The cursors this listing has followed: one the server gives again ends it.
    QSet<QString> m_seenCursors;
    bool m_loaded = false;
    QHash<QString, QList<PodcastNote>> m_episodes;
    // Start times of each cached episode's plain notes (no session).
    QHash<QString, QSet<qint64>> m_savedStarts;
    QHash<QString, quint64> m_inFlight; // episode id -> generation of its running load
    QHash<QString, Pending> m_pending;
    // Writes during a first-page load, reconciled with its answer.
    QList<PodcastNote> m_listWritten;
    QSet<QString> m_listRemoved;
    quint64 m_generation = 1;
    quint64 m_loadGeneration = 0; // generation of the running first-page load
    quint64 m_moreGeneration = 0;
    std::optional<QString> m_lastUserId;
};
