/*
 * Posts a show id and an episode's rss_guid to podcast/transcriptions and returns the status read
 * from the answer.
 */
#include "services/api/podcast_transcription_api.h"

#include "services/api/api_call.h"

using namespace Qt::StringLiterals;

PodcastTranscriptionApi::PodcastTranscriptionApi(ApiClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{ }

QCoro::Task<TranscriptStatus> PodcastTranscriptionApi::requestTranscription(QString showId, QString rssGuid)
{
    ApiCall::requireClient(m_client);
    OrderedJson body;
    body.add(u"show_id"_s, showId).add(u"rss_guid"_s, rssGuid);
    const ApiRequest request
        = ApiCall::json("POST", ApiPath::v1({ u"podcast"_s, u"transcriptions"_s }), body);
    const QJsonObject data = co_await m_client->fetchData(request);
    // The JSON value is passed on as it came, so parse() decides what a missing or unknown status
    // becomes.
    const TranscriptStatus status = TranscriptStatuses::parse(data.value(u"status"_s));
    co_return status;
}
