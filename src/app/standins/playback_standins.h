#pragma once

#include "app/standins/standin.h"
#include "services/download/episode_download_store.h"
#include "services/queue/playback_database.h"
#include "services/queue/playback_store.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

using CurrentUserIdFn = std::function<std::optional<QString>()>;
using FlagFn = std::function<bool()>;

namespace Standin {

class AudioProxyService : public QObject {
public:
    using Resolver = std::function<QString(const QString &)>;
    AudioProxyService(Resolver proxyResolver, FlagFn enabled)
        : m_proxyResolver(std::move(proxyResolver))
        , m_enabled(std::move(enabled))
    { }
    QString resolve(const QString &url) const
    {
        if (url.isEmpty() || !m_enabled || !m_enabled())
            return url;
        return m_proxyResolver ? m_proxyResolver(url) : url;
    }

private:
    Resolver m_proxyResolver;
    FlagFn m_enabled;
};

class EpisodeDownloadService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    EpisodeDownloadService(EpisodeDownloadStore *store, AudioProxyService *proxy,
        std::function<std::optional<QString>()> playingCachedAudio)
        : m_store(store)
        , m_proxy(proxy)
        , m_playingCachedAudio(std::move(playingCachedAudio))
    { }
    EpisodeDownloadStore *store() const { return m_store; }
    int revision() const { return m_revision; }
    std::optional<QString> localAudioPathForUrl(const QString &) const { return std::nullopt; }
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
    std::function<std::optional<QString>()> m_playingCachedAudio;
    int m_revision = 0;
};

// The loaded episode.
struct NowPlaying {
    QString guid;
    QString showId;
    QString title;
    QString audioUrl;
    QString showTitle;
    QString coverUrl;
    std::optional<qint64> durationMs;
    bool isExplicit = false;
    bool guidIsFallback = false;
};

class AudioPlayerService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(int progressRevision READ progressRevision NOTIFY progressRevisionChanged)
    Q_PROPERTY(bool hasNowPlaying READ hasNowPlaying NOTIFY nowPlayingChanged)
public:
    using Hook = std::function<void(const NowPlaying &)>;
    AudioPlayerService(CurrentUserIdFn currentUserId, std::function<void(AudioPlayerService *)> mediaControls,
        Hook episodeStarted, PlaybackStore *store, std::function<QString(const QString &)> playableAddress)
        : m_currentUserId(std::move(currentUserId))
        , m_episodeStarted(std::move(episodeStarted))
        , m_store(store)
        , m_playableAddress(std::move(playableAddress))
    {
        if (mediaControls)
            mediaControls(this);
    }
    const std::optional<NowPlaying> &nowPlaying() const { return m_nowPlaying; }
    bool hasNowPlaying() const { return m_nowPlaying.has_value(); }
    bool playing() const { return m_playing; }
    int progressRevision() const { return m_progressRevision; }
    bool isCurrent(const QString &guid) const { return m_nowPlaying && m_nowPlaying->guid == guid; }
    std::optional<QString> cachedAudioFilePath(bool requireComplete = true) const
    {
        Q_UNUSED(requireComplete);
        return std::nullopt;
    }
    // Tests: load an episode / report a saved progress.
    void setNowPlayingForTests(std::optional<NowPlaying> np)
    {
        m_nowPlaying = std::move(np);
        Q_EMIT nowPlayingChanged();
        if (m_nowPlaying && m_episodeStarted)
            m_episodeStarted(*m_nowPlaying);
    }
    void bumpProgressForTests()
    {
        ++m_progressRevision;
        Q_EMIT progressRevisionChanged();
    }

Q_SIGNALS:
    void playingChanged();
    void progressRevisionChanged();
    void nowPlayingChanged();

private:
    CurrentUserIdFn m_currentUserId;
    Hook m_episodeStarted;
    PlaybackStore *m_store;
    std::function<QString(const QString &)> m_playableAddress;
    std::optional<NowPlaying> m_nowPlaying;
    bool m_playing = false;
    int m_progressRevision = 0;
};

class TempPlaylistService : public QObject {
public:
    template<typename... A> explicit TempPlaylistService(A &&...) { }
    void reload() { CallLog::record(QStringLiteral("TempPlaylistService.reload")); }
};

class PlayQueueService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    template<typename... A> explicit PlayQueueService(A &&...) { }
    int revision() const { return m_revision; }
    void reload()
    {
        CallLog::record(QStringLiteral("PlayQueueService.reload"));
        ++m_revision;
        Q_EMIT revisionChanged();
    }
    // Fails for an empty guid, as a broken queue would.
    void handleEpisodeStarted(const NowPlaying &np)
    {
        CallLog::record(QStringLiteral("PlayQueueService.handleEpisodeStarted"));
        if (np.guid.isEmpty())
            throw std::runtime_error("episode without guid");
    }

Q_SIGNALS:
    void revisionChanged();

private:
    int m_revision = 0;
};

class ListeningHistoryController : public QObject {
public:
    ListeningHistoryController(CurrentUserIdFn currentUserId, PlaybackStore *store)
        : m_currentUserId(std::move(currentUserId))
        , m_store(store)
    { }
    void reload() { CallLog::record(QStringLiteral("ListeningHistoryController.reload")); }
    // Completes at once here; the callback runs when done.
    void onUserChanged(std::function<void()> done)
    {
        CallLog::record(QStringLiteral("ListeningHistoryController.onUserChanged"));
        if (done)
            done();
    }

private:
    CurrentUserIdFn m_currentUserId;
    PlaybackStore *m_store;
};

} // namespace Standin

using AudioProxyService = Standin::AudioProxyService;
using EpisodeDownloadService = Standin::EpisodeDownloadService;
using NowPlaying = Standin::NowPlaying;
using AudioPlayerService = Standin::AudioPlayerService;
using TempPlaylistService = Standin::TempPlaylistService;
using PlayQueueService = Standin::PlayQueueService;
using ListeningHistoryController = Standin::ListeningHistoryController;
