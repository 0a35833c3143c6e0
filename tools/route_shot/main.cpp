// route_shot: starts the app in a temporary data folder with a chosen palette, theme mode and
// language, opens a route and saves the window as a PNG.
//
//   xvfb-run -a route_shot --route /home --size 800x900 --palette sakura --mode dark \
//       --lang ja_JP [--tab 3] [--push /settings/app-log [--arg TEXT]] --out shot.png
//   route_shot --api http://127.0.0.1:8787 --wait /force-upgrade --out force.png   (a backend's verdict)
//   route_shot --fresh --wait /onboarding --out onboarding.png                      (a first start)
//
// Everything beyond opening a route is a scenario of its own below scenarios/ (the library tab,
// the dictionary card, the player's screens, ...), with its own options: see --help and
// docs/areas/route_shot.md.

#include "app/app_main.h"
#include "app/app_paths.h"
#include "app/process_memory.h"
#include "method_channel.h"
#include "scenario.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/root_route_observer.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QStyleHints>
#include <QTemporaryDir>

#include <unistd.h>

using namespace Qt::StringLiterals;
using RouteShot::settle;
using RouteShot::waitFor;

// Sanitized builds: the leaks of an ending process and a sized-delete mismatch inside the
// system's web engine when an MDict page's view is torn down would turn every picture's run
// into a failure.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0:detect_odr_violation=0:new_delete_type_mismatch=0";
}

int main(int argc, char *argv[])
{
    // As the program does, before any thread starts (the playing cost bench reads the memory).
    ProcessMemory::limitMallocArenas();
    // The web engine (MDict pages) shares the scene graph's context. It refuses to start as
    // root with its sandbox on (the pictures render local test data only).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QGuiApplication app(argc, argv);
    // A focused field's cursor would show in one picture and not in the next.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    QCommandLineParser p;
    p.addHelpOption();
    // An option two scenarios share is added once.
    QSet<QString> declared { u"help"_s, u"h"_s, u"?"_s };
    auto add = [&](const QCommandLineOption &o) {
        if (declared.contains(o.names().constFirst()))
            return;
        for (const QString &name : o.names())
            declared.insert(name);
        p.addOption(o);
    };
    add({ u"route"_s, u"root route (default /home)"_s, u"name"_s, u"/home"_s });
    add({ u"tab"_s, u"tab nav id to select (1..3)"_s, u"id"_s, u"1"_s });
    add({ u"push"_s, u"route to push into the tab"_s, u"name"_s });
    add({ u"arg"_s, u"argument of the pushed route (text, e.g. a show id)"_s, u"text"_s });
    add({ u"size"_s, u"window size WxH"_s, u"size"_s, u"1280x800"_s });
    add({ u"palette"_s, u"coral, sakura, taro, seaSalt, mint"_s, u"name"_s, u"coral"_s });
    add({ u"mode"_s, u"light or dark"_s, u"mode"_s, u"light"_s });
    add({ u"lang"_s, u"zh_CN, en_US or ja_JP"_s, u"tag"_s, u"en_US"_s });
    add({ u"out"_s, u"PNG file"_s, u"file"_s, u"shot.png"_s });
    add({ u"settle"_s, u"ms to wait after opening the route (default 900)"_s, u"ms"_s, u"900"_s });
    add({ u"api"_s, u"backend address (MERLOWAVE_API_URL)"_s, u"url"_s });
    add({ u"fresh"_s, u"a first start: onboarding not completed"_s });
    add({ u"wait"_s, u"root route the start page leads to (default /home)"_s, u"name"_s, u"/home"_s });
    const std::vector<RouteShot::Scenario *> all = RouteShot::scenarios();
    for (RouteShot::Scenario *s : all)
        for (const QCommandLineOption &o : s->options())
            add(o);
    p.process(app);

    RouteShot::Run run(p);
    run.tab = p.value(u"tab"_s).toInt();
    std::vector<RouteShot::Scenario *> active;
    for (RouteShot::Scenario *s : all)
        if (s->active(run))
            active.push_back(s);

    if (p.isSet(u"api"_s))
        qputenv("MERLOWAVE_API_URL", p.value(u"api"_s).toUtf8());
    for (RouteShot::Scenario *s : active)
        if (!s->prepare(run))
            return 1;
    QTemporaryDir dir;
    AppPaths::setRootForTests(dir.path());
    {
        KeyValueStore seed;
        seed.open(AppPaths::support());
        seed.setValue(u"app_theme_palette.v1.guest"_s, p.value(u"palette"_s));
        seed.setValue(u"app_theme_mode.v2.guest"_s, p.value(u"mode"_s));
        seed.setValue(u"app_locale.v2.guest"_s, p.value(u"lang"_s));
        if (!p.isSet(u"fresh"_s)) {
            seed.setValue(u"onboarding.completed.v1"_s, true);
            seed.setValue(u"minor_mode.prompt_suppressed.v1"_s, true); // --minor prompt asks for it
        }
        seed.save();
    }
    for (RouteShot::Scenario *s : active)
        s->seed(run);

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
    // What the scenarios kept goes before the window and the channels it may use.
    struct ReleaseKept {
        RouteShot::Run &run;
        ~ReleaseKept() { run.release(); }
    } releaseKept { run };
    run.view = &view;
    run.messenger = &messenger;
    const QUrl root = AppMain::start(context);
    for (RouteShot::Scenario *s : active)
        s->started(run);
    view.resize(size);
    view.setSource(root);
    view.show();

    const QString route = p.value(u"route"_s);
    const QString waitRoute = p.value(u"wait"_s);
    waitFor([&] { return RootRouteObserver::instance()->currentRouteName() == waitRoute; }, 15000);
    const int tab = run.tab;
    if (route == u"/home" && waitRoute == u"/home" && tab >= 1 && tab <= 3) {
        // Tap the tab (through the shell's hook), then push if asked.
        settle(300);
        if (auto *nav = NestedNavigatorRegistry::find(tab); nav && ShellHooks::switchTab)
            ShellHooks::switchTab.fn(tab);
        for (RouteShot::Scenario *s : active)
            s->tabShown(run);
        if (p.isSet(u"push"_s)) {
            try {
                AppNav::pushInTab(
                    p.value(u"push"_s), tab, p.isSet(u"arg"_s) ? QVariant(p.value(u"arg"_s)) : QVariant());
            } catch (const std::exception &e) {
                qWarning("push failed: %s", e.what());
            }
        }
        for (RouteShot::Scenario *s : active)
            s->opened(run);
    } else if (route != u"/home" && waitRoute == u"/home") {
        AppNav::rootNavigator()->pushNamed(route);
    }
    for (RouteShot::Scenario *s : active)
        s->routed(run);
    settle(std::max(0, p.value(u"settle"_s).toInt()));
    for (RouteShot::Scenario *s : active)
        s->show(run);
    const QImage image = view.grabWindow();
    if (!image.save(p.value(u"out"_s))) {
        qWarning("could not write %s", qPrintable(p.value(u"out"_s)));
        return 1;
    }
    return 0;
}
