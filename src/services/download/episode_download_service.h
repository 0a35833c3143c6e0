#pragma once

#include "models/rss_episode.h"
#include "models/subtitle_correction.h"
#include "models/transcript_status.h"
#include "services/download/episode_download_record.h"
#include "services/download/episode_download_store.h"
#include "services/subtitle/transcript_loader.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class Clock;
class KeyValueStore;
class QNetworkAccessManager;
class QNetworkRequest;

enum class EpisodeDownloadStatus { Queued, Downloading, Done };

// A download that failed for a reason of its own (status, address, short body, disk).
class EpisodeDownloadError : public std::runtime_error {
public:
    explicit EpisodeDownloadError(const QString &message)
        : std::runtime_error(message.toStdString())
    { }
};

// The partial file could not be written (a full disk): it is deleted with its record, so the
// next start does not resume it into the same wall.
class EpisodeDownloadWriteError : public EpisodeDownloadError {
public:
    using EpisodeDownloadError::EpisodeDownloadError;
};

// Episodes kept on disk for offline listening: three transfers at a time, first come first
// served, each resumable from its ".part" file across failures and restarts. Every episode has
// one folder under "<support>/episode_downloads" (md5 of show id, U+0000, guid) holding its
// audio, cover and subtitle package, and one row in the download store. Everything runs on the
// thread that owns the service; file work is synchronous there.
class EpisodeDownloadService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(
        bool cellularAllowed READ cellularAllowed WRITE setCellularAllowed NOTIFY cellularAllowedChanged)

public:
    using FetchStatuses = std::function<QCoro::Task<QList<EpisodeTranscriptStatus>>(QList<TranscriptRef>)>;
    using FetchCorrections = std::function<QCoro::Task<QList<SubtitleCorrection>>(QString, QString)>;
    using ResolveAudioUrl = std::function<QCoro::Task<QString>(QString)>;
    // RSS guid -> the player's completely cached copy of that episode's audio, when it plays.
    using PlaybackCachePath = std::function<QCoro::Task<std::optional<QString>>(QString)>;

    struct Limits {
        int connectMs = 20000; // until the answer's headers
        int inactivityMs = 30000; // no byte moving for this long fails the transfer
        int maxRunning = 3; // transfers at once
        qint64 maxCoverBytes = 32 * 1024 * 1024;
        qint64 readBufferBytes = 1024 * 1024; // what Qt may hold of an answer before we take it
        qint64 readChunkBytes = 256 * 1024; // one read; a turn of the event loop takes a few
        // Audio bounds. A declared size (Content-Length, a Content-Range total) is the body's
        // limit up to the hard maximum; a body with none may run to the episode's duration at
        // 512 kbit/s (above any audio podcast), at least 64 MiB, or the maximum without one.
        qint64 maxAudioBytes = 4LL * 1024 * 1024 * 1024;
        qint64 undeclaredBytesPerSecond = 64 * 1024;
        qint64 minUndeclaredCapBytes = 64LL * 1024 * 1024;
        int maxRangePieces = 64; // 206 answers that each end before the file does
    };

    struct Dependencies {
        EpisodeDownloadStore *store = nullptr; // required
        KeyValueStore *preferences = nullptr; // the cellular permission; none: not kept
        QString supportDir; // the root is "<supportDir>/episode_downloads"
        FetchStatuses fetchStatuses; // empty: every status call fails
        FetchCorrections fetchCorrections; // empty: every corrections call fails
        ResolveAudioUrl resolveAudioUrl; // default: the address unchanged
        PlaybackCachePath playbackCachePath; // default: none
        std::function<bool()> isCellularOnly; // default: cellularOnlyNow()
        Clock *clock = nullptr; // default: the system clock
        Limits limits;
        TranscriptLoader::Limits loaderLimits;
    };

    static constexpr const char *cellularAllowedKey = "episode_download.cellular_allowed.v1";
    static constexpr const char *userAgent = "merlowave/1.0";

    explicit EpisodeDownloadService(Dependencies deps, QObject *parent = nullptr);
    ~EpisodeDownloadService() override;
    // The player plays downloaded files, so it is built after this service and hands its
    // cache over once both exist.
    void setPlaybackCachePath(PlaybackCachePath path) { m_deps.playbackCachePath = std::move(path); }

    // Reads the permission, makes the root, loads the records, sweeps orphan folders (database
    // store only) and queues the unfinished downloads oldest first unless the link is
    // cellular-only without permission.
    void onInit();

    // Queries.
    std::optional<EpisodeDownloadStatus> statusOf(const QString &showId, const QString &rssGuid) const;
    double progressOf(const QString &showId, const QString &rssGuid) const;
    // Queued and running downloads in queue order, then the done ones newest first.
    QList<EpisodeDownloadRecord> listEntries() const;
    qint64 totalAudioBytes() const;
    // A done download's audio file; a done record whose file is gone is forgotten here.
    std::optional<QString> localAudioPathForUrl(const QString &audioUrl);
    std::optional<QString> localCoverPath(const QString &showId, const QString &rssGuid) const;
    std::optional<QString> rootPath() const { return m_root; }
    int revision() const { return m_revision; }
    bool cellularAllowed() const { return m_cellularAllowed; }
    // True when the link is cellular-only (or metered) right now; the injected probe in tests.
    Q_INVOKABLE bool isCellularOnly() const;

    // For QML: "queued", "downloading", "done" or "".
    Q_INVOKABLE QString statusName(const QString &showId, const QString &rssGuid) const;
    Q_INVOKABLE double progressValue(const QString &showId, const QString &rssGuid) const
    {
        return progressOf(showId, rssGuid);
    }

    // Commands. enqueue answers whether the episode was queued.
    bool enqueue(const RssEpisode &episode, const std::optional<QString> &fallbackCoverUrl,
        const QString &showId, const std::optional<QString> &showTitle);
    Q_INVOKABLE void cancel(const QString &showId, const QString &rssGuid);
    Q_INVOKABLE void deleteDownload(const QString &showId, const QString &rssGuid);
    bool wipeAll();
    void setCellularAllowed(bool allowed);

    // The subtitle side.
    QCoro::Task<QList<EpisodeTranscriptStatus>> fetchStatusesLocalAware(QList<TranscriptRef> refs);
    QCoro::Task<LoadedSubtitles> loadSentencesLocalAware(
        QString transcriptUrl, std::optional<QString> translationUrl, QStringList translationFallbackUrls);
    QCoro::Task<std::optional<QByteArray>> loadFingerprintLocalAware(QString urlOrPath);
    QCoro::Task<QList<SubtitleCorrection>> loadCorrectionsLocalAware(QString showId, QString rssGuid);
    // Starts a backfill when a ready status offers a missing package or a better translation;
    // answers whether one started.
    bool maybeBackfillSubtitles(const EpisodeTranscriptStatus &status);

    // Names and rules.
    static QString keyOf(const QString &showId, const QString &rssGuid) { return showId + u'|' + rssGuid; }
    static QString episodeDirName(const QString &showId, const QString &rssGuid);
    static QString audioExtensionForUrl(const QString &url);
    // "translation.<source>.<lang>.json", or "translation.<lang>.json" without a source; none for
    // a language code that is not a plain language tag.
    static std::optional<QString> translationFileName(const QString &lang, std::optional<qint64> source);
    static bool isSafeLanguageCode(const QString &lang);
    // The source a meta says a saved language has (1 when it lists none), or none.
    static std::optional<qint64> cachedSource(
        const std::optional<SubtitleCacheMeta> &meta, const QString &lang);
    // The platform's answer: a cellular or metered link with no wifi or ethernet; false when
    // no network information backend can be loaded.
    static bool cellularOnlyNow();

Q_SIGNALS:
    void revisionChanged();
    void statusChanged(const QString &key);
    void progressChanged(const QString &key, double value);
    void cellularAllowedChanged();
    // A download failed: the episode title over the text of `messageKey`.
    void failureNoticeRequested(const QString &title, const QString &messageKey);

private:
    struct Task;
    using TaskPtr = std::shared_ptr<Task>;

    void bumpRevision();
    void setStatus(const QString &key, std::optional<EpisodeDownloadStatus> status);
    void setProgress(const QString &key, double value);
    void clearProgress(const QString &key);
    void enqueueRecord(const EpisodeDownloadRecord &record);
    void pump();
    QCoro::Task<> runAndRelease(TaskPtr task);
    QCoro::Task<> runTask(TaskPtr task);
    QCoro::Task<bool> tryAdoptPlaybackCache(TaskPtr task, QString audioFile);
    QCoro::Task<> downloadAudio(TaskPtr task, QString audioFile);
    qint64 undeclaredAudioCap(std::optional<qint64> durationMs) const;
    QCoro::Task<std::optional<QString>> downloadCover(TaskPtr task, QString folder);
    void forget(const QString &key);
    void deleteEpisodeDir(const EpisodeDownloadRecord &record);
    void sweepOrphanDirs();
    void autoResume();
    QNetworkRequest fileRequest(const QString &url) const;
    std::optional<QString> episodeDir(const QString &showId, const QString &rssGuid) const;

    // Subtitle package.
    QCoro::Task<std::optional<SubtitleCacheMeta>> downloadSubtitlePackage(
        QString folder, QString rssGuid, QString showId);
    QCoro::Task<std::optional<SubtitleCacheMeta>> saveSubtitlePackage(
        QString folder, EpisodeTranscriptStatus status, std::optional<SubtitleCacheMeta> previous);
    struct CorrectionsFetch {
        std::optional<QList<SubtitleCorrection>> list;
        std::exception_ptr failure; // set when list is not
    };
    QCoro::Task<CorrectionsFetch> fetchCorrections(QString showId, QString rssGuid);
    QCoro::Task<> saveCorrections(QString folder, QString rssGuid, QString showId);
    void writeCorrections(const QString &folder, const QList<SubtitleCorrection> &corrections);
    QCoro::Task<> backfillSubtitles(EpisodeDownloadRecord record, EpisodeTranscriptStatus status);
    bool isLocalPath(const QString &path) const;
    std::optional<QString> cachedEpisodeDir(const QString &showId, const QString &rssGuid) const;
    std::optional<EpisodeTranscriptStatus> localSubtitleStatus(const TranscriptRef &ref) const;
    EpisodeTranscriptStatus overlayLocalPaths(const EpisodeTranscriptStatus &status) const;
    QCoro::Task<QByteArray> fetchText(QString url);
    QCoro::Task<QByteArray> readLocalOrFetch(QString url);

    Dependencies m_deps;
    Clock *m_clock;
    QNetworkAccessManager *m_network;
    TranscriptLoader *m_loader;
    std::optional<QString> m_root;
    bool m_cellularAllowed = false;
    int m_revision = 0;

    QHash<QString, EpisodeDownloadStatus> m_statuses;
    QHash<QString, double> m_progress;
    QList<QString> m_recordOrder; // insertion order of m_records
    QHash<QString, EpisodeDownloadRecord> m_records;
    QList<TaskPtr> m_queue;
    QList<TaskPtr> m_running; // a cancelled task keeps its slot until its sequence ends
    QList<QString> m_queuedKeys;
    QSet<QString> m_backfillInFlight;
};
