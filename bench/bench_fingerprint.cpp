// Fingerprint extraction of a one-hour MP3 (multiples of real time, one core), matching of
// one hour, and matching against made-up references, each with its peak memory. The audio is made once with
// espeak-ng, sox and ffmpeg into MERLOWAVE_BENCH_DIR (default /tmp/merlowave_bench_fingerprint) and reused.
#include "fingerprint_extractor.h"
#include "services/subtitle/fingerprint_formats.h"
#include "services/subtitle/fingerprint_matcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Chunks last five minutes, so this should be a multiple of 5: 60 gives 12 of them. prepare()
// takes up files made earlier whatever this value is, so after a change the directory's "ready"
// file must go first.
constexpr int programmeMinutes = 60;
constexpr double preRollSeconds = 30;

QString dir()
{
    const QString d = qEnvironmentVariable("MERLOWAVE_BENCH_DIR", u"/tmp/merlowave_bench_fingerprint"_s);
    QDir().mkpath(d);
    return d;
}
QString file(const QString &name)
{
    return QDir(dir()).filePath(name);
}

// Runs a program to its end with no time limit. The arguments reach it without a shell, so a whole
// text with blanks can be one argument. A program that cannot start, crashes or returns a non-zero
// code gives false; its error output goes to this process's own.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QString randomText(int words, unsigned seed)
{
    static const QStringList vocabulary = QStringLiteral(
        "river morning window garden yellow quiet travel market number simple answer bright kitchen winter "
        "summer mountain silver letter pocket button orange friendly careful happy early library station "
        "forest island picture question teacher student coffee bottle minute hundred thousand planet ocean "
        "desert village castle bridge tower engine rocket pencil paper basket candle dinner breakfast "
        "evening holiday weekend journey country city doctor farmer painter singer dancer driver pilot "
        "sailor writer reader listener speaker purple green blue black white golden wooden plastic metal "
        "glass stone sand water fire thunder rainbow shadow mirror whisper echo rhythm melody harmony "
        "silence laughter story history science music theatre cinema museum gallery stadium harbour "
        "airport tunnel valley meadow orchard vineyard lantern compass anchor feather pillow blanket ladder "
        "because although however perhaps tomorrow yesterday always never sometimes often quickly slowly")
                                              .split(u' ', Qt::SkipEmptyParts);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<qsizetype> pick(0, vocabulary.size() - 1);
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << vocabulary.at(pick(rng));
    return out.join(u' ');
}

// hour.wav (the programme), played.mp3 (30 s of tones, then the programme; 44.1 kHz stereo
// 128 kbit/s as podcasts are usually published), hour.zufp (its reference).
bool prepare()
{
    // The marker is created as the last step, so a run that broke off halfway finds none and makes
    // the whole set again over the old files.
    if (QFile::exists(file(u"ready"_s)))
        return true;
    const QStringList voices { u"en-us"_s, u"en-gb"_s, u"en-gb-scotland"_s, u"en-us+f3"_s, u"en-029"_s,
        u"en-gb-x-rp+f2"_s };
    QStringList chunks;
    // About 165 words a minute; one chunk of five minutes per voice in turn.
    for (int i = 0; i < programmeMinutes / 5; ++i) {
        const QString raw = file(u"chunk%1.raw.wav"_s.arg(i));
        const QString chunk = file(u"chunk%1.wav"_s.arg(i));
        // 5 * 165 = 825 words take about 300 s to speak, but not exactly. sox adds 300 s of
        // silence at the end and then keeps the first 300 s, so a chunk has the same length
        // whether the speech came out short or long. The 12 chunks then make 3,600 s.
        if (!run(u"espeak-ng"_s,
                { u"-v"_s, voices.at(i % voices.size()), u"-s"_s, u"165"_s, u"-w"_s, raw,
                    randomText(5 * 165, 1000 + unsigned(i)) })
            || !run(u"sox"_s,
                { raw, u"-r"_s, u"22050"_s, u"-c"_s, u"1"_s, chunk, u"pad"_s, u"0"_s, u"300"_s, u"trim"_s,
                    u"0"_s, u"300"_s }))
            return false;
        chunks << chunk;
    }
    if (!run(u"sox"_s, QStringList(chunks) << file(u"hour.wav"_s)))
        return false;
    // The tones have the rate and channel count of hour.wav, which sox needs to join the two. They
    // put the programme 30 s later in the played file than in its reference.
    if (!run(u"sox"_s,
            { u"-n"_s, u"-r"_s, u"22050"_s, u"-c"_s, u"1"_s, file(u"pre.wav"_s), u"synth"_s,
                QString::number(preRollSeconds), u"sine"_s, u"440"_s, u"sine"_s, u"554"_s, u"vol"_s,
                u"0.3"_s }))
        return false;
    if (!run(u"sox"_s, { file(u"pre.wav"_s), file(u"hour.wav"_s), file(u"played.wav"_s) }))
        return false;
    if (!run(u"ffmpeg"_s,
            { u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-i"_s, file(u"played.wav"_s), u"-ar"_s,
                u"44100"_s, u"-ac"_s, u"2"_s, u"-b:a"_s, u"128k"_s, file(u"played.mp3"_s) }))
        return false;
    if (!run(u"ffmpeg"_s,
            { u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-i"_s, file(u"played.wav"_s), u"-ac"_s,
                u"1"_s, u"-b:a"_s, u"64k"_s, file(u"played_mono.mp3"_s) }))
        return false;
    // The reference comes from hour.wav, before the tones and the MP3 coding, so a match has to
    // bridge both the 30 s shift and the coding loss.
    const auto peaks = AudioFingerprintExtractor::extract(file(u"hour.wav"_s));
    if (!peaks.ok())
        return false;
    std::vector<ReferenceFingerprint::Entry> entries;
    for (const FingerprintPair &pair : pairPeaks(*ClientPeaks::parse(peaks.peaks)))
        entries.push_back({ pair.hash, pair.frame });
    QFile ref(file(u"hour.zufp"_s));
    if (!ref.open(QIODevice::WriteOnly) || ref.write(ReferenceFingerprint::encode(entries)) < 0)
        return false;
    QFile ready(file(u"ready"_s));
    return ready.open(QIODevice::WriteOnly);
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
            // atol skips the blanks after the field name and stops at the unit: "VmHWM:   20480
            // kB" gives 20480. A field that is not found leaves 0.
            kib = std::atol(line + n);
            break;
        }
    }
    std::fclose(f);
    return kib;
}

// Peak resident memory that `work` adds, measured in a child process that first hands its
// free heap back (else the work reuses pages already resident) and resets its high-water
// mark, so that nothing the benchmark held before (its inputs' making) counts.
template<typename F> double peakMiB(F work)
{
    // After the fork the child works on its own copy of memory, so nothing that work() stores
    // reaches the parent. The pipe carries the one number back.
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        malloc_trim(0);
        // Writing 5 makes the kernel set the high-water mark back to the present resident size.
        // The size before is read after this and after the trim, so the difference is what work()
        // added: 50,000 KiB before and 152,400 at the peak give 102,400 KiB, or 100 MiB.
        if (FILE *clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        const long before = statusKiB("VmRSS:");
        work();
        const long added = statusKiB("VmHWM:") - before;
        (void)!write(fds[1], &added, sizeof added);
        // _exit leaves out the exit handlers and the flushing of stdio buffers copied from the
        // parent, which could otherwise print pending output twice.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies before writing makes read() return
    // with nothing instead of blocking for ever, and added stays -1.
    close(fds[1]);
    long added = -1;
    (void)!read(fds[0], &added, sizeof added);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return double(added) / 1024.0;
}

double playedSeconds()
{
    return programmeMinutes * 60.0 + preRollSeconds;
}

// prepare() comes before the loop, so making the audio is not timed. The memory figure comes from
// one more extraction after the loop, in a child process.
void extractMp3(benchmark::State &state, const QString &name)
{
    if (!prepare()) {
        state.SkipWithError("could not make the audio (espeak-ng, sox, ffmpeg)");
        return;
    }
    const QString path = file(name);
    qsizetype peaks = 0;
    for (auto _ : state) {
        const auto result = AudioFingerprintExtractor::extract(path);
        if (!result.ok()) {
            state.SkipWithError("extraction failed");
            return;
        }
        // The encoded peaks have 4 bytes ahead of the 6-byte records: 60,004 bytes are 10,000
        // peaks.
        peaks = (result.peaks.size() - 4) / 6;
    }
    // kIsRate divides by the measured time: three iterations cover 3 x 3,630 = 10,890 s of audio,
    // so 10.89 s of work would show as 1,000.
    state.counters["x_realtime"]
        = benchmark::Counter(playedSeconds() * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peaks"] = double(peaks);
    state.counters["peak_MiB"] = peakMiB([&] { AudioFingerprintExtractor::extract(path); });
}

void BM_ExtractHourMp3Stereo44k(benchmark::State &state)
{
    extractMp3(state, u"played.mp3"_s);
}

void BM_ExtractHourMp3Mono22k(benchmark::State &state)
{
    extractMp3(state, u"played_mono.mp3"_s);
}

void BM_MatchHour(benchmark::State &state)
{
    if (!prepare()) {
        state.SkipWithError("could not make the audio (espeak-ng, sox, ffmpeg)");
        return;
    }
    // The library may call this function several times while it looks for an iteration count;
    // being static, the inputs are extracted and read just once.
    static const QByteArray peaks = AudioFingerprintExtractor::extract(file(u"played.mp3"_s)).peaks;
    static const QByteArray reference = readAll(file(u"hour.zufp"_s));
    const qint64 playerMs = qint64(playedSeconds() * 1000);
    const qint64 transcriptMs = programmeMinutes * 60'000;
    std::optional<FingerprintAlignment> alignment;
    for (auto _ : state) {
        alignment = FingerprintMatcher::matchBytes(true, peaks, playerMs, reference, transcriptMs);
        benchmark::DoNotOptimize(alignment);
    }
    if (!alignment || alignment->pieces.isEmpty()) {
        state.SkipWithError("no alignment");
        return;
    }
    state.counters["pieces"] = double(alignment->pieces.size());
    state.counters["coverage"] = alignment->coverage;
    state.counters["offset_ms"] = double(alignment->pieces.front().offsetMs);
    state.counters["ref_entries"] = double((reference.size() - 20) / 8);
    state.counters["peak_MiB"] = peakMiB(
        [&] { (void)FingerprintMatcher::matchBytes(true, peaks, playerMs, reference, transcriptMs); });
}

enum class Crafted { OneHash1M, OneHash4M, HalfOnOneHash4M, Random4M, EveryHashAtTheCap };

// Peaks of `count` frames, one a frame; the bin cycles through `bins` values (1: a steady tone).
QByteArray tonePeaks(quint32 count, quint16 bins, std::mt19937 *rng = nullptr)
{
    ClientPeaks peaks;
    std::uniform_int_distribution<int> any(8, 503);
    // The remainder by bins is taken only without a generator, so Random4M can pass 0 for it
    // without a division by zero. With 64 the bins run from 8 to 71.
    for (quint32 f = 0; f < count; ++f) {
        peaks.frames.push_back(f);
        peaks.bins.push_back(rng ? quint16(any(*rng)) : quint16(8 + f % bins));
    }
    return ClientPeaks::encode(peaks);
}

std::pair<QByteArray, QByteArray> craftedInputs(Crafted kind)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<quint32> hash24(0, (1u << 24) - 1), frame(0, 200'000);
    // The shifts bind before the ors: 8 from bit 15, 8 from bit 6 and 1 in the low six bits give
    // 262,144 + 512 + 1 = 262,657, within the 24 bits that hash24 draws from. 8 is also the bin
    // that tonePeaks gives each frame when bins is 1.
    const quint32 tone = 8u << 15 | 8u << 6 | 1u;
    std::vector<ReferenceFingerprint::Entry> entries;
    switch (kind) {
    case Crafted::OneHash1M:
        // The entries spread evenly over as many frames as there are peaks: 50 a frame here, 40 in
        // the 4M case.
        entries.assign(1'000'000, { tone, 0 });
        for (quint32 i = 0; i < entries.size(); ++i)
            entries[i].frame = i % 20'000;
        return { tonePeaks(20'000, 1), ReferenceFingerprint::encode(entries) };
    case Crafted::OneHash4M:
        entries.assign(4'000'000, { tone, 0 });
        for (quint32 i = 0; i < entries.size(); ++i)
            entries[i].frame = i % 100'000;
        return { tonePeaks(100'000, 1), ReferenceFingerprint::encode(entries) };
    case Crafted::HalfOnOneHash4M:
        // Each turn adds two entries, so there are 4 million in the end. The tone's half comes to
        // 20 a frame, with a random entry after each of them.
        for (quint32 i = 0; i < 2'000'000; ++i) {
            entries.push_back({ tone, i % 100'000 });
            entries.push_back({ hash24(rng), frame(rng) });
        }
        return { tonePeaks(100'000, 1), ReferenceFingerprint::encode(entries) };
    case Crafted::Random4M:
        for (quint32 i = 0; i < 4'000'000; ++i)
            entries.push_back({ hash24(rng), frame(rng) });
        return { tonePeaks(100'000, 0, &rng), ReferenceFingerprint::encode(entries) };
    case Crafted::EveryHashAtTheCap: {
        // 64 cycling bins give 256 hashes; each is listed 32 times at random frames, within
        // the per-hash bound, so every pair votes 32 times for scattered offsets: a segment
        // gets 60,000 distinct offsets, just under the limit of one, until the vote budget
        // ends the match.
        const QByteArray peaks = tonePeaks(100'000, 64);
        std::vector<quint32> hashes;
        for (const FingerprintPair &pair : pairPeaks(*ClientPeaks::parse(peaks)))
            hashes.push_back(pair.hash);
        // unique() drops only equal neighbours, so the sort must come first. Without this step a
        // hash would get 32 entries for each time it occurs; with it, 256 hashes give 8,192
        // entries in total.
        std::sort(hashes.begin(), hashes.end());
        hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
        for (const quint32 h : hashes)
            for (int i = 0; i < 32; ++i)
                entries.push_back({ h, frame(rng) });
        return { peaks, ReferenceFingerprint::encode(entries) };
    }
    }
    return {};
}

// Needs no audio. The inputs are built anew on each call and must not be static as in
// BM_MatchHour: a static pair would keep the first kind for all five registered cases.
void BM_MatchCrafted(benchmark::State &state, Crafted kind)
{
    const auto [peaks, reference] = craftedInputs(kind);
    std::optional<FingerprintAlignment> alignment;
    for (auto _ : state) {
        alignment = FingerprintMatcher::matchBytes(true, peaks, {}, reference, {});
        benchmark::DoNotOptimize(alignment);
    }
    // -1 tells a match that returned nothing from one that returned an alignment with 0 pieces.
    // Neither counts as an error here.
    state.counters["pieces"] = alignment ? double(alignment->pieces.size()) : -1;
    state.counters["ref_entries"] = double((reference.size() - 20) / 8);
    state.counters["peaks"] = double((peaks.size() - 4) / 6);
    state.counters["peak_MiB"]
        = peakMiB([&] { (void)FingerprintMatcher::matchBytes(true, peaks, {}, reference, {}); });
}

} // namespace

BENCHMARK_CAPTURE(BM_MatchCrafted, one_hash_1M_20k_peaks, Crafted::OneHash1M)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchCrafted, one_hash_4M_100k_peaks, Crafted::OneHash4M)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchCrafted, half_on_one_hash_4M_100k_peaks, Crafted::HalfOnOneHash4M)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchCrafted, random_4M_100k_peaks, Crafted::Random4M)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MatchCrafted, every_hash_at_the_cap_100k_peaks, Crafted::EveryHashAtTheCap)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractHourMp3Stereo44k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExtractHourMp3Mono22k)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MatchHour)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
