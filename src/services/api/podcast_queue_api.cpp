/*
 * Sends the local playback records and the cursor in one POST to podcast/queue/sync and reads the
 * server's changes from the answer. requestBody() makes the bytes, and sync() hands the answer to
 * QueueSyncWire together with the same sinceMs.
 */
#include "services/api/podcast_queue_api.h"

#include "services/api/api_call.h"

using namespace Qt::StringLiterals;

PodcastQueueApi::PodcastQueueApi(ApiClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{ }

QByteArray PodcastQueueApi::requestBody(qint64 sinceMs, const QList<PlaybackRecord> &records)
{
    // QJsonObject does not keep insertion order, so the wire order is spelled out here. A key that
    // rowToJson() writes but this list lacks is not sent, so a new field has to be added in both
    // places.
    static const QStringList order { u"show_id"_s, u"rss_guid"_s, u"title"_s, u"audio_url"_s, u"show_title"_s,
        u"cover_url"_s, u"duration_ms"_s, u"explicit"_s, u"sort_key"_s, u"position_ms"_s, u"played"_s,
        u"played_at_ms"_s, u"client_updated_at_ms"_s, u"deleted"_s };
    QList<OrderedJson> rows;
    for (const PlaybackRecord &r : records) {
        const QJsonObject wire = QueueSyncWire::rowToJson(r);
        OrderedJson row;
        for (const QString &key : order)
            if (wire.contains(key))
                row.add(key, wire.value(key));
        rows.append(row);
    }
    OrderedJson body;
    body.add(u"since_ms"_s, QJsonValue(sinceMs));
    body.add(u"records"_s, rows);
    return body.toJson();
}

QCoro::Task<QueueSyncResult> PodcastQueueApi::sync(qint64 sinceMs, QList<PlaybackRecord> records)
{
    ApiCall::requireClient(m_client);
    // Built as a GET for its path and then turned into a POST, because the body is already
    // finished bytes.
    ApiRequest request = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"queue"_s, u"sync"_s }));
    request.method = "POST";
    request.contentType = "application/json";
    request.body = requestBody(sinceMs, records);
    const QJsonObject data = co_await m_client->fetchData(request);
    QueueSyncResult result = ApiCall::read([&] { return QueueSyncWire::resultFromData(data, sinceMs); });
    co_return result;
}
