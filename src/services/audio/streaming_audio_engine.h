#pragma once

#include "audio_cache.h"
#include "audio_engine.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QPromise>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CachingSource;
struct CachedStreamState;
struct mpv_handle;
struct mpv_event;
struct MpvLibrary;

// The engine on libmpv (opened with the first engine, see MpvLibrary). Files from our own folders play
// directly; http(s) streams play through a CachingSource whose cache file mpv reads with its stream
// callbacks, so the same bytes serve playback, a download of the playing episode and the fingerprints. Audio
// goes to the null output when MERLOWAVE_AUDIO_NULL=1.
class StreamingAudioEngine final : public AudioEngine {
    Q_OBJECT
public:
    explicit StreamingAudioEngine(
        AudioCache cache, QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~StreamingAudioEngine() override;

    QCoro::Task<> load(const QString &url, qint64 startMs) override;
    QCoro::Task<> play() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    QCoro::Task<> seek(qint64 positionMs) override;
    QCoro::Task<> setSpeed(double speed) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> dispose() override;
    QCoro::Task<std::optional<QString>> cachedAudioFilePath(bool requireComplete = true) override;

    // What the player last reported (for tests and diagnostics).
    double reportedSpeed() const { return m_reportedSpeed; }
    AudioEngineState state() const { return m_state; }
    double lastProgress() const { return m_lastProgress; }

    // The stream protocol's shared table (reader threads look sources up here).
    struct Protocol {
        std::mutex mutex;
        std::map<quint64, std::shared_ptr<CachedStreamState>> streams;
        // Readers mpv has closed. mpv may still call a closed stream's cancel callback until
        // it frees the stream, so they live until the player is destroyed.
        std::vector<std::shared_ptr<void>> retired;
    };

private Q_SLOTS:
    void drainEventsSlot();

private:
    void drainEvents();
    void handleEvent(const mpv_event &event);
    void updateState();
    void setProgress(double progress);
    void clearSource();
    QCoro::Task<int> command(QStringList args);
    QCoro::Task<int> setProperty(const char *name, const QString &value);
    QCoro::Task<int> awaitReply(quint64 id);
    void destroyPlayer();

    const MpvLibrary *m_api = nullptr;
    // Outcomes are kept until their waiter takes them: an answer that comes before the waiter
    // is back on the event loop (mpv often sends a reply and the file's first events in one
    // batch) is never lost.
    struct LoadOutcome {
        int error = 0; // < 0 mpv's code, > 0 ended for another reason
        QString message;
    };
    void finishLoad(quint64 loadId, int error, const QString &message);
    void failAllReplies(int error);
    std::map<quint64, std::shared_ptr<QPromise<int>>> m_replies;
    std::map<quint64, std::shared_ptr<QPromise<LoadOutcome>>> m_loads;
    // A seek asked for while the file loads, applied once it has.
    std::optional<qint64> m_pendingSeekMs;

    mpv_handle *m_mpv = nullptr;
    std::unique_ptr<Protocol> m_protocol;
    AudioCache m_cache;
    QPointer<QNetworkAccessManager> m_network;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    CachingSource *m_source = nullptr;
    quint64 m_streamId = 0;
    std::optional<QString> m_filePath;
    double m_lastProgress = 0;
    QString m_sourceError;
    quint64 m_nextReply = 1;

    // Load tracking: events of an earlier file are dropped until the new one starts.
    quint64 m_loadId = 0;
    bool m_loadPending = false;
    bool m_awaitingStart = false;
    int64_t m_entryId = -1;
    bool m_fileLoaded = false;
    bool m_pausedForCache = false;
    bool m_seeking = false;
    bool m_eof = false;
    bool m_paused = true;
    bool m_playing = false;
    double m_reportedSpeed = 1.0;
    AudioEngineState m_state = AudioEngineState::Idle;
    std::optional<qint64> m_duration;
};
