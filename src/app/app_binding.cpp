#include "app_binding.h"

#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/localization/localization_service.h"
#include "app/navigation/app_nav.h"
#include "app/service_locator.h"
#include "app/standins/account_standins.h"
#include "app/standins/playback_standins.h"
#include "app/standins/service_standins.h"
#include "app/theme/app_theme_controller.h"
#include "auth_client/gotrue_client.h"
#include "features/clipboard_lookup/clipboard_lookup_service.h"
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
#include "services/audio/podcast_audio_handler.h"
#include "services/audio/sleep_timer_service.h"
#include "services/auth/auth_controller.h"
#include "services/auth/auth_gateway.h"
#include "services/auth/auth_service.h"
#include "services/auth/auth_token_provider.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/local_dict_service.h"
#include "services/download/episode_download_store.h"
#include "services/logger/app_logger.h"
#include "services/logger/log.h"
#include "services/net_state/net_state_service.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/podcast/rss_parser_feed_service.h"
#include "services/queue/playback_database.h"
#include "services/queue/playback_storage.h"
#include "services/queue/queue_sync_service.h"
#include "services/queue/sqlite_playback_store.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "services/subtitle/subtitle_alignment_cache.h"
#include "utils/clock.h"

#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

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

namespace {
template<typename T, typename... Args> T *make(QObject *owner, Args &&...args)
{
    auto *s = new T(std::forward<Args>(args)...);
    if constexpr (std::is_base_of_v<QObject, T>)
        s->setParent(owner);
    return s;
}
} // namespace

void AppBinding::dependencies()
{
    if (m_ran)
        return;
    m_ran = true;
    auto &locator = ServiceLocator::instance();
    QObject *o = m_owner;
    KeyValueStore *store = m_store;
    const AppConfig config = AppConfig::resolved();

    auto currentUserId = [this] { return this->currentUserId(); };
    auto netStateHeader = [] {
        auto *s = ServiceLocator::instance().find<NetStateService>();
        return s ? s->headerValue() : u"restricted"_s;
    };
    auto debugToken = [] {
        auto *s = ServiceLocator::instance().find<DevModeService>();
        return s ? s->debugToken() : QString();
    };
    auto ecdictEnhanced = [] {
        auto *s = ServiceLocator::instance().find<DictionarySettingsService>();
        return s && s->ecdictEnhanced();
    };
    auto audioProxyEnabled = [] {
        auto *s = ServiceLocator::instance().find<DevModeService>();
        return s && s->audioProxyEnabled();
    };
    auto queueSyncEnabled = [] {
        auto *s = ServiceLocator::instance().find<DevModeService>();
        return s && s->queueSyncEnabled();
    };
    auto minorModeEnabled = [] {
        auto *s = ServiceLocator::instance().find<MinorModeService>();
        return s && s->isEnabled();
    };
    auto playing = [] {
        auto *p = ServiceLocator::instance().find<AudioPlayerService>();
        return p && p->playing();
    };
    auto nowPlayingKey = []() -> std::optional<std::pair<QString, QString>> {
        auto *p = ServiceLocator::instance().find<AudioPlayerService>();
        if (!p || !p->nowPlaying())
            return std::nullopt;
        return std::make_pair(p->nowPlaying()->showId, p->nowPlaying()->guid);
    };
    auto playingCachedAudio = []() -> QCoro::Task<std::optional<QString>> {
        QPointer<AudioPlayerService> p = ServiceLocator::instance().find<AudioPlayerService>();
        if (!p || !p->nowPlaying() || !p->isCurrent(p->nowPlaying()->guid))
            co_return std::nullopt;
        co_return co_await p->cachedAudioFilePath(true);
    };
    auto partialCachedAudio = []() -> QCoro::Task<std::optional<QString>> {
        QPointer<AudioPlayerService> p = ServiceLocator::instance().find<AudioPlayerService>();
        if (!p)
            co_return std::nullopt;
        co_return co_await p->cachedAudioFilePath(false);
    };
    auto clearImageCache = [] {};
    auto episodeStarted = [](const NowPlaying &np) {
        auto *q = ServiceLocator::instance().find<PlayQueueService>();
        if (!q)
            return;
        try {
            q->handleEpisodeStarted(np);
        } catch (const std::exception &e) {
            Log::warning(
                u"handleEpisodeStarted failed guid="_s + np.guid + u": "_s + QString::fromUtf8(e.what()));
        }
    };
    auto transcriptReady = [] {
        if (auto *s = ServiceLocator::instance().find<SubtitleController>())
            s->retry();
    };
    auto openDictionarySettings = [] { AppNav::openDictionarySettings(); };
    auto afterQueueSync = [] {
        if (auto *q = ServiceLocator::instance().find<PlayQueueService>())
            q->reload();
        if (auto *h = ServiceLocator::instance().find<ListeningHistoryController>())
            h->reload();
    };

    // 1
    if (!locator.isRegistered<AppLogger>())
        locator.put<AppLogger>(new AppLogger(true, o));
    // 2
    locator.put<AppConfig>(new AppConfig(config));
    // 3-6
    // The auth client exists only when the environment has an auth address.
    auto *authClient = locator.find<GoTrueClient>();
    auto *tokens = new SupabaseAuthTokenProvider(authClient); // lives for the process
    locator.put<AuthTokenProvider>(tokens);
    auto captchaProvider = []() -> std::optional<QString> {
        if (auto *runtime = ServiceLocator::instance().find<AppRuntimeConfigService>())
            return runtime->captchaProviderName();
        return std::nullopt;
    };
    auto *gateway = new SupabaseAuthGateway(authClient, captchaProvider, o);
    locator.put<AuthGateway>(gateway);
    auto *authService = new AuthService(gateway, o);
    locator.put<AuthService>(authService);
    m_auth = new AuthController(
        authService,
        [](const QString &key) {
            auto *l = LocalizationService::instance();
            return l ? l->tr(key, {}) : key;
        },
        o);
    locator.put<AuthController>(m_auth.data());
    // 7, then the account hooks
    auto identityHeaders = [] {
        auto *l = LocalizationService::instance();
        return AppInfoService::instance().buildRequestHeaders(l ? l->localeHeaderValue() : u"en-US"_s);
    };
    auto *api = new ApiClient(config.apiBaseUrl, netStateHeader, identityHeaders, tokens, o);
    locator.put<ApiClient>(api);
    api->setAccountDeletedHook([] { DeletedAccountGuard::handleAccountDeletedResponse(); });
    api->setSessionExpiredHook([] { SessionExpiredGuard::handleSessionExpiredResponse(); });
    // 8-11
    locator.put<AppRuntimeConfigService>(new AppRuntimeConfigService(store, o));
    auto *versionApi = new AppVersionApi(api, o);
    locator.put<AppVersionApi>(versionApi);
    auto *apk = make<AndroidApkUpdateService>(o);
    locator.put<AndroidApkUpdateService>(apk);
    locator.put<AppVersionController>(make<AppVersionController>(o, apk, versionApi));
    // 12-14
    locator.put<PodcastCategoriesProvider>(make<PodcastCategoriesProvider>(o));
    auto *navPrefs = make<DiscoverNavPrefsService>(o, 0, store, currentUserId);
    locator.put<DiscoverNavPrefsService>(navPrefs);
    locator.put<SearchHistoryService>(make<SearchHistoryService>(o, 0, store, currentUserId));
    // 15-17
    auto *podcastApi = new PodcastApi(api, o);
    locator.put<PodcastApi>(podcastApi);
    auto *correctionApi = make<PodcastCorrectionApi>(o, api);
    locator.put<PodcastCorrectionApi>(correctionApi);
    locator.put<PodcastDebugApi>(make<PodcastDebugApi>(o, api, debugToken));
    // 18-19: started right after registration, not awaited
    // The probe targets come from PodcastApi::listNetProbeTargets once the catalog API lands;
    // until then the built-in targets serve.
    auto netTargets = []() -> QCoro::Task<QStringList> {
        Standin::CallLog::record(u"PodcastApi.listNetProbeTargets"_s);
        co_return QStringList();
    };
    auto *netState = new NetStateService(netTargets, Clock::system(), {}, o);
    locator.put<NetStateService>(netState);
    netState->probe();
    auto *takedowns = make<TakedownService>(o, podcastApi);
    locator.put<TakedownService>(takedowns);
    takedowns->refresh();
    // 20-29
    locator.put<PodcastFaveApi>(make<PodcastFaveApi>(o, api));
    auto *dictApi = make<PodcastDictApi>(o, api);
    locator.put<PodcastDictApi>(dictApi);
    auto *vocabApi = make<PodcastVocabApi>(o, api, ecdictEnhanced);
    locator.put<PodcastVocabApi>(vocabApi);
    locator.put<PodcastExplainApi>(new PodcastExplainApi(api, o));
    auto *noteApi = make<PodcastNoteApi>(o, api);
    locator.put<PodcastNoteApi>(noteApi);
    locator.put<NoteController>(make<NoteController>(o, noteApi));
    auto *transcriptionApi = make<PodcastTranscriptionApi>(o, api);
    locator.put<PodcastTranscriptionApi>(transcriptionApi);
    auto *userApi = make<UserApi>(o, api);
    locator.put<UserApi>(userApi);
    locator.put<ProfileController>(make<ProfileController>(o, m_auth.data(), userApi));
    locator.put<AccountDeletionService>(make<AccountDeletionService>(o, userApi, authService));
    // 30-34
    if (!locator.isRegistered<RssFeedCacheStore>())
        locator.put<RssFeedCacheStore>(new MemoryRssFeedCacheStore(50));
    auto *feedCache = locator.find<RssFeedCacheStore>();
    auto *feeds = new RssParserFeedService(feedCache, feedTimeoutMs, QString::fromLatin1(userAgent), o);
    locator.put<PodcastFeedService>(feeds);
    auto *links = make<PodcastLinkService>(
        o, podcastApi, feeds, QUrl(QString::fromUtf8(MERLOWAVE_SHARE_BASE_URL)), false);
    locator.put<PodcastLinkService>(links);
    links->init();
    auto *wechat = make<WechatShareService>(o, links);
    locator.put<WechatShareService>(wechat);
    locator.put<SocialAuthService>(make<SocialAuthService>(o, wechat));
    // 35-40
    auto *language = make<LanguageSettingsService>(o, store);
    locator.put<LanguageSettingsService>(language);
    locator.put<CaptchaService>(make<CaptchaService>(o));
    locator.put<CaptchaFailover>(make<CaptchaFailover>(o, 0));
    locator.put<AppResetService>(make<AppResetService>(o));
    locator.put<MinorModeService>(make<MinorModeService>(o));
    auto *devMode = new DevModeService(store, locator.find<SecretStore>(), o);
    locator.put<DevModeService>(devMode);
    // 41: the database-backed stores only when the database opened (start-up chose them)
    if (!locator.isRegistered<PlaybackStore>()) {
        PlaybackStorage::open(AppPaths::support());
        locator.put<PlaybackStore>(PlaybackStorage::playbackStore());
    }
    PlaybackStore *playbackStore = locator.find<PlaybackStore>();
    // 42-44
    auto *proxy = make<AudioProxyService>(
        o, [](const QString &url) { return url; }, audioProxyEnabled);
    locator.put<AudioProxyService>(proxy);
    EpisodeDownloadStore *downloadStore = locator.find<EpisodeDownloadStore>();
    if (!downloadStore)
        downloadStore = PlaybackStorage::downloadStore();
    auto *downloads = make<EpisodeDownloadService>(o, downloadStore, proxy, playingCachedAudio);
    locator.put<EpisodeDownloadService>(downloads);
    auto playableAddress = [downloads, proxy](const QString &url) {
        if (const auto local = downloads->localAudioPathForUrl(url))
            return QUrl::fromLocalFile(*local).toString();
        return proxy->resolve(url);
    };
    AudioPlayerService::Dependencies playerDeps;
    playerDeps.store = playbackStore;
    playerDeps.preferences = store;
    playerDeps.paths = AppPaths::current();
    playerDeps.currentUserId = [this] { return this->currentUserId().value_or(QString()); };
    playerDeps.episodeStarted = episodeStarted;
    playerDeps.resolvePlaybackUrl
        = [playableAddress](const QString &url) -> QCoro::Task<QString> { co_return playableAddress(url); };
    // Media controls register at the first playback; the player caps the wait at 3 s.
    playerDeps.registerMediaControls = []() -> QCoro::Task<> {
        co_await initPodcastAudioService(ServiceLocator::instance().find<AudioPlayerService>());
    };
    auto *player = new AudioPlayerService(std::move(playerDeps), o);
    locator.put<AudioPlayerService>(player);
    // 45-48
    locator.put<StorageService>(make<StorageService>(o, clearImageCache, nowPlayingKey, player,
        partialCachedAudio, currentUserId, downloads, feedCache, playbackStore));
    auto *sleep = new SleepTimerService([player] { player->requestPause(); }, Clock::system(), o);
    locator.put<SleepTimerService>(sleep);
    auto *temp = make<TempPlaylistService>(o, player, currentUserId, feeds, playbackStore);
    locator.put<TempPlaylistService>(temp);
    auto *queue
        = make<PlayQueueService>(o, player, sleep, currentUserId, minorModeEnabled, playbackStore, temp);
    locator.put<PlayQueueService>(queue);
    // 49-54
    locator.put<SubtitleSettingsService>(make<SubtitleSettingsService>(o));
    locator.put<TranscriptStatusStore>(make<TranscriptStatusStore>(o, podcastApi, downloads));
    locator.put<SubtitleController>(make<SubtitleController>(o, new KeyValueSubtitleAlignmentCache(store),
        player, downloads, correctionApi, podcastApi, language));
    auto *pending = make<PendingTranscriptionStore>(o, store);
    locator.put<PendingTranscriptionStore>(pending);
    locator.put<ShowTranscribableStore>(make<ShowTranscribableStore>(o, podcastApi));
    locator.put<TranscriptionController>(make<TranscriptionController>(
        o, player, currentUserId, transcriptReady, pending, transcriptionApi, podcastApi));
    // 55-59
    auto *localDict = new LocalDictService({ AppPaths::support() + u"/dict"_s }, config.dictHostUrl, o);
    locator.put<LocalDictService>(localDict);
    localDict->onInit();
    // The native language joins when the language settings service lands.
    auto *dictSettings = new DictionarySettingsService(store, localDict, nullptr, o);
    locator.put<DictionarySettingsService>(dictSettings);
    dictSettings->onInit();
    auto *mdict = make<MdictService>(o, dictSettings);
    locator.put<MdictService>(mdict);
    locator.put<DictionaryController>(
        make<DictionaryController>(o, player, dictApi, language, localDict, mdict, dictSettings, vocabApi));
    auto *clipboardLookup
        = new ClipboardLookupService(dictSettings, ClipboardLookupService::defaultOperations(), o);
    locator.put<ClipboardLookupService>(clipboardLookup);
    clipboardLookup->watchApplicationState();
    // Listener A, just before row 60
    m_signedIn = new SignedInFlag(m_auth->signedIn(), o);
    connect(
        m_auth, &AuthController::sessionChanged, m_signedIn, [this] { m_signedIn->set(m_auth->signedIn()); });
    // 60-61
    locator.put<ScreenLookupController>(make<ScreenLookupController>(o, dictSettings, playing,
        m_signedIn.data(), mdict, minorModeEnabled, openDictionarySettings,
        make<MethodChannelScreenLookupPlatform>(o, m_messenger.data(), u"merlowave/screen_lookup"_s),
        make<DictQuery>(o, dictApi, language, localDict, mdict), make<ScreenLookupSettings>(o)));
    locator.put<WindowCloseService>(make<WindowCloseService>(o));
    // 62, listeners B and C
    auto *history = make<ListeningHistoryController>(o, currentUserId, playbackStore);
    locator.put<ListeningHistoryController>(history);
    connect(
        player, &AudioPlayerService::progressWriteCountChanged, history, [history] { history->reload(); });
    connect(queue, &PlayQueueService::revisionChanged, history, [history] { history->reload(); });
    // 63, listeners D to G
    // The queue API's exchange joins here when it lands; until then a run reports the failure.
    QueueSyncCall queueSync = [](qint64, QList<PlaybackRecord>) -> QCoro::Task<QueueSyncResult> {
        throw std::runtime_error("queue sync API not available");
        co_return QueueSyncResult {};
    };
    auto *sync = new QueueSyncService([this] { return this->currentUserId().value_or(QString()); },
        queueSyncEnabled, afterQueueSync, playbackStore, queueSync, o);
    locator.put<QueueSyncService>(sync);
    sync->onInit();
    connect(queue, &PlayQueueService::revisionChanged, sync, [sync] { sync->onLocalChanged(); });
    connect(player, &AudioPlayerService::progressWriteCountChanged, sync, [sync] { sync->onLocalChanged(); });
    connect(devMode, &DevModeService::queueSyncEnabledChanged, sync, [sync] { sync->onUserChanged(); });
    auto *minor = locator.find<MinorModeService>();
    connect(minor, &MinorModeService::isEnabledChanged, history, [history] { history->reload(); });
    // 64
    if (!locator.isRegistered<LocalizationController>()) {
        auto *localization = locator.find<LocalizationService>();
        if (!localization) {
            localization = new LocalizationService(store, o);
            localization->init();
            locator.put<LocalizationService>(localization);
        }
        locator.put<LocalizationController>(new LocalizationController(
            localization, [this] { return this->currentUserId().value_or(QString()); }, o));
    }
    // 65: keep the root's theme controller, only hand it the user
    if (auto *theme = locator.find<AppThemeController>())
        theme->bindCurrentUserIdProvider(currentUserId);
    else
        locator.put<AppThemeController>(new AppThemeController(store, currentUserId, o));
    // Listener H, last: the user switch, on every session change (token refreshes included)
    connect(m_auth, &AuthController::sessionChanged, this, [this] { userSwitch(); });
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
        auto then = [sync] {
            if (sync)
                sync->onUserChanged();
        };
        if (history)
            history->onUserChanged(then);
        else
            then();
    });
}
