#pragma once

#include "models/catalog_models.h"
#include "models/moderation_models.h"
#include "models/transcript_status.h"
#include "services/api/api_client.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

// The backend's podcast catalog: shows, search, charts and category picks, author pages,
// directory resolution, the public takedown list, network probe addresses, transcript
// statuses in bulk and subtitle drift reports. Failures arrive as ApiException, except where
// listNetProbeTargets says otherwise.
class PodcastApi : public QObject {
    Q_OBJECT
public:
    static constexpr int transcriptBatchSize = 200;

    explicit PodcastApi(ApiClient *client, QObject *parent = nullptr);

    QCoro::Task<Show> getShow(QString showId);
    QCoro::Task<QList<SearchShowItem>> searchShows(QString query);
    QCoro::Task<QList<AuthorShowItem>> listShowsByAuthor(QString author);
    // The backend's show id for a directory hit; an empty answer fails.
    QCoro::Task<QString> resolveShow(qint64 collectionId, QString storefront);
    QCoro::Task<QList<ChartItem>> listChart(
        QString categoryId, std::optional<QString> nativeLang, QString storefront);
    QCoro::Task<QList<CategoryEpisodeItem>> listCategoryEpisodes(
        QString categoryId, std::optional<QString> nativeLang, QString storefront);
    // None when the held `version` is still current.
    QCoro::Task<std::optional<TakedownList>> getTakedowns(QString version = {});
    // A non-zero envelope code throws ApiException; transport failures come as HttpFailure.
    QCoro::Task<QStringList> listNetProbeTargets();
    // One status per ref, in order; sent in chunks of 200, one after another.
    QCoro::Task<QList<EpisodeTranscriptStatus>> getTranscriptStatuses(QList<TranscriptRef> refs);

    struct DriftReport {
        QString episodeId;
        qint64 playerDurationMs = 0;
        qint64 transcriptDurationMs = 0;
        qint64 deltaMs = 0;
        bool applied = false;
        QString method; // "none", "end_align" or "fingerprint"
        double coverage = 0;
        std::optional<bool> dai;
    };
    QCoro::Task<> reportSubtitleDrift(DriftReport report);

    static ApiPath::Query categoryQuery(
        const QString &categoryId, const std::optional<QString> &nativeLang, const QString &storefront);

private:
    QPointer<ApiClient> m_client;
};
