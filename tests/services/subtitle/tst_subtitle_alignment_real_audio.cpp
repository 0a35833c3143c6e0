// End to end on real speech: a programme of spoken sentences with known times, played with a
// 30 s pre-roll and a 60 s mid-roll spliced in. The reference comes from the command-line tool
// and is served by the fake backend; peaks come from the host end of the channel. After the
// rounds, the current sentence at chosen player positions is the one spoken there.
#include "fingerprint_extractor.h"
#include "method_channel.h"
#include "services/subtitle/fingerprint_channel.h"
#include "speech_tools.h"
#include "subtitle_rig.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Each literal but the last ends in a space, so the joined text splits cleanly into single words.
const QStringList words = QStringLiteral(
    "river morning window garden yellow quiet travel market number simple answer bright kitchen "
    "winter summer mountain silver letter pocket button orange friendly careful happy early "
    "library station forest island picture question teacher student coffee bottle minute "
    "hundred thousand planet ocean desert village castle bridge tower engine rocket pencil "
    "paper basket candle dinner breakfast evening holiday weekend journey country city doctor "
    "farmer painter singer dancer driver pilot sailor writer reader listener speaker purple")
                              .split(u' ', Qt::SkipEmptyParts);

using TestSupport::runTool;

// Callers give every sentence its own seed (40 + i) and the ad speech seed 7, so no two spoken
// texts share one.
QString randomText(int count, unsigned seed)
{
    return TestSupport::randomWords(words, count, seed);
}

// soxi -s prints a sample count, and dividing by 22050 gives the time: 44,100 samples are 2000 ms.
// That holds only for files at 22,050 Hz, so speech is resampled before it is measured. Output
// that is not a number gives 0.
qint64 millis(const QString &wav)
{
    QProcess p;
    p.start(u"soxi"_s, { u"-s"_s, wav });
    p.waitForFinished(60'000);
    return p.readAllStandardOutput().trimmed().toLongLong() * 1000 / 22050;
}

// The path is taken by value so that the coroutine frame holds its own copy across the co_await.
// The client is only a pointer and must outlive the task.
QCoro::Task<std::optional<QByteArray>> peaksOf(AudioFingerprintClient *client, QString path)
{
    auto future = client->extractPeaksViaChannel(path);
    std::optional<QByteArray> peaks = co_await future;
    co_return peaks;
}

// The end is where the sentence's audio stops; the silent gap after it belongs to no sentence.
struct Spoken {
    qint64 startMs, endMs;
};

} // namespace

// Two time lines are in play: programme time, which the transcript uses, and player time, which
// has both ads in it. initTestCase() builds the audio once and leaves the times in the members for
// the test.
class TestSubtitleAlignmentRealAudio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void currentSentenceFollowsTheSpeech();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QList<Spoken> m_sentences; // programme time
    // All three are measured or derived in initTestCase(). The cut is in programme time, not
    // player time.
    qint64 m_programmeMs = 0, m_playedMs = 0, m_cutMs = 0;
    // gapMs has to equal the 0.4 s of silence in gap.wav, or the sentence times drift by the
    // difference at every gap.
    static constexpr qint64 preRollMs = 30'000, midRollMs = 60'000, gapMs = 400;
};

void TestSubtitleAlignmentRealAudio::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QStringList voices { u"en-us"_s, u"en-gb"_s, u"en-gb-scotland"_s, u"en-us+f3"_s };
    QStringList parts;
    const QString gap = path(u"gap.wav"_s);
    // With -n there is no input file, so trimming the null source to 0.4 s gives pure silence in
    // the same format as the speech.
    QVERIFY(runTool(
        u"sox"_s, { u"-n"_s, u"-r"_s, u"22050"_s, u"-c"_s, u"1"_s, gap, u"trim"_s, u"0"_s, u"0.4"_s }));
    qint64 t = 0;
    for (int i = 0; i < 24; ++i) {
        const QString raw = path(u"s%1.raw.wav"_s.arg(i));
        const QString wav = path(u"s%1.wav"_s.arg(i));
        QVERIFY(runTool(u"espeak-ng"_s,
            { u"-v"_s, voices.at(i % voices.size()), u"-s"_s, u"165"_s, u"-w"_s, raw,
                randomText(22, 40 + i) }));
        // One rate and one channel for all parts: sox refuses to join files that differ in these,
        // and millis() counts on the rate.
        QVERIFY(runTool(u"sox"_s, { raw, u"-r"_s, u"22050"_s, u"-c"_s, u"1"_s, wav }));
        const qint64 length = millis(wav);
        // Also stops the run when the length could not be read and came back as 0.
        QVERIFY(length > 2000);
        // The start is the sum of the measured lengths and gaps so far: if sentence 0 lasts 8000
        // ms, sentence 1 starts at 8400.
        m_sentences.append({ t, t + length });
        t += length + gapMs;
        parts << wav << gap;
    }
    // sox takes the last name as its output, so that name is appended to a copy and the list of
    // inputs stays as it was.
    QVERIFY(runTool(u"sox"_s, QStringList(parts) << path(u"programme.wav"_s)));
    m_programmeMs = millis(path(u"programme.wav"_s));
    QVERIFY2(m_programmeMs > 180'000, qPrintable(QString::number(m_programmeMs)));

    // Ads: another voice and chords that change every half second.
    QVERIFY(runTool(u"espeak-ng"_s,
        { u"-v"_s, u"en-029+m3"_s, u"-s"_s, u"165"_s, u"-w"_s, path(u"ad.raw.wav"_s), randomText(120, 7) }));
    QVERIFY(runTool(
        u"sox"_s, { path(u"ad.raw.wav"_s), u"-r"_s, u"22050"_s, u"-c"_s, u"1"_s, path(u"ad_speech.wav"_s) }));
    QStringList notes;
    const double scale[] = { 261.6, 293.7, 329.6, 349.2, 392.0, 440.0, 493.9, 523.3 };
    for (int i = 0; i < 60; ++i) {
        const QString note = path(u"note%1.wav"_s.arg(i));
        const double f = scale[(i * 5 + i / 3) % 8];
        QVERIFY(runTool(u"sox"_s,
            { u"-n"_s, u"-r"_s, u"22050"_s, u"-c"_s, u"1"_s, note, u"synth"_s, u"0.5"_s, u"sine"_s,
                QString::number(f), u"square"_s, QString::number(f / 2), u"vol"_s, u"0.3"_s }));
        notes << note;
    }
    QVERIFY(runTool(u"sox"_s, QStringList(notes) << path(u"tones.wav"_s)));
    // Padding by the full target length before trimming gives the exact length for any input: 20 s
    // fitted to 60 s becomes 80 s, then 60 s.
    const auto fit = [&](const QString &in, const QString &out, qint64 ms) {
        const QString secs = QString::number(double(ms) / 1000.0);
        return runTool(u"sox"_s, { in, out, u"pad"_s, u"0"_s, secs, u"trim"_s, u"0"_s, secs });
    };
    QVERIFY(runTool(u"sox"_s, { path(u"ad_speech.wav"_s), path(u"tones.wav"_s), path(u"ad_raw.wav"_s) }));
    QVERIFY(fit(path(u"ad_raw.wav"_s), path(u"pre.wav"_s), preRollMs));
    // Tones come first here and speech first in the pre-roll, so the two ads do not begin with the
    // same sound.
    QVERIFY(runTool(u"sox"_s, { path(u"tones.wav"_s), path(u"ad_speech.wav"_s), path(u"mid_raw.wav"_s) }));
    QVERIFY(fit(path(u"mid_raw.wav"_s), path(u"mid.wav"_s), midRollMs));

    // The mid-roll goes in the middle of sentence 11.
    m_cutMs = (m_sentences[11].startMs + m_sentences[11].endMs) / 2;
    // QString::number keeps six significant digits, enough for whole milliseconds up to 999.999 s.
    const QString cut = QString::number(double(m_cutMs) / 1000.0);
    // Head and rest are cut at the same point, so together they hold the whole programme and only
    // the mid-roll comes between them.
    QVERIFY(runTool(u"sox"_s, { path(u"programme.wav"_s), path(u"head.wav"_s), u"trim"_s, u"0"_s, cut }));
    QVERIFY(runTool(u"sox"_s, { path(u"programme.wav"_s), path(u"rest.wav"_s), u"trim"_s, cut }));
    QVERIFY(runTool(u"sox"_s,
        { path(u"pre.wav"_s), path(u"head.wav"_s), path(u"mid.wav"_s), path(u"rest.wav"_s),
            path(u"played.wav"_s) }));
    m_playedMs = millis(path(u"played.wav"_s));

    const QString tool = QStringLiteral(MERLOWAVE_BINARY_DIR "/tools/fingerprint/merlowave-fingerprint");
    QVERIFY2(QFile::exists(tool), qPrintable(tool));
    // The reference is made from the programme without ads, so its times are transcript times.
    QVERIFY(runTool(tool, { u"reference"_s, path(u"programme.wav"_s), path(u"programme.zufp"_s) }));
}

void TestSubtitleAlignmentRealAudio::currentSentenceFollowsTheSpeech()
{
    SubtitleRig::Rig rig;
    QVERIFY(rig.start());
    QJsonArray transcript;
    for (int i = 0; i < m_sentences.size(); ++i)
        transcript.append(QJsonObject { { "idx", i }, { "start_ms", m_sentences[i].startMs },
            { "end_ms", m_sentences[i].endMs }, { "text", u"sentence %1"_s.arg(i) } });
    rig.serveTranscript(transcript);
    // The programme's own length, 90 s less than what is played; the end shift is worked out from
    // this difference.
    rig.status.insert("transcript_audio_duration_ms", m_programmeMs);
    rig.serveStatus();
    rig.api.backend->on(
        "GET", "/files/ref.zufp", FakeBackend::Reply::file(path(u"programme.zufp"_s).toStdString()));

    ChannelMessenger messenger;
    AudioFingerprintExtractor::registerWith(&messenger);
    AudioFingerprintClient client(&messenger);
    SubtitleController::Dependencies d = rig.dependencies();
    // Peaks come from the real file through the channel, in place of the rig's own extractor.
    d.peakExtractor = [&client](QString file) { return peaksOf(&client, file); };
    d.match = {}; // the real matcher on its worker
    rig.create(std::move(d));
    QVERIFY(rig.play());
    QCOMPARE(rig.controller->sentenceCount(), int(m_sentences.size()));
    // The path is set before progress reaches 1.0, since the round that this starts reads the
    // file.
    rig.engine()->cachedPath = path(u"played.wav"_s);
    rig.engine()->emitDuration(m_playedMs);
    QCOMPARE(rig.controller->alignMethod(), SubtitleAlignMethod::EndAlign); // 90 s longer
    QVERIFY(rig.controller->aligning()); // the gate
    rig.engine()->emitProgress(1.0);
    // Extraction and matching do their real work here, hence the long limit.
    QTRY_VERIFY_WITH_TIMEOUT(rig.controller->alignMethod() == SubtitleAlignMethod::Fingerprint, 240'000);
    QVERIFY(!rig.controller->aligning());
    QTRY_COMPARE(rig.drifts().size(), 2); // the end shift's and the full round's
    QCOMPARE(rig.drifts().last().value("method").toString(), u"fingerprint"_s);

    // Where each chosen sentence is played: after the pre-roll, and after the mid-roll too
    // past the cut.
    const auto played = [&](qint64 t) { return t + preRollMs + (t >= m_cutMs ? midRollMs : 0); };
    // Sentences on both sides of the cut. With a cut at 90,000, programme time 50,000 plays at
    // 80,000 and 100,000 plays at 190,000. Sentence 11 itself is split by the ad and left out.
    for (const int i : { 0, 2, 5, 8, 10, 13, 15, 18, 21, 23 }) {
        const Spoken &s = m_sentences[i];
        // Middle of the sentence, and near its start (a boundary: one sentence either way).
        rig.at(played((s.startMs + s.endMs) / 2));
        QVERIFY2(rig.controller->currentIndex() == i,
            qPrintable(u"sentence %1 got %2"_s.arg(i).arg(rig.controller->currentIndexOrMinus())));
        rig.at(played(s.startMs) + 100);
        QVERIFY2(std::abs(rig.controller->currentIndexOrMinus() - i) <= 1,
            qPrintable(u"start of %1 got %2"_s.arg(i).arg(rig.controller->currentIndexOrMinus())));
    }
    // Inside the ads no sentence is current.
    rig.at(preRollMs / 2);
    QCOMPARE(rig.controller->currentIndexOrMinus(), -1);
    QCOMPARE(rig.controller->currentAdBreakOrMinus(), 0);
    // Player time of the mid-roll's middle: the pre-roll, the programme up to the cut, then 30 s
    // into the ad.
    rig.at(preRollMs + m_cutMs + midRollMs / 2);
    QCOMPARE(rig.controller->currentIndexOrMinus(), -1);
    QVERIFY(rig.controller->currentAdBreak().has_value());
}

QTEST_GUILESS_MAIN(TestSubtitleAlignmentRealAudio)
#include "tst_subtitle_alignment_real_audio.moc"
