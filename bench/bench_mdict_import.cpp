// Importing an MDict dictionary from a ZIP: the app's import (extract, hash, read back, commit)
// against `unzip` of the same archive followed by opening the file with the reader (header, key
// index, record table). Both run as child processes, so each one's peak resident memory is its own
// (counter peak_rss_MiB); the in-process figure leaves out the program start.
// Archives: the largest real test dictionary, and a generated one of about 30 MB.
#include "services/dict/mdict_service.h"
#include "support/mdict_writer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString kTool = QStringLiteral(MERLOWAVE_BINARY_DIR "/tools/mdict/mdict");

// MERLOWAVE_BENCH_KEEP keeps the archives for a closer look (their folder is printed).
QTemporaryDir &work()
{
    static QTemporaryDir dir = [] {
        QTemporaryDir d;
        if (qEnvironmentVariableIsSet("MERLOWAVE_BENCH_KEEP")) {
            d.setAutoRemove(false);
            std::fprintf(stderr, "archives in %s\n", qPrintable(d.path()));
        }
        return d;
    }();
    return dir;
}

QString largestRealDictionary()
{
    QString best;
    qint64 size = -1;
    QDirIterator it(QStringLiteral(MERLOWAVE_TESTDATA_DIR "/mdict"), { QStringLiteral("*.mdx") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        if (f.size() > size) {
            size = f.size();
            best = f.absoluteFilePath();
        }
    }
    return best;
}

// About 30 MB of entries that compress like text, so that the ZIP is about as large as the file.
QString generatedDictionary()
{
    const QString path = work().filePath(QStringLiteral("generated.mdx"));
    MdictWriter w;
    w.keysPerBlock = 512;
    w.recordBlockSize = 64 * 1024;
    QRandomGenerator random(42);
    for (int i = 0; i < 400000; ++i) {
        const QString word = QStringLiteral("w%1").arg(i, 7, 10, QLatin1Char('0'));
        QString text = QStringLiteral("<div class=\"entry\"><b>") + word + QStringLiteral("</b> ");
        for (int c = 0; c < 120; ++c)
            text += QChar(u'a' + char16_t(random.bounded(26)));
        w.add(word, w.encodeText(text + QStringLiteral("</div>")));
    }
    if (!w.writeTo(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The archive of one dictionary, deflated, inside a folder as people zip them.
QString zipOf(const QString &mdx)
{
    const QString zip = work().filePath(QFileInfo(mdx).completeBaseName() + QStringLiteral(".zip"));
    if (QFileInfo::exists(zip))
        return zip;
    QProcess python;
    python.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys, zipfile\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                           "    z.write(sys.argv[2], 'dictionary/' + sys.argv[3])\n"),
            zip, mdx, QFileInfo(mdx).fileName() });
    if (!python.waitForFinished(300'000) || python.exitCode() != 0)
        qFatal("python3 could not write %s", qPrintable(zip));
    return zip;
}

const QString &archive(int which)
{
    static const QString real = zipOf(largestRealDictionary());
    static const QString generated = zipOf(generatedDictionary());
    return which == 0 ? real : generated;
}

struct ChildRun {
    bool ok = false;
    long maxRssKiB = 0;
};

// Through GNU time: a child's peak resident size from wait4() would start at the peak of the
// process it was spawned from (this one, with the generated dictionary in memory once).
ChildRun runChild(const QStringList &args)
{
    const QString measured = work().filePath(QStringLiteral("maxrss.txt"));
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral("/usr/bin/time"),
        QStringList { QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), measured } + args);
    if (!p.waitForFinished(600'000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    QFile f(measured);
    const long kib = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n').last().toLong() : 0;
    return { p.exitCode() == 0, kib };
}

QString freshFolder(const char *name)
{
    const QString path = work().filePath(QString::fromLatin1(name));
    QDir(path).removeRecursively();
    return path;
}

void report(benchmark::State &state, long peakKiB, const QString &zip)
{
    state.counters["peak_rss_MiB"] = double(peakKiB) / 1024.0;
    state.counters["zip_MiB"] = double(QFileInfo(zip).size()) / (1024.0 * 1024.0);
}

void BM_ImportZipChild(benchmark::State &state)
{
    const QString zip = archive(int(state.range(0)));
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString root = freshFolder("import-root");
        state.ResumeTiming();
        const ChildRun run = runChild({ kTool, QStringLiteral("import"), root, zip });
        if (!run.ok)
            state.SkipWithError("import failed");
        peak = std::max(peak, run.maxRssKiB);
    }
    report(state, peak, zip);
}

void BM_UnzipThenOpenChild(benchmark::State &state)
{
    const QString zip = archive(int(state.range(0)));
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString dir = freshFolder("unzipped");
        state.ResumeTiming();
        const ChildRun unzip
            = runChild({ QStringLiteral("unzip"), QStringLiteral("-q"), zip, QStringLiteral("-d"), dir });
        QDirIterator it(dir, { QStringLiteral("*.mdx") }, QDir::Files, QDirIterator::Subdirectories);
        const ChildRun open
            = runChild({ kTool, QStringLiteral("info"), it.hasNext() ? it.next() : QString() });
        if (!unzip.ok || !open.ok)
            state.SkipWithError("unzip or open failed");
        peak = std::max({ peak, unzip.maxRssKiB, open.maxRssKiB });
    }
    report(state, peak, zip);
}

// The import alone, on this process's event loop.
void BM_ImportZipInProcess(benchmark::State &state)
{
    const QString zip = archive(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        const QString root = freshFolder("in-process-root");
        state.ResumeTiming();
        FileMdictStore store(root);
        MdictService service(&store, nullptr);
        service.onInit();
        QEventLoop loop;
        bool ok = false;
        bool done = false;
        auto body = [&]() -> QCoro::Task<> {
            try {
                QCoro::Task<MdictBundle> running
                    = service.importFiles({ { zip, QFileInfo(zip).fileName() } }, nullptr);
                co_await std::move(running);
                ok = true;
            } catch (...) { }
            done = true;
            loop.quit();
        };
        auto task = body();
        if (!done)
            loop.exec();
        if (!ok)
            state.SkipWithError("import failed");
    }
    state.counters["zip_MiB"] = double(QFileInfo(zip).size()) / (1024.0 * 1024.0);
}

} // namespace

// Argument 0: the largest real dictionary; 1: the generated one.
BENCHMARK(BM_ImportZipChild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_UnzipThenOpenChild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ImportZipInProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
