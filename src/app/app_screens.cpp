#include "app/app_config.h"
#include "app/screens/account_guard_screens.h"
#include "app/wiring/gates.h"
#include "app/wiring/graph.h"
#include "features/catalog/catalog_screens.h"
#include "features/corrections/corrections_screens.h"
#include "features/discover/discover_screens.h"
#include "features/library/library_screens.h"
#include "features/notes/notes_screens.h"
#include "features/profile/profile_screens.h"
#include "features/search/search_screens.h"
#include "features/settings/minor_mode_screens.h"
#include "features/settings/settings_screens.h"
#include "features/show_detail/show_screens.h"
#include "features/storage/storage_screens.h"
#include "features/webview/web_view_screens.h"
#include "services/catalog/takedown_service.h"
#include "services/queue/play_queue_service.h"
#include "services/storage/key_value_store.h"
#include "utils/user_id.h"

// The screens row: each area's Screens from what the areas built. The one file of the root
// that names the screens; no other wiring file includes them.
namespace Wiring {

namespace {
// The environments the about page offers and the one in use, as the settings pages show them.
SettingsDeployment deploymentOf(const Foundation &f)
{
    SettingsDeployment d;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (AppEnv env : { AppEnv::Prod, AppEnv::Test1, AppEnv::Test2 })
        d.environments.append(
            { AppEnvs::name(env), AppConfig::forEnv(env, environment).apiBaseUrl.toString() });
    d.currentEnvironment = AppEnvs::name(AppEnvs::current());
    d.track = AppEnvs::track(AppEnvs::current());
    d.apiBaseUrl = f.config.apiBaseUrl.toString();
    d.authBaseUrl = f.config.supabaseUrl.toString();
    d.privacyPolicyUrl = f.config.privacyPolicyUrl;
    QPointer<KeyValueStore> store(f.store);
    d.saveEnvironment = [store](const QString &name) {
        const auto env = AppEnvs::fromName(name);
        return env && store && AppEnvs::save(store, *env);
    };
    return d;
}
} // namespace

Screens buildScreens(const Foundation &f, const Auth &auth, const Settings &settings, const Catalog &catalog,
    const FeatureApis &apis, const Feeds &feeds, const Playback &playback, const Subtitles &subtitles,
    const SettingsPagesSources &settingsPages)
{
    QObject *o = f.owner;
    Screens screens;

    ShowScreens::Inputs show;
    show.catalog = catalog.podcastApi;
    show.faves = apis.fave;
    show.feeds = feeds.feeds;
    show.takedowns = catalog.takedowns;
    show.transcribable = subtitles.transcribable;
    show.statuses = subtitles.statuses;
    show.queue = playback.queue;
    show.tempPlaylist = playback.tempPlaylist;
    show.netState = catalog.netState;
    show.minorMode = settings.minorMode;
    show.language = settings.language;
    show.requireLogin = &Gates::requireLogin;
    const UserId::Source userId = auth.currentUserId;
    show.currentUserId = [userId] { return UserId::orEmpty(userId); };
    show.translate = Gates::translator();
    screens.show = new ShowScreens(std::move(show), o);

    screens.catalog = new CatalogScreens({ catalog.podcastApi }, o);
    screens.minorMode = new MinorModeScreens(
        { settings.minorMode, playback.player, playback.queue, Gates::translator() }, o);
    screens.notes = new NotesScreens({ apis.noteController, &Gates::signedIn, {}, Gates::translator() }, o);
    screens.profile = new ProfileScreens({ apis.profile, settings.minorMode, playback.player,
                                             &AccountGuardScreens::deleteAccount, Gates::translator() },
        o);

    LibraryScreens::Inputs library;
    library.faves = apis.fave;
    library.feeds = feeds.feeds;
    library.takedowns = catalog.takedowns;
    library.feedCache = feeds.cache;
    library.statuses = subtitles.statuses;
    library.downloads = playback.downloads;
    library.auth = auth.controller;
    library.minorMode = settings.minorMode;
    library.signedIn = &Gates::signedIn;
    library.requireLogin = &Gates::requireLogin;
    library.currentUserId = [userId] { return UserId::orEmpty(userId); };
    library.translate = Gates::translator();
    screens.library = new LibraryScreens(std::move(library), o);

    DiscoverScreens::Inputs discover;
    discover.catalog = catalog.podcastApi;
    discover.navPrefs = catalog.navPrefs;
    discover.devMode = settings.devMode;
    discover.language = settings.language;
    discover.netState = catalog.netState;
    discover.feedCache = feeds.cache;
    discover.minorMode = settings.minorMode;
    discover.localization = f.localization;
    discover.auth = auth.controller;
    discover.signedIn = &Gates::signedIn;
    discover.translate = Gates::translator();
    screens.discover = new DiscoverScreens(std::move(discover), o);

    screens.search = new SearchScreens(
        { catalog.podcastApi, f.config.directoryUrl, settings.runtimeConfig, settings.language,
            catalog.takedowns, catalog.searchHistory, settings.minorMode, Gates::translator() },
        o);

    screens.storage = new StorageScreens({ playback.storage, Gates::translator() }, o);
    screens.webView = new WebViewScreens({ Gates::translator() }, o);
    screens.corrections = new CorrectionsScreens({ catalog.debugApi, Gates::translator() }, o);

    SettingsScreens::Inputs pages;
    pages.dictionarySettings = settingsPages.dictionarySources->settings;
    pages.localDict = settingsPages.dictionarySources->localDict;
    pages.mdict = settingsPages.dictionarySources->mdict;
    pages.clipboardLookup = settingsPages.dictionary->clipboardLookup != nullptr;
    pages.screenLookup = settingsPages.lookup->controller;
    pages.auth = auth.controller;
    pages.localization = settingsPages.locale->localization;
    pages.theme = settingsPages.locale->theme;
    pages.language = settings.language;
    pages.windowClose = settingsPages.lookup->windowClose;
    pages.minorMode = settings.minorMode;
    pages.player = playback.player;
    pages.requireLogin = &Gates::requireLogin;
    pages.devMode = settings.devMode;
    pages.appReset = settings.appReset;
    pages.appVersion = settingsPages.version->controller;
    pages.runtimeConfig = settings.runtimeConfig;
    pages.locale = f.localization;
    QPointer<DiscoverScreens> discoverTab(screens.discover);
    pages.invalidateCharts = [discoverTab] {
        if (DiscoverController *held = discoverTab ? discoverTab->heldController() : nullptr)
            held->invalidateCharts();
    };
    pages.deployment = deploymentOf(f);
    pages.api = settingsPages.api;
    pages.translate = Gates::translator();
    screens.settings = new SettingsScreens(std::move(pages), o);
    return screens;
}

void installScreens(const Screens &screens)
{
    ShowScreens::install(screens.show);
    CatalogScreens::install(screens.catalog);
    MinorModeScreens::install(screens.minorMode);
    NotesScreens::install(screens.notes);
    ProfileScreens::install(screens.profile);
    LibraryScreens::install(screens.library);
    DiscoverScreens::install(screens.discover);
    SearchScreens::install(screens.search);
    StorageScreens::install(screens.storage);
    WebViewScreens::install(screens.webView);
    CorrectionsScreens::install(screens.corrections);
    SettingsScreens::install(screens.settings);
}

} // namespace Wiring
