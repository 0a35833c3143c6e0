/*
 * Turns catalog calls into backend requests and the JSON answers into model objects. The request
 * methods are coroutines that check the client, build an ApiRequest, suspend while the client
 * works and then decode the answer's data object. The only member they share is the QPointer to
 * the client, which becomes null when the client is destroyed, so it is checked before use.
 * Arguments are taken by value because the coroutine frame must own them: a reference could dangle
 * once the caller has moved on. Exceptions thrown while waiting or decoding leave through the
 * returned task.
 */
#include "services/api/podcast_api.h"

#include "models/json_read.h"
#include "services/api/api_call.h"

#include <QHash>

using namespace Qt::StringLiterals;

PodcastApi::PodcastApi(ApiClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{ }

// The id is one path segment of its own, while the search and author calls below pass their text
// as query values.
QCoro::Task<Show> PodcastApi::getShow(QString showId)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"shows"_s, showId }));
    const QJsonObject data = co_await m_client->fetchData(request);
    Show show = Show::fromJson(data);
    co_return show;
}

QCoro::Task<QList<SearchShowItem>> PodcastApi::searchShows(QString query)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request
        = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"search"_s }), { { u"q"_s, query } });
    const QJsonObject data = co_await m_client->fetchData(request);
    QList<SearchShowItem> items
        = ApiCall::readList<SearchShowItem>(data, u"shows"_s, &SearchShowItem::fromJson);
    co_return items;
}

// Uses the same path as getShow without the id segment; the `author` parameter selects the shows.
QCoro::Task<QList<AuthorShowItem>> PodcastApi::listShowsByAuthor(QString author)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request
        = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"shows"_s }), { { u"author"_s, author } });
    const QJsonObject data = co_await m_client->fetchData(request);
    QList<AuthorShowItem> items
        = ApiCall::readList<AuthorShowItem>(data, u"items"_s, &AuthorShowItem::fromJson);
    co_return items;
}

// Asks the backend to map a directory's collection id and storefront to its own show id. It is a
// POST because both values travel in a JSON body.
QCoro::Task<QString> PodcastApi::resolveShow(qint64 collectionId, QString storefront)
{
    ApiCall::requireClient(m_client);
    OrderedJson body;
    body.add(u"apple_collection_id"_s, QJsonValue(collectionId));
    body.add(u"storefront"_s, storefront);
    const ApiRequest request
        = ApiCall::json("POST", ApiPath::v1({ u"podcast"_s, u"shows"_s, u"resolve"_s }), body);
    const QJsonObject data = co_await m_client->fetchData(request);
    QString showId = JsonRead::text(data.value(u"show_id"_s));
    // A successful answer can still lack a usable id. Throwing here keeps an empty string from
    // reaching callers, who would otherwise build show paths with it.
    if (showId.isEmpty())
        throw ApiException(u"resolve returned empty show_id"_s);
    co_return showId;
}

// Shared by listChart and listCategoryEpisodes, so both filter alike. Category is sent even when
// empty; the other two are left out when they have no text. For example category "7", an empty
// nativeLang and storefront "us" give category=7 and storefront=us, in that order. An unset
// nativeLang and an empty one are therefore the same to the backend.
ApiPath::Query PodcastApi::categoryQuery(
    const QString &categoryId, const std::optional<QString> &nativeLang, const QString &storefront)
{
    ApiPath::Query q { { u"category"_s, categoryId } };
    if (!storefront.isEmpty())
        q.append({ u"storefront"_s, storefront });
    if (nativeLang && !nativeLang->isEmpty())
        q.append({ u"native_lang"_s, *nativeLang });
    return q;
}

QCoro::Task<QList<ChartItem>> PodcastApi::listChart(
    QString categoryId, std::optional<QString> nativeLang, QString storefront)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = ApiRequest::get(
        ApiPath::v1({ u"podcast"_s, u"charts"_s }), categoryQuery(categoryId, nativeLang, storefront));
    const QJsonObject data = co_await m_client->fetchData(request);
    QList<ChartItem> items = ApiCall::readList<ChartItem>(data, u"items"_s, &ChartItem::fromJson);
    co_return items;
}

QCoro::Task<QList<CategoryEpisodeItem>> PodcastApi::listCategoryEpisodes(
    QString categoryId, std::optional<QString> nativeLang, QString storefront)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = ApiRequest::get(
        ApiPath::v1({ u"podcast"_s, u"episodes"_s }), categoryQuery(categoryId, nativeLang, storefront));
    const QJsonObject data = co_await m_client->fetchData(request);
    QList<CategoryEpisodeItem> items
        = ApiCall::readList<CategoryEpisodeItem>(data, u"items"_s, &CategoryEpisodeItem::fromJson);
    co_return items;
}

// Sends the version the caller already holds, so that the backend can answer "unchanged" instead
// of a list. An empty optional means keep what you have; it does not mean that there are no
// takedowns.
QCoro::Task<std::optional<TakedownList>> PodcastApi::getTakedowns(QString version)
{
    ApiCall::requireClient(m_client);
    ApiPath::Query query;
    // Without a held version the parameter is omitted altogether rather than sent empty.
    if (!version.isEmpty())
        query.append({ u"version"_s, version });
    const ApiRequest request = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"takedowns"_s }), query);
    const QJsonObject data = co_await m_client->fetchData(request);
    // Only the JSON boolean true counts. A missing field, the number 1 or the text "true" compares
    // unequal, and the answer is then decoded as a list.
    if (data.value(u"unchanged"_s) == QJsonValue(true))
        co_return std::nullopt;
    std::optional<TakedownList> list = ApiCall::read([&] { return TakedownList::fromJson(data); });
    co_return list;
}

// Calls send and unwrapData separately instead of fetchData, which is why a transport failure
// reaches the caller as HttpFailure here.
QCoro::Task<QStringList> PodcastApi::listNetProbeTargets()
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"net-probe"_s }));
    const ApiResponse response = co_await m_client->send(request);
    const QJsonObject data = ApiClient::unwrapData(response);
    QStringList targets;
    const QJsonValue list = data.value(u"targets"_s);
    // A missing or non-array `targets` yields an empty list instead of an error, and entries that
    // read as empty text are dropped.
    if (list.isArray())
        for (const QJsonValue &v : list.toArray()) {
            const QString t = JsonRead::text(v);
            if (!t.isEmpty())
                targets.append(t);
        }
    co_return targets;
}

// Works in two passes: the batches fill a hash keyed by ref, then the refs are walked again to
// build the result. The result thus has the length and order of `refs`, whatever order the backend
// answers in. If one batch fails, the exception ends the whole call and the statuses gathered so
// far are lost.
QCoro::Task<QList<EpisodeTranscriptStatus>> PodcastApi::getTranscriptStatuses(QList<TranscriptRef> refs)
{
    QList<EpisodeTranscriptStatus> out;
    // Returns before the client check, so an empty list succeeds even without a client.
    if (refs.isEmpty())
        co_return out;
    ApiCall::requireClient(m_client);
    QHash<TranscriptRef, EpisodeTranscriptStatus> found;
    for (qsizetype start = 0; start < refs.size(); start += transcriptBatchSize) {
        QList<OrderedJson> items;
        // The last batch may be shorter: 450 refs are sent as 0 to 199, 200 to 399 and 400 to 449.
        const qsizetype end = std::min<qsizetype>(start + transcriptBatchSize, refs.size());
        for (qsizetype i = start; i < end; ++i)
            items.append(OrderedJson().add(u"show_id"_s, refs[i].showId).add(u"rss_guid"_s, refs[i].rssGuid));
        OrderedJson body;
        body.add(u"items"_s, items);
        const ApiRequest request
            = ApiCall::json("POST", ApiPath::v1({ u"podcast"_s, u"transcripts"_s, u"batch"_s }), body);
        // The client can be destroyed while an earlier batch is awaited, so the check before the
        // loop does not cover later rounds.
        if (!m_client)
            throw ApiException(u"Request cancelled"_s);
        const QJsonObject data = co_await m_client->fetchData(request);
        const QList<EpisodeTranscriptStatus> statuses = ApiCall::readList<EpisodeTranscriptStatus>(
            data, u"items"_s, &EpisodeTranscriptStatus::fromJson);
        // Statuses without an rssGuid are ignored. When the same ref is answered twice, the later
        // status replaces the earlier one.
        for (const EpisodeTranscriptStatus &s : statuses)
            if (!s.rssGuid.isEmpty())
                found.insert(s.ref(), s);
    }
    // Refs without an answer get a `none` status. With refs A, B, A and an answer for B only, the
    // result is none, B's status, none.
    for (const TranscriptRef &ref : refs) {
        const auto it = found.constFind(ref);
        out.append(it != found.constEnd() ? *it : EpisodeTranscriptStatus::none(ref.showId, ref.rssGuid));
    }
    co_return out;
}

QCoro::Task<> PodcastApi::reportSubtitleDrift(DriftReport report)
{
    ApiCall::requireClient(m_client);
    OrderedJson body;
    body.add(u"episode_id"_s, report.episodeId);
    body.add(u"player_duration_ms"_s, QJsonValue(report.playerDurationMs));
    body.add(u"transcript_duration_ms"_s, QJsonValue(report.transcriptDurationMs));
    body.add(u"delta_ms"_s, QJsonValue(report.deltaMs));
    body.add(u"applied"_s, report.applied);
    body.add(u"method"_s, report.method);
    body.add(u"coverage"_s, report.coverage);
    // Left out when unset, so the backend can tell "not known" from an explicit false.
    if (report.dai)
        body.add(u"dai"_s, *report.dai);
    const ApiRequest request
        = ApiCall::json("POST", ApiPath::v1({ u"podcast"_s, u"subtitle-drift"_s }), body);
    // The returned data is dropped, but the call is still awaited so that a failure reaches the
    // caller.
    co_await m_client->fetchData(request);
}
