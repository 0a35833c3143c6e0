#pragma once

#include "services/download/episode_download_record.h"
#include "services/storage/disk_space_reader.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

class AudioPlayerService;
class Clock;
class EpisodeDownloadService;
class KeyValueStore;
class PlaybackStore;
class RssFeedCacheStore;

// How much streamed audio the player may keep.
enum class PlaybackCacheLimit { gb1, gb2, gb3, unlimited };

namespace PlaybackCacheLimits {
inline constexpr qint64 bytesPerGigabyte = qint64(1) << 30;
QString name(PlaybackCacheLimit limit);
// gb2 for anything that is no member's name.
PlaybackCacheLimit fromName(const QString &name);
std::optional<int> gigabytes(PlaybackCacheLimit limit); // none for unlimited
std::optional<qint64> bytes(PlaybackCacheLimit limit);
inline const QList<PlaybackCacheLimit> all = { PlaybackCacheLimit::gb1, PlaybackCacheLimit::gb2,
    PlaybackCacheLimit::gb3, PlaybackCacheLimit::unlimited };
} // namespace PlaybackCacheLimits

struct StorageUsage {
    qint64 playbackCacheBytes = 0;
    qint64 imageCacheBytes = 0;
    qint64 feedCacheBytes = 0;
    qint64 downloadBytes = 0;
    qint64 dictionaryBytes = 0;
    qint64 totalBytes() const
    {
        return playbackCacheBytes + imageCacheBytes + feedCacheBytes + downloadBytes + dictionaryBytes;
    }
    qint64 temporaryBytes() const { return playbackCacheBytes + imageCacheBytes + feedCacheBytes; }
};

// Keeps the app's disk use in bounds and reports it: trims the player's stream cache to the
// chosen limit (and drops streamed copies of downloaded episodes), deletes played downloads a
// day after they were finished, measures five areas and clears the temporary caches. The
// downloads, playback records and feed cache are reached only through their own services.
// All on the UI thread.
class StorageService : public QObject {
    Q_OBJECT
public:
    static inline const QString limitKey = QStringLiteral("storage.playback_cache_limit.v1");
    static inline const QString autoDeleteKey = QStringLiteral("storage.auto_delete_played.v1");
    static constexpr qint64 playedGraceSeconds = 86400;

    // One stream's cached files (audio, ".part", ".mime"), named by one stem.
    struct CacheGroup {
        QString stem;
        QStringList files;
        qint64 bytes = 0;
        QDateTime lastModified = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    };

    struct Timing {
        int startDelayMs = 5000;
        int debounceMs = 3000;
    };

    struct Dependencies {
        KeyValueStore *preferences = nullptr; // none: nothing is kept
        EpisodeDownloadService *downloads = nullptr;
        PlaybackStore *playbackStore = nullptr;
        RssFeedCacheStore *feedCache = nullptr;
        // The player: a change of the episode playing starts a trim (debounced).
        AudioPlayerService *player = nullptr;
        std::function<std::optional<QString>()> currentUserId;
        // The episode playing (show id, guid).
        std::function<std::optional<std::pair<QString, QString>>()> nowPlayingKey;
        // The playing episode's cached audio file, also while it is still being filled.
        std::function<QCoro::Task<std::optional<QString>>()> currentCachedAudio;
        std::function<void()> clearImageCache; // may throw
        QString streamCacheDir; // "<player cache>/remote"
        QString imageCacheDir;
        QString supportDir; // holds "dict" and "mdict"
        std::function<QCoro::Task<std::optional<DiskSpace>>()> readDiskSpace; // none: unknown
        Clock *clock = nullptr; // default: the system clock
        Timing timing;
    };

    explicit StorageService(Dependencies deps, QObject *parent = nullptr);
    ~StorageService() override;

    // Reads the settings, follows the player, the downloads and the app's return to the
    // foreground, and arms the first pass.
    void onInit();
    void onClose();

    PlaybackCacheLimit playbackCacheLimit() const { return m_limit; }
    bool autoDeletePlayed() const { return m_autoDeletePlayed; }

    // Completes when the run it joined has ended (a call during a run makes one more pass).
    QCoro::Task<> trimPlaybackCache();
    QCoro::Task<int> deletePlayedDownloads();
    QCoro::Task<StorageUsage> measureUsage();
    // The bytes freed, never below 0.
    QCoro::Task<qint64> clearTemporaryCaches();
    QCoro::Task<> setAutoDeletePlayed(bool value);
    QCoro::Task<> setPlaybackCacheLimit(PlaybackCacheLimit limit);
    QCoro::Task<std::optional<DiskSpace>> readDiskSpace();

    QList<CacheGroup> playbackCacheGroups() const;
    // The size of every file below `path` (links not followed); 0 for a missing folder.
    static qint64 folderBytes(const QString &path);
    static qint64 dictionaryBytesIn(const QString &supportDir); // its "dict" and "mdict"
    static QString streamStem(const QString &audioUrl);

Q_SIGNALS:
    void playbackCacheLimitChanged();
    void autoDeletePlayedChanged();
    void trimRunEnded(int runs); // the runs ended so far

private:
    QCoro::Task<> trimOnce();
    QCoro::Task<std::optional<QString>> protectedStem();
    void scheduleTrim();

    Dependencies m_deps;
    Clock *m_clock;
    PlaybackCacheLimit m_limit = PlaybackCacheLimit::gb2;
    bool m_autoDeletePlayed = true;
    QTimer m_startTimer;
    QTimer m_trimDebounce;
    bool m_trimRunning = false;
    bool m_trimRerun = false;
    int m_trimRuns = 0;
    QList<QMetaObject::Connection> m_connections;
};
