// Progress saves and queue reorders on a file-backed playback database (WAL).
#include "services/queue/playback_database.h"
#include "services/queue/sqlite_playback_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Each benchmark builds a Bench, which opens a new database in a temporary folder and fills one
// user's queue through moveToHead. It then times a single store call per iteration: a progress
// save, a move or a full renumbering. The filling happens before the timed loop, so it is not part
// of the figures.
const QString kUser = QStringLiteral("bench-user");

// The same i gives the same guid, so repeated saves concern one episode, while i and i + 20 share
// a show. updatedAt grows with positionMs: position 5000 gives 1,700,000,005,000 ms, so a later
// position also carries a later time.
PlaybackRecord episode(int i, qint64 positionMs)
{
    PlaybackRecord r;
    r.showId = QStringLiteral("show-%1").arg(i % 20);
    r.rssGuid = QStringLiteral("guid-%1").arg(i);
    r.title = QStringLiteral("Episode %1").arg(i);
    r.audioUrl = QStringLiteral("https://cdn.example/audio/%1.mp3").arg(i);
    r.showTitle = QStringLiteral("Show");
    r.durationMs = 3'600'000;
    r.positionMs = positionMs;
    r.updatedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + positionMs, Qt::UTC);
    return r;
}

struct Bench {
    explicit Bench(int queued)
    {
        db = std::make_unique<PlaybackDatabase>(dir.filePath(QStringLiteral("merlowave_playback.db")));
        if (!db->open())
            std::abort();
        store = std::make_unique<SqlitePlaybackStore>(db->connection());
        // Keys 0, -1024, -2048, ...: a queue built by starts, no renumbering yet.
        for (int i = 0; i < queued; ++i)
            store->moveToHead(kUser, episode(i, 0));
    }
    // The store was given db's connection, so it goes first. The members then fall in reverse
    // order, db before dir, so the database object is gone when the folder is removed.
    ~Bench() { store.reset(); }
    QTemporaryDir dir;
    std::unique_ptr<PlaybackDatabase> db;
    std::unique_ptr<SqlitePlaybackStore> store;
};

void BM_ProgressSave(benchmark::State &state)
{
    Bench b(1000);
    qint64 position = 0;
    for (auto _ : state) {
        position += 5000;
        b.store->upsertProgress(kUser, episode(7, position));
    }
}
BENCHMARK(BM_ProgressSave)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QueueReorder1000(benchmark::State &state)
{
    Bench b(1000);
    quint32 seed = 12345;
    // The fixed seed repeats the same moves in each run. The product wraps at 32 bits, and the
    // shift drops the low bits, which vary least in such a generator. The modulo below then gives
    // 1 to 999, and from may equal to.
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (auto _ : state) {
        // Random moves; a renumbering happens only if one gap is halved about 40 times.
        const int from = 1 + int(next() % 999);
        const int to = 1 + int(next() % 999);
        b.store->reorder(kUser, from, to);
    }
}
BENCHMARK(BM_QueueReorder1000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QueueRenumber1000(benchmark::State &state)
{
    Bench b(1000);
    for (auto _ : state)
        b.store->renumber(kUser);
}
BENCHMARK(BM_QueueRenumber1000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
