/*
 * Checks the path from audio samples to the packed peak reply at three levels: PeakGrid fed
 * directly, AudioFingerprintExtractor reading a file, and a request sent over the method channel.
 * Seeded noise and one exact sine serve as input, so frame and peak counts can be worked out by
 * hand. Replies are read back through ClientPeaks::parse, which holds the encoder and that parser
 * to the same layout. File cases write their input into one temporary directory owned by the test
 * object.
 */
#include "channel_names.h"
#include "fingerprint_extractor.h"
#include "method_channel.h"
#include "services/subtitle/fingerprint_formats.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// The seed fixes the sequence, so a failure repeats, and with one seed a shorter run is a prefix
// of a longer one. Values stay within ±0.5, so wav() does not clip them.
std::vector<float> noise(size_t n, unsigned seed = 1)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> s(n);
    for (float &v : s)
        v = d(rng);
    return s;
}

// A reply that does not parse reads as no peaks, so a test that expects a count fails on the count
// and no empty optional is dereferenced.
ClientPeaks peaksOf(const QByteArray &reply)
{
    const auto p = ClientPeaks::parse(reply);
    return p ? *p : ClientPeaks {};
}

quint32 maxFrame(const ClientPeaks &p)
{
    return p.frames.empty() ? 0 : *std::max_element(p.frames.begin(), p.frames.end());
}

// A 16-bit PCM WAV at 8 kHz; `declaredBytes` overrides the data chunk's length.
QByteArray wav(const std::vector<float> &samples, std::optional<quint32> declaredBytes = {})
{
    QByteArray data;
    for (float v : samples) {
        const qint16 s = qint16(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
        data.append(char(s & 0xff)).append(char((s >> 8) & 0xff));
    }
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
    // The RIFF length is computed in 32 bits: a declared 0xfffffff0 makes 36 + size wrap round to
    // 20, while the data chunk still states the full claim.
    const quint32 size = declaredBytes.value_or(quint32(data.size()));
    // One channel of 2 bytes at 8000 Hz gives the byte rate 16000 and the block size 2; the header
    // comes to 44 bytes before the samples.
    return "RIFF" + le32(36 + size) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(16000)
        + le16(2) + le16(16) + "data" + le32(size) + data;
}

} // namespace

class TestFingerprintExtractor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void frameCount_data();
    void frameCount();
    void groupsOfSixteenFrames();
    void sineKeepsFirstMaximumOfEachGroup();
    void silenceGivesNoPeaks();
    void replyBytesAreLittleEndianAndOrdered();
    void decodedWavMatchesTheGrid();
    void hostileOrBrokenFiles_data();
    void hostileOrBrokenFiles();
    void longAudioIsRefusedAtTheCap();
    void channelArguments_data();
    void channelArguments();
    void twoRequestsAtOnce();

private:
    QTemporaryDir m_dir;
    // Opening for writing truncates, so a name used again by a later row holds only that row's
    // bytes. The file is closed by the time the caller gets the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return f.fileName();
    }
};

// A frame takes 1024 samples and the next starts 512 later, so n samples give (n - 1024) / 512 + 1
// frames once n reaches 1024: 1535 still gives 1, 1536 gives 2.
void TestFingerprintExtractor::frameCount_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("frames");
    QTest::newRow("1,023") << 1023 << 0;
    QTest::newRow("1,024") << 1024 << 1;
    QTest::newRow("1,535") << 1535 << 1;
    QTest::newRow("1,536") << 1536 << 2;
}

void TestFingerprintExtractor::frameCount()
{
    QFETCH(int, samples);
    QFETCH(int, frames);
    const auto s = noise(size_t(samples));
    PeakGrid grid;
    grid.push(s.data(), s.size());
    const QByteArray reply = grid.finish();
    QCOMPARE(grid.framesDone(), frames);
    if (frames == 0)
        QCOMPARE(reply, QByteArray(4, 0));
    else
        QCOMPARE(peaksOf(reply).size(), 8); // one peak per band of the only group
    // Fed in odd slices, the grid is the same.
    PeakGrid sliced;
    // 77 divides neither 512 nor 1024, so frame borders fall inside slices and the grid has to
    // carry samples over from one push to the next.
    for (size_t i = 0; i < s.size(); i += 77)
        sliced.push(s.data() + i, std::min<size_t>(77, s.size() - i));
    QCOMPARE(sliced.finish(), reply);
}

void TestFingerprintExtractor::groupsOfSixteenFrames()
{
    // 16 frames: one group, 8 cells. 17 frames: a second group holding only frame 16.
    const auto sixteen = noise(1024 + 15 * 512);
    QCOMPARE(peaksOf(gridPeaks(sixteen.data(), sixteen.size())).size(), 8);
    const auto seventeen = noise(1024 + 16 * 512);
    const ClientPeaks p = peaksOf(gridPeaks(seventeen.data(), seventeen.size()));
    QCOMPARE(p.size(), 16);
    QCOMPARE(std::count(p.frames.begin(), p.frames.end(), 16u), 8);
}

// Bins are 8000 / 1024 = 7.8125 Hz wide, so 500 Hz falls exactly on bin 64. The frame length and
// the step are whole numbers of periods (64 and 32), so the frames hold identical samples and the
// tie must go to the earliest one.
void TestFingerprintExtractor::sineKeepsFirstMaximumOfEachGroup()
{
    // 500 Hz from one repeated 16-sample period: every frame is the same, so each group's
    // peak in the band [63,107) is bin 64 at the group's first frame.
    float period[16];
    for (int i = 0; i < 16; ++i)
        period[i] = float(0.5 * std::sin(2 * M_PI * i / 16));
    std::vector<float> s;
    for (int i = 0; i < 8000 * 5 / 16; ++i)
        s.insert(s.end(), period, period + 16);
    const ClientPeaks p = peaksOf(gridPeaks(s.data(), s.size()));
    int found = 0;
    for (qsizetype i = 0; i < p.size(); ++i) {
        if (p.bins[size_t(i)] >= 63 && p.bins[size_t(i)] < 107) {
            QCOMPARE(p.bins[size_t(i)], quint16(64));
            QCOMPARE(p.frames[size_t(i)] % 16, 0u);
            ++found;
        }
    }
    QCOMPARE(found, 5); // 77 frames: groups 0..4
}

// Silence has no maximum to report: the reply is just the 4-byte count, 0, and the extractor
// treats that as success, not as an error.
void TestFingerprintExtractor::silenceGivesNoPeaks()
{
    const std::vector<float> s(8000 * 3, 0.0f);
    QCOMPARE(gridPeaks(s.data(), s.size()), QByteArray(4, 0));
    const auto r = AudioFingerprintExtractor::extract(write(u"silence.wav"_s, wav(s)));
    QVERIFY2(r.ok(), qPrintable(r.error));
    QCOMPARE(r.peaks, QByteArray(4, 0));
}

void TestFingerprintExtractor::replyBytesAreLittleEndianAndOrdered()
{
    // The count comes first in 4 bytes, then each peak in 6: frame 0x01020304 as 04 03 02 01 and
    // bin 0x0506 as 06 05, 10 bytes in total.
    QCOMPARE(
        PeakGrid::encode({ { 0x01020304, 0x0506 } }), QByteArray("\x01\0\0\0\x04\x03\x02\x01\x06\x05", 10));
    const auto s = noise(8000 * 20, 7);
    const QByteArray reply = gridPeaks(s.data(), s.size());
    const ClientPeaks p = peaksOf(reply);
    QCOMPARE(qsizetype(reply.size()), 4 + 6 * p.size());
    for (qsizetype i = 1; i < p.size(); ++i) {
        const auto a = std::pair(p.frames[size_t(i - 1)], p.bins[size_t(i - 1)]);
        const auto b = std::pair(p.frames[size_t(i)], p.bins[size_t(i)]);
        QVERIFY(a < b); // by frame, then bin; never twice the same
    }
    for (quint16 bin : p.bins)
        QVERIFY(bin >= 8 && bin < 504);
}

void TestFingerprintExtractor::decodedWavMatchesTheGrid()
{
    // 8 kHz mono PCM passes the resampler unchanged: the file gives the grid of its samples.
    auto s = noise(8000 * 4, 3);
    // Rounds to the values the decoder gives back, k / 32768. wav() then scales by 32767 and
    // rounds again, which returns the same k because within ±0.5 the loss is at most half a step:
    // 8192 / 32768 * 32767 = 8191.75, stored as 8192.
    for (float &v : s)
        v = float(std::lround(v * 32767)) / 32768.0f;
    const auto r = AudioFingerprintExtractor::extract(write(u"noise.wav"_s, wav(s)));
    QVERIFY2(r.ok(), qPrintable(r.error));
    const ClientPeaks fromFile = peaksOf(r.peaks);
    const ClientPeaks direct = peaksOf(gridPeaks(s.data(), s.size()));
    QCOMPARE(fromFile.size(), direct.size());
    QCOMPARE(fromFile.frames, direct.frames);
}

void TestFingerprintExtractor::hostileOrBrokenFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    const auto s = noise(8000 * 2, 5);
    QTest::newRow("text") << QByteArray("no audio in here, just words\n").repeated(50) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("wav header only") << wav({}).left(30) << false;
    // A data chunk that claims 4 GB: decoded in a stream, nothing reserved from it.
    QTest::newRow("declared length 4 GB") << wav(s, 0xfffffff0u) << true;
    // 19956 bytes of samples remain of the 32000 declared; the 9978 samples that are there still
    // give a grid.
    QTest::newRow("truncated samples") << wav(s).left(20000) << true;
    QTest::newRow("playlist naming other files")
        << QByteArray("#EXTM3U\n#EXTINF:10,\n/etc/passwd\n") << false;
}

void TestFingerprintExtractor::hostileOrBrokenFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    const auto r = AudioFingerprintExtractor::extract(write(u"file.bin"_s, bytes));
    QCOMPARE(r.ok(), ok);
    if (ok)
        QVERIFY(ClientPeaks::parse(r.peaks));
    else
        QVERIFY(!r.error.isEmpty());
}

// The second argument caps the decoded samples: the file's 24000 pass under 32000 and are refused
// at 16000, with no partial peaks handed back.
void TestFingerprintExtractor::longAudioIsRefusedAtTheCap()
{
    const QString path = write(u"long.wav"_s, wav(noise(8000 * 3)));
    QVERIFY(AudioFingerprintExtractor::extract(path, 8000 * 4).ok());
    const auto r = AudioFingerprintExtractor::extract(path, 8000 * 2);
    QVERIFY(!r.ok());
    QVERIFY(r.peaks.isEmpty());
}

void TestFingerprintExtractor::channelArguments_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<int>("kind"); // MethodResult::Kind
    const QString missing = u"/nonexistent/episode.mp3"_s;
    // Malformed calls get the same answer as an unknown method; only a well-formed call whose file
    // cannot be read is an error.
    const int notImpl = int(MethodResult::Kind::NotImplemented);
    QTest::newRow("other method") << u"extract"_s << QVariant(QVariantMap { { u"path"_s, missing } })
                                  << notImpl;
    QTest::newRow("no map") << u"extractPeaks"_s << QVariant(missing) << notImpl;
    QTest::newRow("no path") << u"extractPeaks"_s << QVariant(QVariantMap {}) << notImpl;
    QTest::newRow("path not text") << u"extractPeaks"_s << QVariant(QVariantMap { { u"path"_s, 5 } })
                                   << notImpl;
    QTest::newRow("missing file") << u"extractPeaks"_s << QVariant(QVariantMap { { u"path"_s, missing } })
                                  << int(MethodResult::Kind::Error);
}

void TestFingerprintExtractor::channelArguments()
{
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);
    QFETCH(int, kind);
    ChannelMessenger messenger;
    AudioFingerprintExtractor::registerWith(&messenger);
    MethodChannel lib(&messenger, ChannelNames::audioFingerprint, ChannelSide::Library);
    std::optional<MethodResult> result;
    lib.invokeMethod(method, arguments, [&](const MethodResult &r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30'000);
    QCOMPARE(int(result->kind), kind);
    if (result->isError()) {
        QCOMPARE(result->errorCode, u"extract_failed"_s);
        QVERIFY(!result->errorMessage.isEmpty());
        QVERIFY(!result->errorDetails.isValid());
    }
}

void TestFingerprintExtractor::twoRequestsAtOnce()
{
    ChannelMessenger messenger;
    AudioFingerprintExtractor::registerWith(&messenger);
    MethodChannel lib(&messenger, ChannelNames::audioFingerprint, ChannelSide::Library);
    const auto a = noise(8000 * 6, 1), b = noise(8000 * 9, 2);
    const QString pa = write(u"a.wav"_s, wav(a)), pb = write(u"b.wav"_s, wav(b));
    std::optional<MethodResult> ra, rb;
    lib.invokeMethod(
        u"extractPeaks"_s, QVariantMap { { u"path"_s, pa } }, [&](const MethodResult &r) { ra = r; });
    lib.invokeMethod(
        u"extractPeaks"_s, QVariantMap { { u"path"_s, pb } }, [&](const MethodResult &r) { rb = r; });
    QTRY_VERIFY_WITH_TIMEOUT(ra && rb, 60'000);
    QVERIFY(ra->isSuccess() && rb->isSuccess());
    // A peak can lie on any frame of its group, so groups are compared: the last frames, 91 and
    // 138, fall in groups 5 and 8, and swapped replies would show.
    QCOMPARE(maxFrame(peaksOf(ra->value.toByteArray())) / 16, quint32((8000 * 6 - 1024) / 512) / 16);
    QCOMPARE(maxFrame(peaksOf(rb->value.toByteArray())) / 16, quint32((8000 * 9 - 1024) / 512) / 16);
}

QTEST_GUILESS_MAIN(TestFingerprintExtractor)
#include "tst_fingerprint_extractor.moc"
