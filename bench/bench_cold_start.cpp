// Cold start to the first frame: each iteration launches this program again as a child, which
// starts the host and the library exactly as the program does and reports when the window
// has swapped its first frame. The figure is spawn-to-first-frame wall time. Run it with a
// display (xvfb-run) from a Release build.
//
// Counters: webengine_mapped = 1 when the child had the web engine's core library mapped at
// its first frame (it is only linked, never initialised, while no web page is open).

#include "host_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <time.h>

static double monotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

static int runChild(int argc, char **argv)
{
    const double entered = monotonicMs();
    QGuiApplication::setOrganizationName(QStringLiteral("Merlowave"));
    QGuiApplication::setApplicationName(QStringLiteral("Merlowave"));
    QGuiApplication app(argc, argv);
    const double appMade = monotonicMs();
    HostRunner runner;
    if (!runner.start())
        return 2;
    // Where the time goes, for whoever reads the child's error output.
    std::fprintf(stderr, "phases: application %.1f ms, host and library start %.1f ms\n", appMade - entered,
        monotonicMs() - appMade);
    QObject::connect(
        runner.window(), &QQuickWindow::frameSwapped, &app,
        [entered] {
            const double at = monotonicMs();
            QFile maps(QStringLiteral("/proc/self/maps"));
            bool web = false;
            if (maps.open(QIODevice::ReadOnly))
                web = maps.readAll().contains("libQt6WebEngineCore");
            std::printf("FIRST_FRAME %.3f %d\n", at, web ? 1 : 0);
            std::fprintf(stderr, "phases: first frame at %.1f ms after main\n", at - entered);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
    return app.exec();
}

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
    double web = 0;
    int runs = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessEnvironment(env);
        const double spawned = monotonicMs();
        child.start(self, { QStringLiteral("--child") });
        child.waitForFinished(60000);
        const QByteArray out = child.readAllStandardOutput();
        const int at = out.indexOf("FIRST_FRAME ");
        if (at < 0) {
            state.SkipWithError("child reported no first frame");
            break;
        }
        const QList<QByteArray> parts = out.mid(at + 12).trimmed().split(' ');
        state.SetIterationTime((parts.value(0).toDouble() - spawned) / 1000.0);
        web += parts.value(1).toInt();
        ++runs;
    }
    state.counters["webengine_mapped"] = runs ? web / runs : 0;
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
