#pragma once

#include "models/catalog_models.h"
#include "models/episode_snapshot.h"
#include "services/api/api_client.h"
#include "utils/ordered_json.h"

#include <QObject>
#include <QPointer>

// The user's saved shows and episodes on the server.
class PodcastFaveApi : public QObject {
    Q_OBJECT
public:
    explicit PodcastFaveApi(ApiClient *client, QObject *parent = nullptr);

    QCoro::Task<QList<FaveItem>> listFaves(FaveTargetType type);
    // Whether the item is saved now ("faved" when a boolean, else true).
    QCoro::Task<bool> addFave(QString showId, FaveTargetType type,
        std::optional<QString> rssGuid = std::nullopt,
        std::optional<EpisodeSnapshot> snapshot = std::nullopt);
    // Whether the item is still saved ("faved" when a boolean, else false).
    QCoro::Task<bool> removeFave(
        QString showId, FaveTargetType type, std::optional<QString> rssGuid = std::nullopt);

    static OrderedJson body(const QString &showId, FaveTargetType type, const std::optional<QString> &rssGuid,
        const std::optional<EpisodeSnapshot> &snapshot);

private:
    QPointer<ApiClient> m_client;
};
