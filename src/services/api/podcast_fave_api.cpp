/*
 * Lists, saves and removes the user's shows and episodes through one address, podcast/faves, where
 * the HTTP method selects the action. Adding and removing build their JSON with the same body(),
 * so both name an item by the same keys. Each request method checks the client first, because the
 * QPointer turns null once the client is destroyed, and then suspends until the answer's data
 * arrives.
 */
#include "services/api/podcast_fave_api.h"

#include "services/api/api_call.h"

using namespace Qt::StringLiterals;

PodcastFaveApi::PodcastFaveApi(ApiClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{ }

OrderedJson PodcastFaveApi::body(const QString &showId, FaveTargetType type,
    const std::optional<QString> &rssGuid, const std::optional<EpisodeSnapshot> &snapshot)
{
    OrderedJson o;
    o.add(u"target_type"_s, FaveTargetTypes::wireValue(type));
    o.add(u"show_id"_s, showId);
    // Episode-only keys are held back for other types even when the caller passes them: a show
    // given with an rssGuid still yields just target_type and show_id.
    if (type == FaveTargetType::Episode) {
        if (rssGuid)
            o.add(u"rss_guid"_s, *rssGuid);
        if (snapshot)
            o.add(u"snapshot"_s, snapshot->toJson());
    }
    return o;
}

QCoro::Task<QList<FaveItem>> PodcastFaveApi::listFaves(FaveTargetType type)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = ApiRequest::get(
        ApiPath::v1({ u"podcast"_s, u"faves"_s }), { { u"type"_s, FaveTargetTypes::wireValue(type) } });
    const QJsonObject data = co_await m_client->fetchData(request);
    QList<FaveItem> items = ApiCall::readList<FaveItem>(data, u"items"_s, &FaveItem::fromJson);
    co_return items;
}

QCoro::Task<bool> PodcastFaveApi::addFave(QString showId, FaveTargetType type, std::optional<QString> rssGuid,
    std::optional<EpisodeSnapshot> snapshot)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = ApiCall::json(
        "POST", ApiPath::v1({ u"podcast"_s, u"faves"_s }), body(showId, type, rssGuid, snapshot));
    const QJsonObject data = co_await m_client->fetchData(request);
    const QJsonValue faved = data.value(u"faved"_s);
    // A request that did not throw counts as saved unless the server says otherwise: {"faved":
    // false} gives false, {} and {"faved": 1} give true.
    const bool saved = faved.isBool() ? faved.toBool() : true;
    co_return saved;
}

QCoro::Task<bool> PodcastFaveApi::removeFave(
    QString showId, FaveTargetType type, std::optional<QString> rssGuid)
{
    ApiCall::requireClient(m_client);
    // This DELETE carries a JSON body that names the item as addFave() does, without a snapshot.
    const ApiRequest request = ApiCall::json(
        "DELETE", ApiPath::v1({ u"podcast"_s, u"faves"_s }), body(showId, type, rssGuid, std::nullopt));
    const QJsonObject data = co_await m_client->fetchData(request);
    const QJsonValue faved = data.value(u"faved"_s);
    const bool saved = faved.isBool() ? faved.toBool() : false;
    co_return saved;
}
