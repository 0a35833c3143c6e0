// One 200 MB episode download from the fake backend on loopback, measured beside curl fetching
// the same file in the same run: throughput of both, their ratio, and the peak memory the
// download adds to the process. The source file is made once in MERLOWAVE_BENCH_DIR (default
// /tmp/merlowave_bench_download) and reused.
#include "fake_backend.h"
#include "services/download/episode_download_service.h"
#include "services/download/episode_download_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// Decimal megabytes, so the file counts as exactly 200 MB in the throughput figures. The same
// number decides whether the source file can be reused and whether curl's copy is complete.
constexpr qint64 fileBytes = 200LL * 1000 * 1000;

QString benchDir()
{
    const QString dir = qEnvironmentVariable("MERLOWAVE_BENCH_DIR", u"/tmp/merlowave_bench_download"_s);
    QDir().mkpath(dir);
    return dir;
}

// Returns an empty string when the file cannot be opened for writing. Reuse is decided by size
// alone, so a file cut short by an interrupted run is written again.
QString sourceFile()
{
    const QString path = benchDir() + u"/episode.bin"_s;
    if (QFileInfo(path).size() == fileBytes)
        return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    // The last block is trimmed: 190 full blocks of 1,048,576 bytes make 199,229,440, and pass 191
    // writes the remaining 770,560.
    for (qint64 written = 0; written < fileBytes; written += block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        f.write(block.constData(), std::min<qint64>(block.size(), fileBytes - written));
    }
    return path;
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
long statusKiB(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kib = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0) {
            // atol skips the blanks after the field name and stops at the unit.
            kib = std::atol(line + n);
            break;
        }
    }
    std::fclose(f);
    return kib;
}

// Writing 5 to clear_refs lowers VmHWM to the current resident size. Trimming the heap first hands
// freed pages back, so memory left from an earlier run does not raise the new baseline.
void resetPeak()
{
    malloc_trim(0);
    if (FILE *clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
}

// Seconds curl takes to fetch the URL into `out`, or a negative value on failure.
double curlSeconds(const QString &url, const QString &out)
{
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    // With -f an HTTP error gives a non-zero exit code instead of a saved error page. The time
    // includes starting the curl process.
    curl.start(u"curl"_s, { u"-s"_s, u"-f"_s, u"-o"_s, out, url });
    if (!curl.waitForFinished(600'000) || curl.exitCode() != 0)
        return -1;
    const double s = timer.nsecsElapsed() / 1e9;
    return QFileInfo(out).size() == fileBytes ? s : -1;
}

// Negative seconds mean the download did not reach Done.
struct ServiceRun {
    double seconds = -1;
    double peakMiB = -1;
};

ServiceRun serviceDownload(const QString &url, const QString &support)
{
    // Declared before the service, which holds a pointer to it, so it is destroyed after the
    // service.
    UnavailableEpisodeDownloadStore store;
    EpisodeDownloadService::Dependencies deps;
    deps.store = &store;
    deps.supportDir = support;
    deps.isCellularOnly = [] { return false; };
    EpisodeDownloadService service(std::move(deps));
    service.onInit();

    RssEpisode episode;
    episode.guid = u"bench"_s;
    episode.title = u"bench"_s;
    episode.audioUrl = url;
    QEventLoop loop;
    // Queued and Downloading keep the loop waiting; any other status ends it, failure included,
    // and the check after the loop tells Done from the rest.
    QObject::connect(&service, &EpisodeDownloadService::statusChanged, &loop, [&] {
        if (service.statusOf(u"show"_s, u"bench"_s) != EpisodeDownloadStatus::Downloading
            && service.statusOf(u"show"_s, u"bench"_s) != EpisodeDownloadStatus::Queued)
            loop.quit();
    });
    resetPeak();
    const long before = statusKiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    if (!service.enqueue(episode, std::nullopt, u"show"_s, std::nullopt))
        return {};
    // After ten minutes the loop ends with the status not Done, so seconds stays negative. With
    // the loop as context, the timer dies with it and cannot fire into a later run.
    QTimer::singleShot(600'000, &loop, &QEventLoop::quit);
    loop.exec();
    ServiceRun run;
    if (service.statusOf(u"show"_s, u"bench"_s) == EpisodeDownloadStatus::Done)
        run.seconds = timer.nsecsElapsed() / 1e9;
    // Peak minus the resident size just before enqueue: 61,440 - 51,200 KiB gives 10 MiB.
    run.peakMiB = double(statusKiB("VmHWM:") - before) / 1024.0;
    return run;
}

void BM_Download200MB(benchmark::State &state)
{
    const QString source = sourceFile();
    if (source.isEmpty()) {
        state.SkipWithError("could not write the source file");
        return;
    }
    FakeBackend backend;
    if (!backend.start()) {
        state.SkipWithError("fake backend did not start");
        return;
    }
    backend.on("GET", "/episode.mp3", FakeBackend::Reply::file(source.toStdString(), "audio/mpeg"));
    const QString url = backend.baseUrl() + u"/episode.mp3"_s;

    double curlTotal = 0, serviceTotal = 0, peak = 0;
    int runs = 0;
    for (auto _ : state) {
        // Both write to the same disk; each run starts from an empty folder, and the two take
        // turns going first.
        QTemporaryDir work(benchDir() + u"/run-XXXXXX"_s);
        double c = -1;
        ServiceRun s;
        // Even runs start with curl, odd ones with the service: three each over the six
        // iterations.
        if (runs % 2 == 0) {
            c = curlSeconds(url, work.path() + u"/curl.bin"_s);
            QFile::remove(work.path() + u"/curl.bin"_s);
            s = serviceDownload(url, work.path() + u"/support"_s);
        } else {
            s = serviceDownload(url, work.path() + u"/support"_s);
            QDir(work.path() + u"/support"_s).removeRecursively();
            c = curlSeconds(url, work.path() + u"/curl.bin"_s);
        }
        if (c < 0 || s.seconds < 0) {
            state.SkipWithError(c < 0 ? "curl failed" : "download failed");
            return;
        }
        // Only the service's time becomes the benchmark time; curl's goes into the counters.
        state.SetIterationTime(s.seconds);
        curlTotal += c;
        serviceTotal += s.seconds;
        peak = std::max(peak, s.peakMiB);
        ++runs;
    }
    const double mb = fileBytes / 1e6;
    // Rates come from summed times, not averaged per run. With six runs, 3 s in the service and
    // 2.4 s in curl give 400 and 500 MB/s and a vs_curl of 0.8; above 1 the service is faster.
    state.counters["service_MBps"] = mb * runs / serviceTotal;
    state.counters["curl_MBps"] = mb * runs / curlTotal;
    state.counters["vs_curl"] = curlTotal / serviceTotal;
    state.counters["peak_MiB"] = peak;
}
// Manual time, because each iteration also contains the curl run and the folder clean-up.
BENCHMARK(BM_Download200MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

// The application object comes first because the download waits in a Qt event loop, which needs
// one.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
