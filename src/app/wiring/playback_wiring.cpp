/*
 * Builds the playback part of the graph in dependency order: relay, downloads, player, storage,
 * sleep timer, temporary playlist and queue, then the history and the sync on top. Services reach
 * each other mostly through callbacks handed over at construction, and signals are connected once
 * both ends exist. buildHistoryAndSync() takes the Playback that buildPlayback() returns, so it
 * has to run second. The queue, the history and the sync work on the same playback store, which is
 * why changes in one make the others re-read.
 */
#include "app/app_paths.h"
#include "app/wiring/graph.h"
#include "features/main/tab_bar_visibility_controller.h"
#include "features/player/player_expansion.h"
#include "models/transcript_status.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_correction_api.h"
#include "services/api/podcast_proxy_api.h"
#include "services/api/podcast_queue_api.h"
#include "services/app_reset/app_reset_service.h"
#include "services/audio/audio_cache.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/audio_proxy_service.h"
#include "services/audio/sleep_timer_service.h"
#include "services/catalog/takedown_service.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/download/episode_download_service.h"
#include "services/download/episode_download_store.h"
#include "services/images/cover_image_cache.h"
#include "services/logger/log.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/podcast/podcast_feed_service.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/queue/listening_history_controller.h"
#include "services/queue/play_queue_service.h"
#include "services/queue/playback_store.h"
#include "services/queue/queue_sync_service.h"
#include "services/queue/temp_playlist_service.h"
#include "services/storage/disk_space_reader.h"
#include "services/storage/storage_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "utils/clock.h"
#include "utils/user_id.h"

#include <QCoroFuture>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace Wiring {

namespace {
// A finished download plays from disk; anything else through the relay when it is on.
QCoro::Task<QString> playableAddress(
    QPointer<EpisodeDownloadService> downloads, QPointer<AudioProxyService> proxy, QString url)
{
    if (downloads)
        if (const auto local = downloads->localAudioPathForUrl(url))
            co_return QUrl::fromLocalFile(*local).toString();
    // This only covers a relay that no longer exists. Whether the relay is switched on is not
    // tested here, since the proxy received that switch when it was built.
    if (!proxy)
        co_return url;
    co_return co_await proxy->resolve(url);
}

// A notice for the user's own action that failed: the episode title over the text.
void showNotice(QPointer<LocalizationService> l, const QString &title, const QString &messageKey,
    std::optional<int> durationMs)
{
    QVariantMap options { { u"title"_s, title }, { u"closePrevious"_s, true } };
    // The duration is an optional entry: a failed download passes none and leaves the length to
    // the notice queue, while the player passes its own.
    if (durationMs)
        options.insert(u"duration"_s, *durationMs);
    // If the localization service is gone, the untranslated key is shown, so the user still learns
    // that something failed.
    NoticeQueue::instance()->show(nullptr, l ? l->tr(messageKey, {}) : messageKey, options);
}
} // namespace

// The order of construction is fixed by the arguments: each service takes pointers or callbacks to
// those built before it. settings.appReset must already exist, because the download wipe is added
// to it near the end.
Playback buildPlayback(const Foundation &f, ApiClient *api, const Auth &auth, const Settings &settings,
    const Catalog &catalog, const Feeds &feeds)
{
    QObject *o = f.owner;
    PlaybackStore *store = f.playbackStore;
    QPointer<DevModeService> devMode(settings.devMode);
    // Read on each call, so flipping the developer switch takes effect without rebuilding the
    // graph. A developer service that is gone counts as off.
    auto audioProxyEnabled = [devMode] { return devMode && devMode->audioProxyEnabled(); };
    // The relay's callback is its one user here, so it is left out of the returned struct.
    auto *proxyApi = new PodcastProxyApi(api, o); // not registered
    auto *proxy = new AudioProxyService(
        [proxyApi](QString url) { return proxyApi->resolveAudioUrl(std::move(url)); }, audioProxyEnabled, o);

    // The player plays downloaded files, so the downloads come first; the playing episode's
    // cache reaches them once the player exists.
    EpisodeDownloadService::Dependencies downloadDeps;
    downloadDeps.store = f.downloadStore;
    downloadDeps.preferences = f.store;
    downloadDeps.supportDir = AppPaths::support();
    PodcastApi *podcastApi = catalog.podcastApi;
    downloadDeps.fetchStatuses = [podcastApi](QList<TranscriptRef> refs) {
        return podcastApi->getTranscriptStatuses(std::move(refs));
    };
    PodcastCorrectionApi *correctionApi = catalog.correctionApi;
    downloadDeps.fetchCorrections = [correctionApi](QString showId, QString guid) {
        return correctionApi->listCorrections(std::move(showId), std::move(guid));
    };
    // Downloads ask the relay directly instead of going through playableAddress(), which would
    // look for the finished download first.
    downloadDeps.resolveAudioUrl = [proxy](QString url) { return proxy->resolve(std::move(url)); };
    auto *downloads = new EpisodeDownloadService(std::move(downloadDeps), o);
    QPointer<LocalizationService> localization(f.localization);
    // A failed download replaces the notice on screen.
    QObject::connect(downloads, &EpisodeDownloadService::failureNoticeRequested, o,
        [localization](const QString &title, const QString &messageKey) {
            showNotice(localization, title, messageKey, std::nullopt);
        });
    // Started after the failure signal is connected, so a failure reported during start-up still
    // produces a notice.
    downloads->onInit();
    // The cache button asks the host for free space before a download.
    auto *diskSpace = new DiskSpaceReader(f.messenger.data(), o);

    AudioPlayerService::Dependencies playerDeps;
    playerDeps.store = store;
    playerDeps.preferences = f.store;
    playerDeps.paths = AppPaths::current();
    auto currentUserId = auth.currentUserId;
    // Evaluated whenever the player asks, so a change of account reaches it without a new player.
    playerDeps.currentUserId = [currentUserId] { return UserId::orEmpty(currentUserId); };
    // playableAddress() takes its arguments by value: the reference to the address is copied and
    // the raw pointers become QPointers, so the suspended coroutine does not depend on the
    // caller's variables.
    playerDeps.resolvePlaybackUrl
        = [downloads, proxy](const QString &url) { return playableAddress(downloads, proxy, url); };
    // The queue's hooks (an episode started, the system's next and previous) join later.
    auto *player = new AudioPlayerService(std::move(playerDeps), o);
    // A failed load tells the user, closing earlier notices.
    QObject::connect(player, &AudioPlayerService::noticeRequested, o,
        [localization](const QString &title, const QString &messageKey, int durationMs) {
            showNotice(localization, title, messageKey, durationMs);
        });

    // The storage callbacks below may run late, so they hold the player weakly and check it on
    // each call.
    QPointer<AudioPlayerService> playerRef(player);
    // The show id and the guid together name the playing episode. An empty result covers both a
    // destroyed player and a player with nothing loaded.
    auto nowPlayingKey = [playerRef]() -> std::optional<std::pair<QString, QString>> {
        if (!playerRef || !playerRef->nowPlaying())
            return std::nullopt;
        return std::make_pair(playerRef->nowPlaying()->showId, playerRef->nowPlaying()->guid);
    };
    auto partialCachedAudio = [playerRef]() -> QCoro::Task<std::optional<QString>> {
        // Copied to a local because the captures belong to the lambda object, which may be gone
        // once the coroutine resumes.
        QPointer<AudioPlayerService> p = playerRef;
        if (!p)
            co_return std::nullopt;
        co_return co_await p->cachedAudioFilePath(false);
    };
    StorageService::Dependencies storageDeps;
    storageDeps.preferences = f.store;
    storageDeps.downloads = downloads;
    storageDeps.playbackStore = store;
    storageDeps.feedCache = feeds.cache;
    storageDeps.player = player;
    storageDeps.currentUserId = currentUserId;
    storageDeps.nowPlayingKey = nowPlayingKey;
    storageDeps.currentCachedAudio = partialCachedAudio;
    QPointer<CoverImageCache> covers(f.covers);
    storageDeps.clearImageCache = [covers] {
        if (covers)
            covers->clear();
    };
    const AudioCache audioCache(AppPaths::current());
    storageDeps.streamCacheDir = audioCache.remoteDir();
    storageDeps.imageCacheDir = f.covers ? f.covers->directory() : QString();
    storageDeps.supportDir = AppPaths::support();
    QPointer<DiskSpaceReader> diskSpaceRef(diskSpace);
    // A missing reader gives an empty result, so unknown free space is not mistaken for zero bytes
    // free.
    storageDeps.readDiskSpace = [diskSpaceRef]() -> QCoro::Task<std::optional<DiskSpace>> {
        QPointer<DiskSpaceReader> reader = diskSpaceRef;
        if (!reader)
            co_return std::nullopt;
        co_return co_await reader->readDiskSpace();
    };
    auto *storage = new StorageService(std::move(storageDeps), o);
    // The reset empties the downloads too, now that they exist.
    QPointer<EpisodeDownloadService> downloadsRef(downloads);
    // The reset service was built with the settings, before there were downloads, so this step
    // joins here. A download service that is already gone reports true and does not make the reset
    // fail.
    settings.appReset->setWipeDownloads([downloadsRef] { return !downloadsRef || downloadsRef->wipeAll(); });
    // The timer is given a pause callback, so it needs no pointer to the player itself.
    auto *sleep = new SleepTimerService([player] { player->requestPause(); }, Clock::system(), o);
    auto *temp = new TempPlaylistService(player, currentUserId, feeds.feeds, store, catalog.takedowns, o);
    temp->onInit();
    QPointer<MinorModeService> minorMode(settings.minorMode);
    auto minorModeEnabled = [minorMode] { return minorMode && minorMode->isEnabled(); };
    // Comes last because it takes the player, the sleep timer and the temporary playlist, which
    // has been initialised by this point.
    auto *queue = new PlayQueueService(player, sleep, currentUserId, minorModeEnabled, store, temp, o);
    queue->onInit();
    // The fields are filled by position, so this list has to follow the order in which Playback
    // declares them.
    return { store, proxy, downloads, diskSpace, player, storage, sleep, temp, queue,
        new TabBarVisibilityController(o), new PlayerExpansion(f.store, o), new MiniPlayerShrink(o) };
}

// Connection order matters in this function. Qt calls the directly connected slots of a signal in
// the order they were connected, so for a queue change or a saved progress the history reloads
// first and the sync is told second. Moving the sync's connections above the history's would
// reverse that.
HistoryAndSync buildHistoryAndSync(
    const Foundation &f, ApiClient *api, const Auth &auth, const Settings &settings, const Playback &playback)
{
    QObject *o = f.owner;
    AudioPlayerService *player = playback.player;
    PlayQueueService *queue = playback.queue;
    QPointer<MinorModeService> minorMode(settings.minorMode);
    auto *history = new ListeningHistoryController(
        auth.currentUserId, playback.store, [minorMode] { return minorMode && minorMode->isEnabled(); }, o);
    history->onInit();
    // The history listens to the player and the queue: a failing store is logged, never thrown
    // into them.
    auto reloadHistory = [history] {
        // Qt does not support exceptions that leave a slot, so a failed read ends here and the
        // other listeners of the signal still run.
        try {
            history->reload();
        } catch (const std::exception &e) {
            Log::warning(u"History reload failed: "_s + QString::fromUtf8(e.what()));
        }
    };
    // The history re-reads after each saved progress and each queue change.
    QObject::connect(player, &AudioPlayerService::progressWriteCountChanged, history, reloadHistory);
    QObject::connect(queue, &PlayQueueService::versionChanged, history, reloadHistory);

    QPointer<DevModeService> devMode(settings.devMode);
    auto queueSyncEnabled = [devMode] { return devMode && devMode->queueSyncEnabled(); };
    QPointer<PlayQueueService> queueRef(queue);
    QPointer<ListeningHistoryController> historyRef(history);
    // A sync can change the store under the queue and the history, so both re-read it afterwards,
    // the queue first. Either may be gone by the time an answer arrives, hence the weak pointers.
    auto afterQueueSync = [queueRef, historyRef] {
        if (queueRef)
            queueRef->reload();
        if (historyRef)
            historyRef->reload();
    };
    auto *queueApi = new PodcastQueueApi(api, o); // not registered
    QueueSyncCall queueSync = [queueApi](qint64 sinceMs, QList<PlaybackRecord> records) {
        return queueApi->sync(sinceMs, std::move(records));
    };
    auto currentUserId = auth.currentUserId;
    // The user id and the switch are passed as callbacks, so the sync sees their current values
    // and not those from the time of building.
    auto *sync = new QueueSyncService([currentUserId] { return UserId::orEmpty(currentUserId); },
        queueSyncEnabled, afterQueueSync, playback.store, queueSync, o);
    sync->onInit();
    // Added after the history's own listeners, so the history has re-read when a sync starts.
    QObject::connect(queue, &PlayQueueService::versionChanged, sync, [sync] { sync->onLocalChanged(); });
    QObject::connect(
        player, &AudioPlayerService::progressWriteCountChanged, sync, [sync] { sync->onLocalChanged(); });
    // A flip of the switch goes to onUserChanged() and not to onLocalChanged(), since no local
    // record has changed.
    QObject::connect(
        settings.devMode, &DevModeService::queueSyncEnabledChanged, sync, [sync] { sync->onUserChanged(); });
    // The history reads the minor mode through a callback, which cannot announce a change by
    // itself. This connection makes it re-read when the mode is switched.
    QObject::connect(settings.minorMode, &MinorModeService::isEnabledChanged, history, reloadHistory);
    return { history, sync };
}

} // namespace Wiring
