/*
 * Posts one audio address to podcast/proxy-urls and gives back the proxy address found in the
 * first entry of the answer.
 */
#include "services/api/podcast_proxy_api.h"

#include "services/api/api_call.h"

using namespace Qt::StringLiterals;

PodcastProxyApi::PodcastProxyApi(ApiClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{ }

QCoro::Task<QString> PodcastProxyApi::resolveAudioUrl(QString audioUrl)
{
    ApiCall::requireClient(m_client);
    OrderedJson item;
    item.add(u"url"_s, audioUrl).add(u"type"_s, u"audio"_s);
    OrderedJson body;
    // The body holds a list, here with a single item, which is why only the first entry of the
    // answer is read below.
    body.add(u"items"_s, QList<OrderedJson> { item });
    ApiRequest request = ApiCall::json("POST", ApiPath::v1({ u"podcast"_s, u"proxy-urls"_s }), body);
    // The status is needed for the "missing" failure, so the envelope is read here.
    ApiResponse response;
    std::exception_ptr error;
    try {
        response = co_await m_client->send(request);
    } catch (...) {
        error = std::current_exception();
    }
    // A failed send leaves in the form normalizeError() gives it. What unwrapData() throws below
    // is outside the try block and reaches the caller unchanged.
    if (error)
        throw ApiClient::normalizeError(error);
    const QJsonObject data = ApiClient::unwrapData(response);
    const QJsonValue items = data.value(u"items"_s);
    // A missing or empty list, a first entry that is no object and an empty or non-string
    // proxy_url all end at the throw below.
    if (items.isArray() && !items.toArray().isEmpty() && items.toArray().first().isObject()) {
        const QJsonValue url = items.toArray().first().toObject().value(u"proxy_url"_s);
        if (url.isString() && !url.toString().isEmpty()) {
            QString result = url.toString();
            co_return result;
        }
    }
    throw ApiException(u"proxy_url missing"_s, response.status);
}
