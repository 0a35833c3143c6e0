#include "app_binding.h"

#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/layout/notice_queue.h"
#include "app/localization/localization_service.h"
#include "app/navigation/app_nav.h"
#include "app/navigation/login_gate.h"
#include "app/search_screens.h"
#include "app/service_locator.h"
#include "app/standins/account_standins.h"
#include "app/standins/playback_standins.h"
#include "app/standins/service_standins.h"
#include "app/start_screens.h"
#include "app/theme/app_theme_controller.h"
#include "app/transcription_notice.h"
#include "app/wiring/gates.h"
#include "auth_client/gotrue_client.h"
#include "features/captcha/captcha_screens.h"
#include "features/captcha/qml_captcha_screen.h"
#include "features/clipboard_lookup/clipboard_lookup_service.h"
#include "features/detail_lookup/detail_lookup_launcher.h"
#include "features/dictionary/dictionary_card_surface.h"
#include "features/dictionary/dictionary_controller.h"
#include "features/dictionary/dictionary_entry_points.h"
#include "features/dictionary/dictionary_presenter.h"
#include "features/main/tab_bar_visibility_controller.h"
#include "features/player/player_expansion.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_correction_api.h"
#include "services/api/podcast_debug_api.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_explain_api.h"
#include "services/api/podcast_fave_api.h"
#include "services/api/podcast_note_api.h"
#include "services/api/podcast_proxy_api.h"
#include "services/api/podcast_queue_api.h"
#include "services/api/podcast_transcription_api.h"
#include "services/api/podcast_vocab_api.h"
#include "services/api/user_api.h"
#include "services/app_info/app_info_service.h"
#include "services/app_version/app_version_api.h"
#include "services/app_version/app_version_check.h"
#include "services/audio/audio_cache.h"
#include "services/audio/podcast_audio_handler.h"
#include "services/audio/sleep_timer_service.h"
#include "services/audio/streaming_audio_engine.h"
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
#include "services/dict/dict_query.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/local_dict_service.h"
#include "services/dict/mdict_service.h"
#include "services/download/episode_download_service.h"
#include "services/download/episode_download_store.h"
#include "services/language/language_settings_service.h"
#include "services/logger/app_logger.h"
#include "services/logger/log.h"
#include "services/net_state/net_state_service.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/podcast/rss_parser_feed_service.h"
#include "services/queue/listening_history_controller.h"
#include "services/queue/play_queue_service.h"
#include "services/queue/playback_database.h"
#include "services/queue/playback_storage.h"
#include "services/queue/queue_sync_service.h"
#include "services/queue/sqlite_playback_store.h"
#include "services/queue/temp_playlist_service.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "services/storage/disk_space_reader.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "services/subtitle/fingerprint_channel.h"
#include "services/subtitle/pending_transcription_store.h"
#include "services/subtitle/show_transcribable_store.h"
#include "services/subtitle/subtitle_alignment_cache.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/subtitle_settings_service.h"
#include "services/subtitle/transcript_status_store.h"
#include "services/subtitle/transcription_controller.h"
#include "services/tts/word_pronouncer.h"
#include "services/window/window_close_service.h"
#include "utils/clock.h"

#include <QCoroFuture>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<std::optional<QByteArray>> peaksOf(QPointer<AudioFingerprintClient> client, QString path)
{
    if (!client)
        co_return std::nullopt;
    auto future = client->extractPeaksViaChannel(path);
    co_return co_await future;
}

} // namespace

AppBinding::AppBinding(KeyValueStore *store, ChannelMessenger *messenger, QObject *owner)
    : QObject(owner)
    , m_store(store)
    , m_messenger(messenger)
    , m_owner(owner)
{ }

std::optional<QString> AppBinding::currentUserId() const
{
    return m_auth ? m_auth->currentUserId() : std::nullopt;
}

// What each area hands to the areas built after it. The order of the areas is the order in
// which services are registered; each area may only use what an earlier one returned.
struct AppBinding::Auth {
    AuthTokenProvider *tokens;
    AuthService *service;
    AuthController *controller;
};
struct AppBinding::Catalog {
    PodcastApi *podcastApi;
    PodcastCorrectionApi *correctionApi;
};
struct AppBinding::Apis {
    PodcastDictApi *dictApi;
    PodcastVocabApi *vocabApi;
    PodcastTranscriptionApi *transcriptionApi;
};
struct AppBinding::Feeds {
    RssFeedCacheStore *cache;
    PodcastFeedService *feeds;
};
struct AppBinding::Settings {
    LanguageSettingsService *language;
    MinorModeService *minorMode;
    DevModeService *devMode;
};
struct AppBinding::Playback {
    PlaybackStore *store;
    EpisodeDownloadService *downloads;
    AudioPlayerService *player;
    PlayQueueService *queue;
};
struct AppBinding::Dictionary {
    LocalDictService *localDict;
    DictionarySettingsService *settings;
    MdictService *mdict;
};

namespace {
// A service built in a later area, found when the function runs (never before the graph is
// complete, since the functions are called by work the rows start later).
template<typename T> T *later()
{
    return ServiceLocator::instance().find<T>();
}

// Texts looked up when shown: the locale service may come later in the graph.
Translator lateTranslator()
{
    return { [](const QString &key, const QVariantMap &params) {
                auto *l = later<LocalizationService>();
                return l ? l->translateWith(key, params) : key;
            },
        [] {
            auto *l = later<LocalizationService>();
            return l ? l->currentLocale() : QLocale(QLocale::English, QLocale::UnitedStates);
        } };
}

// A finished download plays from disk; anything else through the relay when it is on.
QCoro::Task<QString> playableAddress(
    QPointer<EpisodeDownloadService> downloads, QPointer<AudioProxyService> proxy, QString url)
{
    if (downloads)
        if (const auto local = downloads->localAudioPathForUrl(url))
            co_return QUrl::fromLocalFile(*local).toString();
    if (!proxy)
        co_return url;
    co_return co_await proxy->resolve(url);
}
} // namespace

void AppBinding::dependencies()
{
    if (m_ran)
        return;
    m_ran = true;
    const AppConfig config = AppConfig::resolved();

    // The logger first, so every later row's log lines reach it; the configuration is settled
    // once, before anything reads an address from it.
    auto &locator = ServiceLocator::instance();
    if (!locator.isRegistered<AppLogger>())
        locator.put<AppLogger>(new AppLogger(true, m_owner));
    locator.put<AppConfig>(new AppConfig(config));

    const Auth auth = buildAuth();
    ApiClient *api = buildApi(config, auth);
    buildAppVersion(api);
    const Catalog catalog = buildCatalog(api);
    const Apis apis = buildApis(api, auth);
    const Feeds feeds = buildFeeds(catalog);
    const Settings settings = buildSettings();
    const Playback playback = buildPlayback(api, feeds, settings);
    buildSubtitles(catalog, apis, settings, playback);
    const Dictionary dictionary = buildDictionary(config, apis, settings, playback);
    buildScreenLookup(apis, settings, playback, dictionary);
    buildHistoryAndSync(api, settings, playback);
    buildLocaleAndTheme();
    // Interim, until the wiring by area registers them: the shell's tab bar visibility, the
    // player's expansion and the mini player's shrink (ShellScreens only looks them up).
    if (!locator.isRegistered<TabBarVisibilityController>())
        locator.put<TabBarVisibilityController>(new TabBarVisibilityController(m_owner));
    if (!locator.isRegistered<PlayerExpansion>())
        locator.put<PlayerExpansion>(new PlayerExpansion(m_store, m_owner));
    if (!locator.isRegistered<MiniPlayerShrink>())
        locator.put<MiniPlayerShrink>(new MiniPlayerShrink(m_owner));
    // Last, so that every per-user service above exists when the first switch runs.
    connect(m_auth, &AuthController::sessionChanged, this, [this] { userSwitch(); });
}

AppBinding::Auth AppBinding::buildAuth()
{
    auto &locator = ServiceLocator::instance();
    // The auth client exists only when the environment has an auth address.
    auto *authClient = locator.find<GoTrueClient>();
    auto *tokens = new SupabaseAuthTokenProvider(authClient); // lives for the process
    locator.put<AuthTokenProvider>(tokens);
    // The runtime configuration is built after auth (it needs nothing from it), so the
    // provider in force is read when a sign-in sends it.
    // The provider that issued the last token, else the one configured.
    auto captchaProvider = []() -> std::optional<QString> {
        if (auto *failover = later<CaptchaFailover>(); failover && failover->lastIssued())
            return CaptchaProviders::wireValue(*failover->lastIssued());
        if (auto *runtime = later<AppRuntimeConfigService>())
            return runtime->captchaProviderName();
        return std::nullopt;
    };
    auto *gateway = new SupabaseAuthGateway(authClient, captchaProvider, m_owner);
    locator.put<AuthGateway>(gateway);
    auto *service = new AuthService(gateway, m_owner);
    locator.put<AuthService>(service);
    // Start-up registers the locale service first; a graph built on its own makes it in its
    // last area, so the text is looked up when an error is shown.
    auto translate = [](const QString &key) {
        auto *l = later<LocalizationService>();
        return l ? l->tr(key, {}) : key;
    };
    m_auth = new AuthController(service, translate, m_owner);
    locator.put<AuthController>(m_auth.data());
    return { tokens, service, m_auth.data() };
}

ApiClient *AppBinding::buildApi(const AppConfig &config, const Auth &auth)
{
    auto &locator = ServiceLocator::instance();
    // The net-state service probes through the catalog API, which needs this client: it comes
    // later, so its header value is read per request.
    auto netStateHeader = [] {
        auto *s = later<NetStateService>();
        return s ? s->headerValue() : u"restricted"_s;
    };
    auto identityHeaders = [] {
        auto *l = later<LocalizationService>();
        return AppInfoService::instance().buildRequestHeaders(l ? l->localeHeaderValue() : u"en-US"_s);
    };
    auto *api = new ApiClient(config.apiBaseUrl, netStateHeader, identityHeaders, auth.tokens, m_owner);
    locator.put<ApiClient>(api);
    api->setAccountDeletedHook([] { DeletedAccountGuard::handleAccountDeletedResponse(); });
    api->setSessionExpiredHook([] { SessionExpiredGuard::handleSessionExpiredResponse(); });
    return api;
}

void AppBinding::buildAppVersion(ApiClient *api)
{
    auto &locator = ServiceLocator::instance();
    auto *runtimeConfig = new AppRuntimeConfigService(m_store, m_owner);
    locator.put<AppRuntimeConfigService>(runtimeConfig);
    auto *versionApi = new AppVersionApi(api, m_owner);
    locator.put<AppVersionApi>(versionApi);
    locator.put<AndroidApkUpdateService>(new AndroidApkUpdateService(m_owner));
    // Each bootstrap answer carries the runtime configuration, which the check applies.
    auto fetch = [versionApi] { return versionApi->bootstrap(); };
    auto *check = new AppVersionCheck(
        fetch, m_store, Clock::system(), AppInfoService::instance().buildNumber(), runtimeConfig, m_owner);
    AppVersionController::Dependencies deps;
    deps.check = check;
    deps.store = m_store;
    deps.messenger = m_messenger;
    deps.channel = AppInfoService::instance().resolveChannel();
    deps.urls = UpdateUrls::Settings::fromBuild();
    deps.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    deps.ui = StartScreens::versionUi();
    auto *version = new AppVersionController(std::move(deps), m_owner);
    locator.put<AppVersionController>(version);
    version->onInit(api);
}

AppBinding::Catalog AppBinding::buildCatalog(ApiClient *api)
{
    auto &locator = ServiceLocator::instance();
    QObject *o = m_owner;
    auto currentUserId = [this] { return this->currentUserId(); };
    auto *categories = new PodcastCategoriesProvider(locator.find<AppRuntimeConfigService>(), o);
    locator.put<PodcastCategoriesProvider>(categories);
    locator.put<DiscoverNavPrefsService>(
        new DiscoverNavPrefsService(0, m_store, currentUserId, categories, o));
    locator.put<SearchHistoryService>(new SearchHistoryService(m_store, currentUserId, o));
    auto *podcastApi = new PodcastApi(api, o);
    locator.put<PodcastApi>(podcastApi);
    auto *correctionApi = new PodcastCorrectionApi(api, o);
    locator.put<PodcastCorrectionApi>(correctionApi);
    // The developer switches are built with the settings, after the APIs that read them.
    auto debugToken = [] {
        auto *s = later<DevModeService>();
        return s ? s->debugToken() : QString();
    };
    locator.put<PodcastDebugApi>(new PodcastDebugApi(api, debugToken, o));
    // Both start right after registration, not awaited: the probe and the takedown list are
    // wanted before the first catalog page asks.
    auto netTargets = [podcastApi] { return podcastApi->listNetProbeTargets(); };
    auto *netState = new NetStateService(netTargets, Clock::system(), {}, o);
    locator.put<NetStateService>(netState);
    netState->probe();
    auto fetchTakedowns = [podcastApi](QString version) { return podcastApi->getTakedowns(version); };
    auto managing = [] {
        auto *s = later<DevModeService>();
        return s && s->enabled() && s->hasDebugToken();
    };
    auto *takedowns = new TakedownService(fetchTakedowns, m_store, managing, o);
    locator.put<TakedownService>(takedowns);
    takedowns->refresh();
    return { podcastApi, correctionApi };
}

AppBinding::Apis AppBinding::buildApis(ApiClient *api, const Auth &auth)
{
    auto &locator = ServiceLocator::instance();
    QObject *o = m_owner;
    locator.put<PodcastFaveApi>(new PodcastFaveApi(api, o));
    auto *dictApi = new PodcastDictApi(api, o);
    locator.put<PodcastDictApi>(dictApi);
    // The dictionary settings come with the dictionary area, after the APIs.
    auto ecdictEnhanced = [] {
        auto *s = later<DictionarySettingsService>();
        return s && s->ecdictEnhanced();
    };
    auto *vocabApi = new PodcastVocabApi(api, ecdictEnhanced, o);
    locator.put<PodcastVocabApi>(vocabApi);
    locator.put<PodcastExplainApi>(new PodcastExplainApi(api, o));
    auto *noteApi = new PodcastNoteApi(api, o);
    locator.put<PodcastNoteApi>(noteApi);
    locator.put<NoteController>(new NoteController(noteApi, o));
    auto *transcriptionApi = new PodcastTranscriptionApi(api, o);
    locator.put<PodcastTranscriptionApi>(transcriptionApi);
    // The account: the profile and the deletion both work on the user API.
    auto *userApi = new UserApi(api, o);
    locator.put<UserApi>(userApi);
    locator.put<ProfileController>(new ProfileController(auth.controller, userApi, o));
    locator.put<AccountDeletionService>(new AccountDeletionService(userApi, auth.service, o));
    return { dictApi, vocabApi, transcriptionApi };
}

AppBinding::Feeds AppBinding::buildFeeds(const Catalog &catalog)
{
    auto &locator = ServiceLocator::instance();
    QObject *o = m_owner;
    // Start-up opens the file cache; a graph built without it keeps feeds in memory.
    if (!locator.isRegistered<RssFeedCacheStore>())
        locator.put<RssFeedCacheStore>(new MemoryRssFeedCacheStore(50));
    auto *cache = locator.find<RssFeedCacheStore>();
    auto *feeds = new RssParserFeedService(cache, feedTimeoutMs, QString::fromLatin1(userAgent), o);
    locator.put<PodcastFeedService>(feeds);
    auto *links = new PodcastLinkService(
        catalog.podcastApi, feeds, QUrl(QString::fromUtf8(MERLOWAVE_SHARE_BASE_URL)), false, o);
    locator.put<PodcastLinkService>(links);
    links->init();
    auto *wechat = new WechatShareService(links, o);
    locator.put<WechatShareService>(wechat);
    locator.put<SocialAuthService>(new SocialAuthService(
        locator.find<GoTrueClient>(), m_messenger.data(), SocialAuthHosts::builtIn(), lateTranslator(), o));
    return { cache, feeds };
}

AppBinding::Settings AppBinding::buildSettings()
{
    auto &locator = ServiceLocator::instance();
    QObject *o = m_owner;
    auto *language = new LanguageSettingsService(m_store, o);
    locator.put<LanguageSettingsService>(language);
    // Registered in the graph's order: the service, then the failover it counts on.
    auto *failover = new CaptchaFailover(o);
    auto configuredCaptcha = [] {
        auto *runtime = later<AppRuntimeConfigService>();
        return runtime ? runtime->captchaProvider() : CaptchaProvider::ZuSliderCaptcha;
    };
    auto *captcha = new CaptchaService(later<ApiClient>(), failover, configuredCaptcha,
        CaptchaScreens::turnstileFactory(), CaptchaScreens::turnstileSettings(), lateTranslator(), o);
    locator.put<CaptchaService>(captcha);
    CaptchaRequest::setService(captcha);
    locator.put<CaptchaFailover>(failover);
    captcha->init();
    locator.put<AppResetService>(new AppResetService(o));
    auto *minorMode = new MinorModeService(o);
    locator.put<MinorModeService>(minorMode);
    SearchScreens::installEpisodeSearchEnvironment();
    auto *devMode = new DevModeService(m_store, locator.find<SecretStore>(), o);
    locator.put<DevModeService>(devMode);
    // The stored switches and the debug token, before anything reads them.
    devMode->init();
    return { language, minorMode, devMode };
}

AppBinding::Playback AppBinding::buildPlayback(ApiClient *api, const Feeds &feeds, const Settings &settings)
{
    auto &locator = ServiceLocator::instance();
    QObject *o = m_owner;
    auto currentUserId = [this] { return this->currentUserId(); };
    // The database-backed stores only when the database opened (start-up chose them).
    if (!locator.isRegistered<PlaybackStore>()) {
        PlaybackStorage::open(AppPaths::support());
        locator.put<PlaybackStore>(PlaybackStorage::playbackStore());
    }
    PlaybackStore *store = locator.find<PlaybackStore>();

    QPointer<DevModeService> devMode(settings.devMode);
    auto audioProxyEnabled = [devMode] { return devMode && devMode->audioProxyEnabled(); };
    auto *proxyApi = new PodcastProxyApi(api, o); // not registered
    auto *proxy = new AudioProxyService(
        [proxyApi](QString url) { return proxyApi->resolveAudioUrl(std::move(url)); }, audioProxyEnabled, o);
    locator.put<AudioProxyService>(proxy);
    EpisodeDownloadStore *downloadStore = locator.find<EpisodeDownloadStore>();
    if (!downloadStore)
        downloadStore = PlaybackStorage::downloadStore();
    // The downloads ask the player for the playing episode's cache, and the player plays
    // downloaded files: the player comes second, so the downloads find it when they ask.
    EpisodeDownloadService::Dependencies downloadDeps;
    downloadDeps.store = downloadStore;
    downloadDeps.preferences = m_store;
    downloadDeps.supportDir = AppPaths::support();
    auto *podcastApi = locator.find<PodcastApi>();
    downloadDeps.fetchStatuses = [podcastApi](QList<TranscriptRef> refs) {
        return podcastApi->getTranscriptStatuses(std::move(refs));
    };
    auto *correctionApi = locator.find<PodcastCorrectionApi>();
    downloadDeps.fetchCorrections = [correctionApi](QString showId, QString guid) {
        return correctionApi->listCorrections(std::move(showId), std::move(guid));
    };
    downloadDeps.resolveAudioUrl = [proxy](QString url) { return proxy->resolve(std::move(url)); };
    downloadDeps.playbackCachePath = [](QString guid) -> QCoro::Task<std::optional<QString>> {
        QPointer<AudioPlayerService> p = later<AudioPlayerService>();
        if (!p || !p->isCurrent(guid))
            co_return std::nullopt;
        co_return co_await p->cachedAudioFilePath(true);
    };
    auto *downloads = new EpisodeDownloadService(std::move(downloadDeps), o);
    locator.put<EpisodeDownloadService>(downloads);
    // A failed download: the episode title over the text, replacing the notice on screen.
    connect(downloads, &EpisodeDownloadService::failureNoticeRequested, this,
        [](const QString &title, const QString &messageKey) {
            auto *l = LocalizationService::instance();
            NoticeQueue::instance()->show(nullptr, l ? l->tr(messageKey, {}) : messageKey,
                { { u"title"_s, title }, { u"closePrevious"_s, true } });
        });
    downloads->onInit();
    // The cache button asks the host for free space before a download.
    locator.put<DiskSpaceReader>(new DiskSpaceReader(m_messenger.data(), o));

    AudioPlayerService::Dependencies playerDeps;
    playerDeps.store = store;
    playerDeps.preferences = m_store;
    playerDeps.paths = AppPaths::current();
    playerDeps.currentUserId = [this] { return this->currentUserId().value_or(QString()); };
    // The queue is built on the player, so the player reaches it when an episode starts.
    playerDeps.episodeStarted = [](const NowPlaying &np) {
        auto *q = later<PlayQueueService>();
        if (!q)
            return;
        try {
            q->handleEpisodeStarted(np);
        } catch (const std::exception &e) {
            Log::warning(
                u"handleEpisodeStarted failed guid="_s + np.guid + u": "_s + QString::fromUtf8(e.what()));
        }
    };
    playerDeps.resolvePlaybackUrl
        = [downloads, proxy](const QString &url) { return playableAddress(downloads, proxy, url); };
    // Media controls register at the first playback; the player caps the wait at 3 s.
    playerDeps.registerMediaControls = []() -> QCoro::Task<> {
        // The system's next/previous walk the queue; a failure there is logged, never thrown.
        auto skip = [](QCoro::Task<> (PlayQueueService::*step)()) {
            return [step] {
                auto *queue = later<PlayQueueService>();
                if (!queue)
                    return;
                [](QCoro::Task<> task) -> QCoro::Task<> {
                    try {
                        co_await std::move(task);
                    } catch (const std::exception &e) {
                        Log::warning(u"Queue skip failed: "_s + QString::fromUtf8(e.what()));
                    }
                }((queue->*step)());
            };
        };
        PodcastAudioHandler::Queue q { skip(&PlayQueueService::skipToNext),
            skip(&PlayQueueService::skipToPrevious) };
        QPointer<EpisodeDownloadService> downloads = later<EpisodeDownloadService>();
        auto cover = [downloads](const QString &showId, const QString &guid) -> std::optional<QString> {
            return downloads ? downloads->localCoverPath(showId, guid) : std::nullopt;
        };
        co_await initPodcastAudioService(later<AudioPlayerService>(), std::move(q), std::move(cover));
    };
    auto *player = new AudioPlayerService(std::move(playerDeps), o);
    locator.put<AudioPlayerService>(player);
    // A failed load tells the user: the episode title over the text, closing earlier notices.
    connect(player, &AudioPlayerService::noticeRequested, this,
        [](const QString &title, const QString &messageKey, int durationMs) {
            auto *l = LocalizationService::instance();
            NoticeQueue::instance()->show(nullptr, l ? l->tr(messageKey, {}) : messageKey,
                { { u"title"_s, title }, { u"duration"_s, durationMs }, { u"closePrevious"_s, true } });
        });

    QPointer<AudioPlayerService> playerRef(player);
    auto nowPlayingKey = [playerRef]() -> std::optional<std::pair<QString, QString>> {
        if (!playerRef || !playerRef->nowPlaying())
            return std::nullopt;
        return std::make_pair(playerRef->nowPlaying()->showId, playerRef->nowPlaying()->guid);
    };
    auto partialCachedAudio = [playerRef]() -> QCoro::Task<std::optional<QString>> {
        QPointer<AudioPlayerService> p = playerRef;
        if (!p)
            co_return std::nullopt;
        co_return co_await p->cachedAudioFilePath(false);
    };
    auto clearImageCache = [] {};
    locator.put<StorageService>(new StorageService(clearImageCache, nowPlayingKey, player, partialCachedAudio,
        currentUserId, downloads, feeds.cache, store, o));
    auto *sleep = new SleepTimerService([player] { player->requestPause(); }, Clock::system(), o);
    locator.put<SleepTimerService>(sleep);
    auto *temp = new TempPlaylistService(
        player, currentUserId, feeds.feeds, store, locator.find<TakedownService>(), o);
    locator.put<TempPlaylistService>(temp);
    temp->onInit();
    QPointer<MinorModeService> minorMode(settings.minorMode);
    auto minorModeEnabled = [minorMode] { return minorMode && minorMode->isEnabled(); };
    auto *queue = new PlayQueueService(player, sleep, currentUserId, minorModeEnabled, store, temp, o);
    locator.put<PlayQueueService>(queue);
    queue->onInit();
    return { store, downloads, player, queue };
}

void AppBinding::buildSubtitles(
    const Catalog &catalog, const Apis &apis, const Settings &settings, const Playback &playback)
{
    auto &locator = ServiceLocator::instance();
    QObject *o = m_owner;
    auto currentUserId = [this] { return this->currentUserId(); };
    auto *subtitleSettings = new SubtitleSettingsService(m_store, o);
    locator.put<SubtitleSettingsService>(subtitleSettings);
    PodcastApi *podcastApi = catalog.podcastApi;
    QPointer<EpisodeDownloadService> downloads(playback.downloads);
    locator.put<TranscriptStatusStore>(new TranscriptStatusStore(
        [podcastApi](
            QList<TranscriptRef> refs) { return podcastApi->getTranscriptStatuses(std::move(refs)); },
        [downloads](const EpisodeTranscriptStatus &status) {
            if (downloads)
                downloads->maybeBackfillSubtitles(status);
        },
        o));
    PodcastCorrectionApi *correctionApi = catalog.correctionApi;
    SubtitleController::Dependencies subtitleDeps;
    subtitleDeps.player = playback.player;
    // A downloaded episode's subtitles come from its folder first.
    EpisodeDownloadService *localAware = playback.downloads;
    subtitleDeps.fetchStatuses = [localAware](QList<TranscriptRef> refs) {
        return localAware->fetchStatusesLocalAware(std::move(refs));
    };
    subtitleDeps.loadSentences
        = [localAware](QString url, std::optional<QString> translation, QStringList fallbacks) {
              return localAware->loadSentencesLocalAware(
                  std::move(url), std::move(translation), std::move(fallbacks));
          };
    subtitleDeps.languageSettings = settings.language;
    subtitleDeps.reportDrift = [podcastApi](PodcastApi::DriftReport report) {
        return podcastApi->reportSubtitleDrift(std::move(report));
    };
    if (m_messenger) {
        QPointer<AudioFingerprintClient> fingerprints(new AudioFingerprintClient(m_messenger, o));
        subtitleDeps.peakExtractor
            = [fingerprints](QString path) { return peaksOf(fingerprints, std::move(path)); };
    }
    subtitleDeps.loadFingerprint
        = [localAware](QString url) { return localAware->loadFingerprintLocalAware(std::move(url)); };
    subtitleDeps.alignmentCache = new KeyValueSubtitleAlignmentCache(m_store);
    subtitleDeps.loadCorrections = [localAware](QString showId, QString guid) {
        return localAware->loadCorrectionsLocalAware(std::move(showId), std::move(guid));
    };
    subtitleDeps.sendCorrection = [correctionApi](PodcastCorrectionApi::Submission correction) {
        return correctionApi->submitCorrection(std::move(correction));
    };
    subtitleDeps.loggedIn = &Gates::signedIn;
    QPointer<SubtitleSettingsService> subtitleSettingsRef(subtitleSettings);
    subtitleDeps.translationWanted = [subtitleSettingsRef] {
        return !subtitleSettingsRef || SubtitleDisplayModes::wantsTranslation(subtitleSettingsRef->mode());
    };
    subtitleDeps.isForeground = [] {
        const Qt::ApplicationState state = QGuiApplication::applicationState();
        return state != Qt::ApplicationHidden && state != Qt::ApplicationSuspended;
    };
    subtitleDeps.currentUserId = currentUserId;
    auto *subtitles = new SubtitleController(std::move(subtitleDeps), o);
    locator.put<SubtitleController>(subtitles);
    if (m_auth) {
        connect(
            m_auth, &AuthController::sessionChanged, subtitles, &SubtitleController::handleSessionChanged);
    }
    subtitles->onInit();
    auto *pending = new KeyValuePendingTranscriptionStore(m_store, o);
    locator.put<PendingTranscriptionStore>(pending);
    auto *transcribable = new ShowTranscribableStore(
        [podcastApi](QString showId) { return podcastApi->getShow(std::move(showId)); }, o);
    locator.put<ShowTranscribableStore>(transcribable);
    QPointer<SubtitleController> subtitlesRef(subtitles);
    TranscriptionController::Dependencies transcriptionDeps;
    transcriptionDeps.player = playback.player;
    transcriptionDeps.fetchStatuses = [podcastApi](QList<TranscriptRef> refs) {
        return podcastApi->getTranscriptStatuses(std::move(refs));
    };
    PodcastTranscriptionApi *transcriptionApi = apis.transcriptionApi;
    transcriptionDeps.requestTranscription = [transcriptionApi](QString showId, QString guid) {
        return transcriptionApi->requestTranscription(std::move(showId), std::move(guid));
    };
    transcriptionDeps.store = pending;
    transcriptionDeps.onReady = [subtitlesRef] {
        if (subtitlesRef)
            subtitlesRef->retry();
    };
    transcriptionDeps.currentUserId = currentUserId;
    transcriptionDeps.requireLogin = &Gates::requireLogin;
    transcriptionDeps.showReadyBanner = &TranscriptionNotice::showReady;
    transcriptionDeps.transcribable = transcribable;
    transcriptionDeps.statuses = locator.find<TranscriptStatusStore>();
    auto *transcription = new TranscriptionController(std::move(transcriptionDeps), o);
    locator.put<TranscriptionController>(transcription);
    if (m_auth)
        connect(m_auth, &AuthController::sessionChanged, transcription,
            &TranscriptionController::handleSessionChanged);
    transcription->onInit();
}

AppBinding::Dictionary AppBinding::buildDictionary(
    const AppConfig &config, const Apis &apis, const Settings &settings, const Playback &playback)
{
    auto &locator = ServiceLocator::instance();
    QObject *o = m_owner;
    auto *localDict = new LocalDictService({ AppPaths::support() + u"/dict"_s }, config.dictHostUrl, o);
    locator.put<LocalDictService>(localDict);
    localDict->onInit();
    // After the offline dictionary: the source rules follow its status and the native language.
    auto *dictSettings = new DictionarySettingsService(m_store, localDict, settings.language, o);
    locator.put<DictionarySettingsService>(dictSettings);
    dictSettings->onInit();
    auto *mdictStore = new FileMdictStore(FileMdictStore::folderIn(AppPaths::support()), o);
    auto *mdict = new MdictService(mdictStore, dictSettings, o);
    locator.put<MdictService>(mdict);
    // MDict sounds play from a copy in the player cache, the folder the engine opens files in.
    const StoragePaths paths = AppPaths::current();
    mdict->setAudio({ [paths]() -> AudioEngine * { return new StreamingAudioEngine(AudioCache(paths)); },
        AudioCache(paths).playerCacheDir() + u"/mdict_sound"_s });
    mdict->onInit();
    QPointer<AudioPlayerService> player(playback.player);
    DictionaryController::Player lookupPlayer {
        [player] { return player && player->playing(); },
        [player] {
            if (player)
                player->requestPause();
        },
        [player] {
            if (player)
                player->requestResume();
        },
    };
    auto *dictionary = new DictionaryController(lookupPlayer,
        new DictQuery(apis.dictApi, settings.language, localDict, mdict, o), apis.vocabApi, settings.language,
        localDict, mdict, dictSettings,
        DictionaryEntryPoints::makePronouncer(
            dictSettings, config.dictHostUrl.toString(), AppPaths::current(), o),
        o);
    locator.put<DictionaryController>(dictionary);
    dictionary->onInit();
    connect(m_auth, &AuthController::sessionChanged, dictionary,
        [dictionary] { dictionary->onSessionChanged(); });
    // A guest who taps a word is offered the sign-in page first.
    auto ensureLogin = &Gates::requireLogin;
    DictionaryCardSurface::CardServices cardServices;
    cardServices.settings = dictSettings;
    cardServices.localDict = localDict;
    cardServices.mdictService = mdict;
    cardServices.glimraHost = config.dictHostUrl.toString();
    QPointer<MinorModeService> minorMode(settings.minorMode);
    cardServices.minorMode = [minorMode] { return minorMode && minorMode->isEnabled(); };
    cardServices.minorModeNotifier = settings.minorMode;
    auto *presenter = new DictionaryPresenter(
        dictionary, DictionaryCardSurface::forApp(dictionary, ensureLogin, cardServices), o);
    locator.put<DictionaryPresenter>(presenter);
    // Words tapped in titles, notes and summaries: the card without sentence, context or the
    // vocabulary button.
    DetailLookupLauncher::instance()->setCardOpener(
        [presenter = QPointer(presenter)](QQuickItem *context, const QString &word, QPointF at) {
            if (presenter)
                presenter->show(context, word, QVariant(at), false);
        });
    auto *clipboardLookup = new ClipboardLookupService(
        dictSettings, DictionaryEntryPoints::clipboardOperations(dictionary, presenter), o);
    locator.put<ClipboardLookupService>(clipboardLookup);
    clipboardLookup->watchApplicationState();
    return { localDict, dictSettings, mdict };
}

void AppBinding::buildScreenLookup(
    const Apis &apis, const Settings &settings, const Playback &playback, const Dictionary &dictionary)
{
    auto &locator = ServiceLocator::instance();
    QObject *o = m_owner;
    // The signed-in flag starts from the session of this moment and follows every change
    // after it; the screen lookup reads it.
    m_signedIn = new SignedInFlag(m_auth->signedIn(), o);
    connect(
        m_auth, &AuthController::sessionChanged, m_signedIn, [this] { m_signedIn->set(m_auth->signedIn()); });
    QPointer<AudioPlayerService> player(playback.player);
    auto playing = [player] { return player && player->playing(); };
    QPointer<MinorModeService> minorMode(settings.minorMode);
    auto minorModeEnabled = [minorMode] { return minorMode && minorMode->isEnabled(); };
    auto openDictionarySettings = [] { AppNav::openDictionarySettings(); };
    locator.put<ScreenLookupController>(new ScreenLookupController(dictionary.settings, playing,
        m_signedIn.data(), dictionary.mdict, minorModeEnabled, openDictionarySettings,
        new MethodChannelScreenLookupPlatform(m_messenger.data(), u"merlowave/screen_lookup"_s, o),
        new DictQuery(apis.dictApi, settings.language, dictionary.localDict, dictionary.mdict, o),
        new ScreenLookupSettings(o), o));
    auto *windowClose = new WindowCloseService(m_messenger, m_store, StartScreens::closeDialog(), o);
    locator.put<WindowCloseService>(windowClose);
    windowClose->init();
}

void AppBinding::buildHistoryAndSync(ApiClient *api, const Settings &settings, const Playback &playback)
{
    auto &locator = ServiceLocator::instance();
    QObject *o = m_owner;
    auto currentUserId = [this] { return this->currentUserId(); };
    AudioPlayerService *player = playback.player;
    PlayQueueService *queue = playback.queue;
    QPointer<MinorModeService> minorMode(settings.minorMode);
    auto *history = new ListeningHistoryController(
        currentUserId, playback.store, [minorMode] { return minorMode && minorMode->isEnabled(); }, o);
    locator.put<ListeningHistoryController>(history);
    history->onInit();
    // The history listens to the player and the queue: a failing store is logged, never thrown
    // into them.
    auto reloadHistory = [history] {
        try {
            history->reload();
        } catch (const std::exception &e) {
            Log::warning(u"History reload failed: "_s + QString::fromUtf8(e.what()));
        }
    };
    // The history re-reads after each saved progress and each queue change.
    connect(player, &AudioPlayerService::progressWriteCountChanged, history, reloadHistory);
    connect(queue, &PlayQueueService::versionChanged, history, reloadHistory);

    QPointer<DevModeService> devMode(settings.devMode);
    auto queueSyncEnabled = [devMode] { return devMode && devMode->queueSyncEnabled(); };
    QPointer<PlayQueueService> queueRef(queue);
    QPointer<ListeningHistoryController> historyRef(history);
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
    auto *sync = new QueueSyncService([this] { return this->currentUserId().value_or(QString()); },
        queueSyncEnabled, afterQueueSync, playback.store, queueSync, o);
    locator.put<QueueSyncService>(sync);
    sync->onInit();
    // Added after the history's own listeners, so the history has re-read when a sync starts.
    connect(queue, &PlayQueueService::versionChanged, sync, [sync] { sync->onLocalChanged(); });
    connect(player, &AudioPlayerService::progressWriteCountChanged, sync, [sync] { sync->onLocalChanged(); });
    connect(
        settings.devMode, &DevModeService::queueSyncEnabledChanged, sync, [sync] { sync->onUserChanged(); });
    connect(settings.minorMode, &MinorModeService::isEnabledChanged, history, reloadHistory);
}

void AppBinding::buildLocaleAndTheme()
{
    auto &locator = ServiceLocator::instance();
    QObject *o = m_owner;
    auto currentUserId = [this] { return this->currentUserId(); };
    // Start-up has registered both when the root app object runs the graph; a graph built on
    // its own makes them here.
    if (!locator.isRegistered<LocalizationController>()) {
        auto *localization = locator.find<LocalizationService>();
        if (!localization) {
            localization = new LocalizationService(m_store, o);
            localization->init();
            locator.put<LocalizationService>(localization);
        }
        locator.put<LocalizationController>(new LocalizationController(
            localization, [this] { return this->currentUserId().value_or(QString()); }, o));
    }
    // Keep the root's theme controller, only hand it the user.
    if (auto *theme = locator.find<AppThemeController>())
        theme->bindCurrentUserIdProvider(currentUserId);
    else
        locator.put<AppThemeController>(new AppThemeController(m_store, currentUserId, o));
}

void AppBinding::appResumed()
{
    auto &locator = ServiceLocator::instance();
    if (auto *n = locator.find<NetStateService>())
        n->probeIfStale();
    if (auto *t = locator.find<TakedownService>())
        t->refresh();
    if (auto *v = locator.find<AppVersionController>())
        v->handleAppResumed();
}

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
    if (auto *q = locator.find<PlayQueueService>())
        q->reload();
    // After the next frame: history first, then the queue sync once it has finished.
    QTimer::singleShot(0, this, [] {
        auto &locator = ServiceLocator::instance();
        auto *history = locator.find<ListeningHistoryController>();
        QPointer<QueueSyncService> sync = locator.find<QueueSyncService>();
        QPointer<ListeningHistoryController> historyRef(history);
        [](QPointer<ListeningHistoryController> history, QPointer<QueueSyncService> sync) -> QCoro::Task<> {
            try {
                if (history)
                    co_await history->onUserChanged();
            } catch (const std::exception &e) {
                Log::warning(u"History reload failed: "_s + QString::fromUtf8(e.what()));
            }
            if (sync)
                sync->onUserChanged();
        }(historyRef, sync);
    });
}

bool AppBinding::storageServiceRegistered()
{
    return ServiceLocator::instance().isRegistered<StorageService>();
}
