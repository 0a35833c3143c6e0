// Hostile inputs beside honest ones of the same size: subtitle corrections, transcript word
// texts, covers, the offline dictionary download and episode downloads. Each case reports its
// time and the peak heap it adds (every allocation of this program is counted, the loopback
// servers' included); the bounds keep every hostile case under 2 s and 256 MiB. Files go to
// MERLOWAVE_BENCH_DIR (default /tmp/merlowave_bench_hostile).
#include "fake_backend.h"
#include "models/sentence.h"
#include "services/dict/local_dict_service.h"
#include "services/download/episode_download_service.h"
#include "services/download/episode_download_store.h"
#include "services/images/cover_image_cache.h"
#include "services/subtitle/correction_applier.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "heap_counter.h"

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// The last warning logged: the benchmark's label says why a hostile case failed.
QString g_lastWarning;

// Takes the place of Qt's own log output: messages are not printed, and of the warnings and
// critical ones the last stays for the label. Callers clear g_lastWarning first, or a case could
// show the reason of the one before it.
void quietLog(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        g_lastWarning = message;
}

QString benchDir()
{
    const QString dir = qEnvironmentVariable("MERLOWAVE_BENCH_DIR", u"/tmp/merlowave_bench_hostile"_s);
    QDir().mkpath(dir);
    return dir;
}

// Runs `work` once per iteration and reports the heap it added at its peak.
template<typename Work> void measured(benchmark::State &state, Work &&work)
{
    qint64 peak = 0;
    for (auto _ : state) {
        malloc_trim(0);
        // Sets the peak back to what is held now, so inputs made earlier do not count: 10 MiB held
        // before and 74 MiB at the highest give 64. The largest figure of the iterations is kept.
        // The trim runs inside the timed loop, so it is part of the reported time.
        const qint64 base = g_current.load();
        g_peak = base;
        work();
        peak = std::max(peak, g_peak.load() - base);
    }
    state.counters["peakHeapMiB"] = double(peak) / double(kMiB);
}

QString randomWord(QRandomGenerator &rng, int length)
{
    QString w;
    for (int i = 0; i < length; ++i)
        w += QChar(u'a' + rng.bounded(26));
    return w;
}

// --- subtitle corrections ----------------------------------------------------------------

SubtitleCorrection correction(
    SubtitleCorrectionScope scope, const QString &k, const QString &v, qint64 segIdx = 0)
{
    SubtitleCorrection c;
    c.scope = scope;
    c.segIdx = segIdx;
    c.lang = u"origin"_s;
    c.k = k;
    c.v = v;
    return c;
}

Sentence lineOf(qint64 idx, const QString &text)
{
    Sentence s;
    s.idx = idx;
    s.startMs = idx * 1000;
    s.endMs = s.startMs + 900;
    s.text = text;
    return s;
}

void runCorrections(
    benchmark::State &state, const QList<Sentence> &lines, const QList<SubtitleCorrection> &list)
{
    qsizetype longest = 0;
    measured(state, [&] {
        const QList<Sentence> out = applySubtitleCorrections(lines, list);
        for (const Sentence &s : out)
            longest = std::max(longest, s.text.size());
        benchmark::DoNotOptimize(out.constData());
    });
    state.counters["lines"] = double(lines.size());
    state.counters["corrections"] = double(list.size());
    state.counters["longestLine"] = double(longest);
}

// Three levels each replacing "a" by 1,000 of them on one 500-unit line (5.2 GB before).
void BM_CorrectionGrowth_Hostile(benchmark::State &state)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QString thousand(1000, u'a');
    // With no limit the 500 units would become 500,000, then 500 million, then 500 billion. The
    // last correction names sentence 1, the index given to the line, so that it has a line to
    // apply to.
    runCorrections(state, { lineOf(1, QString(500, u'a')) },
        { correction(SubtitleCorrectionScope::Show, u"a"_s, thousand),
            correction(SubtitleCorrectionScope::Episode, u"a"_s, thousand),
            correction(SubtitleCorrectionScope::Sentence, u"a"_s, thousand, 1) });
    qInstallMessageHandler(nullptr);
}
BENCHMARK(BM_CorrectionGrowth_Hostile)->Unit(benchmark::kMillisecond);

void BM_CorrectionGrowth_Control(benchmark::State &state)
{
    // Each key is the value of the correction before it, so when they are applied in this order
    // each one finds 500 places to replace, as much matching as one-for-one changes can give, and
    // the line stays at 500 units.
    runCorrections(state, { lineOf(1, QString(500, u'a')) },
        { correction(SubtitleCorrectionScope::Show, u"a"_s, u"b"_s),
            correction(SubtitleCorrectionScope::Episode, u"b"_s, u"c"_s),
            correction(SubtitleCorrectionScope::Sentence, u"c"_s, u"d"_s, 1) });
}
BENCHMARK(BM_CorrectionGrowth_Control)->Unit(benchmark::kMillisecond);

// 5,000 short keys over four letters (every string of one to six of them, shortest first), over
// 20,000 lines of 40 of those letters (98 s before).
void BM_CorrectionOverlappingKeys_Hostile(benchmark::State &state)
{
    static const auto data = [] {
        QList<SubtitleCorrection> keys;
        QStringList level { QString() };
        // Each round makes the strings one letter longer from those of the round before, starting
        // from one empty string: 4, 16, 64, 256 and 1,024 come to 1,364 keys. The sixth round
        // makes 4,096 strings, of which the first 3,636 fill the list to 5,000.
        while (keys.size() < 5000) {
            QStringList next;
            for (const QString &prefix : std::as_const(level))
                for (const QChar c : u"abcd"_s)
                    next << prefix + c;
            for (const QString &k : std::as_const(next))
                if (keys.size() < 5000)
                    keys << correction(SubtitleCorrectionScope::Episode, k, u"x"_s);
            level = next;
        }
        QRandomGenerator rng(11);
        QList<Sentence> lines;
        // The lines use the same four letters as the keys, so short keys match almost anywhere and
        // overlap one another. The fixed seed gives the same 800,000 letters on each run.
        for (int i = 0; i < 20000; ++i) {
            QString t;
            for (int j = 0; j < 40; ++j)
                t += QChar(u'a' + rng.bounded(4));
            lines << lineOf(i, t);
        }
        return std::pair(lines, keys);
    }();
    runCorrections(state, data.first, data.second);
}
BENCHMARK(BM_CorrectionOverlappingKeys_Hostile)->Unit(benchmark::kMillisecond);

// 5,000 keys of six random letters over 20,000 lines of 40 random letters and blanks.
void BM_CorrectionOverlappingKeys_Control(benchmark::State &state)
{
    static const auto data = [] {
        QRandomGenerator rng(12);
        // There are 26^6, about 309 million, strings of six letters, so 5,000 such keys seldom
        // occur in the lines. The number of keys, lines and units stays that of the hostile case.
        QList<SubtitleCorrection> keys;
        for (int i = 0; i < 5000; ++i)
            keys << correction(SubtitleCorrectionScope::Episode, randomWord(rng, 6), u"x"_s);
        QList<Sentence> lines;
        for (int i = 0; i < 20000; ++i) {
            QString t;
            // Words of one to seven letters and a blank are added until the line has at least 40
            // units, at most 47, and then it is cut to 40.
            while (t.size() < 40)
                t += randomWord(rng, 1 + rng.bounded(7)) + u' ';
            lines << lineOf(i, t.left(40));
        }
        return std::pair(lines, keys);
    }();
    runCorrections(state, data.first, data.second);
}
BENCHMARK(BM_CorrectionOverlappingKeys_Control)->Unit(benchmark::kMillisecond);

// Keys "a", "aa", ... of up to 500 units over 100 lines of 4,000 "a"s (over 120 s before).
void BM_CorrectionNestedKeys_Hostile(benchmark::State &state)
{
    static const auto data = [] {
        // Each key is the start of the next one, so at most places in a line hundreds of keys
        // match at once. Even the longest, of 500 units, fits at 3,501 places in 4,000, and
        // telling the keys apart means reading on to where the longer ones end.
        QList<SubtitleCorrection> keys;
        for (int i = 1; i <= 500; ++i)
            keys << correction(SubtitleCorrectionScope::Episode, QString(i, u'a'), u"b"_s);
        QList<Sentence> lines;
        for (int i = 0; i < 100; ++i)
            lines << lineOf(i, QString(4000, u'a'));
        return std::pair(lines, keys);
    }();
    runCorrections(state, data.first, data.second);
}
BENCHMARK(BM_CorrectionNestedKeys_Hostile)->Unit(benchmark::kMillisecond);

// The same key lengths and line sizes in random letters.
void BM_CorrectionNestedKeys_Control(benchmark::State &state)
{
    static const auto data = [] {
        QRandomGenerator rng(13);
        // The shortest keys still occur here: a one-letter key is found about 154 times in 4,000
        // random letters. Long ones part from the text after a few letters, unlike the nested
        // keys.
        QList<SubtitleCorrection> keys;
        for (int i = 1; i <= 500; ++i)
            keys << correction(SubtitleCorrectionScope::Episode, randomWord(rng, i), u"b"_s);
        QList<Sentence> lines;
        for (int i = 0; i < 100; ++i)
            lines << lineOf(i, randomWord(rng, 4000));
        return std::pair(lines, keys);
    }();
    runCorrections(state, data.first, data.second);
}
BENCHMARK(BM_CorrectionNestedKeys_Control)->Unit(benchmark::kMillisecond);

// --- transcript word texts ---------------------------------------------------------------

// 160,000 word texts of 24 bytes whose FNV-1a hashes (the table's old hash) share their low
// 19 bits, or as many distinct random ones of that length; ten words a sentence.
QByteArray transcriptOf(const QList<QByteArray> &words)
{
    // The words go into the JSON as they are, without escaping, so they must hold no quotes,
    // backslashes or control characters; the callers pass letters and digits. A last sentence may
    // have fewer than ten words, and an empty list gives "[]".
    QByteArray json = "[";
    for (qsizetype s = 0; s * 10 < words.size(); ++s) {
        if (s)
            json += ',';
        json += R"({"idx":)" + QByteArray::number(s) + R"(,"start_ms":)" + QByteArray::number(s * 1000)
            + R"(,"end_ms":)" + QByteArray::number(s * 1000 + 900) + R"(,"text":"x","words":[)";
        for (qsizetype w = s * 10; w < std::min(words.size(), s * 10 + 10); ++w) {
            if (w > s * 10)
                json += ',';
            // The remainder comes before the product, so words start 90 ms apart and last 80: word
            // 3 of sentence 2 runs from 2,270 to 2,350 ms. The tenth ends at 890 ms, within the
            // sentence's 900.
            json += R"({"text":")" + words[w] + R"(","start_ms":)"
                + QByteArray::number(s * 1000 + w % 10 * 90) + R"(,"end_ms":)"
                + QByteArray::number(s * 1000 + w % 10 * 90 + 80) + "}";
        }
        json += "]}";
    }
    return json + ']';
}

// Word texts whose FNV-1a hashes (the table's old hash) agree in their low `bits` bits: each
// of `blocks` blocks of `blockBytes` letters is one of `ways` that leave the same low bits
// from the same state, so every combination collides.
QList<QByteArray> fnvCollidingWords(int bits, int blockBytes, int ways, int blocks, qsizetype count)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const quint32 mask = (quint32(1) << bits) - 1;
    qsizetype candidates = 1;
    for (int i = 0; i < blockBytes; ++i)
        candidates *= 62;
    // Writes x in base 62, lowest digit first, so each number below candidates gives a different
    // block: with four letters, 63 is 1 + 1 * 62 and becomes "bbaa".
    const auto blockOf = [&](qsizetype x) {
        QByteArray b(blockBytes, Qt::Uninitialized);
        for (int i = 0; i < blockBytes; ++i, x /= 62)
            b[i] = letters[x % 62];
        return b;
    };
    const auto hashFrom = [](quint32 h, const QByteArray &b) {
        for (const char c : b)
            h = (h ^ uchar(c)) * 16777619u;
        return h;
    };
    quint32 state = 2166136261u;
    QList<QList<QByteArray>> choices;
    for (int b = 0; b < blocks; ++b) {
        // Counts how many blocks lead to each value of the low bits and stops at the first value
        // reached `ways` times. With 19 bits there are 524,288 values and 62^4 = 14,776,336
        // blocks, more than 7 x 524,288, so some value must be reached 8 times. A counter is one
        // byte, so `ways` may not pass 255.
        std::vector<quint8> counts(size_t(mask) + 1, 0);
        quint32 bucket = 0;
        for (qsizetype x = 0; x < candidates; ++x) {
            const quint32 h = hashFrom(state, blockOf(x)) & mask;
            if (++counts[h] == ways) {
                bucket = h;
                break;
            }
        }
        QList<QByteArray> same;
        // Goes through the blocks a second time to collect those of the chosen value. Keeping just
        // counters in the first pass saves holding a list for each of the half million values.
        for (qsizetype x = 0; x < candidates && same.size() < ways; ++x)
            if ((hashFrom(state, blockOf(x)) & mask) == bucket)
                same << blockOf(x);
        choices << same;
        // The next block's search starts from the low bits alone. That is enough as long as a
        // letter's bits lie within the mask: the exclusive or changes only the low byte and a
        // product's low bits depend only on the low bits of its factors, so the higher bits
        // dropped here never reach the ones compared.
        state = bucket;
    }
    QList<QByteArray> words;
    // Reads i in base `ways`, one digit for each block, so words differ as long as count is at
    // most ways to the power of blocks: 8^6 = 262,144 for the 160,000 asked for. Word 9 takes
    // choice 1 in the first two blocks and choice 0 in the rest.
    for (qsizetype i = 0; i < count; ++i) {
        QByteArray w;
        for (qsizetype b = 0, rest = i; b < blocks; ++b, rest /= ways)
            w += choices[b][rest % ways];
        words << w;
    }
    return words;
}

void runTranscript(benchmark::State &state, const QByteArray &json)
{
    qsizetype words = 0;
    measured(state, [&] {
        const auto parsed = TranscriptJson::parseTranscript(json);
        words = 0;
        for (const Sentence &s : *parsed)
            words += s.words.size();
        benchmark::DoNotOptimize(parsed->constData());
    });
    state.counters["words"] = double(words);
    state.counters["MB"] = double(json.size()) / 1e6;
}

void BM_TranscriptCollidingWords_Hostile(benchmark::State &state)
{
    // 8 ways for each of six 4-letter blocks, sharing the 19 low bits a 512 Ki-slot table uses.
    static const QByteArray json = transcriptOf(fnvCollidingWords(19, 4, 8, 6, 160000));
    runTranscript(state, json);
}
BENCHMARK(BM_TranscriptCollidingWords_Hostile)->Unit(benchmark::kMillisecond);

// The same number of words and the same 24 letters in each keep the JSON the same size, so a
// difference in time comes from the texts themselves.
void BM_TranscriptCollidingWords_Control(benchmark::State &state)
{
    static const QByteArray json = [] {
        QRandomGenerator rng(14);
        QList<QByteArray> words;
        for (int i = 0; i < 160000; ++i)
            words << randomWord(rng, 24).toLatin1();
        return transcriptOf(words);
    }();
    runTranscript(state, json);
}
BENCHMARK(BM_TranscriptCollidingWords_Control)->Unit(benchmark::kMillisecond);

// --- covers --------------------------------------------------------------------------------

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    // The length counts the data alone, while the checksum covers the type and the data. Both are
    // big-endian, and the type must have four characters.
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(data.size()), out.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, Qt::Uninitialized);
    qToBigEndian(
        quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), crc.data());
    return out + body + crc;
}

// A PNG declaring w x h black RGB pixels, about `bytes` long: one compressed run of rows
// (flushed so that it stands alone) repeated.
QByteArray declaredPng(quint32 w, quint32 h, qint64 bytes)
{
    QByteArray header(13, '\0');
    qToBigEndian(w, header.data());
    qToBigEndian(h, header.data() + 4);
    // Eight bits a sample and colour type 2, plain RGB. The three bytes left at zero mean the
    // standard compression and filter methods and no interlacing.
    header[8] = 8;
    header[9] = 2;
    // 64 rows, each with one filter byte and three bytes a pixel: at 50,000 px that is 64 x
    // 150,001 = 9,600,064 bytes, which compress to very little.
    const QByteArray rows(64 * (1 + 3 * qsizetype(w)), '\0');
    z_stream zs {};
    deflateInit(&zs, 9);
    QByteArray block(qsizetype(deflateBound(&zs, uLong(rows.size()))) + 64, Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(rows.constData()));
    zs.avail_in = uInt(rows.size());
    zs.next_out = reinterpret_cast<Bytef *>(block.data());
    zs.avail_out = uInt(block.size());
    // A full flush ends the output on a byte boundary and forgets the data seen so far. Only so
    // can the run be repeated: a copy never refers back to bytes before itself. The two-byte zlib
    // header may stand just once, so the repeated part leaves it out.
    deflate(&zs, Z_FULL_FLUSH);
    block.resize(block.size() - qsizetype(zs.avail_out));
    deflateEnd(&zs);
    QByteArray idat = block; // the zlib header, then the first run
    const QByteArray run = block.mid(2);
    while (idat.size() < bytes)
        idat += run;
    idat += QByteArray("\x03\x00\x00\x00\x00\x01", 6); // a final empty block and a checksum
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", idat)
        + pngChunk("IEND", {});
}

// Random pixels hardly compress, so the file is about as large as its samples: 1,800 x 1,800 x 3 =
// 9,720,000 bytes. The seed is fixed, so each run decodes the same picture.
QByteArray noisePng(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QRandomGenerator rng(15);
    for (int y = 0; y < side; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = rng.generate() | 0xff000000;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return bytes;
}

// A refused cover is a valid result, not a benchmark error: decodeCover then gives a null image
// and the decoded counter shows 0. The counter therefore tells whether a time is that of decoding
// or of turning the picture down.
void runCover(benchmark::State &state, const QByteArray &png)
{
    bool decoded = false;
    measured(state, [&] {
        QString refused;
        const QImage image
            = CoverImageCache::decodeCover(png, { 108, 0.1 }, CoverImageCache::defaultMaxPixels, &refused);
        decoded = !image.isNull();
        benchmark::DoNotOptimize(image.constBits());
    });
    state.counters["MB"] = double(png.size()) / 1e6;
    state.counters["decoded"] = decoded ? 1 : 0;
}

// 9.7 MB declaring 50,000 px square, drawn at 108 px (36 s of CPU before).
void BM_CoverDeclared50000_Hostile(benchmark::State &state)
{
    static const QByteArray png = declaredPng(50000, 50000, 9'700'000);
    runCover(state, png);
}
BENCHMARK(BM_CoverDeclared50000_Hostile)->Unit(benchmark::kMillisecond);

// An honest 9.7 MB cover: 1,800 px of noise.
void BM_CoverDeclared50000_Control(benchmark::State &state)
{
    static const QByteArray png = noisePng(1800);
    runCover(state, png);
}
BENCHMARK(BM_CoverDeclared50000_Control)->Unit(benchmark::kMillisecond);

// 16,384 px square is 268 million pixels, nearly 11 times the 25 million of a cover at the bound,
// and would take 1 GiB at four bytes a pixel.
void BM_Cover16384_Hostile(benchmark::State &state)
{
    static const QByteArray png = declaredPng(16384, 16384, 2'000'000);
    runCover(state, png);
}
BENCHMARK(BM_Cover16384_Hostile)->Unit(benchmark::kMillisecond);

// The dearest cover that passes: 5,000 px square (the bound), black, about 0.1 MB.
void BM_CoverAtTheBound(benchmark::State &state)
{
    static const QByteArray png = [] {
        QImage image(5000, 5000, QImage::Format_RGB32);
        image.fill(Qt::black);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    runCover(state, png);
}
BENCHMARK(BM_CoverAtTheBound)->Unit(benchmark::kMillisecond);

// --- loopback servers ----------------------------------------------------------------------

// Serves endless bodies: chunked, no length, as fast as the client takes them.
struct EndlessServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    EndlessServer()
    {
        // The pattern matches any path, so in the dictionary case a request for the checksum file
        // would get an endless body as well.
        server.Get(R"(/.*)", [](const httplib::Request &, httplib::Response &res) {
            // The provider runs after this handler has returned, so it shares ownership of the
            // block. It never reports an end; the body stops when write() returns false, which
            // happens once the client has gone.
            auto block = std::make_shared<std::string>(64 * 1024, 'z');
            res.set_chunked_content_provider(
                "application/octet-stream", [block](size_t, httplib::DataSink &sink) {
                    return sink.write(block->data(), block->size());
                });
        });
        // The port is bound before the thread starts, so it is known when the constructor returns
        // and baseUrl() can be used at once.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
    }
    ~EndlessServer()
    {
        // stop() makes listen_after_bind() return. Without it join() would wait for ever, and a
        // thread not joined would end the program.
        server.stop();
        thread.join();
    }
    QString baseUrl() const { return u"http://127.0.0.1:%1"_s.arg(port); }
};

FakeBackend &files()
{
    // One server for both the dictionary and the episode cases, started at first use. It is never
    // deleted, so it runs until the process ends; each case sets the routes it needs before its
    // run.
    static FakeBackend *backend = [] {
        auto *b = new FakeBackend;
        b->start();
        return b;
    }();
    return *backend;
}

QString sha256Of(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

// --- the offline dictionary ---------------------------------------------------------------

constexpr const char *archiveRoute = "/storage/apps/merlowave/dict/ecdict-v2.db.gz";
constexpr const char *sidecarRoute = "/storage/apps/merlowave/dict/ecdict-v2.db.gz.sha256";

// Level 0 stores the bytes uncompressed and 9 compresses hardest; the level becomes part of the
// mode, as in "wb9". A read error ends the loop just as the end of the file does.
void gzipFile(const QString &from, const QString &to, int level)
{
    QFile in(from);
    in.open(QIODevice::ReadOnly);
    const QByteArray mode = "wb" + QByteArray::number(level);
    gzFile out = gzopen(QFile::encodeName(to).constData(), mode.constData());
    QByteArray buffer(kMiB, Qt::Uninitialized);
    for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;)
        gzwrite(out, buffer.constData(), unsigned(n));
    gzclose(out);
}

// The dictionary tables with a few rows, and a blob of `padding` random bytes.
QString honestDatabase(const QString &name, qint64 padding)
{
    const QString path = benchDir() + u'/' + name;
    // A missing file has size 0, and the padding goes in last, so a database left half made is too
    // small and is built again. It must be removed first, or its tables would already exist.
    if (QFileInfo(path).size() > padding)
        return path;
    QFile::remove(path);
    {
        // The connection and the query live in this inner block, because removeDatabase() must not
        // be called while either of them still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec(u"CREATE TABLE stardict (word TEXT COLLATE NOCASE UNIQUE, sw TEXT, phonetic TEXT, translation "
               u"TEXT, "
               "pos TEXT, collins INTEGER, oxford INTEGER, tag TEXT, exchange TEXT)"_s);
        q.exec(u"CREATE TABLE glimra (word TEXT COLLATE NOCASE UNIQUE, content TEXT)"_s);
        q.exec(u"INSERT INTO stardict VALUES ('go', 'go', 'g', 'v. go', 'v', 5, 1, 'zk', 'p:went')"_s);
        q.exec(u"INSERT INTO glimra VALUES ('go', '{}')"_s);
        q.exec(u"CREATE TABLE pad (b BLOB)"_s);
        q.exec(u"INSERT INTO pad VALUES (randomblob(%1))"_s.arg(padding));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return path;
}

// A gzip of members each inflating to 64 MiB of zeros, `members` of them.
QString bombArchive(int members)
{
    // Gzip members written one after another form one valid gzip file whose content is theirs
    // joined, so 64 MiB of zeros are compressed just once and 64 copies stand for 4 GiB. A file
    // from an earlier run is kept even if `members` has changed since.
    const QString path = benchDir() + u"/bomb.db.gz"_s;
    if (QFileInfo::exists(path))
        return path;
    const QString zeros = benchDir() + u"/zeros64"_s;
    {
        QFile f(zeros);
        f.open(QIODevice::WriteOnly);
        const QByteArray block(kMiB, '\0');
        for (int i = 0; i < 64; ++i)
            f.write(block);
    }
    const QString member = benchDir() + u"/zeros64.gz"_s;
    gzipFile(zeros, member, 9);
    QFile in(member);
    in.open(QIODevice::ReadOnly);
    const QByteArray one = in.readAll();
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    for (int i = 0; i < members; ++i)
        out.write(one);
    QFile::remove(zeros);
    QFile::remove(member);
    return path;
}

void runDictionary(benchmark::State &state, const QString &host, const QString &archive)
{
    // An empty archive means that the host answers by itself, so no routes are set. Otherwise the
    // checksum served is computed from the very archive, so a refusal does not come from a wrong
    // checksum.
    if (!archive.isEmpty()) {
        files().on("GET", archiveRoute, FakeBackend::Reply::file(archive.toStdString(), "application/gzip"));
        files().on("GET", sidecarRoute, FakeBackend::Reply::text(sha256Of(archive).toStdString()));
    }
    LocalDictDownloadOutcome outcome = LocalDictDownloadOutcome::Failed;
    g_lastWarning.clear();
    qInstallMessageHandler(quietLog);
    measured(state, [&] {
        const QString dir = benchDir() + u"/dict"_s;
        // Each iteration starts with an empty directory, or a dictionary installed by an earlier
        // case could change what download() has to do. waitFor() then runs the event loop until
        // the download has ended.
        QDir(dir).removeRecursively();
        LocalDictService service(LocalDictStoreImpl::Options { dir }, QUrl(host));
        outcome = QCoro::waitFor(service.download());
    });
    qInstallMessageHandler(nullptr);
    // The label is the part of the last warning after its last ": ", cut to 60 characters: "a: b:
    // too large" becomes "too large". A warning without one is used from its start.
    if (outcome != LocalDictDownloadOutcome::Installed)
        state.SetLabel(g_lastWarning.section(u": "_s, -1).left(60).toStdString());
    state.counters["installed"] = outcome == LocalDictDownloadOutcome::Installed ? 1 : 0;
    if (!archive.isEmpty())
        state.counters["archiveMB"] = double(QFileInfo(archive).size()) / 1e6;
}

// 4 MB that inflates to 4 GiB: unpacking stops at 128 MiB (32 times the archive).
void BM_DictInflateBomb_Hostile(benchmark::State &state)
{
    static const QString archive = bombArchive(64);
    runDictionary(state, files().baseUrl(), archive);
}
// Much of the work is done in server threads or spent waiting, which this thread's CPU time would
// miss, so real time is reported. One iteration keeps the costly case from being repeated.
BENCHMARK(BM_DictInflateBomb_Hostile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// An honest archive of the same size: the tables and 4 MB of random bytes.
void BM_DictInflateBomb_Control(benchmark::State &state)
{
    static const QString archive = [] {
        const QString db = honestDatabase(u"honest4.db"_s, 4 * 1000 * 1000);
        const QString gz = db + u".gz"_s;
        if (!QFileInfo::exists(gz))
            gzipFile(db, gz, 1);
        return gz;
    }();
    runDictionary(state, files().baseUrl(), archive);
}
BENCHMARK(BM_DictInflateBomb_Control)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A body without end: the transfer stops at 256 MiB (2.4 GB of memory and an abort before).
void BM_DictEndlessBody_Hostile(benchmark::State &state)
{
    static EndlessServer endless;
    runDictionary(state, endless.baseUrl(), QString());
}
BENCHMARK(BM_DictEndlessBody_Hostile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// An honest archive just under the bound: 200 MiB of random bytes in the tables, stored.
void BM_DictEndlessBody_Control(benchmark::State &state)
{
    // Level 0 and random bytes keep the archive slightly larger than its 200 MiB of padding, so it
    // still passes under the 256 MiB at which a transfer stops. It is made once and kept for later
    // runs.
    static const QString archive = [] {
        const QString db = honestDatabase(u"honest200.db"_s, 200 * kMiB);
        const QString gz = db + u".gz"_s;
        if (!QFileInfo::exists(gz))
            gzipFile(db, gz, 0);
        return gz;
    }();
    runDictionary(state, files().baseUrl(), archive);
}
BENCHMARK(BM_DictEndlessBody_Control)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// --- episode downloads ---------------------------------------------------------------------

// One download of a one-hour episode; true when it finished.
bool downloadEpisode(const QString &url)
{
    const QString support = benchDir() + u"/support"_s;
    QDir(support).removeRecursively();
    // The service is given a pointer to this store, which is declared first so that it is
    // destroyed after the service.
    UnavailableEpisodeDownloadStore store;
    EpisodeDownloadService::Dependencies deps;
    deps.store = &store;
    deps.supportDir = support;
    deps.isCellularOnly = [] { return false; };
    deps.fetchStatuses = [](QList<TranscriptRef>) -> QCoro::Task<QList<EpisodeTranscriptStatus>> {
        co_return QList<EpisodeTranscriptStatus> {};
    };
    EpisodeDownloadService service(std::move(deps));
    service.onInit();
    QEventLoop loop;
    bool done = false;
    // Connected before enqueue(), so that no change is missed. The two ids must be those used for
    // the episode below. A failure notice or the 60 s timer also ends the loop, and done then
    // stays false.
    QObject::connect(&service, &EpisodeDownloadService::statusChanged, &loop, [&](const QString &key) {
        if (service.statusOf(u"show"_s, u"g"_s) == EpisodeDownloadStatus::Done) {
            done = true;
            loop.quit();
        }
        Q_UNUSED(key);
    });
    QObject::connect(&service, &EpisodeDownloadService::failureNoticeRequested, &loop, &QEventLoop::quit);
    RssEpisode episode;
    episode.guid = u"g"_s;
    episode.title = u"Episode"_s;
    episode.audioUrl = url;
    // The 225 MiB at which the endless body is cut are counted from this length; with another one
    // the size in the control case has to change too.
    episode.durationMs = 60 * 60 * 1000;
    service.enqueue(episode, std::nullopt, u"show"_s, std::nullopt);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return done;
}

void runEpisode(benchmark::State &state, const QString &url)
{
    bool done = false;
    g_lastWarning.clear();
    qInstallMessageHandler(quietLog);
    measured(state, [&] { done = downloadEpisode(url); });
    qInstallMessageHandler(nullptr);
    if (!done)
        state.SetLabel(g_lastWarning.section(u": "_s, -1).left(60).toStdString());
    state.counters["done"] = done ? 1 : 0;
}

// A body without end or length for a one-hour episode: cut at 225 MiB (3,600 s at 64 KiB).
void BM_EpisodeEndlessBody_Hostile(benchmark::State &state)
{
    static EndlessServer endless;
    runEpisode(state, endless.baseUrl() + u"/a.mp3"_s);
}
BENCHMARK(BM_EpisodeEndlessBody_Hostile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// An honest file of the same 225 MiB, with its length.
void BM_EpisodeEndlessBody_Control(benchmark::State &state)
{
    static const QString path = [] {
        const QString p = benchDir() + u"/episode225.bin"_s;
        const qint64 size = 225 * kMiB;
        // The exact size is compared, so a file left incomplete by an earlier run is written
        // again. The size is a whole number of blocks: 225 of 1 MiB, filled as 262,144 numbers of
        // four bytes each.
        if (QFileInfo(p).size() != size) {
            QFile f(p);
            f.open(QIODevice::WriteOnly);
            QByteArray block(kMiB, Qt::Uninitialized);
            for (qint64 i = 0; i < size; i += block.size()) {
                QRandomGenerator::global()->fillRange(
                    reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
                f.write(block);
            }
        }
        return p;
    }();
    files().on("GET", "/episode.mp3", FakeBackend::Reply::file(path.toStdString(), "audio/mpeg"));
    runEpisode(state, files().baseUrl() + u"/episode.mp3"_s);
}
BENCHMARK(BM_EpisodeEndlessBody_Control)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The application object must exist before the benchmarks run, as they use Qt event loops.
    // Initialize() takes the library's own options out of argv.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
