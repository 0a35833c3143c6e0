// The subtitle controller's per-tick lookups (current sentence and word over 4,000 sentences)
// and one full alignment round over an hour of speech: load, reference, match on the worker and
// the mapper installed. The peaks are extracted once beforehand (the host's work, not the
// round's); the hour comes from bench_fingerprint's folder (MERLOWAVE_BENCH_DIR, default
// /tmp/merlowave_bench_fingerprint), so run that first.
#include "fingerprint_extractor.h"
#include "services/audio/audio_player_service.h"
#include "services/queue/playback_store.h"
#include "services/storage/key_value_store.h"
#include "services/subtitle/subtitle_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace Qt::StringLiterals;

// An engine that only reports what the benchmark tells it.
class BenchEngine : public AudioEngine {
    Q_OBJECT
public:
    using AudioEngine::AudioEngine;
    // Stays nullopt until a benchmark sets it, so a rig that leaves it alone has no cached file to
    // offer.
    std::optional<QString> path;
    QCoro::Task<> load(const QString &, qint64) override { co_return; }
    QCoro::Task<> play() override { co_return; }
    QCoro::Task<> pause() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<> seek(qint64) override { co_return; }
    QCoro::Task<> setSpeed(double) override { co_return; }
    QCoro::Task<> setVolume(double) override { co_return; }
    QCoro::Task<> dispose() override { co_return; }
    QCoro::Task<std::optional<QString>> cachedAudioFilePath(bool) override
    {
        std::optional<QString> p = path;
        co_return p;
    }
    // Stands in for a real download: the duration goes out before the progress, and a progress of
    // 1.0 means the whole file is there.
    void report(qint64 durationMs, double progress)
    {
        Q_EMIT durationChanged(durationMs);
        Q_EMIT downloadProgressChanged(progress);
    }
};

namespace {

// This and the three coroutines below take their data by value, so the coroutine frame owns a copy
// and nothing dangles if the caller's object goes first.
QCoro::Task<QList<EpisodeTranscriptStatus>> statusOf(EpisodeTranscriptStatus status)
{
    co_return QList<EpisodeTranscriptStatus> { status };
}
QCoro::Task<LoadedSubtitles> sentencesOf(QList<Sentence> sentences)
{
    co_return LoadedSubtitles { sentences, std::nullopt };
}
QCoro::Task<std::optional<QByteArray>> bytesOf(QByteArray bytes)
{
    co_return std::optional<QByteArray>(bytes);
}
QCoro::Task<QList<SubtitleCorrection>> noCorrections()
{
    co_return QList<SubtitleCorrection> {};
}

// Evenly spaced sentences with a silent tail: with a step of 5000, sentence 1 runs from 5000 to
// 9000 and the next starts at 10000.
QList<Sentence> sentences(int count, qint64 stepMs)
{
    QList<Sentence> out;
    for (int i = 0; i < count; ++i) {
        Sentence s;
        s.idx = i;
        s.startMs = i * stepMs;
        s.endMs = s.startMs + stepMs * 4 / 5;
        s.text = u"sentence"_s;
        // Eight words of a tenth of the step each fill the spoken four fifths exactly: at a step
        // of 5000 the last word ends 4000 ms in, where the sentence ends.
        for (int w = 0; w < 8; ++w)
            s.words.append({ u"w"_s, s.startMs + w * stepMs / 10, s.startMs + (w + 1) * stepMs / 10 });
        out << s;
    }
    return out;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Member order matters: the player and the cache hold pointers to the stores above them and are
// destroyed first. Controllers point into the rig as well, so they must go before it.
struct Rig {
    QTemporaryDir dir;
    KeyValueStore kv;
    UnavailablePlaybackStore store;
    // Filled in when the player calls engineFactory, null until then; the rig never deletes it.
    BenchEngine *engine = nullptr;
    std::unique_ptr<AudioPlayerService> player;
    std::unique_ptr<KeyValueSubtitleAlignmentCache> cache;
    EpisodeTranscriptStatus status;
    QList<Sentence> list;
    // controller() copies both, so set them before calling it.
    QByteArray peaks, reference;

    Rig(QList<Sentence> sentences, qint64 transcriptMs)
        : list(std::move(sentences))
    {
        kv.open(dir.path());
        cache = std::make_unique<KeyValueSubtitleAlignmentCache>(&kv);
        AudioPlayerService::Dependencies deps;
        deps.store = &store;
        deps.preferences = &kv;
        deps.engineFactory = [this] { return engine = new BenchEngine; };
        player = std::make_unique<AudioPlayerService>(std::move(deps));
        status.showId = u"show"_s;
        status.rssGuid = u"g"_s;
        status.status = TranscriptStatus::Ready;
        status.episodeId = u"ep"_s;
        status.transcriptUrl = u"https://cdn.example/t.json"_s;
        status.transcriptAudioDurationMs = transcriptMs;
        status.fingerprintUrl = u"https://cdn.example/f.zufp"_s;
        // The guid and the show id passed below equal those in the status, which ties the
        // transcript to the episode being played.
        RssEpisode e;
        e.guid = u"g"_s;
        e.title = u"g"_s;
        e.audioUrl = u"https://cdn.example/g.mp3"_s;
        // No event loop is running here, so the wait pumps events by hand until the task is done.
        auto play = player->playEpisode(e, std::nullopt, u"show"_s, std::nullopt);
        while (!play.isReady())
            QCoreApplication::processEvents();
    }

    std::unique_ptr<SubtitleController> controller()
    {
        SubtitleController::Dependencies d;
        d.player = player.get();
        // The callbacks capture these copies, not the rig; Qt's implicit sharing keeps the copying
        // cheap.
        EpisodeTranscriptStatus s = status;
        QList<Sentence> l = list;
        QByteArray p = peaks, r = reference;
        d.fetchStatuses = [s](QList<TranscriptRef>) { return statusOf(s); };
        d.loadSentences = [l](QString, std::optional<QString>, QStringList) { return sentencesOf(l); };
        // Without peaks the extractor stays unset, as in the lookup benchmark.
        if (!peaks.isEmpty())
            d.peakExtractor = [p](QString) { return bytesOf(p); };
        d.loadFingerprint = [r](QString) { return bytesOf(r); };
        d.alignmentCache = cache.get();
        d.loadCorrections = [](QString, QString) { return noCorrections(); };
        auto c = std::make_unique<SubtitleController>(std::move(d));
        // Returns only once loading is over and the sentences are in place, so callers can query
        // it straight away.
        c->onInit();
        while (c->loading() || !c->hasSubtitles())
            QCoreApplication::processEvents();
        return c;
    }
};

void BM_CurrentSentenceAndWord(benchmark::State &state)
{
    Rig rig(sentences(4000, 5000), 20'000'000);
    auto c = rig.controller();
    const qint64 span = 4000 * 5000;
    qint64 x = 0;
    for (auto _ : state) {
        // The first positions are 7,919,993, 15,839,986 and 3,759,979, in sentences 1583, 3167 and
        // 751. The stride shares no factor with the span, so no position repeats before all have
        // been visited.
        x = (x + 7'919'993) % span; // strides over the whole list
        const auto i = c->locateCurrent(x);
        // The sentence lookup takes the player position as it is; the word lookup needs it mapped
        // to transcript time first.
        const auto w = c->locateWord(i, c->mapper().playerToTranscript(x));
        // Keeps the compiler from dropping lookups whose results are otherwise unused.
        benchmark::DoNotOptimize(i);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_CurrentSentenceAndWord);

void BM_FullRoundHour(benchmark::State &state)
{
    const QString folder = qEnvironmentVariable("MERLOWAVE_BENCH_DIR", u"/tmp/merlowave_bench_fingerprint"_s);
    if (!QFile::exists(QDir(folder).filePath(u"ready"_s))) {
        // SkipWithError only marks the run, so the return is needed to leave before the files are
        // read.
        state.SkipWithError("run bench_fingerprint first: it makes the hour of speech");
        return;
    }
    // 720 sentences of 5 s make 3,600,000 ms, the transcript duration passed beside it.
    Rig rig(sentences(720, 5000), 3'600'000);
    rig.peaks = AudioFingerprintExtractor::extract(QDir(folder).filePath(u"played.mp3"_s)).peaks;
    rig.reference = readAll(QDir(folder).filePath(u"hour.zufp"_s));
    rig.engine->path = QDir(folder).filePath(u"played.mp3"_s);
    // The played audio is reported 30 s longer than the transcript.
    rig.engine->report(3'630'000, 1.0);
    double aligned = 0;
    for (auto _ : state) {
        // Each controller loads with the whole file cached, so its full round starts at once.
        auto c = rig.controller();
        // The result arrives through the event loop, so events are pumped until the method
        // changes; the time measured includes creating and loading the controller.
        while (c->alignMethod() != SubtitleAlignMethod::Fingerprint)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.PauseTiming();
        // Overwritten each time, so the counter tells whether the last round left any mapping
        // pieces.
        aligned = c->mapper().pieces().isEmpty() ? 0 : 1;
        // The round saved its alignment; the next controller must match again.
        rig.kv.remove(QString::fromLatin1(KeyValueSubtitleAlignmentCache::storeKey));
        // Destroyed here while the clock is paused; left to the end of the scope, its teardown
        // would be timed.
        c.reset();
        state.ResumeTiming();
    }
    state.counters["aligned"] = aligned;
}
// The count is fixed at five, so the library does not pick its own number of these long rounds.
BENCHMARK(BM_FullRoundHour)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // Must exist before any benchmark runs, since the rigs pump its events, and it outlives them
    // all.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#include "bench_subtitle_controller.moc"
