// route_shot: starts the app in a temporary data folder with a chosen palette, theme mode and
// language, opens a route and saves the window as a PNG.
//
//   xvfb-run -a route_shot --route /home --size 800x900 --palette sakura --mode dark \
//       --lang ja_JP [--tab 3] [--push /settings/app-log [--arg TEXT]] --out shot.png
//   route_shot --api http://127.0.0.1:8787 --wait /force-upgrade --out force.png   (a backend's verdict)
//   route_shot --fresh --wait /onboarding --out onboarding.png                      (a first start)
//   route_shot --library content --library-tab 1 --out library.png                  (the library tab)
//   route_shot --api URL --lookup water --anchor 400,300 --native zh-Hans --source ecdictOnline \
//       [--offline-db ecdict-mini.db] [--mdx dict.mdx] --out card.png                 (the dictionary card)
//   route_shot --api URL --directory URL --push /search --search english --out s.png  (show search)
//   route_shot --api URL --episode-search SHOW_ID --search "ramen tokyo" --out e.png (in-show search)
//   route_shot --login sheet --size 800x900 --lang zh_CN --mode dark --out sheet.png (sign-in screens)

#include "app/app_main.h"
#include "app/app_paths.h"
#include "app/catalog_screens.h"
#include "app/discover_screens.h"
#include "app/navigation/app_nav.h"
#include "app/navigation/navigator.h"
#include "app/navigation/root_route_observer.h"
#include "app/navigation/route_tables.h"
#include "app/navigation/shell_hooks.h"
#include "app/search_screens.h"
#include "app/service_locator.h"
#include "dictionary_shot.h"
#include "features/player/player_expansion.h"
#include "library_shot.h"
#include "login_shot.h"
#include "method_channel.h"
#include "models/episode_detail_arguments.h"
#include "player_chrome_shot.h"
#include "player_screens_shot.h"
#include "services/podcast/rss_feed_parser.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "subtitle_stage_shot.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include <unistd.h>

using namespace Qt::StringLiterals;

static void waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

static void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Sanitized builds: the leaks of an ending process and a sized-delete mismatch inside the
// system's web engine when an MDict page's view is torn down would turn every picture's run
// into a failure.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0:detect_odr_violation=0:new_delete_type_mismatch=0";
}

int main(int argc, char *argv[])
{
    // The web engine (MDict pages) shares the scene graph's context. It refuses to start as
    // root with its sandbox on (the pictures render local test data only).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QGuiApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({ u"route"_s, u"root route (default /home)"_s, u"name"_s, u"/home"_s });
    p.addOption({ u"tab"_s, u"tab nav id to select (1..3)"_s, u"id"_s, u"1"_s });
    p.addOption({ u"push"_s, u"route to push into the tab"_s, u"name"_s });
    p.addOption({ u"arg"_s, u"argument of the pushed route (text, e.g. a show id)"_s, u"text"_s });
    p.addOption({ u"size"_s, u"window size WxH"_s, u"size"_s, u"1280x800"_s });
    p.addOption({ u"palette"_s, u"coral, sakura, taro, seaSalt, mint"_s, u"name"_s, u"coral"_s });
    p.addOption({ u"mode"_s, u"light or dark"_s, u"mode"_s, u"light"_s });
    p.addOption({ u"lang"_s, u"zh_CN, en_US or ja_JP"_s, u"tag"_s, u"en_US"_s });
    p.addOption({ u"out"_s, u"PNG file"_s, u"file"_s, u"shot.png"_s });
    p.addOption({ u"settle"_s, u"ms to wait after opening the route (default 900)"_s, u"ms"_s, u"900"_s });
    p.addOption({ u"api"_s, u"backend address (MERLOWAVE_API_URL)"_s, u"url"_s });
    p.addOption({ u"fresh"_s, u"a first start: onboarding not completed"_s });
    p.addOption({ u"close-request"_s, u"the host asks what closing the window does"_s });
    p.addOption(
        { u"wait"_s, u"root route the start page leads to (default /home)"_s, u"name"_s, u"/home"_s });
    p.addOption({ u"player-chrome"_s,
        u"the pane bar over a stand-in episode page, with a sheet: bar, speed, sleep, "
        u"subtitles or hud"_s,
        u"what"_s });
    p.addOption({ u"library"_s,
        u"the library tab over its own fake backend and the test data's feeds: guest, content, empty "
        u"or error"_s,
        u"mode"_s });
    p.addOption({ u"library-tab"_s, u"with --library: the sub-tab 0..2"_s, u"index"_s, u"0"_s });
    p.addOption({ u"testdata"_s, u"the shared test data folder"_s, u"dir"_s,
        QStringLiteral(MERLOWAVE_TESTDATA_DIR) });
    p.addOption({ u"lookup"_s, u"open the dictionary card for a word"_s, u"word"_s });
    p.addOption(
        { u"anchor"_s, u"with --lookup: the tapped point X,Y (popover on wide windows)"_s, u"point"_s });
    p.addOption({ u"native"_s, u"native language: zh-Hans or ja"_s, u"lang"_s });
    p.addOption({ u"source"_s, u"dictionary source: ecdictOnline, ecdictOffline, llm, mdict"_s, u"name"_s });
    p.addOption({ u"offline-db"_s, u"installs this file as the offline dictionary"_s, u"file"_s });
    p.addOption(
        { u"mdx"_s, u"imports this MDict dictionary (with its .mdd files) and selects it"_s, u"file"_s });
    p.addOption({ u"subtitle-stage"_s,
        u"the subtitle stage alone over demo lines: bilingual, original, translation, hint, login, "
        u"aligning, request, unsupported, loading, failed or off"_s,
        u"state"_s });
    p.addOption({ u"player-screens"_s,
        u"the demo shows in the queue, the history and a scripted player: parked, playing, shrunk, "
        u"queue, temp, history, empty (the mini player or the queue sheet), cache or cellular "
        u"(cache buttons)"_s,
        u"what"_s });
    p.addOption(
        { u"directory"_s, u"public podcast directory address (MERLOWAVE_DIRECTORY_URL)"_s, u"url"_s });
    p.addOption(
        { u"search"_s, u"query typed into the search of the pushed page, then submitted"_s, u"text"_s });
    p.addOption({ u"recent"_s, u"history entries of the guest, comma separated"_s, u"list"_s });
    p.addOption({ u"episode-search"_s, u"loads the show and opens its in-show episode search"_s, u"id"_s });
    p.addOption({ u"expanded"_s, u"with --player-chrome or --episode-feed: the player expanded"_s });
    p.addOption({ u"episode-feed"_s, u"an RSS file: open the episode page of one of its episodes in tab 1"_s,
        u"file"_s });
    p.addOption({ u"episode-index"_s, u"with --episode-feed: which episode (default 0)"_s, u"n"_s, u"0"_s });
    p.addOption({ u"show-id"_s, u"with --episode-feed: the show id"_s, u"id"_s, u"show1"_s });
    p.addOption({ u"show-title"_s, u"with --episode-feed: the show title"_s, u"text"_s });
    p.addOption({ u"show-author"_s, u"with --episode-feed: the show author"_s, u"text"_s });
    p.addOption({ u"discover-tab"_s,
        u"with --tab 1: the Discover page's top tab to select (0 is the Library)"_s, u"index"_s });
    p.addOption({ u"login"_s,
        u"the sign-in screens: page, consent, sheet, password, code, code-error, wait or qr"_s, u"what"_s });
    p.addOption({ u"episode-section"_s, u"with --episode-feed: the section it opens on (0..2)"_s, u"n"_s });
    p.addOption({ u"episode-playing"_s,
        u"with --episode-feed: the episode plays over the scripted player and the demo subtitles "
        u"(a --subtitle-stage state)"_s,
        u"state"_s });
    p.process(app);

    if (p.isSet(u"api"_s))
        qputenv("MERLOWAVE_API_URL", p.value(u"api"_s).toUtf8());
    if (p.isSet(u"library"_s) && !LibraryShot::prepare(p.value(u"library"_s), p.value(u"testdata"_s))) {
        qWarning("library: the fake backend did not start");
        return 1;
    }
    if (p.isSet(u"directory"_s))
        qputenv("MERLOWAVE_DIRECTORY_URL", p.value(u"directory"_s).toUtf8());
    QTemporaryDir dir;
    AppPaths::setRootForTests(dir.path());
    {
        KeyValueStore seed;
        seed.open(AppPaths::support());
        seed.setValue(u"app_theme_palette.v1.guest"_s, p.value(u"palette"_s));
        seed.setValue(u"app_theme_mode.v2.guest"_s, p.value(u"mode"_s));
        seed.setValue(u"app_locale.v2.guest"_s, p.value(u"lang"_s));
        if (!p.isSet(u"fresh"_s))
            seed.setValue(u"onboarding.completed.v1"_s, true);
        if (p.isSet(u"recent"_s))
            seed.setValue(u"podcast_search_history.v1.__guest__"_s,
                QJsonArray::fromStringList(p.value(u"recent"_s).split(u',', Qt::SkipEmptyParts)));
        seed.save();
    }
    if (p.isSet(u"native"_s) || p.isSet(u"source"_s) || p.isSet(u"offline-db"_s) || p.isSet(u"mdx"_s))
        DictionaryShot::seed(AppPaths::support(), p.value(u"native"_s), p.value(u"source"_s),
            p.value(u"offline-db"_s), p.value(u"mdx"_s));

    const QStringList wh = p.value(u"size"_s).split(u'x');
    const QSize size(wh.value(0).toInt(), wh.value(1).toInt());
    ChannelMessenger messenger;
    MemorySecretStore secrets;
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    AppHostContext context;
    context.messenger = &messenger;
    context.secretStore = &secrets;
    context.engine = view.engine();
    context.consoleLog = qEnvironmentVariableIsSet("ROUTE_SHOT_LOG");
    const QUrl root = AppMain::start(context);
    if (p.isSet(u"player-screens"_s)
        && !PlayerScreensShot::prepare(
            p.value(u"player-screens"_s), qEnvironmentVariable("MERLOWAVE_API_URL")))
        qWarning("player screens: the scripted player did not start");
    view.resize(size);
    view.setSource(root);
    view.show();

    const QString route = p.value(u"route"_s);
    const QString waitRoute = p.value(u"wait"_s);
    waitFor([&] { return RootRouteObserver::instance()->currentRouteName() == waitRoute; }, 15000);
    const int tab = p.value(u"tab"_s).toInt();
    if (route == u"/home" && waitRoute == u"/home" && tab >= 1 && tab <= 3) {
        // Tap the tab (through the shell's hook), then push if asked.
        settle(300);
        if (auto *nav = NestedNavigatorRegistry::find(tab); nav && ShellHooks::switchTab)
            ShellHooks::switchTab.fn(tab);
        if (p.isSet(u"discover-tab"_s) && tab == NavIds::discover)
            DiscoverScreens::ensureController()->selectTab(p.value(u"discover-tab"_s).toInt());
        if (p.isSet(u"push"_s)) {
            try {
                AppNav::pushInTab(
                    p.value(u"push"_s), tab, p.isSet(u"arg"_s) ? QVariant(p.value(u"arg"_s)) : QVariant());
            } catch (const std::exception &e) {
                qWarning("push failed: %s", e.what());
            }
            if (p.isSet(u"search"_s) && p.value(u"push"_s) == u"/search") {
                settle(300);
                PodcastSearchController *c = SearchScreens::controllerFor(tab);
                c->onQueryChanged(p.value(u"search"_s));
                c->submit();
            }
        }
        if (p.isSet(u"episode-search"_s)) {
            // The show page's controller, loaded, then its in-show search on top of the tab.
            ShowDetailController *show
                = CatalogScreens::createShowDetail(QVariant(p.value(u"episode-search"_s)), &app);
            waitFor([&] { return show->hasShow() && !show->episodes().isEmpty(); }, 15000);
            if (NavRoute *r
                = AppNav::pushInTab(u"/show/episode-search"_s, tab, QVariant::fromValue<QObject *>(show)))
                r->setPayload(show);
            ShowEpisodeSearchController *search = ShowEpisodeSearchController::of(show);
            waitFor([&] { return search->notesRevision() > 0 && !search->preparing(); }, 15000);
            if (p.isSet(u"search"_s))
                search->onQueryChanged(p.value(u"search"_s));
        }
        if (p.isSet(u"library"_s))
            LibraryShot::show(p.value(u"library-tab"_s).toInt());
        if (p.isSet(u"episode-feed"_s)) {
            QFile feed(p.value(u"episode-feed"_s));
            std::optional<ParsedFeed> parsed;
            if (feed.open(QIODevice::ReadOnly))
                parsed = RssFeed::parse(feed.readAll());
            const int index = p.value(u"episode-index"_s).toInt();
            if (!parsed || index < 0 || index >= parsed->episodes.size()) {
                qWarning("episode feed: no episode %d", index);
            } else {
                auto optional = [&](const QString &name) {
                    return p.isSet(name) ? std::optional(p.value(name)) : std::nullopt;
                };
                if (p.isSet(u"expanded"_s))
                    if (auto *expansion = ServiceLocator::instance().find<PlayerExpansion>())
                        expansion->expand();
                if (p.isSet(u"episode-playing"_s))
                    SubtitleStageShot::play(p.value(u"episode-playing"_s), p.value(u"lang"_s),
                        parsed->episodes.at(index), p.value(u"show-id"_s), p.value(u"show-title"_s));
                EpisodeDetailArguments arguments
                    = EpisodeDetailArguments::forCatalogRow(parsed->episodes.at(index), p.value(u"show-id"_s),
                        optional(u"show-title"_s), optional(u"show-author"_s));
                if (p.isSet(u"episode-section"_s))
                    arguments.initialSection = p.value(u"episode-section"_s).toInt();
                AppNav::pushInTab(u"/episode"_s, 1, QVariant::fromValue(arguments));
            }
        }
    } else if (route != u"/home" && waitRoute == u"/home") {
        AppNav::rootNavigator()->pushNamed(route);
    }
    std::unique_ptr<MethodChannel> windowHost;
    if (p.isSet(u"close-request"_s)) {
        windowHost
            = std::make_unique<MethodChannel>(&messenger, u"merlowave/window_close"_s, ChannelSide::Host);
        windowHost->setMethodCallHandler([](const QString &, const QVariant &, const MethodReply &reply) {
            reply(MethodResult::success());
        });
        windowHost->invokeMethod(u"closeRequested"_s);
    }
    settle(std::max(0, p.value(u"settle"_s).toInt()));
    if (p.isSet(u"lookup"_s)) {
        std::optional<QPointF> anchor;
        if (p.isSet(u"anchor"_s)) {
            const QStringList xy = p.value(u"anchor"_s).split(u',');
            anchor = QPointF(xy.value(0).toDouble(), xy.value(1).toDouble());
        }
        if (!DictionaryShot::show(view, p.value(u"lookup"_s), anchor))
            qWarning("lookup: no dictionary controller");
        settle(2500);
        // An MDict page loads in the web engine's own process, slower on a busy machine.
        waitFor([&] { return DictionaryShot::pagesLoaded(view); }, 20000);
        settle(800);
    }
    if (p.isSet(u"player-chrome"_s)) {
        if (!PlayerChromeShot::show(view, p.value(u"player-chrome"_s), p.isSet(u"expanded"_s)))
            qWarning("player chrome: nothing to show");
        // The keyboard pill stays 700 ms after its key.
        settle(p.value(u"player-chrome"_s) == u"hud" ? 250 : 900);
    }
    if (p.isSet(u"subtitle-stage"_s)) {
        if (!SubtitleStageShot::show(view, p.value(u"subtitle-stage"_s), p.value(u"lang"_s)))
            qWarning("subtitle stage: nothing to show");
        settle(900);
    }
    if (p.isSet(u"player-screens"_s)) {
        if (!PlayerScreensShot::show(view, p.value(u"player-screens"_s)))
            qWarning("player screens: nothing to show");
        settle(900);
    }
    if (p.isSet(u"login"_s)) {
        if (!LoginShot::show(view, p.value(u"login"_s)))
            qWarning("login: nothing to show");
        settle(1100);
    }
    const QImage image = view.grabWindow();
    if (!image.save(p.value(u"out"_s))) {
        qWarning("could not write %s", qPrintable(p.value(u"out"_s)));
        return 1;
    }
    return 0;
}
