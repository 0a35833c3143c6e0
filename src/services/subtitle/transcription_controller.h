#pragma once

#include "models/transcript_status.h"
#include "services/audio/audio_player_service.h"
#include "services/subtitle/pending_transcription_store.h"
#include "utils/ticker.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ShowTranscribableStore;
class TranscriptStatusStore;

enum class TranscriptionRequestError { MissingGuid, NotInFeed, FeedFetchFailed, NotSupported, Generic };

namespace TranscriptionRequestErrors {
// "missingGuid", "notInFeed", "feedFetchFailed", "notSupported", "generic".
QString name(TranscriptionRequestError error);
// The translation key of the error's message ("transcription.error.*").
QString messageKey(TranscriptionRequestError error);
// 9020, 9021, 9022 to their errors; any other code (or none) is Generic.
TranscriptionRequestError fromBackendCode(std::optional<int> code);
} // namespace TranscriptionRequestErrors

// Requests transcripts for the now-playing episode, keeps the user's unfinished requests, and
// polls their statuses while the app is in the foreground: every 20 s while the episode page
// shows a pending episode that is loaded, else every 60 s, never for an empty list. A ready
// transcript reloads the page on screen or raises a banner. Polls never overlap: a poll asked
// for while one runs joins it (or follows it, when the user changed meanwhile).
class TranscriptionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool requestingCurrent READ isRequestingCurrent NOTIFY requestingChanged)
    // "none", "queued", "processing" or "ready" for the now-playing episode.
    Q_PROPERTY(QString currentRequestStatus READ currentRequestStatusName NOTIFY currentStatusChanged)
    // The last failure's name ("" when none) and its translation key ("" when none).
    Q_PROPERTY(QString error READ errorName NOTIFY errorChanged)
    Q_PROPERTY(QString errorMessageKey READ errorMessageKey NOTIFY errorChanged)
public:
    using FetchStatuses = std::function<QCoro::Task<QList<EpisodeTranscriptStatus>>(QList<TranscriptRef>)>;
    using RequestTranscription
        = std::function<QCoro::Task<TranscriptStatus>(QString showId, QString rssGuid)>;
    using CurrentUserIdFn = std::function<std::optional<QString>()>;

    struct Dependencies {
        AudioPlayerService *player = nullptr;
        FetchStatuses fetchStatuses; // PodcastApi::getTranscriptStatuses
        RequestTranscription requestTranscription; // PodcastTranscriptionApi::requestTranscription
        PendingTranscriptionStore *store = nullptr;
        std::function<void()> onReady; // the subtitle controller's retry
        CurrentUserIdFn currentUserId; // none for a guest
        std::function<QCoro::Task<bool>()> requireLogin; // default: let through
        // The ready banner for an episode not on screen (the wiring's notice); default: none.
        std::function<void(const PendingTranscription &)> showReadyBanner;
        ShowTranscribableStore *transcribable = nullptr; // told about 9022; optional
        TranscriptStatusStore *statuses = nullptr; // told every polled status; optional
        Clock *clock = nullptr; // default: the system clock
        std::unique_ptr<Ticker> ticker; // default: a QTimer
        qint64 slowIntervalMs = 60'000;
        qint64 fastIntervalMs = 20'000;
    };

    explicit TranscriptionController(Dependencies deps, QObject *parent = nullptr);
    ~TranscriptionController() override;

    // Follows the player's episode and the application state; then re-times (no poll yet).
    void onInit();
    void onClose();

    // The request button. Never throws.
    QCoro::Task<> requestForCurrent();
    Q_INVOKABLE void request() { requestForCurrent(); }
    Q_INVOKABLE void clearError();
    // The episode page: true when it opens, false when it closes.
    Q_INVOKABLE void setPlayerActive(bool active);
    // One status poll of the user's pending requests. Never throws.
    QCoro::Task<> pollOnce();
    void didChangeAppLifecycleState(AppLifecycleState state);
    // Sign-in, sign-out and token refresh: statuses of this run are forgotten, then a poll.
    void handleSessionChanged();

    bool isRequestingCurrent() const;
    TranscriptStatus currentRequestStatus() const;
    QString currentRequestStatusName() const { return TranscriptStatuses::wireValue(currentRequestStatus()); }
    const std::optional<TranscriptionRequestError> &error() const { return m_error; }
    QString errorName() const;
    QString errorMessageKey() const;
    const std::optional<QString> &requestingGuid() const { return m_requestingGuid; }
    const QHash<QString, TranscriptStatus> &pendingStatuses() const { return m_pendingStatuses; }
    // The running poll's interval; none when not polling.
    std::optional<qint64> pollInterval() const { return m_pollInterval; }
    bool resumed() const { return m_resumed; }
    bool playerActive() const { return m_playerActive; }
    bool polling() const { return m_polling; }

Q_SIGNALS:
    void requestingChanged();
    void currentStatusChanged();
    void errorChanged();
    void pollIntervalChanged();
    void pollSettled();

private:
    QString userId() const;
    std::optional<qint64> desiredInterval() const;
    void resync();
    void setError(std::optional<TranscriptionRequestError> error);
    void setStatus(const QString &guid, TranscriptStatus status);
    void handleReady(const PendingTranscription &entry);
    QCoro::Task<> runPoll(QString user);
    void handleApplicationState(Qt::ApplicationState state);

    Dependencies m_deps;
    QPointer<AudioPlayerService> m_player;
    Clock *m_clock;
    std::optional<QString> m_requestingGuid;
    std::optional<TranscriptionRequestError> m_error;
    QHash<QString, TranscriptStatus> m_pendingStatuses;
    std::optional<qint64> m_pollInterval;
    bool m_resumed = true;
    bool m_playerActive = false;
    bool m_polling = false;
    bool m_pollAgain = false; // the user changed while a poll ran
    QString m_pollUser;
    QList<QMetaObject::Connection> m_connections;
};
