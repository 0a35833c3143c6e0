#pragma once

#include "app/standins/playback_standins.h"
#include "app/standins/standin.h"
#include "services/dict/dict_query.h"
#include "services/dict/mdict_service.h"
#include "services/dict/native_language_source.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <stdexcept>

class AppVersionApi;
class AudioPlayerService;
class ChannelMessenger;
class DictionarySettingsService;
class KeyValueStore;
class LocalDictService;
class PlaybackStore;
class PodcastApi;
class PodcastCorrectionApi;
class PodcastDictApi;
class PodcastFeedService;
class PodcastVocabApi;
class RssFeedCacheStore;
class SignedInFlag;
class SubtitleAlignmentCache;

namespace Standin {

class AndroidApkUpdateService;

// A service with a revision that per-user screens re-read.
class RevisionService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    RevisionService(int revision, QObject *parent)
        : QObject(parent)
        , m_revision(revision)
    { }
    int revision() const { return m_revision; }
    void bump()
    {
        ++m_revision;
        Q_EMIT revisionChanged();
    }
Q_SIGNALS:
    void revisionChanged();

private:
    int m_revision = 0;
};

class PodcastLinkService : public QObject {
public:
    PodcastLinkService(PodcastApi *, PodcastFeedService *, const QUrl &shareBaseUrl, bool bootstrapping,
        QObject *parent = nullptr)
        : QObject(parent)
        , m_bootstrapping(bootstrapping)
    { }
    void init() { CallLog::record(QStringLiteral("PodcastLinkService.init")); }
    void markBootstrapStarted() { m_bootstrapping = true; }
    void scheduleConsumeAfterBootstrap() { m_bootstrapping = false; }

private:
    bool m_bootstrapping = false;
};

// Rows that need a service to exist and nothing more yet.
class AndroidApkUpdateService : public Placeholder {
public:
    using Placeholder::Placeholder;
};

class AppResetService : public Placeholder {
public:
    using Placeholder::Placeholder;
    // Nothing is wiped until the reset lands: the caller reports a failure, never a reset.
    QCoro::Task<> resetAll(bool requireSuccessfulWipe = false)
    {
        Q_UNUSED(requireSuccessfulWipe);
        CallLog::record(QStringLiteral("AppResetService.resetAll"));
        throw std::runtime_error("the factory reset is not available in this build");
        co_return;
    }
};

// Restarting lands with the reset; until then every restart is refused.
inline QCoro::Task<bool> tryRestartApp()
{
    CallLog::record(QStringLiteral("tryRestartApp"));
    co_return false;
}

class WechatShareService : public QObject {
public:
    explicit WechatShareService(PodcastLinkService *, QObject *parent = nullptr)
        : QObject(parent)
    { }
};

class StorageService : public QObject {
public:
    using NowPlayingKeyFn = std::function<std::optional<std::pair<QString, QString>>()>;
    using CachedAudioFn = std::function<QCoro::Task<std::optional<QString>>()>;
    StorageService(std::function<void()> clearImageCache, NowPlayingKeyFn nowPlayingKey, AudioPlayerService *,
        CachedAudioFn partialCachedAudio, CurrentUserIdFn, EpisodeDownloadService *, RssFeedCacheStore *,
        PlaybackStore *, QObject *parent = nullptr)
        : QObject(parent)
    { }
};

} // namespace Standin

using PodcastLinkService = Standin::PodcastLinkService;
using AndroidApkUpdateService = Standin::AndroidApkUpdateService;
using WechatShareService = Standin::WechatShareService;
using AppResetService = Standin::AppResetService;
using Standin::tryRestartApp;
using StorageService = Standin::StorageService;
