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
#include "features/show_detail/show_screens.h"
#include "features/storage/storage_screens.h"
#include "features/webview/web_view_screens.h"
#include "services/catalog/takedown_service.h"
#include "services/queue/play_queue_service.h"
#include "utils/user_id.h"

// The screens row: each area's Screens from what the areas built. The one file of the root
// that names the screens; no other wiring file includes them.
namespace Wiring {

Screens buildScreens(const Foundation &f, const Auth &auth, const Settings &settings, const Catalog &catalog,
    const FeatureApis &apis, const Feeds &feeds, const Playback &playback, const Subtitles &subtitles)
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
}

} // namespace Wiring
