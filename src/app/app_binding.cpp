/*
 * Builds the application's services once and publishes them in the ServiceLocator. dependencies()
 * gathers what start-up already made through foundation(), runs the Wiring builders in the order
 * of their inputs, joins the services that need each other, and then registers them through row().
 * After that, a session change leads to userSwitch(), which reloads the per-user services, and
 * appResumed() refreshes those that can go out of date. Both find their services in the locator
 * and skip missing ones. Callbacks between services hold QPointers, so either side may be
 * destroyed first.
 */
#include "app_binding.h"

#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/service_locator.h"
#include "app/wiring/graph.h"
#include "auth_client/gotrue_client.h"
#include "features/app_version/app_version_controller.h"
#include "features/auth/account_guards.h"
#include "features/captcha/qml_captcha_screen.h"
#include "features/clipboard_lookup/clipboard_lookup_service.h"
#include "features/dictionary/dictionary_controller.h"
#include "features/dictionary/dictionary_presenter.h"
#include "features/main/tab_bar_visibility_controller.h"
#include "features/notes/note_controller.h"
#include "features/player/player_expansion.h"
#include "features/profile/profile_controller.h"
#include "features/screen_lookup/screen_lookup_controller.h"
#include "features/show_detail/show_episode_search_controller.h"
#include "features/vocabulary/vocabulary_holder.h"
#include "services/account/account_deletion_service.h"
#include "services/api/api_client.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_correction_api.h"
#include "services/api/podcast_debug_api.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_explain_api.h"
#include "services/api/podcast_fave_api.h"
#include "services/api/podcast_note_api.h"
#include "services/api/podcast_transcription_api.h"
#include "services/api/podcast_vocab_api.h"
#include "services/api/user_api.h"
#include "services/app_reset/app_reset_service.h"
#include "services/app_version/android_apk_update_service.h"
#include "services/app_version/app_version_api.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/audio_proxy_service.h"
#include "services/audio/podcast_audio_handler.h"
#include "services/audio/sleep_timer_service.h"
#include "services/auth/auth_controller.h"
#include "services/auth/auth_gateway.h"
#include "services/auth/auth_service.h"
#include "services/auth/auth_token_provider.h"
#include "services/auth/social_auth_service.h"
#include "services/captcha/captcha_failover.h"
#include "services/captcha/captcha_service.h"
#include "services/catalog/discover_nav_prefs_service.h"
#include "services/catalog/podcast_categories_provider.h"
#include "services/catalog/search_history_service.h"
#include "services/catalog/takedown_service.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/local_dict_service.h"
#include "services/dict/mdict_service.h"
#include "services/download/episode_download_service.h"
#include "services/download/episode_download_store.h"
#include "services/images/cover_image_cache.h"
#include "services/language/language_settings_service.h"
#include "services/links/podcast_link_service.h"
#include "services/links/wechat_share_service.h"
#include "services/logger/app_logger.h"
#include "services/logger/log.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/net_state/net_state_service.h"
#include "services/podcast/podcast_feed_service.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/queue/listening_history_controller.h"
#include "services/queue/play_queue_service.h"
#include "services/queue/playback_storage.h"
#include "services/queue/playback_store.h"
#include "services/queue/queue_sync_service.h"
#include "services/queue/temp_playlist_service.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "services/storage/disk_space_reader.h"
#include "services/storage/key_value_store.h"
#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"
#include "services/storage/storage_service.h"
#include "services/subtitle/pending_transcription_store.h"
#include "services/subtitle/show_transcribable_store.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/subtitle_settings_service.h"
#include "services/subtitle/transcript_status_store.h"
#include "services/subtitle/transcription_controller.h"
#include "services/window/window_close_service.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/theme/app_theme_controller.h"

#include <QCoreApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

// Keeps the inputs and makes the cover cache; the other services wait for dependencies().
AppBinding::AppBinding(KeyValueStore *store, ChannelMessenger *messenger, QObject *owner)
    : QObject(owner)
    , m_store(store)
    , m_messenger(messenger)
    , m_owner(owner)
    // The application owns it: it outlives every engine that draws from it.
    , m_covers(Wiring::buildCoverCache(QCoreApplication::instance() ? QCoreApplication::instance() : owner))
{ }

std::optional<QString> AppBinding::currentUserId() const
{
    // Before dependencies() has built the auth controller there is no user, which looks the same
    // as being signed out.
    return m_auth ? m_auth->currentUserId() : std::nullopt;
}

namespace {

// What start-up made (the host's sequence registers it first), the rest made here.
Wiring::Foundation foundation(
    KeyValueStore *store, ChannelMessenger *messenger, QObject *owner, CoverImageCache *covers)
{
    auto &locator = ServiceLocator::instance();
    Wiring::Foundation f;
    f.store = store;
    f.messenger = messenger;
    f.owner = owner;
    f.config = AppConfig::resolved();
    f.logger = locator.find<AppLogger>();
    // Start-up's logger is reused when there is one. loggerIsNew records that this one was made
    // here, so code given the Foundation can tell the two cases apart.
    if (!f.logger) {
        f.logger = new AppLogger(true, owner);
        f.loggerIsNew = true;
    }
    // These two are passed on just as found; no replacement is made for them here.
    f.secrets = locator.find<SecretStore>();
    f.authClient = locator.find<GoTrueClient>();
    f.localization = locator.find<LocalizationService>();
    // A new service is initialised before it goes into the locator and becomes the global
    // instance, so nobody can fetch it half ready. It is registered here and not left to the list
    // in dependencies(), which runs after all builders.
    if (!f.localization) {
        f.localization = new LocalizationService(store, owner);
        f.localization->init();
        locator.put<LocalizationService>(f.localization);
        LocalizationService::setInstance(f.localization);
    }
    f.localizationController = locator.find<LocalizationController>();
    f.feedCache = locator.find<RssFeedCacheStore>();
    // Without start-up's cache, feeds are kept in memory, so they do not outlast the process.
    if (!f.feedCache) {
        f.feedCache = new MemoryRssFeedCacheStore(50);
        f.feedCacheIsNew = true;
    }
    // The database-backed stores only when the database opened (start-up chose them).
    f.playbackStore = locator.find<PlaybackStore>();
    // The storage has to be opened before it is asked for its store. When start-up registered a
    // store, this step is skipped and the storage is not opened a second time.
    if (!f.playbackStore) {
        PlaybackStorage::open(AppPaths::support());
        f.playbackStore = PlaybackStorage::playbackStore();
    }
    f.downloadStore = locator.find<EpisodeDownloadStore>();
    // Asked after the step above, which may have opened the storage just now.
    if (!f.downloadStore)
        f.downloadStore = PlaybackStorage::downloadStore();
    f.theme = locator.find<AppThemeController>();
    f.preferences = locator.find<PreferencesStore>();
    f.covers = covers;
    return f;
}

// The three real cycles, joined once both sides exist.
void joinCycles(ApiClient *api, const Wiring::Catalog &catalog, const Wiring::Playback &playback)
{
    // The network state is probed through the API client and heads its requests.
    QPointer<NetStateService> netState(catalog.netState);
    // If the network state service is already gone, the header says "restricted" instead of
    // reading a dead object.
    api->setNetStateValue([netState] { return netState ? netState->headerValue() : u"restricted"_s; });

    // The downloads ask the player for the playing episode's cache.
    QPointer<AudioPlayerService> player(playback.player);
    // The guid is taken by value because this is a coroutine: a reference could dangle once it is
    // suspended.
    playback.downloads->setPlaybackCachePath([player](QString guid) -> QCoro::Task<std::optional<QString>> {
        // Copied into a local, which lives in the coroutine's frame. The lambda's own captures
        // belong to the lambda object, which may be replaced while the file path is awaited.
        QPointer<AudioPlayerService> p = player;
        // An episode other than the player's current one gets no path, so a download cannot pick
        // up the cache of a different episode.
        if (!p || !p->isCurrent(guid))
            co_return std::nullopt;
        co_return co_await p->cachedAudioFilePath(true);
    });

    // The queue follows the player's episodes and walks for the system's next and previous.
    QPointer<PlayQueueService> queue(playback.queue);
    playback.player->setEpisodeStartedHook([queue](const NowPlaying &np) {
        if (!queue)
            return;
        // The hook is called by the player, so a failure in the queue is logged here and does not
        // reach playback.
        try {
            queue->handleEpisodeStarted(np);
        } catch (const std::exception &e) {
            Log::warning(
                u"handleEpisodeStarted failed guid="_s + np.guid + u": "_s + QString::fromUtf8(e.what()));
        }
    });
    // The cover lookup below needs the downloads as well; like the queue and the player they are
    // held weakly, because the setup runs later than this function.
    QPointer<EpisodeDownloadService> downloads(playback.downloads);
    // Media controls register at the first playback; the player caps the wait at 3 s.
    playback.player->setMediaControlsSetup([queue, downloads, player]() -> QCoro::Task<> {
        // A failure of a skip is logged, never thrown.
        auto skip = [queue](QCoro::Task<> (PlayQueueService::*step)()) {
            // Turns a member coroutine such as skipToNext into a plain callback that returns at
            // once. The queue is checked when the button is pressed, not when the controls are set
            // up.
            return [queue, step] {
                if (!queue)
                    return;
                // The task is a parameter, so it moves into the coroutine's frame and lives until
                // the skip has finished. The lambda has no captures, which makes it harmless that
                // the lambda object itself is gone after this statement.
                [](QCoro::Task<> task) -> QCoro::Task<> {
                    try {
                        co_await std::move(task);
                    } catch (const std::exception &e) {
                        Log::warning(u"Queue skip failed: "_s + QString::fromUtf8(e.what()));
                    }
                }((queue.data()->*step)());
            };
        };
        PodcastAudioHandler::Queue q { skip(&PlayQueueService::skipToNext),
            skip(&PlayQueueService::skipToPrevious) };
        // With the downloads gone, or no local file known to them, the controls get no cover path
        // from here.
        auto cover = [downloads](const QString &showId, const QString &guid) -> std::optional<QString> {
            return downloads ? downloads->localCoverPath(showId, guid) : std::nullopt;
        };
        co_await initPodcastAudioService(player, std::move(q), std::move(cover));
    });
}

// Minor mode for the in-show searches.
void installEpisodeSearchEnvironment(MinorModeService *minorMode)
{
    ShowEpisodeSearchController::Environment env;
    QPointer<MinorModeService> minor(minorMode);
    // Minor mode counts as off once its service is gone.
    env.minorMode = [minor] { return minor && minor->isEnabled(); };
    // The receiver is the connection's context, so the watch ends with the receiver and needs no
    // explicit disconnect.
    env.watchMinorMode = [minor](QObject *receiver, std::function<void()> onChange) {
        if (minor)
            QObject::connect(minor, &MinorModeService::isEnabledChanged, receiver, std::move(onChange));
    };
    ShowEpisodeSearchController::setEnvironment(std::move(env));
}

// What the shell's navigation reads of the graph.
void installShellInputs(KeyValueStore *store, const Wiring::Playback &playback)
{
    // The values are handed over in one struct, so navigation reads the store, the expansion state
    // and the player without looking them up itself.
    AppNav::Inputs nav;
    nav.store = store;
    nav.expansion = playback.expansion;
    nav.player = playback.player;
    AppNav::setInputs(std::move(nav));
}

} // namespace

// Registers a service under its static type T and returns it, so that a start call can follow
// directly, as in row(feeds.links)->init().
template<typename T> T *AppBinding::row(T *service)
{
    // Only the very same object counts as already registered; a different object under the same
    // type is still put in. A logger found by foundation() is thus left alone, while a newly made
    // one is registered and noted in m_registered.
    auto &locator = ServiceLocator::instance();
    // Start-up's own (the logger, the feed cache, the stores, the root's theme) keep their place.
    if (locator.isRegistered<T>() && locator.find<T>() == service)
        return service;
    locator.put<T>(service);
    // The list holds just the types this binding put in, so start-up's own registrations stay
    // distinguishable.
    m_registered << std::type_index(typeid(T));
    return service;
}

void AppBinding::dependencies()
{
    // A second call does nothing. The flag is set before any building, so a call that comes in
    // during the build returns as well instead of making a second graph.
    if (m_ran)
        return;
    m_ran = true;
    using namespace Wiring;
    // One Foundation goes to the builders, so they all share the same store, logger and owner.
    const Foundation f = foundation(m_store, m_messenger, m_owner, m_covers);

    // The areas in the order their inputs need.
    const Settings settings = buildSettings(f);
    const Auth auth = buildAuth(f, settings);
    // Set before the remaining builders run, so currentUserId() already answers for code that asks
    // during the build.
    m_auth = auth.controller;
    // The API client comes after auth, which it takes as input, and before the catalogue, captcha
    // and playback areas that are given the client.
    ApiClient *api = buildApi(f, auth);
    const AppVersion version = buildAppVersion(f, api, settings);
    const Catalog catalog = buildCatalog(f, api, settings, auth);
    CaptchaService *captcha = buildCaptcha(f, api, settings);
    // The dictionary sources are built this early because the feature APIs take them; their
    // registration still comes much later, next to the dictionary's other rows.
    const DictionarySources sources = buildDictionarySources(f, settings);
    const FeatureApis apis = buildFeatureApis(f, api, auth, sources);
    const Feeds feeds = buildFeeds(f, catalog);
    // Playback takes the catalogue and the feeds, and is in turn an input of subtitles,
    // dictionary, screen lookup and history, so it sits between the two groups.
    const Playback playback = buildPlayback(f, api, auth, settings, catalog, feeds);
    const Subtitles subtitles = buildSubtitles(f, auth, settings, catalog, apis, playback);
    const Dictionary dictionary = buildDictionary(f, auth, settings, sources, apis, playback);
    const ScreenLookup lookup = buildScreenLookup(f, auth, settings, sources, apis, playback);
    m_signedIn = lookup.signedIn;
    const HistoryAndSync history = buildHistoryAndSync(f, api, auth, settings, playback);
    const LocaleAndTheme locale = buildLocaleAndTheme(f, auth);
    VocabularyHolder *vocabulary = buildVocabulary(f, auth, settings, sources, apis, dictionary);
    // Joined before the registrations, because some rows below start work at once: the network
    // probe goes out through the API client, which needs its header callback by then.
    joinCycles(api, catalog, playback);

    // Every registration, in its one order. The logger first, so every later line reaches it.
    row(f.logger);
    // The locator keeps pointers, so the config value gets a heap copy of its own to register.
    row(new AppConfig(f.config));
    row(auth.tokens);
    row(auth.gateway);
    row(auth.service);
    row(auth.controller);
    row(api);
    row(settings.runtimeConfig);
    row(version.api);
    row(version.apkUpdate);
    row(version.controller);
    row(catalog.categories);
    row(catalog.navPrefs);
    row(catalog.searchHistory);
    row(catalog.podcastApi);
    row(catalog.correctionApi);
    row(catalog.debugApi);
    // The probe and the takedown list start now, not awaited: they are wanted before the first
    // catalog page asks.
    row(catalog.netState)->probe();
    row(catalog.takedowns)->refresh();
    row(apis.fave);
    row(apis.dict);
    row(apis.vocab);
    row(apis.explain);
    row(apis.note);
    row(apis.noteController);
    row(apis.transcription);
    row(apis.user);
    row(apis.profile);
    row(apis.accountDeletion);
    row(feeds.cache);
    row(feeds.feeds);
    // Started after the feeds and their cache are registered, so link handling can find them in
    // the locator.
    row(feeds.links)->init();
    row(feeds.wechat);
    row(feeds.socialAuth);
    row(settings.language);
    // The request helper is given the service directly; row() returns the same pointer it
    // registered.
    CaptchaRequest::setService(row(captcha));
    row(settings.captchaFailover);
    row(settings.appReset);
    row(settings.minorMode);
    // Replaces the searches' static environment, so it has to run before a search that should
    // respect minor mode.
    installEpisodeSearchEnvironment(settings.minorMode);
    row(settings.devMode);
    row(playback.store);
    row(playback.proxy);
    row(playback.downloads);
    row(playback.diskSpace);
    row(playback.player);
    // onInit() waits until the store, the downloads and the player are registered. The sleep timer
    // and the queue come after it and are not in the locator yet when it runs.
    row(playback.storage)->onInit();
    row(playback.sleep);
    row(playback.tempPlaylist);
    row(playback.queue);
    row(playback.tabBar);
    row(playback.expansion);
    row(playback.miniPlayerShrink);
    row(subtitles.settings);
    row(subtitles.statuses);
    row(subtitles.controller);
    row(subtitles.pending);
    row(subtitles.transcribable);
    row(subtitles.transcription);
    row(sources.localDict);
    row(sources.settings);
    row(sources.mdict);
    row(dictionary.controller);
    row(dictionary.presenter);
    row(dictionary.clipboardLookup);
    row(vocabulary);
    row(lookup.controller);
    row(lookup.windowClose);
    row(history.history);
    row(history.sync);
    // The cache was made in the constructor, before the other services, but becomes visible in the
    // locator here.
    row(f.covers);
    row(locale.localization);
    row(locale.theme);
    // Navigation gets the same player and expansion objects as registered above, not copies.
    installShellInputs(m_store, playback);
    // The guard is given what it needs at this point because all five come from different areas,
    // and the last of them exist only after playback is built.
    DeletedAccountGuard::setServices(
        { auth.controller, apis.accountDeletion, settings.appReset, f.preferences, playback.player });
    // The screens row: the pages' factories over the services above.
    installScreens(buildScreens(f, auth, settings, catalog, apis, feeds, playback, subtitles,
        { api, &version, captcha, &lookup, &sources, &dictionary, &history, vocabulary, &locale }));
    // Last, so that every per-user service above exists when the first switch runs.
    connect(m_auth, &AuthController::sessionChanged, this, [this] { userSwitch(); });
}

void AppBinding::appResumed()
{
    // Every lookup is guarded, so a resume that arrives before dependencies() has run simply finds
    // less to refresh.
    auto &locator = ServiceLocator::instance();
    if (auto *n = locator.find<NetStateService>())
        n->probeIfStale();
    if (auto *t = locator.find<TakedownService>())
        t->refresh();
    if (auto *v = locator.find<AppVersionController>())
        v->handleAppResumed();
}

// Runs on each sessionChanged of the auth controller, so on signing out as well as in. Stored
// language and theme are reloaded first, then the lists; work that has to be awaited is put off to
// the timer at the end.
void AppBinding::userSwitch()
{
    auto &locator = ServiceLocator::instance();
    if (auto *l = locator.find<LocalizationController>())
        l->loadStoredLocale();
    if (auto *t = locator.find<AppThemeController>())
        t->reloadForCurrentUser();
    if (auto *n = locator.find<DiscoverNavPrefsService>())
        n->reloadForCurrentUser();
    if (auto *t = locator.find<TempPlaylistService>())
        t->reload();
    // The queue is reloaded for the new user here, before the deferred part below lets the sync
    // service act on the change.
    if (auto *q = locator.find<PlayQueueService>())
        q->reload();
    // After the next frame: history first, then the queue sync once it has finished.
    QTimer::singleShot(0, this, [] {
        // The services are looked up when the timer fires, not when it is set. The binding is the
        // timer's context, so nothing runs if it was destroyed in between.
        auto &locator = ServiceLocator::instance();
        auto *history = locator.find<ListeningHistoryController>();
        QPointer<QueueSyncService> sync = locator.find<QueueSyncService>();
        QPointer<ListeningHistoryController> historyRef(history);
        // The pointers are passed as parameters so that the coroutine's frame holds its own copies
        // across the wait; captures would vanish with the temporary lambda.
        [](QPointer<ListeningHistoryController> history, QPointer<QueueSyncService> sync) -> QCoro::Task<> {
            try {
                if (history)
                    co_await history->onUserChanged();
            } catch (const std::exception &e) {
                // A failed history reload is only logged, and the queue sync below still gets its
                // turn.
                Log::warning(u"History reload failed: "_s + QString::fromUtf8(e.what()));
            }
            // Checked after the wait, since the sync service may have been destroyed while the
            // history was loading.
            if (sync)
                sync->onUserChanged();
        }(historyRef, sync);
    });
}

bool AppBinding::storageServiceRegistered()
{
    // Asks the locator and not m_registered, so a storage service registered by other code counts
    // too.
    return ServiceLocator::instance().isRegistered<StorageService>();
}
