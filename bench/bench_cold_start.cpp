// Cold start to the first frame, against a bare Qt Quick window measured in the same run. Each
// iteration launches this program again as a child (which starts the host and the library
// exactly as the program does) and the bare window program (bare_window/, Qt Quick only), each
// reporting when its window has swapped its first frame. Figures are spawn-to-first-frame wall
// time and the peak resident memory at that frame. Run it with a display (xvfb-run) from a
// Release build; without a session bus it starts one for the children.
//
// Counters: app_ms, bare_ms and time_ratio; app_peak_mb, bare_peak_mb and memory_ratio;
// mpv_mapped and webengine_mapped = the share of app runs with libmpv / the web engine's core
// library mapped at the first frame (both load on first use, so 0).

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
    QGuiApplication::setOrganizationName(QStringLiteral("Merlowave"));
    QGuiApplication::setApplicationName(QStringLiteral("Merlowave"));
    QGuiApplication app(argc, argv);
    const double appMade = ColdStartReport::monotonicMs();
    // As host/main.cpp: the web engine, loaded later, shares the window's GL contexts.
    GlShareContext shareContext;
    HostRunner::Options options;
    options.shareContext = &shareContext;
    HostRunner runner(options);
    if (!runner.start())
        return 2;
    // Where the time goes, for whoever reads the child's error output.
    std::fprintf(stderr, "phases: application %.1f ms, host and library start %.1f ms\n", appMade - entered,
        ColdStartReport::monotonicMs() - appMade);
    ColdStartReport::atFirstFrame(runner.window(), entered);
    return app.exec();
}

namespace {

struct Launch {
    double ms = 0;
    double peakMb = 0;
    bool mpv = false;
    bool web = false;
};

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
    const int at = out.indexOf("FIRST_FRAME ");
    if (at < 0) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(program), child.readAllStandardError().constData());
        return std::nullopt;
    }
    const QList<QByteArray> parts = out.mid(at + 12).trimmed().split(' ');
    Launch l;
    l.ms = parts.value(0).toDouble() - spawned;
    l.peakMb = parts.value(1).toDouble() / 1024.0;
    l.mpv = parts.value(2).toInt() == 1;
    l.web = parts.value(3).toInt() == 1;
    return l;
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
    Launch appSum, bareSum;
    int runs = 0, mpvRuns = 0, webRuns = 0;
    for (auto _ : state) {
        // Alternating, so both see the same machine load and page cache.
        const auto bare = launch(QStringLiteral(MERLOWAVE_BARE_WINDOW), {}, env);
        const auto started = launch(self, { QStringLiteral("--child") }, env);
        if (!bare || !started) {
            state.SkipWithError("a child reported no first frame");
            break;
        }
        state.SetIterationTime(started->ms / 1000.0);
        appSum.ms += started->ms;
        appSum.peakMb += started->peakMb;
        mpvRuns += started->mpv ? 1 : 0;
        webRuns += started->web ? 1 : 0;
        bareSum.ms += bare->ms;
        bareSum.peakMb += bare->peakMb;
        ++runs;
    }
    if (!runs)
        return;
    const double appMs = appSum.ms / runs, bareMs = bareSum.ms / runs;
    const double appMb = appSum.peakMb / runs, bareMb = bareSum.peakMb / runs;
    state.counters["app_ms"] = appMs;
    state.counters["bare_ms"] = bareMs;
    state.counters["time_ratio"] = appMs / bareMs;
    state.counters["app_peak_mb"] = appMb;
    state.counters["bare_peak_mb"] = bareMb;
    state.counters["memory_ratio"] = appMb / bareMb;
    state.counters["mpv_mapped"] = double(mpvRuns) / runs;
    state.counters["webengine_mapped"] = double(webRuns) / runs;
    std::printf(
        "cold start to first frame: app %.0f ms, bare window %.0f ms, %.2fx; peak memory: app %.0f MB, "
        "bare window %.0f MB, %.2fx; libmpv mapped %s, web engine mapped %s\n",
        appMs, bareMs, appMs / bareMs, appMb, bareMb, appMb / bareMb, mpvRuns ? "yes" : "no",
        webRuns ? "yes" : "no");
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
