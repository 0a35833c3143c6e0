/*
 * Reads an episode's subtitle corrections and submits new ones through a single endpoint, with GET
 * for the list and POST for a submission. Both calls check the client first and then suspend on
 * it. Submitting goes through submissionBody, which fixes the field names and their order.
 */
#include "services/api/podcast_correction_api.h"

#include "services/api/api_call.h"

using namespace Qt::StringLiterals;

PodcastCorrectionApi::PodcastCorrectionApi(ApiClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{ }

QCoro::Task<QList<SubtitleCorrection>> PodcastCorrectionApi::listCorrections(QString showId, QString rssGuid)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request = ApiRequest::get(ApiPath::v1({ u"podcast"_s, u"corrections"_s }),
        { { u"show_id"_s, showId }, { u"rss_guid"_s, rssGuid } });
    const QJsonObject data = co_await m_client->fetchData(request);
    // Hands over the raw `items` value, so SubtitleCorrection::listFromJson decides what a missing
    // or malformed list means.
    QList<SubtitleCorrection> list = SubtitleCorrection::listFromJson(data.value(u"items"_s));
    co_return list;
}

// Static and free of member state, so the body can be built and examined without a client. All ten
// fields are written even when empty or zero; a submission that leaves the defaults still carries
// seg_idx 0 and source 0.
OrderedJson PodcastCorrectionApi::submissionBody(const Submission &c)
{
    OrderedJson body;
    body.add(u"show_id"_s, c.showId);
    body.add(u"rss_guid"_s, c.rssGuid);
    body.add(u"scope"_s, SubtitleCorrectionScopes::wireValue(c.scope));
    body.add(u"seg_idx"_s, QJsonValue(c.segIdx));
    body.add(u"lang"_s, c.lang);
    body.add(u"source"_s, QJsonValue(c.source));
    body.add(u"k"_s, c.k);
    body.add(u"v"_s, c.v);
    body.add(u"start_ms"_s, QJsonValue(c.startMs));
    body.add(u"context_text"_s, c.contextText);
    return body;
}

QCoro::Task<> PodcastCorrectionApi::submitCorrection(Submission correction)
{
    ApiCall::requireClient(m_client);
    const ApiRequest request
        = ApiCall::json("POST", ApiPath::v1({ u"podcast"_s, u"corrections"_s }), submissionBody(correction));
    // Nothing is read from the answer; completing without an exception is the only sign of
    // success.
    co_await m_client->fetchData(request);
}
