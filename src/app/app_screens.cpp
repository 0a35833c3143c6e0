/*
 * Turns the finished services into one screens object per area, then makes those objects the
 * installed ones. buildScreens() fills each area's inputs with service pointers, and with
 * callbacks where an area needs an answer at the time of use or something from another area. The
 * order matters in places: the account guard comes before the areas that borrow its dialogs, and
 * discover comes before settings, which clears its charts. Nothing is installed while building;
 * installScreens() does that afterwards from the returned set.
 */
#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/merlowave_app.h"
#include "app/wiring/gates.h"
#include "app/wiring/graph.h"
#include "features/auth/account_guard_screens.h"
#include "features/auth/account_guards.h"
#include "features/auth/account_link_screens.h"
#include "features/auth/account_screens.h"
#include "features/bootstrap/start_screens.h"
#include "features/catalog/catalog_screens.h"
#include "features/corrections/corrections_screens.h"
#include "features/dictionary/dictionary_entry_points.h"
#include "features/discover/discover_screens.h"
#include "features/episode_detail/episode_screens.h"
#include "features/library/library_screens.h"
#include "features/main/shell_screens.h"
#include "features/moderation/link_screens.h"
#include "features/notes/notes_screens.h"
#include "features/player/player_screens.h"
#include "features/profile/profile_screens.h"
#include "features/review/review_screens.h"
#include "features/search/search_screens.h"
#include "features/settings/minor_mode_screens.h"
#include "features/settings/settings_screens.h"
#include "features/show_detail/show_screens.h"
#include "features/storage/storage_screens.h"
#include "features/subtitle/subtitle_screens.h"
#include "features/vocabulary/vocabulary_screens.h"
#include "features/webview/web_view_screens.h"
#include "services/catalog/takedown_service.h"
#include "services/dict/dictionary_settings_service.h"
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
    // One snapshot of the process environment serves all three rows. An accepted MERLOWAVE_API_URL
    // overrides each of them, so the rows then show the same address; an environment without a
    // usable address shows an empty string.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (AppEnv env : { AppEnv::Prod, AppEnv::Test1, AppEnv::Test2 })
        d.environments.append(
            { AppEnvs::name(env), AppConfig::forEnv(env, environment).apiBaseUrl.toString() });
    d.currentEnvironment = AppEnvs::name(AppEnvs::current());
    d.track = AppEnvs::track(AppEnvs::current());
    // These come from the configuration the graph was given, not from a fresh forEnv() as the rows
    // above do.
    d.apiBaseUrl = f.config.apiBaseUrl.toString();
    d.authBaseUrl = f.config.supabaseUrl.toString();
    d.privacyPolicyUrl = f.config.privacyPolicyUrl;
    // The callback is kept by the settings pages and may run after the store is gone; the guarded
    // pointer then reads null and saving reports false.
    QPointer<KeyValueStore> store(f.store);
    d.saveEnvironment = [store](const QString &name) {
        const auto env = AppEnvs::fromName(name);
        // False covers an unknown name, a missing store and a failed flush alike. On success
        // currentEnvironment still names the old environment, because save() does not change the
        // one in use.
        return env && store && AppEnvs::save(store, *env);
    };
    return d;
}
} // namespace

Screens buildScreens(const Foundation &f, const Auth &auth, const Settings &settings, const Catalog &catalog,
    const FeatureApis &apis, const Feeds &feeds, const Playback &playback, const Subtitles &subtitles,
    const ScreensRows &rows)
{
    QObject *o = f.owner;
    // The version, lookup, dictionary sources, dictionary, history and locale rows are
    // dereferenced here without a check, so the caller must have filled them in. The captcha and
    // vocabulary pointers are only passed on.
    const AppVersion &version = *rows.version;
    CaptchaService *captcha = rows.captcha;
    const ScreenLookup &lookup = *rows.lookup;
    const DictionarySources &sources = *rows.dictionarySources;
    const Dictionary &dictionary = *rows.dictionary;
    const HistoryAndSync &history = *rows.history;
    VocabularyHolder *vocabulary = rows.vocabulary;
    const LocaleAndTheme &locale = *rows.locale;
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
    // Copied so that the callbacks below own their source: they run after this function has
    // returned, when the auth parameter may no longer exist. The library inputs capture the same
    // copy.
    const UserId::Source userId = auth.currentUserId;
    show.currentUserId = [userId] { return UserId::orEmpty(userId); };
    show.translate = Gates::translator();
    // The inputs are moved from here on, as in the blocks below; anything still needed from them
    // must be read before this line.
    screens.show = new ShowScreens(std::move(show), o);

    screens.catalog = new CatalogScreens({ catalog.podcastApi }, o);
    // The short forms fill the inputs by position, so a change in the order of the input fields
    // must be repeated here; two neighbours of the same type could swap without a compile error.
    screens.minorMode = new MinorModeScreens(
        { settings.minorMode, playback.player, playback.queue, Gates::translator() }, o);
    // The gate is passed as a function, not as its present answer, so a later sign-in or sign-out
    // is seen. The empty braces leave the third input at its default.
    screens.notes = new NotesScreens({ apis.noteController, &Gates::signedIn, {}, Gates::translator() }, o);
    // The account guards' dialogs come first: the profile and start screens run the deletion flow.
    screens.accountGuard = new AccountGuardScreens({ Gates::translator() }, o);
    screens.profile = new ProfileScreens({ apis.profile, settings.minorMode, playback.player,
                                             screens.accountGuard->deleteAccount(), Gates::translator() },
        o);

    StartScreens::Inputs start;
    start.links = feeds.links;
    start.accountDeletion = apis.accountDeletion;
    start.resumeDeletion = screens.accountGuard->resumeDeletion();
    start.version = version.controller;
    start.windowClose = lookup.windowClose;
    start.language = settings.language;
    start.preferences = f.preferences;
    start.translate = Gates::translator();
    screens.start = new StartScreens(std::move(start), o);

    ShellScreens::Inputs shell;
    shell.visibility = playback.tabBar;
    shell.expansion = playback.expansion;
    shell.minorMode = settings.minorMode;
    // Passed as a function for the shell to call later; a value taken now would stay as it was
    // while the graph was being built.
    shell.startupNoticesDone = &DeletedAccountGuard::startupCheckDone;
    // Looks the app object up on each call instead of holding a pointer to it, and answers null
    // when there is no current app.
    shell.metrics = [] {
        MerlowaveApp *app = MerlowaveApp::current();
        return app ? app->metrics() : nullptr;
    };
    screens.shell = new ShellScreens(std::move(shell), o);

    screens.account = new AccountScreens({ auth.controller, feeds.socialAuth, settings.runtimeConfig, captcha,
                                             f.config.privacyPolicyUrl, Gates::translator() },
        o);
    // The two dialog callbacks below keep this raw pointer, so the guard screens must live as long
    // as the account link screens. Both are given the same owner.
    AccountGuardScreens *guard = screens.accountGuard;
    AccountLinkScreens::Inputs accountLink;
    accountLink.social = feeds.socialAuth;
    accountLink.textDialog
        = [guard](QString objectName, QString title, QString message, QString confirm, QString cancel) {
              return guard->showTextDialog(std::move(objectName), std::move(title), std::move(message),
                  std::move(confirm), std::move(cancel));
          };
    accountLink.revocationDialog = [guard](ProviderRevocationResult result) {
        return guard->showProviderRevocationDialog(result, false);
    };
    accountLink.translate = Gates::translator();
    screens.accountLink = new AccountLinkScreens(std::move(accountLink), o);

    screens.link = new LinkScreens(
        { feeds.links, catalog.debugApi, catalog.takedowns, settings.devMode, Gates::translator() }, o);
    // The episode, player, subtitle, review and vocabulary areas.
    EpisodeScreens::Inputs episode;
    episode.player = playback.player;
    episode.subtitles = subtitles.controller;
    episode.expansion = playback.expansion;
    episode.takedowns = catalog.takedowns;
    episode.statuses = subtitles.statuses;
    episode.faves = apis.fave;
    episode.feeds = feeds.feeds;
    episode.catalog = catalog.podcastApi;
    episode.transcription = subtitles.transcription;
    episode.language = settings.language;
    episode.links = feeds.links;
    episode.notes = apis.noteController;
    episode.vocabulary = vocabulary;
    episode.signedIn = &Gates::signedIn;
    episode.requireLogin = &Gates::requireLogin;
    // Here the minor mode is a function to ask, while the show, shell, library and discover inputs
    // take the service object itself.
    episode.minorMode = &Gates::minorMode;
    episode.requestShare = &LinkScreens::requestEpisodeShare;
    // Without the debug API the takedown request stays unset, so the episode area can tell that it
    // is not offered. The link, subtitle and corrections areas get the pointer itself, null
    // included.
    if (catalog.debugApi)
        episode.requestTakedown = &LinkScreens::requestEpisodeTakedown;
    episode.translate = Gates::translator();
    screens.episode = new EpisodeScreens(std::move(episode), o);

    PlayerScreens::Inputs player;
    player.player = playback.player;
    player.subtitles = subtitles.controller;
    player.sleepTimer = playback.sleep;
    player.expansion = playback.expansion;
    player.shrink = playback.miniPlayerShrink;
    player.subtitleSettings = subtitles.settings;
    player.language = settings.language;
    player.downloads = playback.downloads;
    player.diskSpace = playback.diskSpace;
    player.queue = playback.queue;
    player.tempPlaylist = playback.tempPlaylist;
    player.history = history.history;
    // This is the key-value store, although the field is called preferences; the start screens'
    // field of the same name gets the separate preferences object.
    player.preferences = f.store;
    // Only the presence of the storage service is passed, fixed at build time. The storage screens
    // further down receive the pointer itself, which may be null.
    player.storageAvailable = playback.storage != nullptr;
    player.requireLogin = &Gates::requireLogin;
    player.translate = Gates::translator();
    screens.player = new PlayerScreens(std::move(player), o);

    SubtitleScreens::Inputs subtitle;
    subtitle.player = playback.player;
    subtitle.subtitles = subtitles.controller;
    subtitle.settings = subtitles.settings;
    subtitle.auth = auth.controller;
    subtitle.transcription = subtitles.transcription;
    subtitle.transcribable = subtitles.transcribable;
    subtitle.devMode = settings.devMode;
    subtitle.language = settings.language;
    subtitle.debug = catalog.debugApi;
    subtitle.presenter = dictionary.presenter;
    subtitle.notes = apis.noteController;
    subtitle.explain = apis.explain;
    subtitle.signedIn = &Gates::signedIn;
    subtitle.requireLogin = &Gates::requireLogin;
    subtitle.translate = Gates::translator();
    screens.subtitle = new SubtitleScreens(std::move(subtitle), o);

    ReviewScreens::Inputs review;
    review.vocab = apis.vocab;
    review.dict = apis.dict;
    review.language = settings.language;
    review.dictionarySettings = sources.settings;
    review.localDict = sources.localDict;
    review.dictionary = dictionary.controller;
    review.vocabulary = vocabulary;
    review.dictHost = f.config.dictHostUrl.toString();
    // The host is copied from review.dictHost when this lambda is made, so that field must be set
    // first and survives the move of the inputs below. The settings are held by a guarded pointer,
    // which turns null if they are destroyed and is passed on as such. The folders are read on
    // each call, so a pronouncer uses the ones in force when it is made, and its owner is whatever
    // the caller passes.
    review.makePronouncer = [settings = QPointer(sources.settings), host = review.dictHost](QObject *owner) {
        return DictionaryEntryPoints::makePronouncer(settings, host, AppPaths::current(), owner);
    };
    review.translate = Gates::translator();
    screens.review = new ReviewScreens(std::move(review), o);

    screens.vocabulary = new VocabularyScreens(
        { vocabulary, auth.controller, &Gates::signedIn, &Gates::requireLogin, Gates::translator() }, o);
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

    // The directory address may be empty, when none is configured or the configured one was
    // refused by endpoint().
    screens.search = new SearchScreens(
        { catalog.podcastApi, f.config.directoryUrl, settings.runtimeConfig, settings.language,
            catalog.takedowns, catalog.searchHistory, settings.minorMode, Gates::translator() },
        o);

    screens.storage = new StorageScreens({ playback.storage, Gates::translator() }, o);
    screens.webView = new WebViewScreens({ Gates::translator() }, o);
    screens.corrections = new CorrectionsScreens({ catalog.debugApi, Gates::translator() }, o);

    SettingsScreens::Inputs pages;
    pages.dictionarySettings = sources.settings;
    pages.localDict = sources.localDict;
    pages.mdict = sources.mdict;
    // Like the player's storage flag, this records only whether the service exists at build time;
    // the settings pages get no pointer to it.
    pages.clipboardLookup = dictionary.clipboardLookup != nullptr;
    pages.screenLookup = lookup.controller;
    pages.auth = auth.controller;
    pages.localization = locale.localization;
    pages.theme = locale.theme;
    pages.language = settings.language;
    pages.windowClose = lookup.windowClose;
    pages.minorMode = settings.minorMode;
    pages.player = playback.player;
    pages.requireLogin = &Gates::requireLogin;
    pages.devMode = settings.devMode;
    pages.appReset = settings.appReset;
    pages.appVersion = version.controller;
    pages.runtimeConfig = settings.runtimeConfig;
    // Two similar fields with different sources: localization above comes from the locale row,
    // this one from the foundation.
    pages.locale = f.localization;
    // Must follow the creation of the discover screens: taken earlier, the pointer would be null
    // and clearing the charts would silently do nothing. Being guarded, it also turns null if
    // those screens are destroyed before the settings pages.
    QPointer<DiscoverScreens> discoverTab(screens.discover);
    pages.invalidateCharts = [discoverTab] {
        // Two things may be missing, the discover screens or a controller they hold at this
        // moment. In either case there are no held charts to clear and the call does nothing.
        if (DiscoverController *held = discoverTab ? discoverTab->heldController() : nullptr)
            held->invalidateCharts();
    };
    // Resolved once, here: the address rows and the current environment are a picture of this
    // moment, and the save callback does not refresh them.
    pages.deployment = deploymentOf(f);
    pages.api = rows.api;
    pages.translate = Gates::translator();
    screens.settings = new SettingsScreens(std::move(pages), o);
    return screens;
}

// Expects the complete set from buildScreens(); the account guard entry is dereferenced for its
// dialogs, so it must not be null. A new area needs a line here as well as its construction above,
// since building an object does not install it.
void installScreens(const Screens &screens)
{
    ShowScreens::install(screens.show);
    CatalogScreens::install(screens.catalog);
    MinorModeScreens::install(screens.minorMode);
    NotesScreens::install(screens.notes);
    ProfileScreens::install(screens.profile);
    AccountGuardScreens::install(screens.accountGuard);
    // The guards show their dialogs through the account screens.
    DeletedAccountGuard::setUi(screens.accountGuard->guardUi());
    StartScreens::install(screens.start);
    ShellScreens::install(screens.shell);
    AccountScreens::install(screens.account);
    AccountLinkScreens::install(screens.accountLink);
    LinkScreens::install(screens.link);
    EpisodeScreens::install(screens.episode);
    PlayerScreens::install(screens.player);
    SubtitleScreens::install(screens.subtitle);
    ReviewScreens::install(screens.review);
    VocabularyScreens::install(screens.vocabulary);
    LibraryScreens::install(screens.library);
    DiscoverScreens::install(screens.discover);
    SearchScreens::install(screens.search);
    StorageScreens::install(screens.storage);
    WebViewScreens::install(screens.webView);
    CorrectionsScreens::install(screens.corrections);
    SettingsScreens::install(screens.settings);
}

} // namespace Wiring
