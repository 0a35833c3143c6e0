#include "app/merlowave_app.h"
#include "app/wiring/gates.h"
#include "app/wiring/graph.h"
#include "features/auth/account_guard_screens.h"
#include "features/auth/account_guards.h"
#include "features/auth/account_link_screens.h"
#include "features/auth/account_screens.h"
#include "features/bootstrap/start_screens.h"
#include "features/catalog/catalog_screens.h"
#include "features/main/shell_screens.h"
#include "features/moderation/link_screens.h"
#include "features/notes/notes_screens.h"
#include "features/profile/profile_screens.h"
#include "features/settings/minor_mode_screens.h"
#include "features/show_detail/show_screens.h"
#include "services/catalog/takedown_service.h"
#include "services/queue/play_queue_service.h"
#include "utils/user_id.h"

// The screens row: each area's Screens from what the areas built. The one file of the root
// that names the screens; no other wiring file includes them.
namespace Wiring {

Screens buildScreens(const Foundation &f, const Auth &auth, const Settings &settings, const Catalog &catalog,
    const FeatureApis &apis, const Feeds &feeds, const Playback &playback, const Subtitles &subtitles,
    const AppVersion &version, CaptchaService *captcha, const ScreenLookup &lookup)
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
    shell.startupNoticesDone = &DeletedAccountGuard::startupCheckDone;
    shell.metrics = [] {
        MerlowaveApp *app = MerlowaveApp::current();
        return app ? app->metrics() : nullptr;
    };
    screens.shell = new ShellScreens(std::move(shell), o);

    screens.account = new AccountScreens({ auth.controller, feeds.socialAuth, settings.runtimeConfig, captcha,
                                             f.config.privacyPolicyUrl, Gates::translator() },
        o);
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
    return screens;
}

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
}

} // namespace Wiring
