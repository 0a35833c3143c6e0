/*
 * Checks the arithmetic that links player time, which includes inserted ads, to transcript time,
 * which does not. A mapper is built from pieces, each an offset and the player time it starts at,
 * and optionally from ad ranges; going to the transcript adds the offset, going back subtracts it.
 * Further tests place ad breaks between sentences and find the sentence, word or seek target for a
 * time. The last test feeds extreme times through parsing and then through all of these functions
 * to show that no sum overflows.
 */
#include "models/sentence.h"
#include "services/subtitle/subtitle_time_mapper.h"

#include <QTest>

using namespace SubtitleTiming;

namespace {
// The lookup functions accept this bare pair as well as parsed sentences and words, so the tests
// need no full transcript.
struct Timed {
    qint64 startMs, endMs;
};
using Lines = QList<Timed>;
// Sentences [0,1000) [2000,3000) [4000,5000).
const Lines three { { 0, 1000 }, { 2000, 3000 }, { 4000, 5000 } };
} // namespace

class TestSubtitleTimeMapper : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mapsBothWays_data();
    void mapsBothWays();
    void beforeAnAd_data();
    void beforeAnAd();
    void adBreaks_data();
    void adBreaks();
    void locateSentence_data();
    void locateSentence();
    void locateWordAndSteps();
    void hostileTranscriptTimes_data();
    void hostileTranscriptTimes();
};

void TestSubtitleTimeMapper::mapsBothWays_data()
{
    QTest::addColumn<QList<FingerprintPiece>>("pieces");
    QTest::addColumn<qint64>("player");
    QTest::addColumn<qint64>("transcript");
    QTest::addColumn<bool>("bothWays"); // false: only player to transcript

    // Without pieces the mapper is empty and returns times unchanged in both directions.
    const QList<FingerprintPiece> none;
    const QList<FingerprintPiece> midRoll { { 0, 0 }, { -30'000, 600'000 } };
    QTest::newRow("empty mapper") << none << qint64(12'345) << qint64(12'345) << true;
    QTest::newRow("single -5 s") << QList<FingerprintPiece> { { -5'000, 0 } } << qint64(65'000)
                                 << qint64(60'000) << true;
    // Not reversible: transcript times from 600,000 - 30,000 = 570,000 on belong to the second
    // piece, so 599,999 would come back as 629,999.
    QTest::newRow("just before the second piece") << midRoll << qint64(599'999) << qint64(599'999) << false;
    QTest::newRow("at the second piece") << midRoll << qint64(600'000) << qint64(570'000) << true;
    QTest::newRow("transcript just before the second piece")
        << midRoll << qint64(569'999) << qint64(569'999) << true;
    // Before the first piece's start its offset applies (pre-roll matched from 29,952 on).
    const QList<FingerprintPiece> preRoll { { -30'000, 29'952 }, { -90'000, 179'712 } };
    // 10,000 - 30,000 gives -20,000, so a transcript time may be negative during a pre-roll. It is
    // not clamped, and that keeps the way back exact.
    QTest::newRow("before the first piece") << preRoll << qint64(10'000) << qint64(-20'000) << true;
    QTest::newRow("pre-roll programme") << preRoll << qint64(100'000) << qint64(70'000) << true;
    QTest::newRow("after the mid-roll") << preRoll << qint64(250'000) << qint64(160'000) << true;
}

void TestSubtitleTimeMapper::mapsBothWays()
{
    QFETCH(QList<FingerprintPiece>, pieces);
    QFETCH(qint64, player);
    QFETCH(qint64, transcript);
    QFETCH(bool, bothWays);
    const SubtitleTimeMapper mapper = SubtitleTimeMapper::piecewise(pieces);
    QCOMPARE(mapper.isEmpty(), pieces.isEmpty());
    QCOMPARE(mapper.playerToTranscript(player), transcript);
    if (bothWays)
        QCOMPARE(mapper.transcriptToPlayer(transcript), player);
    // A one-piece mapper and the single-offset factory must agree in both directions, whatever the
    // piece's start.
    if (pieces.size() == 1) {
        const SubtitleTimeMapper single = SubtitleTimeMapper::single(pieces[0].offsetMs);
        QCOMPARE(single.playerToTranscript(player), transcript);
        QCOMPARE(single.transcriptToPlayer(transcript), player);
    }
}

void TestSubtitleTimeMapper::beforeAnAd_data()
{
    QTest::addColumn<qint64>("transcript");
    QTest::addColumn<qint64>("player");
    // A 30 s mid-roll found from 35,000; the piece after it starts with its segment at 59,904.
    QTest::newRow("sentence ending just after the detected start") << qint64(30'700) << qint64(30'700);
    QTest::newRow("last moment before the ad") << qint64(34'999) << qint64(34'999);
    // Both ends of the ad map to transcript 35,000. The tie goes to the far side, 35,000 + 30,016
    // = 65,016, so seeking there skips the ad.
    QTest::newRow("at the ad's start: after it") << qint64(35'000) << qint64(65'016);
    QTest::newRow("first sentence after the ad") << qint64(35'500) << qint64(65'516);
    QTest::newRow("well before") << qint64(10'000) << qint64(10'000);
    // Before the second ad, after the first: the mapping between the two.
    QTest::newRow("before the second ad") << qint64(150'000) << qint64(180'016);
    QTest::newRow("after the second ad") << qint64(171'000) << qint64(261'000);
}

void TestSubtitleTimeMapper::beforeAnAd()
{
    QFETCH(qint64, transcript);
    QFETCH(qint64, player);
    // Pieces start earlier or later than the ads really end: 59,904 against 65,016, and 209,664
    // against 200,000 to 260,000. The ad ranges correct the way back to player time.
    const QList<FingerprintPiece> pieces { { 0, 0 }, { -30'016, 59'904 }, { -90'000, 209'664 } };
    // A range holds player start and end, then the offset before and the offset after the ad. For
    // the first ad in time, 35,000 + 0 and 65,016 - 30,016 meet at the same transcript moment.
    const QList<FingerprintAdRange> ads {
        { 200'000, 260'000, -30'016, -90'000 }, { 35'000, 65'016, 0, -30'016 } // any order
    };
    const SubtitleTimeMapper mapper = SubtitleTimeMapper::piecewise(pieces, ads);
    QCOMPARE(mapper.transcriptToPlayer(transcript), player);
    QCOMPARE(mapper.playerToTranscript(player), transcript);
    // Without the ads the early piece wins (what the list showed before).
    if (transcript == 30'700)
        QCOMPARE(SubtitleTimeMapper::piecewise(pieces).transcriptToPlayer(transcript), 60'716);
}

void TestSubtitleTimeMapper::adBreaks_data()
{
    QTest::addColumn<FingerprintAdRange>("range");
    QTest::addColumn<qsizetype>("first");
    QTest::addColumn<qsizetype>("end");
    const auto none = std::nullopt;
    // Midpoints are 500, 2500, 4500.
    QTest::newRow("pre-roll starts at 0")
        << FingerprintAdRange { 0, 30'000, none, -29'000 } << qsizetype(0) << qsizetype(1);
    // The start maps to 40,000 - 36,000 = 4,000, so the sentence with midpoint 4,500 is the first
    // one covered. An open end reaches the sentence count.
    QTest::newRow("tail ends at the count") << FingerprintAdRange { 40'000, FingerprintAdRange::openEndMs,
        -36'000, none } << qsizetype(2) << qsizetype(3);
    // The start maps to 12,500 - 10,000 = 2,500, equal to a midpoint, and the end to 20,000 -
    // 15,600 = 4,400, below 4,500. The break covers sentence 1 alone.
    QTest::newRow("midpoint exactly where the ad begins is inside")
        << FingerprintAdRange { 12'500, 20'000, -10'000, -15'600 } << qsizetype(1) << qsizetype(2);
    // An ad past the last sentence still yields a break, with an empty range at the count, so
    // callers must not use its first index without checking.
    QTest::newRow("after every sentence")
        << FingerprintAdRange { 90'000, 95'000, 0, 0 } << qsizetype(3) << qsizetype(3);
}

void TestSubtitleTimeMapper::adBreaks()
{
    QFETCH(FingerprintAdRange, range);
    QFETCH(qsizetype, first);
    QFETCH(qsizetype, end);
    const QList<SubtitleAdBreak> breaks = computeSubtitleAdBreaks(three, { range });
    QCOMPARE(breaks.size(), 1);
    // The break keeps the player times untouched; the sentence indices form a half-open range,
    // first included and end excluded.
    QCOMPARE(breaks[0], (SubtitleAdBreak { range.startMs, range.endMs, first, end }));
    QVERIFY(computeSubtitleAdBreaks(Lines {}, { range })[0].endSentence == 0);
}

void TestSubtitleTimeMapper::locateSentence_data()
{
    QTest::addColumn<qint64>("t");
    QTest::addColumn<int>("index");
    QTest::newRow("before the first") << qint64(-50) << 0;
    QTest::newRow("inside the second") << qint64(2'500) << 1;
    // The gap runs from 1,000 to 2,000. At 1,600 the previous end is 600 away and the next start
    // 400, so the next sentence wins; at 1,500 both are 500 away.
    QTest::newRow("gap, nearer the next") << qint64(1'600) << 1;
    QTest::newRow("gap, nearer this one") << qint64(1'400) << 0;
    QTest::newRow("exactly halfway keeps the earlier") << qint64(1'500) << 0;
    QTest::newRow("after the last") << qint64(9'000) << 2;
}

void TestSubtitleTimeMapper::locateSentence()
{
    QFETCH(qint64, t);
    QFETCH(int, index);
    // With at least one sentence there is a result even outside the covered time. Just an empty
    // list gives none.
    QCOMPARE(locateSentenceIndex(three, t), std::optional<qsizetype>(index));
    QVERIFY(!locateSentenceIndex(Lines {}, t));
}

void TestSubtitleTimeMapper::locateWordAndSteps()
{
    QVERIFY(!locateWordIndex(three, -1));
    // Words follow a different rule from sentences: the last one already started is kept through
    // the gap. At 1,999 that is still word 0, though word 1 is far nearer.
    QCOMPARE(locateWordIndex(three, 1'999), std::optional<qsizetype>(0));
    QCOMPARE(locateWordIndex(three, 2'000), std::optional<qsizetype>(1));
    QVERIFY(!locateWordIndex(Lines {}, 5));

    QVERIFY(!prevSentenceStartMs(three, -1));
    // Stepping back from the first sentence returns its own start, as there is nothing earlier.
    QCOMPARE(prevSentenceStartMs(three, 500), std::optional<qint64>(0)); // inside the first
    // From inside the third sentence the step goes to the second one's start, not to the start of
    // the current one at 4,000.
    QCOMPARE(prevSentenceStartMs(three, 4'500), std::optional<qint64>(2'000));
    QCOMPARE(nextSentenceStartMs(three, -1), std::optional<qint64>(0));
    QCOMPARE(nextSentenceStartMs(three, 500), std::optional<qint64>(2'000));
    QVERIFY(!nextSentenceStartMs(three, 4'500)); // in the last
    QVERIFY(!nextSentenceStartMs(Lines {}, 0));
    QVERIFY(!prevSentenceStartMs(Lines {}, 0));
}

void TestSubtitleTimeMapper::hostileTranscriptTimes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("kept");
    // Sentences 1 and 3 are dropped at parsing. Adding the start and end of either to get a
    // midpoint would leave the 64-bit range.
    QTest::newRow("near the 64-bit limits") << QByteArray(
        R"([{"idx":1,"start_ms":-9223372036854775807,"end_ms":-9223372036854775000},{"idx":2,"start_ms":0,"end_ms":1000},{"idx":3,"start_ms":9223372036854775000,"end_ms":9223372036854775807}])")
                                            << 1;
    // The bound itself, 2^40 ms either way, is still accepted, so all three sentences stay.
    QTest::newRow("at the bound") << QByteArray(
        R"([{"idx":1,"start_ms":-1099511627776,"end_ms":-1099511627776},{"idx":2,"start_ms":0,"end_ms":1000},{"idx":3,"start_ms":1099511627776,"end_ms":1099511627776}])")
                                  << 3;
    // The second word ends before it starts. The sentence must survive this, and the word lookup
    // has to cope with whatever is kept.
    QTest::newRow("words at the bound") << QByteArray(
        R"([{"idx":1,"start_ms":0,"end_ms":1,"words":[{"text":"a","start_ms":-1099511627776,"end_ms":1099511627776},{"text":"b","start_ms":1099511627776,"end_ms":-1099511627776}]}])")
                                        << 1;
}

void TestSubtitleTimeMapper::hostileTranscriptTimes()
{
    // Whatever times a transcript claims, what it keeps is safe for every midpoint, gap and
    // offset sum here (the sanitizer build traps an overflow).
    QFETCH(QByteArray, json);
    QFETCH(int, kept);
    const QList<Sentence> sentences = parseSentences(json);
    QCOMPARE(sentences.size(), qsizetype(kept));
    const qint64 far = maxTranscriptTimeMs;
    // The largest offsets at the largest starts: at player time far the second piece gives far +
    // far, the biggest sum this mapper makes here.
    const SubtitleTimeMapper mapper = SubtitleTimeMapper::piecewise({ { -far, 0 }, { far, far } });
    for (const qint64 t : { -far, -far + 1, qint64(0), qint64(500), far - 1, far }) {
        // The lookup must find a sentence for every time tried. The calls after it have no
        // expected value; they run so that an overflow would show.
        QVERIFY(locateSentenceIndex(sentences, t));
        (void)prevSentenceStartMs(sentences, t);
        (void)nextSentenceStartMs(sentences, t);
        (void)locateWordIndex(sentences[0].words, t);
        (void)mapper.playerToTranscript(t);
        (void)mapper.transcriptToPlayer(t);
    }
    // The first range joins an open end with a real offset after it, so adding the two blindly
    // could overflow. In the second, -far + far and far - far both land on transcript time 0.
    const QList<SubtitleAdBreak> breaks = computeSubtitleAdBreaks(sentences,
        { FingerprintAdRange { 0, FingerprintAdRange::openEndMs, -far, far },
            FingerprintAdRange { -far, far, far, -far } });
    QCOMPARE(breaks.size(), 2);
    // Only the order and limits of the indices are checked; they must be usable as a slice of the
    // sentence list.
    for (const SubtitleAdBreak &b : breaks)
        QVERIFY(b.firstSentence <= b.endSentence && b.endSentence <= sentences.size());
}

QTEST_GUILESS_MAIN(TestSubtitleTimeMapper)
#include "tst_subtitle_time_mapper.moc"
