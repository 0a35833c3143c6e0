#pragma once

#include "models/subtitle_correction.h"
#include "services/api/api_client.h"
#include "utils/ordered_json.h"

#include <QObject>
#include <QPointer>

// Listeners' corrections of an episode's subtitles: reading them and sending a new one.
class PodcastCorrectionApi : public QObject {
    Q_OBJECT
public:
    static constexpr int rateLimitedCode = 9122; // too many corrections

    struct Submission {
        QString showId;
        QString rssGuid;
        SubtitleCorrectionScope scope = SubtitleCorrectionScope::Sentence;
        qint64 segIdx = 0;
        QString lang; // "origin" for the transcript text
        qint64 source = 0; // 0 for the transcript text
        QString k;
        QString v;
        qint64 startMs = 0;
        QString contextText;
    };

    explicit PodcastCorrectionApi(ApiClient *client, QObject *parent = nullptr);

    QCoro::Task<QList<SubtitleCorrection>> listCorrections(QString showId, QString rssGuid);
    QCoro::Task<> submitCorrection(Submission correction);

    static OrderedJson submissionBody(const Submission &c);

private:
    QPointer<ApiClient> m_client;
};
