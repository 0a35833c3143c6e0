// Cold start to the first frame, against a bare Qt Quick window measured in the same run. Each
// iteration launches this program again as a child (which starts the host and the library
// exactly as the program does) and the bare window program (bare_window/, Qt Quick only), each
// reporting when its window has swapped its first frame. The app's first frame is its launch
// view (the start splash, drawn before the library starts); the child also reports the first
// frame with the library's root page in it, when the start splash is the app's own. Figures are
// spawn-to-frame wall time and the peak resident memory at that frame. Run it with a display
// (xvfb-run) from a Release build; without a session bus it starts one for the children.
//
// Counters: app_ms, bare_ms and time_ratio (first frames); root_ms and root_ratio (the root's
// first frame against the bare window's first); app_peak_mb (at the root's frame, the larger),
// bare_peak_mb and memory_ratio; mpv_mapped and webengine_mapped = the share of app runs with
// libmpv / the web engine's core library mapped at either frame (both load on first use, so 0).

#include "app/process_memory.h"
#include "app/render_choice.h"
#include "cold_start_report.h"
#include "gl_share_context.h"
#include "host_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <optional>

static int runChild(int argc, char **argv)
{
    const double entered = ColdStartReport::monotonicMs();
    ProcessMemory::limitMallocArenas();
    QGuiApplication::setOrganizationName(QStringLiteral("Merlowave"));
    QGuiApplication::setApplicationName(QStringLiteral("Merlowave"));
    QGuiApplication app(argc, argv);
    const double appMade = ColdStartReport::monotonicMs();
    // As host/main.cpp: the renderer for this machine; the web engine, loaded later, shares the
    // window's GL contexts.
    RenderChoice::applyForThisMachine();
    GlShareContext shareContext;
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
        ColdStartReport::atFrameOfCurrentScene(
            runner.window(), entered, "ROOT_FRAME", ColdStartReport::Then::Exit);
    });
    return app.exec();
}

namespace {

struct Frame {
    double ms = 0;
    double peakMb = 0;
    bool mpv = false;
    bool web = false;
};

struct Launch {
    Frame first;
    Frame root; // the bare window's (and a start without a launch view): its first frame
};

// "<tag> <monotonic ms> <peak KiB> <mpv> <web>" from the child's output, timed from `spawned`.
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
    return Launch { *first, frameLine(out, "ROOT_FRAME", spawned).value_or(*first) };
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
    Frame appSum, rootSum, bareSum;
    int runs = 0, mpvRuns = 0, webRuns = 0;
    for (auto _ : state) {
        // Alternating, so both see the same machine load and page cache.
        const auto bare = launch(QStringLiteral(MERLOWAVE_BARE_WINDOW), {}, env);
        const auto started = launch(self, { QStringLiteral("--child") }, env);
        if (!bare || !started) {
            state.SkipWithError("a child reported no first frame");
            break;
        }
        std::fprintf(stderr, "run %d: bare %.0f ms, app %.0f ms, root %.0f ms\n", runs + 1, bare->first.ms,
            started->first.ms, started->root.ms);
        state.SetIterationTime(started->first.ms / 1000.0);
        appSum.ms += started->first.ms;
        rootSum.ms += started->root.ms;
        rootSum.peakMb += started->root.peakMb;
        mpvRuns += started->first.mpv || started->root.mpv ? 1 : 0;
        webRuns += started->first.web || started->root.web ? 1 : 0;
        bareSum.ms += bare->first.ms;
        bareSum.peakMb += bare->first.peakMb;
        ++runs;
    }
    if (!runs)
        return;
    const double appMs = appSum.ms / runs, rootMs = rootSum.ms / runs, bareMs = bareSum.ms / runs;
    const double appMb = rootSum.peakMb / runs, bareMb = bareSum.peakMb / runs;
    state.counters["app_ms"] = appMs;
    state.counters["root_ms"] = rootMs;
    state.counters["bare_ms"] = bareMs;
    state.counters["time_ratio"] = appMs / bareMs;
    state.counters["root_ratio"] = rootMs / bareMs;
    state.counters["app_peak_mb"] = appMb;
    state.counters["bare_peak_mb"] = bareMb;
    state.counters["memory_ratio"] = appMb / bareMb;
    state.counters["mpv_mapped"] = double(mpvRuns) / runs;
    state.counters["webengine_mapped"] = double(webRuns) / runs;
    std::printf(
        "cold start to first frame: app %.0f ms, bare window %.0f ms, %.2fx; to the root's first frame: "
        "%.0f ms, %.2fx; peak memory (at the root's frame): app %.0f MB, bare window %.0f MB, %.2fx; "
        "libmpv mapped %s, web engine mapped %s\n",
        appMs, bareMs, appMs / bareMs, rootMs, rootMs / bareMs, appMb, bareMb, appMb / bareMb,
        mpvRuns ? "yes" : "no", webRuns ? "yes" : "no");
}
BENCHMARK(BM_ColdStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--child") == 0)
            return runChild(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
