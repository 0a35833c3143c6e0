#pragma once

#include "models/rss_episode.h"
#include "services/audio/audio_engine.h"
#include "services/audio/playback_preferences.h"
#include "utils/storage_paths.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class KeyValueStore;
class PlaybackStore;
struct PlaybackRecord;

// The episode that is loaded.
struct NowPlaying {
    QString guid;
    QString showId;
    QString title;
    QString audioUrl; // as the feed gives it, never the resolved playback URL
    std::optional<QString> showTitle;
    std::optional<QString> coverUrl;
    std::optional<qint64> durationMs;
    bool isExplicit = false;
    bool guidIsFallback = false;
    bool operator==(const NowPlaying &) const = default;
};

// Application lifecycle as the player sees it.
enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused, Detached };

// The one app-wide player: plays one episode at a time through an AudioEngine, publishes its
// state, applies the playback preferences and saves each user's progress in the playback
// store, from which it resumes. Bookkeeping never decides whether audio plays: a failing save
// is logged and playback goes on.
class AudioPlayerService : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ durationOrMinus NOTIFY durationChanged)
    Q_PROPERTY(qint64 engineDuration READ engineDurationOrMinus NOTIFY engineDurationChanged)
    Q_PROPERTY(double cacheProgress READ cacheProgressOrMinus NOTIFY cacheProgressChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool buffering READ buffering NOTIFY bufferingChanged)
    Q_PROPERTY(double speed READ speed NOTIFY speedChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool hasNowPlaying READ hasNowPlaying NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString nowPlayingGuid READ nowPlayingGuid NOTIFY nowPlayingChanged)
    Q_PROPERTY(QString nowPlayingTitle READ nowPlayingTitle NOTIFY nowPlayingChanged)
    Q_PROPERTY(int skipBackSeconds READ skipBackSeconds NOTIFY skipBackSecondsChanged)
    Q_PROPERTY(int skipForwardSeconds READ skipForwardSeconds NOTIFY skipForwardSecondsChanged)
    Q_PROPERTY(int progressWriteCount READ progressWriteCount NOTIFY progressWriteCountChanged)
    Q_PROPERTY(int completionCount READ completionCount NOTIFY completionCountChanged)
public:
    using EngineFactory = std::function<AudioEngine *()>;
    using UserIdFunction = std::function<QString()>; // empty for a guest
    using RegistrationFunction = std::function<QCoro::Task<>()>;
    using StartedHook = std::function<void(const NowPlaying &)>;
    using UrlResolver = std::function<QCoro::Task<QString>(const QString &audioUrl)>;

    struct Dependencies {
        PlaybackStore *store = nullptr;
        KeyValueStore *preferences = nullptr;
        EngineFactory engineFactory; // default: a StreamingAudioEngine caching under `paths`
        StoragePaths paths;
        UserIdFunction currentUserId; // default: guest
        RegistrationFunction registerMediaControls; // default: none
        StartedHook episodeStarted; // required by the app; default: nothing
        UrlResolver resolvePlaybackUrl; // default: the audio URL itself
        Clock *clock = nullptr; // default: the system clock
    };

    static constexpr qint64 saveIntervalMs = 5000;
    static constexpr int registrationTimeoutMs = 3000;

    explicit AudioPlayerService(Dependencies deps, QObject *parent = nullptr);
    ~AudioPlayerService() override;
    // The queue is built on the player: its hooks are handed over once both exist.
    void setEpisodeStartedHook(StartedHook hook) { m_deps.episodeStarted = std::move(hook); }
    void setMediaControlsSetup(RegistrationFunction setup)
    {
        m_deps.registerMediaControls = std::move(setup);
    }

    qint64 position() const { return m_position; }
    std::optional<qint64> duration() const { return m_duration; }
    qint64 durationOrMinus() const { return m_duration.value_or(-1); }
    std::optional<qint64> engineDuration() const { return m_engineDuration; }
    qint64 engineDurationOrMinus() const { return m_engineDuration.value_or(-1); }
    std::optional<double> cacheProgress() const { return m_cacheProgress; }
    double cacheProgressOrMinus() const { return m_cacheProgress.value_or(-1); }
    bool playing() const { return m_playing; }
    bool buffering() const { return m_buffering; }
    double speed() const { return m_speed; }
    double volume() const { return m_volume; }
    const std::optional<NowPlaying> &nowPlaying() const { return m_nowPlaying; }
    bool hasNowPlaying() const { return m_nowPlaying.has_value(); }
    QString nowPlayingGuid() const { return m_nowPlaying ? m_nowPlaying->guid : QString(); }
    QString nowPlayingTitle() const { return m_nowPlaying ? m_nowPlaying->title : QString(); }
    int skipBackSeconds() const { return m_skipBackSeconds; }
    int skipForwardSeconds() const { return m_skipForwardSeconds; }
    int progressWriteCount() const { return m_progressWriteCount; }
    int completionCount() const { return m_completionCount; }
    AudioEngine *engine() const { return m_engine; }

    QCoro::Task<> playEpisode(RssEpisode episode, std::optional<QString> fallbackCoverUrl, QString showId,
        std::optional<QString> showTitle, std::optional<qint64> startAtMs = std::nullopt);
    QCoro::Task<> playFromRecord(PlaybackRecord record);
    QCoro::Task<> pause();
    QCoro::Task<> resume();
    QCoro::Task<> togglePlayPause();
    QCoro::Task<> stop();
    QCoro::Task<> seekTo(qint64 positionMs);
    QCoro::Task<> skipBackward(std::optional<qint64> stepMs = std::nullopt);
    QCoro::Task<> skipForward(std::optional<qint64> stepMs = std::nullopt);
    QCoro::Task<> volumeUp();
    QCoro::Task<> volumeDown();
    QCoro::Task<> setSpeed(double speed);
    QCoro::Task<> setSkipBackSeconds(int seconds);
    QCoro::Task<> setSkipForwardSeconds(int seconds);
    bool isCurrent(const QString &guid) const;
    QCoro::Task<std::optional<QString>> cachedAudioFilePath(bool requireComplete = true);

    // Fire-and-forget forms for QML and remote controls.
    Q_INVOKABLE void requestTogglePlayPause();
    Q_INVOKABLE void requestPause();
    Q_INVOKABLE void requestResume();
    Q_INVOKABLE void requestSeek(qint64 positionMs);
    Q_INVOKABLE void requestSkipBackward();
    Q_INVOKABLE void requestSkipForward();
    Q_INVOKABLE void requestSetSpeed(double speed);
    Q_INVOKABLE void requestVolumeUp();
    Q_INVOKABLE void requestVolumeDown();

    // Saves when the app turns paused, hidden or detached.
    void handleLifecycle(AppLifecycleState state);
    // Cancels the engine's subscriptions and disposes it.
    void close();

    // The episode value of a stored record (guid = its RSS guid, image = its cover).
    static RssEpisode episodeFromRecord(const PlaybackRecord &record);

Q_SIGNALS:
    void positionChanged();
    void durationChanged();
    void engineDurationChanged();
    void cacheProgressChanged();
    void playingChanged();
    void bufferingChanged();
    void speedChanged();
    void volumeChanged();
    void nowPlayingChanged();
    void skipBackSecondsChanged();
    void skipForwardSecondsChanged();
    void progressWriteCountChanged();
    void completionCountChanged();
    // The app's notice: the episode title above the translated text of `messageKey`.
    void noticeRequested(const QString &title, const QString &messageKey, int durationMs);
    void mediaControlsRegistrationDone();

private:
    void setPosition(qint64 ms);
    void setDuration(std::optional<qint64> ms);
    void setEngineDuration(std::optional<qint64> ms);
    void setCacheProgress(std::optional<double> progress);
    void setPlaying(bool value);
    void setBuffering(bool value);
    void setNowPlaying(std::optional<NowPlaying> value);
    void subscribe(AudioEngine *engine);
    void unsubscribe();
    void discardEngine();
    void clearLoaded();
    void writeProgress();
    qint64 resumePosition(const NowPlaying &np) const;
    QString userId() const;
    QCoro::Task<> awaitMediaControls();
    QCoro::Task<> runRegistration();
    void launchPlay(const QString &guid);

    Dependencies m_deps;
    Clock *m_clock;
    PlaybackPreferences m_preferences;
    QPointer<AudioEngine> m_engine;
    QList<QMetaObject::Connection> m_subscriptions;
    std::optional<AudioEngineState> m_lastState;
    std::optional<qint64> m_lastSaveStartMono; // none: a save is due
    quint64 m_generation = 0; // moves whenever nowPlaying is set or cleared
    enum class Registration { NotStarted, Pending, Finished } m_registration = Registration::NotStarted;

    qint64 m_position = 0;
    std::optional<qint64> m_duration;
    std::optional<qint64> m_engineDuration;
    std::optional<double> m_cacheProgress;
    bool m_playing = false;
    bool m_buffering = false;
    double m_speed = 1.0;
    double m_volume = 1.0;
    std::optional<NowPlaying> m_nowPlaying;
    int m_skipBackSeconds = PlaybackPreferences::defaultSkipBackSeconds;
    int m_skipForwardSeconds = PlaybackPreferences::defaultSkipForwardSeconds;
    int m_progressWriteCount = 0;
    int m_completionCount = 0;
};

Q_DECLARE_METATYPE(NowPlaying)
