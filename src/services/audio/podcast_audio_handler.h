#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <optional>

class AudioPlayerService;

// The system media session's view of the player: what is published (media item, controls,
// state) and what the remote commands do. The platform adapter (MPRIS on Linux) only carries
// these to the session and back.
class PodcastAudioHandler : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 shortEpisodeMs = 420'000; // under 7 minutes
    static constexpr qint64 heldSeekStepMs = 10'000;
    static constexpr int heldSeekIntervalMs = 1000;

    struct MediaItem {
        QString id;
        QString title;
        QString album;
        std::optional<QString> artist;
        std::optional<qint64> durationMs;
        std::optional<QUrl> artwork;
        bool playable = true;
        bool operator==(const MediaItem &) const = default;
    };

    enum class ProcessingState { Idle, Buffering, Ready };

    struct PlaybackState {
        QStringList controls; // "Previous", "Play"/"Pause", "Next" or "Rewind", ..., "Fast Forward"
        QStringList
            systemActions; // "seek", then "skipToNext"/"skipToPrevious" or "seekForward"/"seekBackward"
        QList<int> compactIndices { 0, 1, 2 };
        ProcessingState processing = ProcessingState::Ready;
        bool playing = false;
        qint64 positionMs = 0;
        double speed = 1.0;
        bool operator==(const PlaybackState &) const = default;
    };

    struct Queue {
        std::function<void()> skipToNext; // empty while no queue service is registered
        std::function<void()> skipToPrevious;
    };
    // The downloaded cover of (show id, guid), when there is one.
    using LocalCoverFunction
        = std::function<std::optional<QString>(const QString &showId, const QString &guid)>;

    PodcastAudioHandler(AudioPlayerService *player, Queue queue = {}, LocalCoverFunction localCover = {},
        QObject *parent = nullptr);

    std::optional<MediaItem> mediaItem() const { return m_mediaItem; }
    PlaybackState playbackState() const { return m_state; }
    int fastForwardIntervalSeconds() const { return m_fastForwardSeconds; }
    int rewindIntervalSeconds() const { return m_rewindSeconds; }
    bool isShortEpisode() const;

    // Remote commands.
    void play();
    void pause();
    void stop();
    void seek(qint64 positionMs);
    void rewind();
    void fastForward();
    void skipToNext();
    void skipToPrevious();
    void setSpeed(double speed);
    void seekForward(bool begin); // held: begin true on press, false on release
    void seekBackward(bool begin);

Q_SIGNALS:
    void mediaItemChanged();
    void playbackStateChanged();
    void configurationChanged(); // the skip intervals
    void positionJumped(qint64 positionMs);

private:
    void publishState();
    void publishMediaItem();
    void syncSkipIntervals();
    void heldSeekStep();

    AudioPlayerService *m_player;
    Queue m_queue;
    LocalCoverFunction m_localCover;
    std::optional<MediaItem> m_mediaItem;
    PlaybackState m_state;
    int m_fastForwardSeconds = 30;
    int m_rewindSeconds = 15;
    bool m_stoppedBySession = false;
    int m_heldDirection = 0;
    QTimer m_heldSeek;
    qint64 m_lastPosition = 0;
};

// Registers the handler with the system media session (MPRIS on the session bus). Throws when
// the session cannot be reached; the player logs that and plays on.
class MprisService;
struct MediaControlsRegistration {
    PodcastAudioHandler *handler = nullptr;
    MprisService *mpris = nullptr;
};
#include <QCoroTask>
QCoro::Task<MediaControlsRegistration> initPodcastAudioService(AudioPlayerService *player,
    PodcastAudioHandler::Queue queue = {}, PodcastAudioHandler::LocalCoverFunction cover = {});
