#pragma once

#include "models/subtitle_correction.h"
#include "models/transcript_status.h"
#include "services/download/episode_download_record.h"
#include "services/subtitle/transcript_loader.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class Clock;
class EpisodeDownloadRecords;

// The subtitle package of a downloaded episode (transcript, translations, fingerprint and
// corrections beside the audio): saved after the audio, brought up to date by the backfill, and
// served to the subtitle controller by the local-aware loaders, which read the package first and
// fall back to the server.
class EpisodeSubtitlePackage : public QObject {
    Q_OBJECT

public:
    using FetchStatuses = std::function<QCoro::Task<QList<EpisodeTranscriptStatus>>(QList<TranscriptRef>)>;
    using FetchCorrections = std::function<QCoro::Task<QList<SubtitleCorrection>>(QString, QString)>;

    struct Dependencies {
        EpisodeDownloadRecords *records = nullptr; // required
        FetchStatuses fetchStatuses; // empty: every status call fails
        FetchCorrections fetchCorrections; // empty: every corrections call fails
        Clock *clock = nullptr; // required
        TranscriptLoader::Limits loaderLimits;
    };

    explicit EpisodeSubtitlePackage(Dependencies deps, QObject *parent = nullptr);

    // Fetches the episode's status and saves its package into `folder`; none when there is no
    // ready transcript yet or anything failed (logged: the backfill tries later).
    QCoro::Task<std::optional<SubtitleCacheMeta>> download(QString folder, QString rssGuid, QString showId);
    // Starts a backfill when a ready status offers a missing package or a better translation;
    // answers whether one started. One backfill per episode at a time.
    bool maybeBackfill(const EpisodeTranscriptStatus &status);

    QCoro::Task<QList<EpisodeTranscriptStatus>> fetchStatusesLocalAware(QList<TranscriptRef> refs);
    QCoro::Task<LoadedSubtitles> loadSentencesLocalAware(
        QString transcriptUrl, std::optional<QString> translationUrl, QStringList translationFallbackUrls);
    QCoro::Task<std::optional<QByteArray>> loadFingerprintLocalAware(QString urlOrPath);
    QCoro::Task<QList<SubtitleCorrection>> loadCorrectionsLocalAware(QString showId, QString rssGuid);

Q_SIGNALS:
    // A backfill stored a new package in a done record.
    void recordUpdated();

private:
    QCoro::Task<std::optional<SubtitleCacheMeta>> save(
        QString folder, EpisodeTranscriptStatus status, std::optional<SubtitleCacheMeta> previous);
    struct CorrectionsFetch {
        std::optional<QList<SubtitleCorrection>> list;
        std::exception_ptr failure; // set when list is not
    };
    QCoro::Task<CorrectionsFetch> fetchCorrections(QString showId, QString rssGuid);
    QCoro::Task<> saveCorrections(QString folder, QString rssGuid, QString showId);
    void writeCorrections(const QString &folder, const QList<SubtitleCorrection> &corrections);
    QCoro::Task<> backfill(EpisodeDownloadRecord record, EpisodeTranscriptStatus status);
    std::optional<EpisodeTranscriptStatus> localStatus(const TranscriptRef &ref) const;
    EpisodeTranscriptStatus overlayLocalPaths(const EpisodeTranscriptStatus &status) const;
    QCoro::Task<QByteArray> fetchText(QString url);
    QCoro::Task<QByteArray> readLocalOrFetch(QString url);

    Dependencies m_deps;
    EpisodeDownloadRecords *m_records;
    TranscriptLoader *m_loader;
    QSet<QString> m_backfillInFlight;
};
