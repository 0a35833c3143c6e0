#pragma once

#include "app/standins/standin.h"
#include "models/transcript_status.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/audio_proxy_service.h"
#include "services/download/episode_download_store.h"
#include "services/queue/playback_database.h"
#include "services/queue/playback_store.h"
#include <QCoro/QCoroTask>

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Standin {

class EpisodeDownloadService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    EpisodeDownloadService(EpisodeDownloadStore *store, AudioProxyService *proxy,
        std::function<QCoro::Task<std::optional<QString>>()> playingCachedAudio, QObject *parent = nullptr)
        : QObject(parent)
        , m_store(store)
        , m_proxy(proxy)
        , m_playingCachedAudio(std::move(playingCachedAudio))
    { }
    EpisodeDownloadStore *store() const { return m_store; }
    int revision() const { return m_revision; }
    std::optional<QString> localAudioPathForUrl(const QString &) const { return std::nullopt; }
    // The transcript status store's hook: completes a downloaded episode's subtitle package.
    void maybeBackfillSubtitles(const EpisodeTranscriptStatus &)
    {
        CallLog::record(QStringLiteral("EpisodeDownloadService.maybeBackfillSubtitles"));
    }
    bool wipeAll()
    {
        ++m_revision;
        Q_EMIT revisionChanged();
        return true;
    }
    qint64 totalAudioBytes() const { return 0; }

Q_SIGNALS:
    void revisionChanged();

private:
    EpisodeDownloadStore *m_store;
    AudioProxyService *m_proxy;
    std::function<QCoro::Task<std::optional<QString>>()> m_playingCachedAudio;
    int m_revision = 0;
};

} // namespace Standin

using EpisodeDownloadService = Standin::EpisodeDownloadService;
