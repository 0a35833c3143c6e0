#pragma once

#include "models/moderation_models.h"
#include "models/subtitle_correction.h"
#include "services/api/api_client.h"

#include <QObject>
#include <QPointer>

#include <functional>

// The backend's internal administration calls for developers: episode translation, review of
// subtitle corrections, takedowns and per-show tags. Every call carries the developer's debug
// token (empty when there is none); the backend decides whether it admits the call.
class PodcastDebugApi : public QObject {
    Q_OBJECT
public:
    PodcastDebugApi(ApiClient *client, std::function<QString()> debugToken, QObject *parent = nullptr);

    QCoro::Task<QString> triggerEpisodeTranslation(QString episodeId);
    QCoro::Task<QList<SubtitleCorrectionGroup>> listCorrectionGroups(SubtitleCorrectionStatus status);
    QCoro::Task<> reviewCorrection(QString groupId, bool approve);
    QCoro::Task<QList<TakedownItem>> listTakedowns();
    QCoro::Task<> createTakedown(
        TakedownKind kind, QString reason, QString rssGuid, QString showId, QString title);
    QCoro::Task<> deleteTakedown(TakedownKind kind, QString rssGuid, QString showId);
    QCoro::Task<ShowDaiTag> getShowDai(QString showId);
    QCoro::Task<ShowDaiTag> setShowDai(QString override_, QString showId);
    QCoro::Task<ShowLangTag> getShowLang(QString showId);
    QCoro::Task<ShowLangTag> setShowLang(QString langFrom, QString langTarget, QString showId);

private:
    static QString path(std::initializer_list<QString> segments);
    ApiRequest withToken(ApiRequest request) const;

    QPointer<ApiClient> m_client;
    std::function<QString()> m_debugToken;
};
