/*
 * Builds the version check, the catalog services and the feeds with their links, plus the cover
 * cache. Where a service needs data from the backend it often gets a small function: the version
 * check fetches through the version API, and the network probe and the takedowns go through the
 * podcast API. buildFeeds comes after buildCatalog because its link navigation uses the podcast
 * API and the takedowns. Of the services made here, the version controller is the one started on
 * the spot.
 */
#include "app/app_config.h"
#include "app/wiring/graph.h"
#include "features/links/link_navigation.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_correction_api.h"
#include "services/api/podcast_debug_api.h"
#include "services/app_info/app_info_service.h"
#include "services/app_version/android_apk_update_service.h"
#include "services/app_version/app_version_api.h"
#include "services/app_version/app_version_check.h"
#include "services/auth/social_auth_service.h"
#include "services/catalog/discover_nav_prefs_service.h"
#include "services/catalog/podcast_categories_provider.h"
#include "services/catalog/search_history_service.h"
#include "services/catalog/takedown_service.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/images/cover_image_cache.h"
#include "services/links/app_link_source.h"
#include "services/links/podcast_link_service.h"
#include "services/links/wechat_share_service.h"
#include "services/net_state/net_state_service.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/podcast/rss_parser_feed_service.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "utils/clock.h"

#include "app/app_binding.h"
#include "app/app_paths.h"
#include "features/app_version/version_prompt_ui.h"
#include "shell/localization/localization_service.h"

#include <QDesktopServices>
#include <QDir>

namespace Wiring {

AppVersion buildAppVersion(const Foundation &f, ApiClient *api, const Settings &settings)
{
    QObject *o = f.owner;
    auto *versionApi = new AppVersionApi(api, o);
    auto *apk = new AndroidApkUpdateService(o);
    // Each bootstrap answer carries the runtime configuration, which the check applies.
    auto fetch = [versionApi] { return versionApi->bootstrap(); };
    auto *check = new AppVersionCheck(
        fetch, f.store, Clock::system(), AppInfoService::instance().buildNumber(), settings.runtimeConfig, o);
    // Filled field by field and then moved into the controller, so deps must not be read after
    // that.
    AppVersionController::Dependencies deps;
    deps.check = check;
    deps.store = f.store;
    deps.messenger = f.messenger;
    deps.channel = AppInfoService::instance().resolveChannel();
    deps.urls = UpdateUrls::Settings::fromBuild();
    deps.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    deps.ui = VersionPromptUi::make();
    auto *controller = new AppVersionController(std::move(deps), o);
    // Started last, when the check, the store and the prompt UI are in place.
    controller->onInit(api);
    return { versionApi, apk, controller };
}

Catalog buildCatalog(const Foundation &f, ApiClient *api, const Settings &settings, const Auth &auth)
{
    QObject *o = f.owner;
    auto *categories = new PodcastCategoriesProvider(settings.runtimeConfig, o);
    auto *navPrefs = new DiscoverNavPrefsService(0, f.store, auth.currentUserId, categories, o);
    auto *history = new SearchHistoryService(f.store, auth.currentUserId, o);
    auto *podcastApi = new PodcastApi(api, o);
    auto *correctionApi = new PodcastCorrectionApi(api, o);
    QPointer<DevModeService> devMode(settings.devMode);
    // Asked at call time, so a token set later is picked up; without the dev mode service it is
    // empty.
    auto debugToken = [devMode] { return devMode ? devMode->debugToken() : QString(); };
    auto *debugApi = new PodcastDebugApi(api, debugToken, o);
    // Captures a plain pointer: podcastApi has the same owner as the services that call through
    // it.
    auto netTargets = [podcastApi] { return podcastApi->listNetProbeTargets(); };
    auto *netState = new NetStateService(netTargets, Clock::system(), {}, o);
    auto fetchTakedowns = [podcastApi](QString version) { return podcastApi->getTakedowns(version); };
    // Dev mode alone is not enough: switched on but without a debug token this is still false, as
    // it is when the service is gone.
    auto managing = [devMode] { return devMode && devMode->enabled() && devMode->hasDebugToken(); };
    auto *takedowns = new TakedownService(fetchTakedowns, f.store, managing, o);
    return { categories, navPrefs, history, podcastApi, correctionApi, debugApi, netState, takedowns };
}

CoverImageCache *buildCoverCache(QObject *owner)
{
    CoverImageCache::Options options;
    // A cache folder of /data/cache gives /data/cache/cover_images.
    options.directory = QDir(AppPaths::cache()).filePath(QStringLiteral("cover_images"));
    return new CoverImageCache(options, owner);
}

Feeds buildFeeds(const Foundation &f, const Catalog &catalog)
{
    QObject *o = f.owner;
    auto *feeds = new RssParserFeedService(
        f.feedCache, AppBinding::feedTimeoutMs, QString::fromLatin1(AppBinding::userAgent), o);
    // The host's launch link and later starts' links; none without a host (tests).
    AppLinkSource *linkSource = f.messenger ? new ChannelAppLinkSource(f.messenger.data(), o) : nullptr;
    // The navigation takes the feed service made above and the catalog's takedowns, so both must
    // exist by now; the share service below then builds on these links.
    auto *links = new PodcastLinkService(AppConfig::shareLinkBase(), linkSource,
        LinkNavigation::make(catalog.podcastApi, feeds, catalog.takedowns), o);
    auto *wechat = new WechatShareService(links, o);
    // The translator is taken from f.localization right here, so the foundation must already hold
    // a localization service. The messenger, by contrast, may be null and is passed on as null.
    auto *social = new SocialAuthService(
        f.authClient, f.messenger.data(), SocialAuthHosts::builtIn(), f.localization->translator(), o);
    return { f.feedCache, feeds, links, wechat, social };
}

} // namespace Wiring
