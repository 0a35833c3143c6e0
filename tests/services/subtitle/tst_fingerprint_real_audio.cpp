// End to end on real audio: a programme of synthetic speech, its reference made by the
// command-line tool, and a played version with a pre-roll, a mid-roll and a tail ad,
// encoded to MP3. Peaks come from the real host end of the channel.
#include "fingerprint_extractor.h"
#include "method_channel.h"
#include "services/subtitle/fingerprint_channel.h"
#include "services/subtitle/subtitle_time_mapper.h"
#include "speech_tools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Each literal but the last ends in a space, so adjoining literals don't fuse two words when the
// compiler joins them.
const QStringList words = QStringLiteral(
    "river morning window garden yellow quiet travel market number simple answer bright kitchen "
    "winter summer mountain silver letter pocket button orange friendly careful happy early "
    "library station forest island picture question station teacher student coffee bottle "
    "minute hundred thousand planet ocean desert village castle bridge tower engine rocket "
    "pencil paper basket candle dinner breakfast evening holiday weekend journey country city "
    "doctor farmer painter singer dancer driver pilot sailor writer reader listener speaker "
    "purple green blue black white golden wooden plastic metal glass stone sand water fire "
    "thunder rainbow shadow mirror whisper echo rhythm melody harmony silence laughter story "
    "history science music theatre cinema museum gallery stadium harbour airport tunnel "
    "valley meadow orchard vineyard lantern compass anchor feather pillow blanket ladder")
                              .split(u' ', Qt::SkipEmptyParts);

using TestSupport::runTool;

QString randomText(int count, unsigned seed)
{
    return TestSupport::randomWords(words, count, seed);
}

double seconds(const QString &wav)
{
    QProcess p;
    p.start(u"soxi"_s, { u"-D"_s, wav });
    p.waitForFinished(60'000);
    return p.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

// The audio is built once, in initTestCase(), and the test slot then works from the files in m_dir
// and the measured m_programme. Qt Test skips the slot if the setup fails, so it can rely on both
// being there.
class TestFingerprintRealAudio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void alignsAcrossInsertedAds();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    bool speech(const QString &out, const QString &voice, const QString &text);
    bool fitTo(const QString &in, const QString &out, double seconds);

    QTemporaryDir m_dir;
    // Length of the programme in seconds, 0 until initTestCase() has measured the file.
    double m_programme = 0;
    // All in seconds. m_cut is a place in the programme's own time, the others are ad lengths.
    // With these values the mid-roll plays from 30 + 100.5 = 130.5 s to 190.5 s.
    const double m_preRoll = 30, m_midRoll = 60, m_tail = 30, m_cut = 100.5;
};

// Synthesizes into a side file, then resamples to 22050 Hz mono. sox joins only inputs of equal
// rate and channel count, so every voice and tone has to end up in this one format.
bool TestFingerprintRealAudio::speech(const QString &out, const QString &voice, const QString &text)
{
    const QString raw = out + u".raw.wav"_s;
    return runTool(u"espeak-ng"_s, { u"-v"_s, voice, u"-s"_s, u"165"_s, u"-w"_s, raw, text })
        && runTool(u"sox"_s, { raw, u"-r"_s, u"22050"_s, u"-c"_s, u"1"_s, out });
}

// Pads with `secs` of silence and then cuts at `secs`, so the result has the wanted length whether
// the input was shorter or longer: 20 s fitted to 30 s becomes 50 s, then 30 s. The expected ad
// positions depend on these exact lengths.
bool TestFingerprintRealAudio::fitTo(const QString &in, const QString &out, double secs)
{
    return runTool(u"sox"_s,
        { in, out, u"pad"_s, u"0"_s, QString::number(secs), u"trim"_s, u"0"_s, QString::number(secs) });
}

void TestFingerprintRealAudio::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The programme: four voices, four texts, a little over four minutes.
    const QStringList voices { u"en-us"_s, u"en-gb"_s, u"en-gb-scotland"_s, u"en-us+f3"_s };
    QStringList parts;
    for (int i = 0; i < voices.size(); ++i) {
        const QString part = path(u"part%1.wav"_s.arg(i));
        // Seeds 11 to 14 ask for a different text per voice. At 165 words a minute, 170 words take
        // about 62 s.
        QVERIFY(speech(part, voices.at(i), randomText(170, 11 + i)));
        parts << part;
    }
    // Without trailing silence the programme's last sound is where the tail ad begins.
    QVERIFY(runTool(u"sox"_s,
        QStringList(parts) << path(u"programme.wav"_s) << u"reverse"_s << u"silence"_s << u"1"_s << u"0.05"_s
                           << u"0.5%"_s << u"reverse"_s));
    // Measured after the trim, because every expected time below is derived from it. sox's silence
    // effect as used here trims only the front, hence the reversal before and after it.
    m_programme = seconds(path(u"programme.wav"_s));
    // More than 180 s leaves over 79 s of programme after the cut at 100.5 s, enough for the later
    // checks at cut + 30 s and at 5 s before the end.
    QVERIFY2(m_programme > 180, qPrintable(QString::number(m_programme)));

    // Ads: other voices and texts, and chords that change every half second.
    QVERIFY(speech(path(u"ad_speech1.wav"_s), u"en-029+m3"_s, randomText(40, 101)));
    QVERIFY(speech(path(u"ad_speech2.wav"_s), u"en-gb-x-rp+f2"_s, randomText(90, 102)));
    QStringList notes;
    // Frequencies in hertz, as sox's synth takes them.
    const double scale[] = { 261.6, 293.7, 329.6, 349.2, 392.0, 440.0, 493.9, 523.3 };
    for (int i = 0; i < 120; ++i) {
        const QString note = path(u"note%1.wav"_s.arg(i));
        const double f = scale[(i * 5 + i / 3) % 8];
        // Written at 22050 Hz mono like the speech, so that both can be joined.
        QVERIFY(runTool(u"sox"_s,
            { u"-n"_s, u"-r"_s, u"22050"_s, u"-c"_s, u"1"_s, note, u"synth"_s, u"0.5"_s, u"sine"_s,
                QString::number(f), u"sine"_s, QString::number(f * 1.25), u"square"_s, QString::number(f / 2),
                u"vol"_s, u"0.3"_s }));
        notes << note;
    }
    QVERIFY(runTool(u"sox"_s, QStringList(notes) << path(u"tones.wav"_s)));
    QVERIFY(runTool(u"sox"_s, { path(u"ad_speech1.wav"_s), path(u"tones.wav"_s), path(u"pre_raw.wav"_s) }));
    QVERIFY(fitTo(path(u"pre_raw.wav"_s), path(u"pre.wav"_s), m_preRoll));
    QVERIFY(runTool(u"sox"_s, { path(u"tones.wav"_s), path(u"ad_speech2.wav"_s), path(u"mid_raw.wav"_s) }));
    QVERIFY(fitTo(path(u"mid_raw.wav"_s), path(u"mid.wav"_s), m_midRoll));
    // Same inputs, order and length as the pre-roll: the same ad is heard at both ends of the
    // played file, and neither may be taken for programme.
    QVERIFY(runTool(u"sox"_s, { path(u"ad_speech1.wav"_s), path(u"tones.wav"_s), path(u"tail_raw.wav"_s) }));
    QVERIFY(fitTo(path(u"tail_raw.wav"_s), path(u"tail.wav"_s), m_tail));

    // The two trims share m_cut, so head and rest together are the whole programme with nothing
    // lost or repeated.
    QVERIFY(runTool(u"sox"_s,
        { path(u"programme.wav"_s), path(u"head.wav"_s), u"trim"_s, u"0"_s, QString::number(m_cut) }));
    QVERIFY(runTool(
        u"sox"_s, { path(u"programme.wav"_s), path(u"rest.wav"_s), u"trim"_s, QString::number(m_cut) }));
    // This order fixes the expected offsets: 30 s of ads come before head, 90 s before rest.
    QVERIFY(runTool(u"sox"_s,
        { path(u"pre.wav"_s), path(u"head.wav"_s), path(u"mid.wav"_s), path(u"rest.wav"_s),
            path(u"tail.wav"_s), path(u"played.wav"_s) }));
    // The played file differs from the reference's source in rate, channel count and lossy coding,
    // so matching can't rest on identical samples.
    QVERIFY(runTool(u"ffmpeg"_s,
        { u"-nostdin"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-i"_s, path(u"played.wav"_s), u"-ar"_s,
            u"44100"_s, u"-ac"_s, u"2"_s, u"-b:a"_s, u"128k"_s, path(u"played.mp3"_s) }));

    // The reference comes from the command-line tool, as the backend's would from its own.
    const QString tool = QStringLiteral(MERLOWAVE_BINARY_DIR "/tools/fingerprint/merlowave-fingerprint");
    // Checked apart from the run, so that a tool which hasn't been built is reported with its
    // path.
    QVERIFY2(QFile::exists(tool), qPrintable(tool));
    QVERIFY(runTool(tool, { u"reference"_s, path(u"programme.wav"_s), path(u"programme.zufp"_s) }));
}

void TestFingerprintRealAudio::alignsAcrossInsertedAds()
{
    // Declared before the client that gets its address, so it is destroyed after it.
    ChannelMessenger messenger;
    AudioFingerprintExtractor::registerWith(&messenger);
    AudioFingerprintClient client(&messenger);

    QFuture<std::optional<QByteArray>> peaks = client.extractPeaksViaChannel(path(u"played.mp3"_s));
    // QTRY keeps processing events while it waits, so replies delivered through the event loop can
    // arrive. Calling result() at once would block this thread instead.
    QTRY_VERIFY_WITH_TIMEOUT(peaks.isFinished(), 240'000);
    QVERIFY(peaks.result().has_value());

    QFile refFile(path(u"programme.zufp"_s));
    QVERIFY(refFile.open(QIODevice::ReadOnly));
    const QByteArray reference = refFile.readAll();

    const qint64 programmeMs = qint64(m_programme * 1000);
    // Summed from the parts, not measured from the MP3, so any padding the encoder adds isn't
    // counted. A programme of 250 s gives 370 000 ms.
    const qint64 playedMs = qint64((m_preRoll + m_midRoll + m_tail) * 1000) + programmeMs;
    auto match = matchFingerprint(true, *peaks.result(), playedMs, reference, programmeMs);
    QTRY_VERIFY_WITH_TIMEOUT(match.isFinished(), 120'000);
    QVERIFY(match.result().has_value());
    const FingerprintAlignment alignment = *match.result();
    // Printed ahead of the checks, since the first failing one leaves the function. -1 stands for
    // an absent offset.
    for (const auto &p : alignment.pieces)
        qInfo() << "piece" << p.playerStartMs << p.offsetMs;
    for (const auto &r : alignment.adRanges)
        qInfo() << "ad" << r.startMs << r.endMs << r.offsetBeforeMs.value_or(-1)
                << r.offsetAfterMs.value_or(-1);
    qInfo() << "coverage" << alignment.coverage;

    // Transcript time is player time plus offset, so ads already played make it negative: -30 000
    // before the mid-roll, -90 000 after. The cut shows this: 190 500 - 90 000 = 100 500.
    const qint64 before = -qint64(m_preRoll * 1000);
    const qint64 after = -qint64((m_preRoll + m_midRoll) * 1000);
    // A wrong count returns here, which keeps the indexing below in range.
    QCOMPARE(alignment.pieces.size(), 2);
    QVERIFY(std::abs(alignment.pieces[0].offsetMs - before) <= 64);
    QVERIFY(std::abs(alignment.pieces[1].offsetMs - after) <= 64);
    QVERIFY(alignment.coverage > 0.6);

    const qint64 midStart = qint64((m_preRoll + m_cut) * 1000);
    const qint64 midEnd = midStart + qint64(m_midRoll * 1000);
    const qint64 tailStart = playedMs - qint64(m_tail * 1000);
    QCOMPARE(alignment.adRanges.size(), 3);
    // Ad borders get a full second of tolerance, far more than the 64 ms allowed for offsets.
    const auto near = [](qint64 a, qint64 b) { return std::abs(a - b) <= 1000; };
    const FingerprintAdRange &pre = alignment.adRanges[0];
    QCOMPARE(pre.startMs, 0);
    QVERIFY2(near(pre.endMs, qint64(m_preRoll * 1000)), qPrintable(QString::number(pre.endMs)));
    // No programme precedes the pre-roll, so there is no offset to report on that side.
    QVERIFY(!pre.offsetBeforeMs);
    const FingerprintAdRange &mid = alignment.adRanges[1];
    QVERIFY2(near(mid.startMs, midStart), qPrintable(QString::number(mid.startMs)));
    QVERIFY2(near(mid.endMs, midEnd), qPrintable(QString::number(mid.endMs)));
    // The mid-roll has programme on both sides and must carry the offsets of both pieces.
    QVERIFY(std::abs(*mid.offsetBeforeMs - before) <= 64 && std::abs(*mid.offsetAfterMs - after) <= 64);
    const FingerprintAdRange &tail = alignment.adRanges[2];
    // The reference's own last second holds few pairs (its anchors there have no later
    // peaks to pair with), so a tail ad is found up to a second and a half early.
    QVERIFY2(tail.startMs <= tailStart + 1000 && tail.startMs >= tailStart - 1500,
        qPrintable(u"%1 %2"_s.arg(tail.startMs).arg(tailStart)));
    // The tail ad ends at the open end marker, not at the played length.
    QCOMPARE(tail.endMs, FingerprintAdRange::openEndMs);
    QVERIFY(!tail.offsetAfterMs);

    // Transcript times on both sides of the mid-roll map to where they are played, and back.
    // The second piece starts at its segment's start, inside the ad; transcript times from
    // there to the cut would map into the ad, so the checks before the ad stay ahead of it.
    const SubtitleTimeMapper mapper = SubtitleTimeMapper::piecewise(alignment.pieces);
    // Player time plus offset gives the transcript time at which the second piece takes over. It
    // must lie beyond 60 s, the last time checked with the first offset.
    const qint64 secondPieceTranscriptStart
        = alignment.pieces[1].playerStartMs + alignment.pieces[1].offsetMs;
    QVERIFY(secondPieceTranscriptStart > 60'000);
    // With the first offset, 5 000 in the transcript is played at 35 000.
    for (const qint64 t : { qint64(5'000), qint64(30'000), qint64(60'000) }) {
        QVERIFY(std::abs(mapper.transcriptToPlayer(t) - (t - before)) <= 64);
        QVERIFY(std::abs(mapper.playerToTranscript(t - before) - t) <= 64);
    }
    // With the second offset, the first of these, 130 500, is played at 220 500.
    for (const qint64 t : { qint64(m_cut * 1000) + 30'000, programmeMs - 5'000 }) {
        QVERIFY(std::abs(mapper.transcriptToPlayer(t) - (t - after)) <= 64);
        QVERIFY(std::abs(mapper.playerToTranscript(t - after) - t) <= 64);
    }

    // Transcript lines every 5 s: the breaks hold none of them, and the mid-roll's sentence
    // bound is where the programme was cut.
    struct Line {
        qint64 startMs, endMs;
    };
    QList<Line> lines;
    // Only lines that end within the programme are added: 250 000 ms gives 50 lines, the last from
    // 245 000 to 249 000.
    for (qint64 s = 0; s + 4'000 <= programmeMs; s += 5'000)
        lines.append({ s, s + 4'000 });
    const QList<SubtitleAdBreak> breaks = SubtitleTiming::computeSubtitleAdBreaks(lines, alignment.adRanges);
    QCOMPARE(breaks.size(), 3);
    QCOMPARE(breaks[0].firstSentence, 0);
    // endSentence is exclusive, so this lets the break take in the first line at most, as its end
    // may be up to a second late.
    QVERIFY(breaks[0].endSentence <= 1);
    // 100.5 / 5 truncates to 20, the line from 100 000 to 104 000 that the cut falls into. The
    // bound may land on either side of it, hence the margin of one.
    QVERIFY(std::abs(breaks[1].firstSentence - qsizetype(m_cut / 5)) <= 1);
    QVERIFY(breaks[1].endSentence - breaks[1].firstSentence <= 1);
    // The tail may be found early enough to take in the last line, but no more than that.
    QVERIFY(breaks[2].firstSentence >= lines.size() - 1);
    QCOMPARE(breaks[2].endSentence, lines.size());
}

QTEST_GUILESS_MAIN(TestFingerprintRealAudio)
#include "tst_fingerprint_real_audio.moc"
