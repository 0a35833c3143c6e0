// MDict reader on a generated 1,000,000-entry dictionary: opening (header, key index, record table),
// exact lookups, and the heap the open reader keeps against the size of its key data.
#include "quillmark/quillmark.h"
#include "support/mdict_writer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <malloc.h>

namespace {

constexpr int kEntries = 1000000;

QString wordAt(int i)
{
    // Sorted, realistic-length headwords: "w" + 7 digits, with a varying tail.
    static const char *tails[] = { "", "ing", "ed", "s", "er", "ness", "ly", "tion" };
    return QStringLiteral("w%1%2").arg(i, 7, 10, QLatin1Char('0')).arg(QLatin1StringView(tails[i % 8]));
}

const QString &dictionaryPath()
{
    static const QString path = [] {
        const QString p = QDir::temp().filePath(QStringLiteral("merlowave_bench_mdict_1m.mdx"));
        MdictWriter w;
        w.keysPerBlock = 512;
        w.recordBlockSize = 64 * 1024;
        w.entries.reserve(kEntries);
        for (int i = 0; i < kEntries; ++i) {
            const QString word = wordAt(i);
            w.add(word,
                w.encodeText(
                    QStringLiteral("<b>%1</b> definition number %2 of the benchmark").arg(word).arg(i)));
        }
        if (!w.writeTo(p))
            qFatal("cannot write %s", qPrintable(p));
        return p;
    }();
    return path;
}

std::unique_ptr<Quillmark> openReader()
{
    auto q = std::make_unique<Quillmark>(dictionaryPath());
    q->initDict();
    return q;
}

void BM_Open(benchmark::State &state)
{
    dictionaryPath();
    qint64 keyData = 0;
    for (auto _ : state) {
        auto q = openReader();
        keyData = q->keyDataBytes();
        benchmark::DoNotOptimize(q->keyList().size());
    }
    state.counters["keys"] = kEntries;
    state.counters["keyDataBytes"] = double(keyData);
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Memory(benchmark::State &state)
{
    dictionaryPath();
    double held = 0, keyData = 0, keyList = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        auto q = openReader();
        const size_t after = mallinfo2().uordblks;
        held = double(after - before);
        keyData = double(q->keyDataBytes());
        keyList = double(q->keyList().memoryBytes());
    }
    state.counters["heapHeldBytes"] = held;
    state.counters["keyDataBytes"] = keyData;
    state.counters["keyListBytes"] = keyList;
    state.counters["heldPerKeyData"] = held / keyData;
}
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Locate(benchmark::State &state)
{
    static auto q = openReader();
    QList<QString> words;
    for (int i = 0; i < 4096; ++i)
        words.append(wordAt(int(QRandomGenerator::global()->bounded(kEntries))));
    qsizetype i = 0;
    for (auto _ : state) {
        auto info = q->locate(words[i++ & 4095]);
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_Locate);

// Exact lookup as the store does it: search, then the entry text (block cache warm after a while).
void BM_LookupText(benchmark::State &state)
{
    static auto q = openReader();
    QList<QString> words;
    for (int i = 0; i < 4096; ++i)
        words.append(wordAt(int(QRandomGenerator::global()->bounded(kEntries))));
    qsizetype i = 0;
    for (auto _ : state) {
        const auto info = q->locate(words[i++ & 4095]);
        benchmark::DoNotOptimize(q->readOneMdx(*info));
    }
}
BENCHMARK(BM_LookupText);

// Every lookup decodes its 64 KiB block: the words step one block at a time through far more
// blocks than the cache holds, so the least recently used block is always the next one.
void BM_LookupColdBlock(benchmark::State &state)
{
    static auto q = openReader();
    QList<QString> words;
    for (int i = 0; i < kEntries; i += 1200)
        words.append(wordAt(i));
    qsizetype i = 0;
    const int before = q->blockDecodes();
    for (auto _ : state) {
        const auto info = q->locate(words[i++ % words.size()]);
        benchmark::DoNotOptimize(q->readOneMdx(*info));
    }
    state.counters["decodesPerLookup"] = double(q->blockDecodes() - before) / double(state.iterations());
}
BENCHMARK(BM_LookupColdBlock)->Unit(benchmark::kMicrosecond);

// The same with the entries' blocks already in the cache (neighbouring words, one page's lookups).
void BM_LookupTextCached(benchmark::State &state)
{
    static auto q = openReader();
    QList<QString> words;
    for (int i = 0; i < 4096; ++i)
        words.append(wordAt(500000 + int(QRandomGenerator::global()->bounded(20000))));
    for (const QString &w : words)
        q->readOneMdx(*q->locate(w));
    qsizetype i = 0;
    for (auto _ : state) {
        const auto info = q->locate(words[i++ & 4095]);
        benchmark::DoNotOptimize(q->readOneMdx(*info));
    }
}
BENCHMARK(BM_LookupTextCached);

} // namespace

BENCHMARK_MAIN();
