// Heap held while a crafted MDict file is opened and one entry is looked up. Every allocation of
// this program is counted (malloc and friends are wrapped), so the peak is what a lookup costs,
// whatever the reader keeps or frees on the way.
#include "quillmark/quillmark.h"
#include "support/mdict_writer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <malloc.h>

#include "heap_counter.h"

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Bytes that deflate about 20:1: one pseudo-random byte in every 48.
QByteArray sparse(qint64 size)
{
    QByteArray out(size, '\0');
    quint32 x = 12345;
    for (qint64 i = 0; i < size; i += 48) {
        x = x * 1664525u + 1013904223u;
        out[i] = char(x >> 24);
    }
    return out;
}

struct Crafted {
    QString path;
    QString word;
};

// One record block of `block` bytes; the looked-up word's record, `record` bytes, lies inside it.
Crafted craft(
    const char *name, bool mdd, qint64 block, QByteArray (*fill)(qint64), qint64 record, int blocks = 1)
{
    const QString path = QDir::temp().filePath(
        QStringLiteral("merlowave_bench_%1.%2").arg(QLatin1StringView(name), mdd ? u"mdd" : u"mdx"));
    MdictWriter w;
    w.mdd = mdd;
    if (mdd)
        w.encoding.clear();
    const qint64 total = block * blocks;
    const qint64 before = (total - record) / 2;
    w.add(QStringLiteral("before"), fill(before));
    w.add(QStringLiteral("word"), fill(record));
    w.add(QStringLiteral("after"), fill(total - before - record));
    w.recordBlockSize = block;
    if (!w.writeTo(path))
        qFatal("cannot write %s", qPrintable(path));
    return { path, QStringLiteral("word") };
}

QByteArray zeros(qint64 size)
{
    return QByteArray(size, '\0');
}

void lookupHeap(benchmark::State &state, const Crafted &file)
{
    qint64 peak = 0;
    bool refused = false;
    for (auto _ : state) {
        malloc_trim(0);
        const qint64 base = g_current.load();
        g_peak = base;
        try {
            Quillmark q(file.path);
            q.initDict();
            const auto info = q.locate(file.word);
            if (info)
                benchmark::DoNotOptimize(q.readOneMdd(*info).size());
        } catch (const QuillmarkError &) {
            refused = true;
        }
        peak = g_peak.load() - base;
    }
    state.counters["peakHeapMiB"] = double(peak) / double(kMiB);
    state.counters["fileKiB"] = double(QFile(file.path).size()) / 1024.0;
    state.counters["refused"] = refused ? 1 : 0;
}

// The files of the report: a block of 128 MiB in a 130 KB file (.mdx and .mdd), and a record of
// 256 MiB over two such blocks.
void BM_BombBlockMdx(benchmark::State &state)
{
    static const Crafted f = craft("bomb_mdx", false, 128 * kMiB, zeros, 1024);
    lookupHeap(state, f);
}
BENCHMARK(BM_BombBlockMdx)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BombBlockMdd(benchmark::State &state)
{
    static const Crafted f = craft("bomb_mdd", true, 128 * kMiB, zeros, 1024);
    lookupHeap(state, f);
}
BENCHMARK(BM_BombBlockMdd)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BombRecordTwoBlocks(benchmark::State &state)
{
    static const Crafted f = craft("bomb_record", true, 128 * kMiB, zeros, 256 * kMiB - 2, 2);
    lookupHeap(state, f);
}
BENCHMARK(BM_BombRecordTwoBlocks)->Unit(benchmark::kMillisecond)->Iterations(1);

// The worst that passes the bounds: 128 MiB at about 20:1 (a 6.5 MB file), a 1 KiB record inside.
void BM_LargestBlockSmallRecord(benchmark::State &state)
{
    static const Crafted f = craft("largest_block", true, 128 * kMiB, sparse, 1024);
    lookupHeap(state, f);
}
BENCHMARK(BM_LargestBlockSmallRecord)->Unit(benchmark::kMillisecond)->Iterations(1);

// The largest block still decoded whole (and cached).
void BM_WholeBlockSmallRecord(benchmark::State &state)
{
    static const Crafted f = craft("whole_block", true, 8 * kMiB, sparse, 1024);
    lookupHeap(state, f);
}
BENCHMARK(BM_WholeBlockSmallRecord)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
