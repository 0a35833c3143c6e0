/*
 * Tests the fingerprint matcher from raw bytes up to alignments and ad ranges, on synthetic data
 * whose right answer can be worked out by hand. Small builders produce reference entries and
 * played pairs with matching or foreign hashes; where a pair and an entry share a hash, reference
 * frame minus played frame is a vote for an offset. Two units recur in the expected values: a
 * frame lasts 64 ms (512 samples at 8000 Hz), and votes are judged per segment of 468 frames, or
 * 29,952 ms. Pieces therefore start on segment borders, while ad ranges fall on whole seconds.
 */
#include "services/subtitle/fingerprint_formats.h"
#include "services/subtitle/fingerprint_matcher.h"

#include <QRegularExpression>
#include <QTest>
#include <map>
#include <random>

using namespace FingerprintMatcher;
using namespace Qt::StringLiterals;
using Ranges = QList<FingerprintAdRange>;
using Pieces = QList<FingerprintPiece>;

// Registers the list types with the meta-type system so that they can serve as test data columns.
Q_DECLARE_METATYPE(Pieces)
Q_DECLARE_METATYPE(Ranges)

namespace {

// Writes the bytes lowest first whatever the machine's byte order; 512 becomes 00 02 00 00.
QByteArray le32(quint32 v)
{
    const char b[4] = { char(v), char(v >> 8), char(v >> 16), char(v >> 24) };
    return QByteArray(b, 4);
}

// Builds the 20-byte reference header: magic 4, version 1, filler 3, then rate, hop and count at 4
// bytes each. The filler is deliberately non-zero, so the rows that accept this header also show
// that the reader does not insist on zeros there.
QByteArray header(
    const char *magic = "ZUFP", char version = 1, quint32 rate = 8000, quint32 hop = 512, quint32 count = 0)
{
    return QByteArray(magic, 4) + version + QByteArray(3, '\x7f') + le32(rate) + le32(hop) + le32(count);
}

// Base values far enough apart that programme and ad hashes cannot meet: programme frame numbers
// stay well below the gap of 0x700000. An ad pair thus finds no entry in a reference made by
// programme().
constexpr quint32 programmeHash = 0x100000;
constexpr quint32 adHash = 0x800000;

// A programme of `frames` frames whose frame r carries one hash of its own.
ReferenceFingerprint programme(quint32 frames)
{
    std::vector<ReferenceFingerprint::Entry> entries;
    for (quint32 r = 0; r < frames; ++r)
        entries.push_back({ programmeHash + r, r });
    return ReferenceFingerprint::fromEntries(entries);
}

// The played audio as spans: a programme span [from, to) of reference frames, or an ad of
// `to` frames when from < 0. One pair per played frame.
struct Span {
    qint64 from, to;
};
// The played frame number p runs on across spans, which is what shifts the offset after an ad.
// With spans {0, 1000}, {-1, 700}, {1000, 2500}, played frame 1700 carries the hash of reference
// frame 1000, a vote for -700 frames or -44,800 ms.
std::vector<FingerprintPair> played(const QList<Span> &spans)
{
    std::vector<FingerprintPair> pairs;
    quint32 p = 0;
    for (const Span &s : spans) {
        if (s.from < 0) {
            for (qint64 i = 0; i < s.to; ++i, ++p)
                pairs.push_back({ p, adHash + p });
        } else {
            for (qint64 r = s.from; r < s.to; ++r, ++p)
                pairs.push_back({ p, programmeHash + quint32(r) });
        }
    }
    return pairs;
}

// `votes` pairs in segment 0 that all vote for `offset`, with hashes from `base` on.
void addVotes(std::vector<FingerprintPair> &pairs, std::vector<ReferenceFingerprint::Entry> &ref, int votes,
    qint64 offset, quint32 base)
{
    for (int i = 0; i < votes; ++i) {
        const quint32 frame = quint32(100 + i);
        pairs.push_back({ frame, base + quint32(i) });
        ref.push_back({ base + quint32(i), quint32(frame + offset) });
    }
}

// Hits for offset 0 at the given whole seconds (one pair per second).
std::vector<FingerprintPair> hitSeconds(const QList<qint64> &seconds, qint64 lastSecond)
{
    std::vector<FingerprintPair> pairs;
    for (qint64 s : seconds) {
        const quint32 frame = quint32((s * 1000 + 63) / 64);
        pairs.push_back({ frame, programmeHash + frame });
    }
    const quint32 last = quint32((lastSecond * 1000 + 63) / 64);
    pairs.push_back({ last, adHash }); // sets the length of the audio without a hit
    std::sort(pairs.begin(), pairs.end(), [](auto a, auto b) { return a.frame < b.frame; });
    return pairs;
}

} // namespace

// Each slot with a _data partner runs once per row of that partner; the others run once. No state
// is kept in the class, so the slots do not depend on their order.
class TestFingerprintMatcher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void referenceReader_data();
    void referenceReader();
    void referenceKeepsFileOrderPerHash();
    void referenceFindsEveryHash();
    void peaksReader_data();
    void peaksReader();
    void pairing();
    void pairingEndsOnOutOfOrderPeaks();
    void matchesPlayedAudio_data();
    void matchesPlayedAudio();
    void voteThresholds_data();
    void voteThresholds();
    void driftingOffsetsStayOnePiece();
    void windowDropsFarOffsetsOnlyWithBothDurations();
    void adRuns_data();
    void adRuns();
    void unusableInputsGiveNone_data();
    void unusableInputsGiveNone();
    void craftedReferencesFinish_data();
    void craftedReferencesFinish();
    void limitsEndWithWhatWasJudged_data();
    void limitsEndWithWhatWasJudged();
};

void TestFingerprintMatcher::referenceReader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("entries"); // -1: rejected

    // A complete entry takes 8 bytes, hash then frame, so this is 28 bytes long and the cut to 27
    // below loses just the last byte.
    const QByteArray oneEntry = header("ZUFP", 1, 8000, 512, 1) + le32(7) + le32(9);
    QTest::newRow("exactly 20 bytes, count 0") << header() << 0;
    QTest::newRow("19 bytes") << header().left(19) << -1;
    QTest::newRow("one entry") << oneEntry << 1;
    QTest::newRow("bytes after the last entry") << oneEntry + "junk" << 1;
    QTest::newRow("truncated entry") << oneEntry.left(27) << -1;
    QTest::newRow("bad magic") << header("ZUFQ") << -1;
    QTest::newRow("version 2") << header("ZUFP", 2) << -1;
    QTest::newRow("version 0") << header("ZUFP", 0) << -1;
    QTest::newRow("rate 44100") << header("ZUFP", 1, 44100) << -1;
    QTest::newRow("hop 256") << header("ZUFP", 1, 8000, 256) << -1;
    // 20 + 8 x 0x20000000 is 20 in 32-bit arithmetic.
    QTest::newRow("count wrapping 32 bits")
        << header("ZUFP", 1, 8000, 512, 0x20000000) + QByteArray(8, 0) << -1;
    // In 32-bit arithmetic 20 + 8 x 0xffffffff comes to 12, less than the 20 bytes present, so a
    // size check done in 32 bits would let this count through.
    QTest::newRow("count 0xffffffff") << header("ZUFP", 1, 8000, 512, 0xffffffff) << -1;
}

void TestFingerprintMatcher::referenceReader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, entries);
    // Rejection shows as an empty optional, which is distinct from a valid reference with 0
    // entries.
    const auto ref = ReferenceFingerprint::parse(bytes);
    QCOMPARE(ref.has_value(), entries >= 0);
    if (ref)
        QCOMPARE(ref->entryCount(), entries);
}

void TestFingerprintMatcher::referenceKeepsFileOrderPerHash()
{
    // The frames for hash 5 are neither ascending nor adjacent in the file, so an index that also
    // sorted by frame would return 10, 20, 30 and fail. Hash 3 lies between two stored hashes,
    // testing a miss inside the range.
    const QByteArray bytes = ReferenceFingerprint::encode({ { 5, 30 }, { 2, 1 }, { 5, 10 }, { 5, 20 } });
    const auto ref = ReferenceFingerprint::parse(bytes);
    QVERIFY(ref);
    const auto frames = ref->framesByHash(5);
    QCOMPARE(std::vector<quint32>(frames.begin(), frames.end()), (std::vector<quint32> { 30, 10, 20 }));
    QVERIFY(ref->framesByHash(3).empty());
    // An empty reference matches nothing.
    const auto none = FingerprintMatcher::matchBytes(
        true, ClientPeaks::encode({ { 1, 2 }, { 10, 20 } }), {}, header(), {});
    // An empty but well-formed reference still yields a result, with nothing aligned; only
    // unusable input yields no result.
    QVERIFY(none);
    QVERIFY(none->pieces.isEmpty());
    QCOMPARE(none->coverage, 0.0);
}

void TestFingerprintMatcher::referenceFindsEveryHash()
{
    // Hashes from a narrow range (so most repeat) and the extremes, 50 times each; a hash
    // listed that often keeps its frames but not necessarily their file order.
    std::mt19937 rng(7);
    // About 49,900 draws from 20,001 possible values give each hash two or three entries on
    // average. The fixed seed of the generator keeps the data the same from run to run.
    std::uniform_int_distribution<quint32> pick(0x123400, 0x123400 + 20'000);
    std::vector<ReferenceFingerprint::Entry> entries;
    std::map<quint32, std::vector<quint32>> expected;
    for (quint32 i = 0; i < 50'000; ++i) {
        const quint32 hash = i % 1000 == 0 ? 0u : i % 1000 == 1 ? 0xffffffffu : pick(rng);
        entries.push_back({ hash, i });
        expected[hash].push_back(i);
    }
    const auto ref = ReferenceFingerprint::parse(ReferenceFingerprint::encode(entries));
    QVERIFY(ref);
    for (const auto &[hash, frames] : expected) {
        const auto found = ref->framesByHash(hash);
        // Sorted before comparing because the order is not promised here; the expected lists are
        // ascending already, since i only grows.
        std::vector<quint32> got(found.begin(), found.end());
        std::sort(got.begin(), got.end());
        QCOMPARE(got, frames);
        QCOMPARE(found.size(), qsizetype(frames.size()));
    }
    // The distribution includes its upper bound, so this is the first value that cannot have been
    // drawn. Hash 1 is likewise absent, lying between the extreme 0 and the range.
    QVERIFY(ref->framesByHash(0x123400 + 20'001).empty());
    QVERIFY(ref->framesByHash(1).empty());
}

void TestFingerprintMatcher::peaksReader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("count"); // -1: rejected

    // A peak takes 6 bytes, a 32-bit frame and a 16-bit bin, so with the count this is 16 bytes.
    // The differing bytes expose a wrong byte order: 05 01 must read as 0x0105. The explicit
    // length 2 keeps the zero byte of the second bin.
    const QByteArray two
        = le32(2) + le32(0x01020304) + QByteArray("\x05\x01", 2) + le32(9) + QByteArray("\x08\0", 2);
    QTest::newRow("empty reply") << le32(0) << 0;
    QTest::newRow("3 bytes") << QByteArray(3, 0) << -1;
    QTest::newRow("two peaks") << two << 2;
    QTest::newRow("trailing bytes") << two + "x" << 2;
    QTest::newRow("truncated") << two.left(15) << -1;
    // 4 + 6 x 0x2AAAAAAB is 6 in 32-bit arithmetic.
    QTest::newRow("count wrapping 32 bits") << le32(0x2AAAAAAB) + QByteArray(2, 0) << -1;
}

void TestFingerprintMatcher::peaksReader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, count);
    const auto peaks = ClientPeaks::parse(bytes);
    QCOMPARE(peaks.has_value(), count >= 0);
    if (!peaks)
        return;
    QCOMPARE(peaks->size(), count);
    if (count == 2) {
        QCOMPARE(peaks->frames[0], 0x01020304u);
        QCOMPARE(peaks->bins[0], quint16(0x0105));
        QCOMPARE(peaks->frames[1], 9u);
        QCOMPARE(peaks->bins[1], quint16(8));
        // Encoding must restore the input exactly; the cut to 16 bytes leaves out the extra byte
        // of the trailing row, which the reader accepts but does not keep.
        QCOMPARE(ClientPeaks::encode(*peaks), bytes.left(16));
    }
}

void TestFingerprintMatcher::pairing()
{
    // Anchor bin 10, a peak in the same frame, a target with bin 20 five frames later.
    ClientPeaks p { { 0, 0, 5 }, { 10, 30, 20 } };
    auto pairs = pairPeaks(p);
    QCOMPARE(pairs.size(), size_t(2)); // (0,10)->(5,20) and (0,30)->(5,20); never within frame 0
    QCOMPARE(pairs[0].frame, 0u);
    // The hash packs anchor bin, target bin and frame distance: 10 << 15 | 20 << 6 | 5 = 327,680 +
    // 1,280 + 5.
    QCOMPARE(pairs[0].hash, 328965u);

    // 48 frames ahead is paired; 49 ends the scan.
    pairs = pairPeaks(ClientPeaks { { 0, 48, 49 }, { 1, 2, 3 } });
    // The two pairs are 0 to 48 and 48 to 49; 0 to 49 is too far. The low six bits of the hash
    // hold the distance, hence the mask 63 below.
    QCOMPARE(pairs.size(), size_t(2));
    QCOMPARE(pairs[0].frame, 0u);
    QCOMPARE(pairs[0].hash & 63u, 48u);
    QCOMPARE(pairs[1].frame, 48u);
    pairs = pairPeaks(ClientPeaks { { 0, 49 }, { 1, 2 } });
    QVERIFY(pairs.empty());

    // At most four pairs per anchor.
    pairs = pairPeaks(ClientPeaks { { 0, 1, 2, 3, 4, 5 }, { 8, 8, 8, 8, 8, 8 } });
    // Frame 0 has five later peaks within reach, so the count of 4 comes from the limit and not
    // from a lack of targets.
    QCOMPARE(std::count_if(pairs.begin(), pairs.end(), [](auto q) { return q.frame == 0; }), 4);
}

void TestFingerprintMatcher::pairingEndsOnOutOfOrderPeaks()
{
    // A hostile reply: frames going back and forth. The scan stops instead of walking on.
    ClientPeaks p;
    for (int i = 0; i < 200'000; ++i) {
        p.frames.push_back(i % 2 ? 1 : 0);
        p.bins.push_back(8);
    }
    const auto pairs = pairPeaks(p);
    // The bound tells stopping from walking on: each of the 100,000 anchors at frame 0 could
    // otherwise collect four targets at frame 1, about 400,000 pairs for 200,000 peaks. Anchors at
    // frame 1 have no later frame at all and would search the whole rest in vain.
    QVERIFY(pairs.size() <= p.frames.size());
}

void TestFingerprintMatcher::matchesPlayedAudio_data()
{
    QTest::addColumn<QList<Span>>("spans");
    QTest::addColumn<bool>("fullRound");
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<double>("coverage");
    QTest::addColumn<Ranges>("ranges");

    // Worked through for the pre-roll: 600 frames shift the programme by -38,400 ms. Segment 1
    // still has 936 - 600 = 336 programme frames, so the piece starts at its border, 29,952 ms,
    // and 5 of 6 segments match. The ad ends at 38.4 s, reported as the whole second 38,000.
    const auto none = std::nullopt;
    QTest::newRow("no ad") << QList<Span> { { 0, 2808 } } << true << Pieces { { 0, 0 } } << 1.0 << Ranges {};
    // 600 frames of pre-roll: segment 0 is all ad, segment 1 mostly programme.
    QTest::newRow("one pre-roll") << QList<Span> { { -1, 600 }, { 0, 2208 } } << true
                                  << Pieces { { -38400, 29952 } } << 5.0 / 6.0
                                  << Ranges { { 0, 38000, none, -38400 } };
    // 700 frames (44.8 s) after frame 1000: not a multiple of the 468-frame segment.
    QTest::newRow("mid-roll off the segment grid")
        << QList<Span> { { 0, 1000 }, { -1, 700 }, { 1000, 2500 } } << true
        << Pieces { { 0, 0 }, { -44800, 3 * 29952 } } << 1.0 << Ranges { { 64000, 108000, 0, -44800 } };
    // The ad starts at frame 2000, or 128,000 ms, and no later hit closes it. Only a full round
    // reports such an open end; the same audio in a head round yields no range.
    QTest::newRow("tail ad, full round")
        << QList<Span> { { 0, 2000 }, { -1, 808 } } << true << Pieces { { 0, 0 } } << 5.0 / 6.0
        << Ranges { { 128000, FingerprintAdRange::openEndMs, 0, none } };
    QTest::newRow("tail ad, head round")
        << QList<Span> { { 0, 2000 }, { -1, 808 } } << false << Pieces { { 0, 0 } } << 5.0 / 6.0 << Ranges {};
}

void TestFingerprintMatcher::matchesPlayedAudio()
{
    QFETCH(QList<Span>, spans);
    QFETCH(bool, fullRound);
    QFETCH(Pieces, pieces);
    QFETCH(double, coverage);
    QFETCH(Ranges, ranges);
    // The reference is longer than any programme span in the rows, and the absent durations leave
    // the offset window out of play.
    const FingerprintAlignment a = matchAlignment(played(spans), programme(3000), fullRound, {}, {});
    QCOMPARE(a.pieces, pieces);
    QVERIFY2(qAbs(a.coverage - coverage) < 1e-9, qPrintable(QString::number(a.coverage)));
    QCOMPARE(a.adRanges, ranges);
}

void TestFingerprintMatcher::voteThresholds_data()
{
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("candidate");
    // The rows sit on both sides of two limits: at least 15 votes, and a clear lead over the
    // runner-up. 15 against 7 is 2.14 times as many and passes; 15 against 8 is 1.875 times and
    // fails.
    QTest::newRow("14 votes") << 14 << 0 << false;
    QTest::newRow("15 votes") << 15 << 0 << true;
    QTest::newRow("15 against 7") << 15 << 7 << true;
    QTest::newRow("15 against 8") << 15 << 8 << false;
    QTest::newRow("tie between two offsets") << 20 << 20 << false;
}

void TestFingerprintMatcher::voteThresholds()
{
    QFETCH(int, top);
    QFETCH(int, second);
    QFETCH(bool, candidate);
    std::vector<FingerprintPair> pairs;
    std::vector<ReferenceFingerprint::Entry> ref;
    addVotes(pairs, ref, top, 300, 1000);
    addVotes(pairs, ref, second, 900, 5000);
    // Both calls of addVotes start at frame 100, so the second set has to be merged back into
    // ascending frame order.
    std::sort(pairs.begin(), pairs.end(), [](auto a, auto b) { return a.frame < b.frame; });
    const auto a = matchAlignment(pairs, ReferenceFingerprint::fromEntries(ref), false, {}, {});
    QCOMPARE(a.pieces.size(), candidate ? 1 : 0);
    if (candidate)
        QCOMPARE(a.pieces[0], (FingerprintPiece { 300 * 64, 0 }));
    // All pairs lie in segment 0, so coverage can only be all or nothing.
    QCOMPARE(a.coverage, candidate ? 1.0 : 0.0);

    // The same tie when every hash sits at two places of the reference.
    if (top == second) {
        std::vector<ReferenceFingerprint::Entry> twice;
        for (quint32 r = 0; r < 2000; ++r) {
            twice.push_back({ programmeHash + r, r });
            twice.push_back({ programmeHash + r, r + 5000 });
        }
        const auto t
            = matchAlignment(played({ { 0, 2000 } }), ReferenceFingerprint::fromEntries(twice), true, {}, {});
        // Each hash votes once for offset 0 and once for offset 5000, so no segment has a winner;
        // without a piece there is nothing to measure an ad against.
        QVERIFY(t.pieces.isEmpty());
        QCOMPARE(t.coverage, 0.0);
        QVERIFY(t.adRanges.isEmpty());
    }
}

void TestFingerprintMatcher::driftingOffsetsStayOnePiece()
{
    // Offsets 0, 1, 2, 1, 3 frames in segments 0..4: a new piece only when more than one
    // frame from the offset of the piece last started.
    std::vector<FingerprintPair> pairs;
    std::vector<ReferenceFingerprint::Entry> ref;
    // Segment 2 is two frames from the first piece and starts the second at 2 x 64 = 128 ms;
    // offsets 1 and 3 are then within one frame of it. Comparing neighbouring segments instead
    // would miss the slow drift from 0 to 2 and split only at segment 4.
    const qint64 offsets[] = { 0, 1, 2, 1, 3 };
    quint32 hash = 1;
    for (int seg = 0; seg < 5; ++seg) {
        // Twenty votes per segment clear the minimum of 15, and a hash is never reused, so no
        // segment votes for another one's offset.
        for (int i = 0; i < 20; ++i, ++hash) {
            const quint32 frame = quint32(seg * 468 + i * 10);
            pairs.push_back({ frame, hash });
            ref.push_back({ hash, quint32(frame + offsets[seg]) });
        }
    }
    const auto a = matchAlignment(pairs, ReferenceFingerprint::fromEntries(ref), false, {}, {});
    QCOMPARE(a.pieces, (Pieces { { 0, 0 }, { 128, 2 * 29952 } }));
}

void TestFingerprintMatcher::windowDropsFarOffsetsOnlyWithBothDurations()
{
    // Offset of 200 s with durations that agree: outside the 180 s window.
    std::vector<FingerprintPair> pairs;
    std::vector<ReferenceFingerprint::Entry> ref;
    addVotes(pairs, ref, 20, 3125, 1000); // 3125 x 64 = 200,000 ms
    const auto reference = ReferenceFingerprint::fromEntries(ref);
    QVERIFY(matchAlignment(pairs, reference, false, 600'000, 600'000).pieces.isEmpty());
    // With either duration missing the window cannot be placed, so the same far offset is kept.
    QCOMPARE(matchAlignment(pairs, reference, false, {}, 600'000).pieces.size(), 1);
    QCOMPARE(matchAlignment(pairs, reference, false, 600'000, {}).pieces.size(), 1);
    // A transcript 30 s longer than the played audio widens the window on that side.
    QCOMPARE(matchAlignment(pairs, reference, false, 600'000, 630'000).pieces.size(), 1);
}

void TestFingerprintMatcher::adRuns_data()
{
    QTest::addColumn<QList<qint64>>("seconds"); // seconds with a hit for offset 0
    QTest::addColumn<qint64>("lastSecond");
    QTest::addColumn<bool>("fullRound");
    QTest::addColumn<Ranges>("ranges");

    const auto none = std::nullopt;
    // Seconds 0 to 40 are enough for all rows. The last hit is at most at second 39, and the
    // closing pair at second 40 matches nothing.
    QList<qint64> from4, from5, twoRunsNine, twoRunsEight, withShort;
    for (qint64 s = 4; s < 40; ++s)
        from4 << s;
    for (qint64 s = 5; s < 40; ++s)
        from5 << s;
    // Runs 10..19 and 29..39 (9 s apart after the run's end at 20 is 29 - 20 = 9).
    for (qint64 s = 10; s < 20; ++s)
        twoRunsNine << s, twoRunsEight << s;
    for (qint64 s = 29; s < 40; ++s)
        twoRunsNine << s;
    for (qint64 s = 28; s < 40; ++s)
        twoRunsEight << s;
    // Shows the minimum run length from both sides: three seconds are kept, two are not. If
    // seconds 20 and 21 counted, the audio from 3,000 ms on would not be one open range.
    withShort << 0 << 1 << 2; // a kept run at the start
    withShort << 20 << 21; // 2 seconds: ignored
    QTest::newRow("first run at 4 s: no pre-roll") << from4 << qint64(40) << false << Ranges {};
    QTest::newRow("first run at 5 s: pre-roll")
        << from5 << qint64(40) << false << Ranges { { 0, 5000, none, 0 } };
    QTest::newRow("same offset 9 s apart stay apart")
        << twoRunsNine << qint64(40) << false << Ranges { { 0, 10000, none, 0 }, { 20000, 29000, 0, 0 } };
    // From the end of the first run at 20 to the next hit at 28 is 8 s, which is bridged; at 9 s
    // the gap becomes an ad range. The pre-roll up to 10,000 ms appears in both rows, as the first
    // hit comes at second 10.
    QTest::newRow("same offset 8 s apart merge")
        << twoRunsEight << qint64(40) << false << Ranges { { 0, 10000, none, 0 } };
    QTest::newRow("2-second run ignored, tail in full round")
        << withShort << qint64(40) << true << Ranges { { 3000, FingerprintAdRange::openEndMs, 0, none } };
    QTest::newRow("no tail in a head round") << withShort << qint64(40) << false << Ranges {};
}

void TestFingerprintMatcher::adRuns()
{
    QFETCH(QList<qint64>, seconds);
    QFETCH(qint64, lastSecond);
    QFETCH(bool, fullRound);
    QFETCH(Ranges, ranges);
    const auto pairs = hitSeconds(seconds, lastSecond);
    // Calls the ad detection directly with offset 0 as the only one, so voting and segments have
    // no influence on these rows.
    QCOMPARE(detectAdRanges(pairs, programme(4000), { 0 }, fullRound), ranges);
}

void TestFingerprintMatcher::unusableInputsGiveNone_data()
{
    QTest::addColumn<QByteArray>("peaks");
    QTest::addColumn<QByteArray>("reference");
    const QByteArray peaks = ClientPeaks::encode({ { 1, 5, 9 }, { 10, 20, 30 } });
    const QByteArray ref = ReferenceFingerprint::encode({ { 1, 2 } });
    QTest::newRow("too short a reply") << QByteArray(3, 0) << ref;
    QTest::newRow("truncated reply") << peaks.chopped(1) << ref;
    // A count of zero is readable for the peaks reader, yet matching gives no result, unlike the
    // empty reference above, which gives an empty alignment.
    QTest::newRow("zero peaks") << le32(0) << ref;
    QTest::newRow("bad magic") << peaks << QByteArray("ZUFX") + ref.mid(4);
    // Replaces only the byte at index 4, the version, and leaves the rest of the reference valid.
    QTest::newRow("bad version") << peaks << ref.left(4) + char(2) + ref.mid(5);
    QTest::newRow("truncated reference") << peaks << ref.chopped(1);
}

void TestFingerprintMatcher::unusableInputsGiveNone()
{
    QFETCH(QByteArray, peaks);
    QFETCH(QByteArray, reference);
    QVERIFY(!FingerprintMatcher::matchBytes(true, peaks, {}, reference, {}));
}

// Shapes of oversized references, each with about a million entries, where counting every hit or
// leaning on file order could cost time or drown the true offset.
enum class Crafted { OneHash, HalfOnOneHash, RandomHashes };
Q_DECLARE_METATYPE(Crafted)

void TestFingerprintMatcher::craftedReferencesFinish_data()
{
    QTest::addColumn<Crafted>("kind");
    QTest::addColumn<Pieces>("pieces");
    // Every pair of a steady tone meets all million entries: nothing to align.
    QTest::newRow("one hash for all entries") << Crafted::OneHash << Pieces {};
    // Half a million entries on a hash that every played frame carries, beside the programme.
    QTest::newRow("half the entries on one hash") << Crafted::HalfOnOneHash << Pieces { { 0, 0 } };
    QTest::newRow("random hashes beside the programme") << Crafted::RandomHashes << Pieces { { 0, 0 } };
}

void TestFingerprintMatcher::craftedReferencesFinish()
{
    QFETCH(Crafted, kind);
    QFETCH(Pieces, pieces);
    // The hash of two peaks in bin 100 one frame apart: 3,276,800 + 6,400 + 1 = 3,283,201. It lies
    // above the programme hashes used here, which end at 1,548,575, so the two kinds of entry
    // never mix.
    const quint32 tone = 100u << 15 | 100u << 6 | 1u;
    std::vector<ReferenceFingerprint::Entry> entries;
    std::vector<FingerprintPair> pairs;
    std::mt19937 rng(3);
    switch (kind) {
    // The entries cover 20,000 frames 50 times over. The played tone has 19,999 neighbouring frame
    // pairs with this hash; meeting a million entries each, they would cast about 20 billion votes
    // if all were counted.
    case Crafted::OneHash: {
        for (quint32 i = 0; i < 1'000'000; ++i)
            entries.push_back({ tone, i % 20'000 });
        ClientPeaks peaks;
        for (quint32 f = 0; f < 20'000; ++f) {
            peaks.frames.push_back(f);
            peaks.bins.push_back(100);
        }
        pairs = pairPeaks(peaks);
        break;
    }
    case Crafted::HalfOnOneHash:
        for (quint32 r = 0; r < 500'000; ++r) {
            entries.push_back({ programmeHash + r, r });
            entries.push_back({ tone, r });
        }
        // Each played frame carries its own hash and the tone. Counting the tone in full would
        // mean 2808 x 500,000, about 1.4 billion votes, while the programme hashes alone already
        // settle offset 0.
        for (const FingerprintPair &pair : played({ { 0, 2808 } })) {
            pairs.push_back(pair);
            pairs.push_back({ pair.frame, tone });
        }
        break;
    case Crafted::RandomHashes: {
        // The hashes span 24 bits, so a given programme hash is hit by chance about 0.06 times.
        // That makes some 28 stray votes per segment, spread over many offsets, against 468 for
        // offset 0.
        std::uniform_int_distribution<quint32> hash(0, (1u << 24) - 1), frame(0, 60'000);
        for (quint32 r = 0; r < 3000; ++r)
            entries.push_back({ programmeHash + r, r });
        for (int i = 0; i < 1'000'000; ++i)
            entries.push_back({ hash(rng), frame(rng) });
        // Mixes the programme entries in among the random ones, so finding them cannot depend on
        // their place in the file.
        std::shuffle(entries.begin(), entries.end(), rng);
        pairs = played({ { 0, 2808 } });
        break;
    }
    }
    // Takes the route through bytes, so the reader too has to cope with references of this size.
    const auto reference = ReferenceFingerprint::parse(ReferenceFingerprint::encode(entries));
    QVERIFY(reference);
    const FingerprintAlignment a = matchAlignment(pairs, *reference, true, {}, {});
    QCOMPARE(a.pieces, pieces);
    QVERIFY(a.adRanges.isEmpty());
    if (!pieces.isEmpty())
        QCOMPARE(a.coverage, 1.0);
}

void TestFingerprintMatcher::limitsEndWithWhatWasJudged_data()
{
    QTest::addColumn<QList<Span>>("spans");
    QTest::addColumn<qint64>("maxVotes");
    QTest::addColumn<qint64>("maxSegmentOffsets");
    QTest::addColumn<Pieces>("pieces");
    QTest::addColumn<double>("coverage");
    QTest::addColumn<QString>("warning");

    // Lets each row tighten one limit and leave the other at its default.
    const MatchLimits defaults;
    const QList<Span> programmeOnly { { 0, 2808 } };
    // One vote a pair: the budget runs out in the fourth segment, which is not judged.
    QTest::newRow("vote budget") << programmeOnly << qint64(3 * 468 + 10) << defaults.maxSegmentOffsets
                                 << Pieces { { 0, 0 } } << 1.0 << u"3 segments judged"_s;
    // The cut falls in the ad that follows frame 1000 (its pairs vote for scattered offsets):
    // the audio after it was never heard, so the full round claims no tail ad.
    QTest::newRow("cut inside an ad")
        << QList<Span> { { 0, 1000 }, { -1, 2000 } } << qint64(4 * 468 + 10) << defaults.maxSegmentOffsets
        << Pieces { { 0, 0 } } << 3.0 / 4.0 << u"4 segments judged"_s;
    // Segment 2 also carries 100 pairs that each point somewhere else.
    QTest::newRow("crowded segment") << programmeOnly << defaults.maxVotes << qint64(64)
                                     << Pieces { { 0, 0 } } << 5.0 / 6.0
                                     << u"1 segments matched too many offsets"_s;
}

void TestFingerprintMatcher::limitsEndWithWhatWasJudged()
{
    QFETCH(QList<Span>, spans);
    QFETCH(qint64, maxVotes);
    QFETCH(qint64, maxSegmentOffsets);
    QFETCH(Pieces, pieces);
    QFETCH(double, coverage);
    QFETCH(QString, warning);
    std::vector<FingerprintPair> pairs = played(spans);
    std::vector<ReferenceFingerprint::Entry> entries;
    // Unlike in the other tests, ad hashes are in the reference here. Ad frame p meets reference
    // frame 50,000 + 3p, an offset of 50,000 + 2p that differs for each p, so ads use up the vote
    // budget without ever agreeing.
    for (quint32 r = 0; r < 3000; ++r) {
        entries.push_back({ programmeHash + r, r });
        entries.push_back({ adHash + r, 50'000 + 3 * r });
    }
    // True only for the crowded row, whose limit is 64. The extra pairs sit in segment 2, which
    // starts at frame 936, and vote for 99,064 + 6i: 100 different offsets. That segment is given
    // up but still counts in the coverage, hence 5/6.
    if (maxSegmentOffsets < MatchLimits {}.maxSegmentOffsets) {
        for (quint32 i = 0; i < 100; ++i) {
            pairs.push_back({ 936 + i, 0x700000 + i });
            entries.push_back({ 0x700000 + i, 100'000 + 7 * i });
        }
    }
    // Escaping makes the text match literally, and as a pattern it may be just a part of the
    // message. The row fails if the warning is not issued.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    const FingerprintAlignment a = matchAlignment(pairs, ReferenceFingerprint::fromEntries(entries), true, {},
        {}, MatchLimits { maxVotes, maxSegmentOffsets });
    QCOMPARE(a.pieces, pieces);
    // Coverage is taken over judged segments only: 3 of 3 when the budget ends in the fourth
    // segment, and 3 of 4 when the fourth is all ad.
    QVERIFY2(qAbs(a.coverage - coverage) < 1e-9, qPrintable(QString::number(a.coverage)));
    QVERIFY(a.adRanges.isEmpty());
}

// No GUI is needed, so a core application is enough. The moc output is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestFingerprintMatcher)
#include "tst_fingerprint_matcher.moc"
