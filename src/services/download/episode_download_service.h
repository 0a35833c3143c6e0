#pragma once

#include "models/rss_episode.h"
#include "models/subtitle_correction.h"
#include "models/transcript_status.h"
#include "services/download/download_names.h"
#include "services/download/episode_download_record.h"
#include "services/download/episode_download_records.h"
#include "services/download/episode_download_store.h"
#include "services/download/episode_file_transfer.h"
#include "services/subtitle/transcript_loader.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class KeyValueStore;

enum class EpisodeDownloadStatus { Queued, Downloading, Done };

class EpisodeSubtitlePackage;

// Episodes kept on disk for offline listening: three transfers at a time, first come first
// served, each resumable from its ".part" file across failures and restarts. Every episode has
// one folder under "<support>/episode_downloads" (md5 of show id, U+0000, guid) holding its
// audio, cover and subtitle package, and one row in the download store. Everything runs on the
// thread that owns the service; file work is synchronous there.
//
// This class is the queue and what it publishes (statuses, progress, the revision); the
// folder and its records are EpisodeDownloadRecords, the transfers EpisodeFileTransfer, the
// subtitle package EpisodeSubtitlePackage.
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

    struct Limits : EpisodeFileTransfer::Limits {
        int maxRunning = 3; // transfers at once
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
    static constexpr const char *userAgent = EpisodeFileTransfer::userAgent;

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
    std::optional<QString> rootPath() const { return m_records.root(); }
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
    static QString keyOf(const QString &showId, const QString &rssGuid)
    {
        return DownloadNames::keyOf(showId, rssGuid);
    }
    static QString episodeDirName(const QString &showId, const QString &rssGuid)
    {
        return DownloadNames::episodeDirName(showId, rssGuid);
    }
    static QString audioExtensionForUrl(const QString &url)
    {
        return DownloadNames::audioExtensionForUrl(url);
    }
    static std::optional<QString> translationFileName(const QString &lang, std::optional<qint64> source)
    {
        return DownloadNames::translationFileName(lang, source);
    }
    static bool isSafeLanguageCode(const QString &lang) { return DownloadNames::isSafeLanguageCode(lang); }
    static std::optional<qint64> cachedSource(
        const std::optional<SubtitleCacheMeta> &meta, const QString &lang)
    {
        return DownloadNames::cachedSource(meta, lang);
    }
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
    void forget(const QString &key);
    void autoResume();

    Dependencies m_deps;
    Clock *m_clock;
    EpisodeDownloadRecords m_records;
    EpisodeFileTransfer *m_transfer;
    EpisodeSubtitlePackage *m_subtitles;
    bool m_cellularAllowed = false;
    int m_revision = 0;

    QHash<QString, EpisodeDownloadStatus> m_statuses;
    QHash<QString, double> m_progress;
    QList<TaskPtr> m_queue;
    QList<TaskPtr> m_running; // a cancelled task keeps its slot until its sequence ends
    QList<QString> m_queuedKeys;
};
