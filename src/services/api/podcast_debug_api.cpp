/*
 * Performs the backend's internal podcast operations, which live under their own path prefix. The
 * calls share one route: path builds the address, withToken adds the debug header, the client
 * sends the request, and the answer is decoded or dropped. A new call has to pass through
 * withToken too, since nothing else in the class adds the header. The token comes from a callback
 * rather than a stored string.
 */
#include "services/api/podcast_debug_api.h"

#include "models/json_read.h"
#include "services/api/api_call.h"

using namespace Qt::StringLiterals;

// Keeps the callback for the object's whole life, so whatever it captures must stay valid that
// long.
PodcastDebugApi::PodcastDebugApi(ApiClient *client, std::function<QString()> debugToken, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_debugToken(std::move(debugToken))
{ }

// Prepends the internal prefix, which ApiPath::v1 is not given here. For example, the segments
// "shows", an id and "dai" address that show's dai tag.
QString PodcastDebugApi::path(std::initializer_list<QString> segments)
{
    return ApiPath::join(u"/api/v1/internal/podcast"_s, segments);
}

// Runs the callback for each request, so a changed token takes effect with the next call. Without
// a callback the header is still set, with an empty value. The request is taken and returned by
// value, so callers must use the result; the argument they passed is not altered.
ApiRequest PodcastDebugApi::withToken(ApiRequest request) const
{
    request.setHeader("X-Internal-Debug-Token", (m_debugToken ? m_debugToken() : QString()).toUtf8());
    return request;
}

QCoro::Task<QString> PodcastDebugApi::triggerEpisodeTranslation(QString episodeId)
{
    ApiCall::requireClient(m_client);
    ApiRequest request = ApiRequest::get(path({ u"episodes"_s, episodeId, u"translate"_s }));
    // Starting from a GET request and switching the method gives a POST to which no body is added
    // here.
    request.method = "POST";
    request = withToken(request);
    const QJsonObject data = co_await m_client->fetchData(request);
    QString outcome = JsonRead::text(data.value(u"outcome"_s));
    co_return outcome;
}

QCoro::Task<QList<SubtitleCorrectionGroup>> PodcastDebugApi::listCorrectionGroups(
    SubtitleCorrectionStatus status)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = withToken(ApiRequest::get(
        path({ u"corrections"_s }), { { u"status"_s, SubtitleCorrectionStatuses::wireValue(status) } }));
    const QJsonObject data = co_await m_client->fetchData(request);
    QList<SubtitleCorrectionGroup> groups
        = ApiCall::readList<SubtitleCorrectionGroup>(data, u"items"_s, &SubtitleCorrectionGroup::fromJson);
    co_return groups;
}

QCoro::Task<> PodcastDebugApi::reviewCorrection(QString groupId, bool approve)
{
    ApiCall::requireClient(m_client);
    // The decision is the last path segment, approve or reject, so no body is added.
    ApiRequest request
        = ApiRequest::get(path({ u"corrections"_s, groupId, approve ? u"approve"_s : u"reject"_s }));
    request.method = "POST";
    request = withToken(request);
    co_await m_client->fetchData(request);
}

// TakedownItem::fromJson returns an optional, so the list is read as optionals first. Entries
// without a value are skipped, and the result can be shorter than the backend's `items`.
QCoro::Task<QList<TakedownItem>> PodcastDebugApi::listTakedowns()
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = withToken(ApiRequest::get(path({ u"takedowns"_s })));
    const QJsonObject data = co_await m_client->fetchData(request);
    QList<TakedownItem> items;
    const QList<std::optional<TakedownItem>> read
        = ApiCall::readList<std::optional<TakedownItem>>(data, u"items"_s, &TakedownItem::fromJson);
    for (const auto &item : read)
        if (item)
            items.append(*item);
    co_return items;
}

// The four text arguments have the same type and differ in order from the body below, so a swapped
// pair still compiles. Check call sites when changing the signature.
QCoro::Task<> PodcastDebugApi::createTakedown(
    TakedownKind kind, QString reason, QString rssGuid, QString showId, QString title)
{
    ApiCall::requireClient(m_client);
    OrderedJson body;
    body.add(u"kind"_s, TakedownKinds::wireValue(kind));
    body.add(u"show_id"_s, showId);
    body.add(u"rss_guid"_s, rssGuid);
    body.add(u"title"_s, title);
    body.add(u"reason"_s, reason);
    const ApiRequest request = withToken(ApiCall::json("POST", path({ u"takedowns"_s }), body));
    co_await m_client->fetchData(request);
}

// The takedown is identified by kind, show_id and rss_guid in the body of the DELETE request, not
// by an id in the path.
QCoro::Task<> PodcastDebugApi::deleteTakedown(TakedownKind kind, QString rssGuid, QString showId)
{
    ApiCall::requireClient(m_client);
    OrderedJson body;
    body.add(u"kind"_s, TakedownKinds::wireValue(kind));
    body.add(u"show_id"_s, showId);
    body.add(u"rss_guid"_s, rssGuid);
    const ApiRequest request = withToken(ApiCall::json("DELETE", path({ u"takedowns"_s }), body));
    co_await m_client->fetchData(request);
}

QCoro::Task<ShowDaiTag> PodcastDebugApi::getShowDai(QString showId)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = withToken(ApiRequest::get(path({ u"shows"_s, showId, u"dai"_s })));
    const QJsonObject data = co_await m_client->fetchData(request);
    ShowDaiTag tag = ShowDaiTag::fromJson(data);
    co_return tag;
}

// Returns the tag decoded from the backend's answer, not one assembled from the argument. The
// override text is passed on unchecked.
QCoro::Task<ShowDaiTag> PodcastDebugApi::setShowDai(QString override_, QString showId)
{
    ApiCall::requireClient(m_client);
    OrderedJson body;
    body.add(u"override"_s, override_);
    const ApiRequest request = withToken(ApiCall::json("PUT", path({ u"shows"_s, showId, u"dai"_s }), body));
    const QJsonObject data = co_await m_client->fetchData(request);
    ShowDaiTag tag = ShowDaiTag::fromJson(data);
    co_return tag;
}

QCoro::Task<ShowLangTag> PodcastDebugApi::getShowLang(QString showId)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = withToken(ApiRequest::get(path({ u"shows"_s, showId, u"lang"_s })));
    const QJsonObject data = co_await m_client->fetchData(request);
    ShowLangTag tag = ShowLangTag::fromJson(data);
    co_return tag;
}

// Takes langFrom before langTarget, whereas the body writes lang_target first; the field names,
// not the positions, carry the meaning.
QCoro::Task<ShowLangTag> PodcastDebugApi::setShowLang(QString langFrom, QString langTarget, QString showId)
{
    ApiCall::requireClient(m_client);
    OrderedJson body;
    body.add(u"lang_target"_s, langTarget);
    body.add(u"lang_from"_s, langFrom);
    const ApiRequest request = withToken(ApiCall::json("PUT", path({ u"shows"_s, showId, u"lang"_s }), body));
    const QJsonObject data = co_await m_client->fetchData(request);
    ShowLangTag tag = ShowLangTag::fromJson(data);
    co_return tag;
}
