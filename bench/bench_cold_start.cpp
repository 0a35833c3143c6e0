// Cold start to the home page's first frame, against a bare Qt Quick window measured in the same
// run on the same renderer. Each iteration launches this program again as a child (which starts
// the host and the library exactly as the program does, on a home where onboarding is done) and
// the bare window program (bare_window/, Qt Quick only, given the renderer the app picks here),
// each reporting when its window has swapped a frame. The app's first frame is its launch view
// (the start splash, drawn before the library starts); its home frame is the first frame with
// the home page ("/home", the main shell) in it. Figures are spawn-to-frame wall time, timed by
// this process from the child's spawn, and the peak resident memory at that frame. Run it with a
// display (xvfb-run) from a Release build; without a session bus it starts one for the children.
//
// Counters: launch_ms, bare_ms and launch_ratio (the launch view against the bare window's first
// frame); home_ms and home_ratio (the goal: at most 2); app_peak_mb (at the home frame),
// bare_peak_mb and memory_ratio; mpv_mapped, webengine_mapped, tesseract_mapped and
// gl_driver_mapped = the share of app runs with libmpv / the web engine's core library /
// Tesseract / the GL driver mapped at either frame (all load on first use, so 0; the GL driver
// does at start where the scene graph draws with OpenGL); app_main_ms and bare_main_ms, the time
// from spawn to main (loading the libraries and their static constructors).

#include "app/app_paths.h"
#include "app/process_memory.h"
#include "app/render_choice.h"
#include "cold_start_report.h"
#include "gl_share_context.h"
#include "host_runner.h"
#include "services/storage/key_value_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

// Over the visual tree: pages made by a stack view have no object parent to find them by.
static QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    return nullptr;
}

static int runChild(int argc, char **argv)
{
    const double entered = ColdStartReport::enteredMain();
    ProcessMemory::limitMallocArenas();
    QGuiApplication::setOrganizationName(QStringLiteral("Merlowave"));
    QGuiApplication::setApplicationName(QStringLiteral("Merlowave"));
    QGuiApplication app(argc, argv);
    const double appMade = ColdStartReport::monotonicMs();
    // As host/main.cpp: the renderer for this machine; the web engine, loaded later, shares the
    // window's GL contexts.
    RenderChoice::applyForThisMachine();
    GlShareContext shareContext(GlShareContext::startForSceneGraph());
    HostRunner::Options options;
    options.shareContext = &shareContext;
    HostRunner runner(options);
    if (!runner.start())
        return 2;
    // Where the time goes, for whoever reads the child's error output.
    std::fprintf(stderr, "phases: application %.1f ms, host start %.1f ms\n", appMade - entered,
        ColdStartReport::monotonicMs() - appMade);
    // Before the library starts: it starts after the first frame, in a later turn of this loop.
    ColdStartReport::atFirstFrame(runner.window(), entered, ColdStartReport::Then::KeepRunning);
    QObject::connect(&runner, &HostRunner::libraryStarted, &runner, [&runner, entered] {
        std::fprintf(stderr, "phases: library start done at %.1f ms after main\n",
            ColdStartReport::monotonicMs() - entered);
    });
    // The home page's first frame: the first scene sync after the main shell is in the window.
    QQuickWindow *window = runner.window();
    auto home = std::make_shared<QMetaObject::Connection>();
    *home = QObject::connect(window, &QQuickWindow::afterAnimating, window, [window, entered, home] {
        QQuickItem *shell = itemNamed(window->contentItem(), QStringLiteral("main-shell"));
        if (!shell || !shell->isVisible())
            return;
        QObject::disconnect(*home);
        std::fprintf(stderr, "phases: home page in the window at %.1f ms after main\n",
            ColdStartReport::monotonicMs() - entered);
        ColdStartReport::atFrameOfCurrentScene(window, entered, "HOME_FRAME", ColdStartReport::Then::Exit);
    });
    return app.exec();
}

// Marks onboarding done in the home the children share, so that they open on the home page.
static int seedHome(int argc, char **argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Merlowave"));
    QCoreApplication::setApplicationName(QStringLiteral("Merlowave"));
    QCoreApplication app(argc, argv);
    KeyValueStore store;
    store.open(AppPaths::support());
    store.setValue(QStringLiteral("onboarding.completed.v1"), true);
    store.save();
    return 0;
}

namespace {

struct Frame {
    double ms = 0;
    double peakMb = 0;
    bool mpv = false;
    bool web = false;
    bool ocr = false;
    bool gl = false;
};

struct Launch {
    Frame first;
    Frame home; // the bare window's: its first frame
    double mainMs = 0; // spawn to main
};

// "<tag> <monotonic ms> <peak KiB> <mpv> <web> <ocr> <gl>" from the child's output, timed from
// `spawned`.
std::optional<Frame> frameLine(const QByteArray &out, const QByteArray &tag, double spawned)
{
    const int at = out.indexOf(QByteArray(tag + ' '));
    if (at < 0)
        return std::nullopt;
    const int end = out.indexOf('\n', at);
    const QList<QByteArray> parts
        = out.mid(at + tag.size() + 1, end < 0 ? -1 : end - at - tag.size() - 1).trimmed().split(' ');
    Frame f;
    f.ms = parts.value(0).toDouble() - spawned;
    f.peakMb = parts.value(1).toDouble() / 1024.0;
    f.mpv = parts.value(2).toInt() == 1;
    f.web = parts.value(3).toInt() == 1;
    f.ocr = parts.value(4).toInt() == 1;
    f.gl = parts.value(5).toInt() == 1;
    return f;
}

std::optional<Launch> launch(
    const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    const double spawned = ColdStartReport::monotonicMs();
    child.start(program, arguments);
    if (!child.waitForFinished(60000))
        child.kill();
    const QByteArray out = child.readAllStandardOutput();
    const auto first = frameLine(out, "FIRST_FRAME", spawned);
    if (!first) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), child.readAllStandardError().constData());
        return std::nullopt;
    }
    const auto home = frameLine(out, "HOME_FRAME", spawned);
    if (!home && out.contains("HOME_FRAME")) {
        std::fprintf(stderr, "%s: an unreadable home frame\n", qPrintable(program));
        return std::nullopt;
    }
    const int main = out.indexOf("MAIN ");
    const double mainMs = main < 0 ? 0 : out.mid(main + 5, out.indexOf('\n', main) - main - 5).toDouble() - spawned;
    return Launch { *first, home.value_or(*first), mainMs };
}

} // namespace

// A desktop session has a message bus; without one (xvfb-run alone) libdbus and GIO would each
// spawn dbus-launch in the app's start-up, which no user ever waits for. The bench then runs a
// session bus of its own for both children.
class SessionBus {
public:
    explicit SessionBus(QProcessEnvironment &env)
    {
        if (env.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
            return;
        m_daemon.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        if (!m_daemon.waitForStarted(5000))
            return;
        QByteArray address;
        while (!address.contains('\n') && m_daemon.waitForReadyRead(5000))
            address += m_daemon.readAllStandardOutput();
        if (!address.trimmed().isEmpty())
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address.trimmed()));
    }
    ~SessionBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(3000);
        }
    }

private:
    QProcess m_daemon;
};

static void BM_ColdStartToFirstFrame(benchmark::State &state)
{
    int argc = 1;
    char name[] = "bench_cold_start";
    char *argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    SessionBus bus(env);
    {
        QProcess seed;
        seed.setProcessEnvironment(env);
        seed.start(self, { QStringLiteral("--seed-home") });
        if (!seed.waitForFinished(30000) || seed.exitCode() != 0) {
            state.SkipWithError("the home could not be seeded");
            return;
        }
    }
    // The bare window draws with the renderer the app picks on this machine.
    QProcessEnvironment bareEnv = env;
    const bool software
        = RenderChoice::choose([&env](const char *name) { return env.value(QString::fromLatin1(name)); },
              RenderChoice::hasGpuRenderNode())
        == RenderChoice::Renderer::Software;
    if (software)
        bareEnv.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    Frame appSum, homeSum, bareSum;
    int runs = 0, mpvRuns = 0, webRuns = 0, ocrRuns = 0, glRuns = 0;
    double appMain = 0, bareMain = 0;
    for (auto _ : state) {
        // Alternating, so both see the same machine load and page cache.
        const auto bare = launch(QStringLiteral(MERLOWAVE_BARE_WINDOW), {}, bareEnv);
        const auto started = launch(self, { QStringLiteral("--child") }, env);
        if (!bare || !started) {
            state.SkipWithError("a child reported no first frame");
            break;
        }
        std::fprintf(stderr, "run %d: bare %.0f ms (main at %.0f), launch view %.0f ms, home page %.0f ms (main at %.0f)\n",
            runs + 1, bare->first.ms, bare->mainMs, started->first.ms, started->home.ms, started->mainMs);
        appMain += started->mainMs;
        bareMain += bare->mainMs;
        state.SetIterationTime(started->home.ms / 1000.0);
        appSum.ms += started->first.ms;
        homeSum.ms += started->home.ms;
        homeSum.peakMb += started->home.peakMb;
        mpvRuns += started->first.mpv || started->home.mpv ? 1 : 0;
        webRuns += started->first.web || started->home.web ? 1 : 0;
        ocrRuns += started->first.ocr || started->home.ocr ? 1 : 0;
        glRuns += started->first.gl || started->home.gl ? 1 : 0;
        bareSum.ms += bare->first.ms;
        bareSum.peakMb += bare->first.peakMb;
        ++runs;
    }
    if (!runs)
        return;
    const double appMs = appSum.ms / runs, homeMs = homeSum.ms / runs, bareMs = bareSum.ms / runs;
    const double appMb = homeSum.peakMb / runs, bareMb = bareSum.peakMb / runs;
    state.counters["launch_ms"] = appMs;
    state.counters["home_ms"] = homeMs;
    state.counters["bare_ms"] = bareMs;
    state.counters["launch_ratio"] = appMs / bareMs;
    state.counters["home_ratio"] = homeMs / bareMs;
    state.counters["app_peak_mb"] = appMb;
    state.counters["bare_peak_mb"] = bareMb;
    state.counters["memory_ratio"] = appMb / bareMb;
    state.counters["app_main_ms"] = appMain / runs;
    state.counters["bare_main_ms"] = bareMain / runs;
    state.counters["mpv_mapped"] = double(mpvRuns) / runs;
    state.counters["webengine_mapped"] = double(webRuns) / runs;
    state.counters["tesseract_mapped"] = double(ocrRuns) / runs;
    state.counters["gl_driver_mapped"] = double(glRuns) / runs;
    std::printf(
        "cold start, both on the %s renderer: bare window %.0f ms; launch view %.0f ms, %.2fx; home page's "
        "first frame %.0f ms, %.2fx (goal at most 2x); peak memory at that frame: app %.0f MB, bare "
        "window %.0f MB, %.2fx; libmpv mapped %s, web engine mapped %s, Tesseract mapped %s, GL driver "
        "mapped %s; main entered after %.0f ms (app) and %.0f ms (bare window)\n",
        software ? "software" : "default", bareMs, appMs, appMs / bareMs, homeMs, homeMs / bareMs, appMb,
        bareMb, appMb / bareMb, mpvRuns ? "yes" : "no", webRuns ? "yes" : "no", ocrRuns ? "yes" : "no",
        glRuns ? "yes" : "no", appMain / runs, bareMain / runs);
}
BENCHMARK(BM_ColdStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--child") == 0)
            return runChild(argc, argv);
        else if (std::strcmp(argv[i], "--seed-home") == 0)
            return seedHome(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
