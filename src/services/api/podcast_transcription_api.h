#pragma once

#include "models/transcript_status.h"
#include "services/api/api_client.h"

#include <QObject>
#include <QPointer>

// Asks the backend to transcribe an episode that has no transcript yet. The callers act on
// the codes 9020 (not in the feed), 9021 (feed unreachable) and 9022 (show not supported).
class PodcastTranscriptionApi : public QObject {
    Q_OBJECT
public:
    static constexpr int notInFeedCode = 9020;
    static constexpr int feedUnreachableCode = 9021;
    static constexpr int notSupportedCode = 9022;

    explicit PodcastTranscriptionApi(ApiClient *client, QObject *parent = nullptr);

    QCoro::Task<TranscriptStatus> requestTranscription(QString showId, QString rssGuid);

private:
    QPointer<ApiClient> m_client;
};
