// The subtitle controller on the scripted engine and the fake backend: loading, the current
// sentence and word, loops, the translation poll, and the alignment rounds.
#include "subtitle_rig.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using SubtitleRig::Rig;

namespace {

// A piece is an offset and the player time it starts from; player time plus offset gives
// transcript time. An ad range is its start and end in player time, then the offsets before and
// after it, with nullopt where no programme precedes the ad.
FingerprintAlignment alignment(
    QList<FingerprintPiece> pieces, double coverage, QList<FingerprintAdRange> ads = {})
{
    return FingerprintAlignment { std::move(pieces), coverage, std::move(ads) };
}

// 30 s pre-roll: the programme plays 30 s late.
FingerprintAlignment preRoll()
{
    // Player time 36,000 maps to transcript time 6,000. The ad covers the first 30,000 ms, where
    // the mapped time would be negative.
    return alignment({ { -30'000, 0 } }, 0.9, { { 0, 30'000, std::nullopt, -30'000 } });
}

} // namespace

// Each test, and each data row, runs on its own rig. The tests call create() themselves, because
// replies and dependencies have to be in place before the controller starts to load.
class TestSubtitleController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void currentSentenceAndWord_data();
    void currentSentenceAndWord();
    void highlightChangesOnlyAtBoundaries();
    void notReadyEndsEmpty_data();
    void notReadyEndsEmpty();
    void loadFailureAndSameEpisode();
    void sentenceLoopAndSteps();
    void abLoop();
    void autoFollow();
    void translationPoll();
    void pollsNeverOverlap();
    void tokenRefreshKeepsAlignment();
    void endShift_data();
    void endShift();
    void roundsQueueAndVote();
    void cachedAlignmentProvisionalThenFinal();
    void finalCachedAlignmentSkipsRounds();
    void adBreakHidesCurrentSentence();
    void sentenceBeforeAnAdPlaysBeforeIt();
    void staleRoundIsDropped();
    void corrections();

private:
    // Made in init() and dropped in cleanup(), so requests, clock and cache never carry over from
    // one test to the next.
    std::unique_ptr<Rig> rig;
};

void TestSubtitleController::init()
{
    rig = std::make_unique<Rig>();
    QVERIFY(rig->start());
}

void TestSubtitleController::cleanup()
{
    rig.reset();
}

// Sentence 0 ends at 4,000 and sentence 1 starts at 5,000. A position in the gap goes to the
// nearer one: 4,500 is 500 ms from both and stays with the earlier, 4,501 is nearer the next. A
// word index of -1 means that no word of the sentence has begun.
void TestSubtitleController::currentSentenceAndWord_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<int>("sentence");
    QTest::addColumn<int>("word");
    // Sentences [5i, 5i+4) s with words at +0.5 s and +2 s.
    QTest::newRow("start") << qint64(0) << 0 << -1;
    QTest::newRow("first word") << qint64(600) << 0 << 0;
    QTest::newRow("second word") << qint64(3999) << 0 << 1;
    QTest::newRow("gap tie keeps earlier") << qint64(4500) << 0 << 1;
    QTest::newRow("gap nearer next") << qint64(4501) << 1 << -1;
    // Sentence 10 starts at 50,000, so this is 2.1 s into it, just after its second word begins.
    QTest::newRow("middle") << qint64(52'100) << 10 << 1;
    // Past the last sentence there is no next one to be nearer to, so the last sentence and its
    // last word stay current.
    QTest::newRow("past the end") << qint64(400'000) << 39 << 1;
}

void TestSubtitleController::currentSentenceAndWord()
{
    QFETCH(qint64, position);
    QFETCH(int, sentence);
    QFETCH(int, word);
    rig->create();
    QVERIFY(rig->play());
    // The rig's default transcript: 40 sentences, one every 5 s, for 200 s in all.
    QCOMPARE(rig->controller->sentenceCount(), 40);
    QVERIFY(rig->controller->hasWords());
    QCOMPARE(rig->controller->episodeId(), u"ep1"_s);
    rig->at(position);
    QCOMPARE(rig->controller->currentIndexOrMinus(), sentence);
    QCOMPARE(rig->controller->currentWordIndexOrMinus(), word);
}

void TestSubtitleController::highlightChangesOnlyAtBoundaries()
{
    rig->create();
    QVERIFY(rig->play());
    SubtitleController *c = rig->controller.get();
    // The spies are attached after play(), so changes made while loading are not counted.
    QSignalSpy sentences(c, &SubtitleController::currentIndexChanged);
    QSignalSpy words(c, &SubtitleController::currentWordIndexChanged);
    // 10 s of position updates every 50 ms: sentences [5i, 5i+4) s, words [+0.5, +1.5) and [+2, +4) s.
    for (qint64 ms = 0; ms <= 10'000; ms += 50) {
        rig->at(ms);
        const qint64 inSentence = ms % 5000;
        // The pause between the words, 1,500 to 2,000, is left unchecked here, as is the gap after
        // the sentence.
        if (inSentence >= 500 && inSentence < 1500)
            QCOMPARE(c->currentWordIndexOrMinus(), 0);
        else if (inSentence >= 2000 && inSentence < 4000)
            QCOMPARE(c->currentWordIndexOrMinus(), 1);
        // From 4,000 on the position is in the gap, where the nearer sentence wins and ms / 5000
        // would no longer be the answer.
        if (inSentence < 4000)
            QCOMPARE(c->currentIndexOrMinus(), int(ms / 5000));
    }
    // Two sentences of two words each, and the last one begun: a handful of changes, not 200.
    QVERIFY2(sentences.count() <= 3, qPrintable(QString::number(sentences.count())));
    // Six changes are needed: both words of sentence 0, the reset on entering sentence 1, its two
    // words, and the reset on entering sentence 2. The bound leaves room for two more, one for
    // each pause between words.
    QVERIFY2(words.count() <= 8, qPrintable(QString::number(words.count())));
}

// Each row lacks one thing the load needs: an item at all, a ready status although a URL is given,
// or a URL although the status is ready.
void TestSubtitleController::notReadyEndsEmpty_data()
{
    QTest::addColumn<QJsonValue>("items");
    QTest::newRow("empty reply") << QJsonValue(QJsonArray {});
    QTest::newRow("processing") << QJsonValue(QJsonArray { QJsonObject { { "show_id", "show1" },
        { "rss_guid", "g1" }, { "status", "processing" }, { "transcript_url", "x" } } });
    QTest::newRow("ready without url") << QJsonValue(
        QJsonArray { QJsonObject { { "show_id", "show1" }, { "rss_guid", "g1" }, { "status", "ready" } } });
}

void TestSubtitleController::notReadyEndsEmpty()
{
    QFETCH(QJsonValue, items);
    // Set before create(), so that the first lookup already gets this reply.
    rig->api.backend->on("POST", "/api/v1/podcast/transcripts/batch",
        FakeBackend::Reply::envelope(QJsonObject { { "items", items } }));
    rig->create();
    QVERIFY(rig->play());
    QTRY_COMPARE(rig->requestCount("POST", "/api/v1/podcast/transcripts/batch"), 1);
    // A transcript that is not ready is a normal end of loading and not a failure, and nothing is
    // fetched for it.
    QVERIFY(!rig->controller->loading());
    QVERIFY(!rig->controller->loadFailed());
    QVERIFY(!rig->controller->hasSubtitles());
    QCOMPARE(rig->requestCount("GET", "/files/transcript.json"), 0);
}

void TestSubtitleController::loadFailureAndSameEpisode()
{
    // The batch lookup succeeds and only the transcript file fails, which is enough to set
    // loadFailed.
    rig->api.backend->on("GET", "/files/transcript.json", FakeBackend::Reply::text("oops", 500));
    rig->create();
    QVERIFY(rig->play());
    QTRY_VERIFY(rig->controller->loadFailed());
    QVERIFY(!rig->controller->loading());

    // The same episode announced again does not reload; retry does.
    rig->serveTranscript(SubtitleRig::transcript(3));
    Q_EMIT rig->player->nowPlayingChanged();
    // The good transcript is already being served, so a reload would have raised this count; it
    // still holds only the failed request.
    QCOMPARE(rig->requestCount("GET", "/files/transcript.json"), 1);
    rig->controller->retry();
    QTRY_COMPARE(rig->controller->sentenceCount(), 3);
    QVERIFY(!rig->controller->loadFailed());

    // Signed out: nothing loads.
    SubtitleController::Dependencies d = rig->dependencies();
    d.loggedIn = [] { return false; };
    // create() puts a new controller in place of the old one, so the checks below see only the
    // signed-out load.
    rig->create(std::move(d));
    QVERIFY(!rig->controller->loading());
    QVERIFY(!rig->controller->hasSubtitles());
}

void TestSubtitleController::sentenceLoopAndSteps()
{
    rig->create();
    QVERIFY(rig->play());
    SubtitleController *c = rig->controller.get();
    // The position is still 0, so the loop takes sentence 0.
    c->toggleSentenceLoop();
    QVERIFY(c->sentenceLoopOn());
    QCOMPARE(c->loopSentenceIndex(), 0);
    rig->at(3000);
    // Inside the sentence the loop must leave playback alone; it acts at the end, 4,000, and not
    // at the next sentence's start.
    QVERIFY(!rig->engine()->seeks.contains(0));
    rig->at(4000); // the sentence's end: back to its start
    QCOMPARE(rig->engine()->seeks.last(), 0);

    // Sought and stepped sentences carry the loop with them.
    c->seekToSentence(7);
    // Sentence i starts at i * 5000, and no alignment is in force, so the seek target is the
    // transcript time itself.
    QCOMPARE(rig->engine()->seeks.last(), 35'000);
    QCOMPARE(c->loopSentenceIndex(), 7);
    QCOMPARE(c->currentIndex(), 7);
    const int seeks = rig->engine()->seeks.size();
    // Valid indexes are 0 to 39. One past the end and -1 are both ignored, without a seek.
    c->seekToSentence(40);
    c->seekToSentence(-1);
    QCOMPARE(rig->engine()->seeks.size(), seeks);
    c->nextSentence();
    QCOMPARE(rig->engine()->seeks.last(), 40'000);
    QCOMPARE(c->loopSentenceIndex(), 8);
    c->prevSentence();
    QCOMPARE(rig->engine()->seeks.last(), 35'000);
    QCOMPARE(c->loopSentenceIndex(), 7);
    c->toggleSentenceLoop();
    QVERIFY(!c->sentenceLoopOn());

    // At the first sentence, previous stays there; in the last, next does nothing.
    c->seekToSentence(0);
    c->prevSentence();
    // The last seek alone can't tell the two calls apart, as both go to 0; what it shows is that
    // previous never leaves the first sentence.
    QCOMPARE(rig->engine()->seeks.last(), 0);
    c->seekToSentence(39);
    const int before = rig->engine()->seeks.size();
    c->nextSentence();
    QCOMPARE(rig->engine()->seeks.size(), before);
}

// cycleAbLoop() goes through three states: off, A set (armed), A and B set (active), then off
// again. The second press counts as B only if it is far enough from A.
void TestSubtitleController::abLoop()
{
    rig->create();
    QVERIFY(rig->play());
    SubtitleController *c = rig->controller.get();
    rig->at(10'000);
    c->toggleSentenceLoop();
    QVERIFY(c->sentenceLoopOn());
    c->cycleAbLoop(); // A, and the sentence loop goes
    QVERIFY(c->abArmed());
    QVERIFY(!c->sentenceLoopOn());
    rig->at(10'499);
    c->cycleAbLoop(); // within 500 ms: A again
    // 10,499 is 499 ms after the first A, so A moves there instead of a loop that short being
    // made.
    QCOMPARE(c->abStartMs(), 10'499);
    QVERIFY(c->abArmed());
    rig->at(20'000);
    c->cycleAbLoop();
    QVERIFY(c->abActive());
    QCOMPARE(c->abEndMs(), 20'000);
    rig->engine()->seeks.clear();
    // One millisecond before B nothing happens; reaching B seeks to A.
    rig->at(19'999);
    QVERIFY(rig->engine()->seeks.isEmpty());
    rig->at(20'000);
    QCOMPARE(rig->engine()->seeks, QList<qint64> { 10'499 });
    // Playback landing on A must not count as leaving the loop, or each jump would set off
    // another.
    rig->at(10'499); // at the target: no seek
    QCOMPARE(rig->engine()->seeks.size(), 1);
    c->cycleAbLoop();
    QVERIFY(!c->abArmed() && !c->abActive());

    // B before A is stored in order.
    rig->at(30'000);
    c->cycleAbLoop();
    rig->at(25'000);
    c->cycleAbLoop();
    QCOMPARE(c->abStartMs(), 25'000);
    // The first press was at 30,000 and the second at 25,000. The two are swapped, so the start is
    // below the end whichever way the user moved.
    QCOMPARE(c->abEndMs(), 30'000);
}

void TestSubtitleController::autoFollow()
{
    SubtitleController::Dependencies d = rig->dependencies();
    // Short enough for the real timer to run out within the test's wait.
    d.autoFollowDelayMs = 20;
    rig->create(std::move(d));
    QVERIFY(rig->play());
    SubtitleController *c = rig->controller.get();
    // Paused first, because the way auto-follow comes back depends on whether playback is running.
    TestSupport::waitTask(rig->player->pause());
    // Paused: stays off until playback starts.
    c->pauseAutoFollow();
    QVERIFY(!c->autoFollow());
    TestSupport::waitTask(rig->player->resume());
    // Resuming turns it back on at once, with no delay to wait for.
    QVERIFY(c->autoFollow());
    // Playing: back after the delay.
    c->pauseAutoFollow();
    QVERIFY(!c->autoFollow());
    QTRY_VERIFY(c->autoFollow());
}

// Time is the rig's clock and moves only by advanceMs(). A poll is started by a position update
// that finds the interval over, so each advance is followed by at() or tick().
void TestSubtitleController::translationPoll()
{
    rig->create();
    QVERIFY(rig->play());
    SubtitleController *c = rig->controller.get();
    QVERIFY(!c->hasTranslation());
    QVERIFY(!c->canCorrect(false));
    // Loading makes one status call of its own, which is taken off here.
    const auto polls = [&] { return rig->statusCalls - 1; };
    rig->clock.advanceMs(59'999);
    rig->at(1000);
    // One millisecond short of the 60 s interval, so the update starts nothing.
    QCOMPARE(polls(), 0);
    rig->clock.advanceMs(1);
    rig->at(1100);
    QCOMPARE(polls(), 1);
    // Once a translation is asked for, every 20 s.
    c->markTranslationRequested();
    rig->clock.advanceMs(19'999);
    rig->at(1200);
    QCOMPARE(polls(), 1);
    rig->clock.advanceMs(1);
    // The condition ticks on every try, since without position updates no poll would ever start.
    // The inner parentheses hold the comma expression together as one macro argument.
    QTRY_VERIFY((rig->tick(), polls() == 2));

    // The translation appears: the next poll reloads with it.
    rig->api.backend->on("GET", "/files/zh.json",
        FakeBackend::Reply::json(QJsonArray { QJsonObject { { "idx", 0 }, { "text", "yi" } } }));
    // The status now lists a translation, with its source number and the URL served above.
    rig->status.insert("translations",
        QJsonObject { { "zh",
            QJsonArray { QJsonObject { { "source", 2 }, { "url", rig->url("/files/zh.json") } } } } });
    rig->serveStatus();
    rig->clock.advanceMs(20'000);
    QTRY_VERIFY((rig->tick(), c->hasTranslation()));
    QCOMPARE(c->translationSource(), 2);
    // Correcting the translated text becomes possible only now; the same call returned false
    // before there was a translation.
    QVERIFY(c->canCorrect(false));
    QCOMPARE(c->sentences().first().translation, u"yi"_s);

    // In the background: no poll.
    SubtitleController::Dependencies d = rig->dependencies();
    d.isForeground = [] { return false; };
    // With the translation still there, a missing poll would prove nothing, so it is taken away
    // before the background controller loads.
    rig->status.remove("translations");
    rig->serveStatus();
    rig->create(std::move(d));
    QTRY_VERIFY(rig->controller->hasSubtitles());
    const int calls = rig->statusCalls;
    // Twice the longer interval, so only the background state can hold the poll back.
    rig->clock.advanceMs(120'000);
    rig->at(2000);
    QCOMPARE(rig->statusCalls, calls);
}

void TestSubtitleController::pollsNeverOverlap()
{
    rig->create();
    QVERIFY(rig->play());
    // Taken after the first load; the last check compares against it.
    const int transcripts = rig->requestCount("GET", "/files/transcript.json");
    // A poll hangs; a session change of another user reloads in the meantime.
    rig->holdNextStatus = true;
    rig->clock.advanceMs(60'000);
    rig->at(1000);
    // One call for the load and one for the poll that now hangs.
    QCOMPARE(rig->statusCalls, 2);
    // The id has to change before handleSessionChanged(), which treats an unchanged user as a
    // token refresh.
    rig->userId = u"u2"_s;
    rig->controller->handleSessionChanged();
    QTRY_VERIFY(rig->controller->hasSubtitles());
    // The reload makes its own status call even though the earlier poll is still open.
    QCOMPARE(rig->statusCalls, 3);
    // Ticks while the first poll still hangs start no second one.
    rig->clock.advanceMs(60'000);
    rig->at(1100);
    rig->at(1200);
    QCOMPARE(rig->statusCalls, 3);
    // The hung poll ends stale: no reload from it; the next tick polls again.
    rig->status.insert("translation_urls", QJsonObject { { "zh", rig->url("/files/zh.json") } });
    rig->serveStatus();
    rig->releaseStatus();
    QTRY_VERIFY((rig->tick(), rig->statusCalls == 4));
    // The one extra transcript request is the reload for the new user; the stale poll added none.
    QCOMPARE(rig->requestCount("GET", "/files/transcript.json"), transcripts + 1);
}

void TestSubtitleController::tokenRefreshKeepsAlignment()
{
    rig->create();
    QVERIFY(rig->play());
    // 230,000 against a transcript of 200,000 gives a difference of 30,000, well within the range
    // for an end shift.
    rig->engine()->emitDuration(230'000); // 30 s end shift
    QCOMPARE(rig->controller->alignMethod(), SubtitleAlignMethod::EndAlign);
    const int loads = rig->requestCount("GET", "/files/transcript.json");
    rig->controller->handleSessionChanged(); // same user: a token refresh
    QCOMPARE(rig->controller->alignMethod(), SubtitleAlignMethod::EndAlign);
    QCOMPARE(rig->requestCount("GET", "/files/transcript.json"), loads);
    rig->userId = u"u2"_s;
    rig->controller->handleSessionChanged(); // another user: start over
    // The reset is immediate, before the new load has finished, so the old user's alignment is not
    // used in between.
    QCOMPARE(rig->controller->alignMethod(), SubtitleAlignMethod::None);
    QTRY_COMPARE(rig->requestCount("GET", "/files/transcript.json"), loads + 1);
    QTRY_VERIFY(rig->controller->hasSubtitles());
}

// The rows sit on the limits. A difference from 2,000 to 1,200,000 ms gives an end shift, and a
// negative one counts by its size. The gate comes only above 5,000, and a difference over the
// upper limit is left alone like one that is too small.
void TestSubtitleController::endShift_data()
{
    QTest::addColumn<qint64>("delta");
    QTest::addColumn<bool>("shifted");
    QTest::addColumn<bool>("gate");
    QTest::addColumn<QString>("method");
    QTest::newRow("1,999 ms") << qint64(1'999) << false << false << "none";
    QTest::newRow("2,000 ms") << qint64(2'000) << true << false << "end_align";
    QTest::newRow("-2,000 ms") << qint64(-2'000) << true << false << "end_align";
    QTest::newRow("5,000 ms") << qint64(5'000) << true << false << "end_align";
    QTest::newRow("5,001 ms") << qint64(5'001) << true << true << "end_align";
    QTest::newRow("1,200,000 ms") << qint64(1'200'000) << true << true << "end_align";
    QTest::newRow("1,200,001 ms") << qint64(1'200'001) << false << false << "none";
}

void TestSubtitleController::endShift()
{
    QFETCH(qint64, delta);
    QFETCH(bool, shifted);
    QFETCH(bool, gate);
    QFETCH(QString, method);
    SubtitleController::Dependencies d = rig->dependencies();
    // Of the two limits only the gate's is short enough to run out while a row is running.
    d.aligningGateTimeoutMs = 100;
    d.edgeWaitTimeoutMs = 100'000;
    rig->create(std::move(d));
    QVERIFY(rig->play());
    rig->at(190'000); // between the edges
    QVERIFY(!rig->controller->aligning());
    // 200,000 is the transcript's duration, so delta is exactly the difference the controller
    // sees.
    rig->engine()->emitDuration(200'000 + delta);
    QCOMPARE(
        rig->controller->alignMethod(), shifted ? SubtitleAlignMethod::EndAlign : SubtitleAlignMethod::None);
    // The shift takes the whole difference off player time: with delta 2,000, player 102,000 is
    // transcript 100,000.
    if (shifted)
        QCOMPARE(rig->controller->mapper().playerToTranscript(100'000 + delta), 100'000);
    QCOMPARE(rig->controller->aligning(), gate);
    // A report goes out for each decision, also when nothing is shifted; it then says method none
    // and applied false.
    QTRY_COMPARE(rig->drifts().size(), 1);
    const QJsonObject report = rig->drifts().first();
    QCOMPARE(report.value("method").toString(), method);
    QCOMPARE(report.value("applied").toBool(), shifted);
    QCOMPARE(report.value("delta_ms").toInteger(), delta);
    QCOMPARE(report.value("episode_id").toString(), u"ep1"_s);
    QCOMPARE(report.value("transcript_duration_ms").toInteger(), 200'000);
    QVERIFY(!report.contains("dai"));
    if (gate)
        QTRY_VERIFY(!rig->controller->aligning()); // the gate's timer
    // Decided once: a later duration changes nothing.
    rig->engine()->emitDuration(200'000);
    QCOMPARE(
        rig->controller->alignMethod(), shifted ? SubtitleAlignMethod::EndAlign : SubtitleAlignMethod::None);
}

// Covers the order of the rounds: a head round on part of the file, then a full round on all of
// it, never two at once. In matchCalls false stands for the head round and true for the full one.
void TestSubtitleController::roundsQueueAndVote()
{
    // Nine minutes: no prefix round, the head round from one third cached.
    rig->status.insert("transcript_audio_duration_ms", 540'000);
    rig->serveStatus();
    // 108 sentences of 5 s make the same 540 s as the status says.
    rig->serveTranscript(SubtitleRig::transcript(108));
    // One result per round, in order. The head round's coverage of 0.5 and the full round's 0.9
    // tell them apart in the report.
    rig->matchResults = { alignment({ { -30'000, 0 } }, 0.5), preRoll() };
    // Holds the head round open, so that the full round is asked for while it still runs.
    rig->holdMatches();
    rig->create();
    QVERIFY(rig->play());
    QVERIFY(rig->controller->aligning()); // head wait at 0
    rig->engine()->emitProgress(0.3);
    // 0.3 is still below one third, so no round may start.
    QVERIFY(rig->matchCalls.isEmpty());
    rig->engine()->emitProgress(1.0 / 3.0);
    QTRY_COMPARE(rig->matchCalls, QList<bool> { false });
    rig->engine()->emitProgress(1.0); // full waits for the head round
    // The file is complete, yet the second call has to wait until the first is released.
    QCOMPARE(rig->matchCalls.size(), 1);
    rig->releaseMatch();
    QTRY_COMPARE(rig->matchCalls, (QList<bool> { false, true }));
    QTRY_COMPARE(rig->drifts().size(), 1);
    // Each round extracts its own peaks, as the file had grown in between.
    QCOMPARE(rig->peakCalls, 2);
    QCOMPARE(rig->controller->alignMethod(), SubtitleAlignMethod::Fingerprint);
    QVERIFY(!rig->controller->aligning());
    QCOMPARE(rig->controller->adBreaks().size(), 1);
    const QJsonObject report = rig->drifts().first();
    QCOMPARE(report.value("method").toString(), u"fingerprint"_s);
    QVERIFY(report.value("applied").toBool());
    QCOMPARE(report.value("player_duration_ms").toInteger(), 0); // engine duration unknown
    QCOMPARE(report.value("coverage").toDouble(), 0.9);
    QVERIFY(!report.contains("dai")); // no vote without a duration
    // Saved for the next play.
    const auto saved = rig->cache->read(u"show1"_s, u"g1"_s);
    QVERIFY(saved);
    // What is saved is the full round's answer, not the head round's with the lower coverage.
    QCOMPARE(saved->alignment, preRoll());
    QCOMPARE(saved->audioBytes, 1234);
}

void TestSubtitleController::cachedAlignmentProvisionalThenFinal()
{
    CachedSubtitleAlignment entry;
    entry.fingerprintUrl = rig->url("/files/ref.zufp");
    entry.transcriptMs = 200'000;
    entry.playerMs = 230'000;
    // The size decides how far the entry is trusted: here it differs from the player's file, so
    // the entry is used only for the time being and the rounds still run.
    entry.audioBytes = 999; // not the file in the player's cache
    entry.alignment = preRoll();
    entry.savedAt = rig->clock.now();
    // The cache and the entry go in as parameters because a coroutine's frame keeps its
    // parameters, but not the captures of the lambda it came from.
    TestSupport::waitTask(
        [](KeyValueSubtitleAlignmentCache *cache, CachedSubtitleAlignment e) -> QCoro::Task<> {
            auto f = cache->write(u"show1"_s, u"g1"_s, e);
            co_await f;
        }(rig->cache.get(), entry));
    // The head round agrees within a second; the full round has its own answer.
    rig->matchResults = { alignment({ { -30'500, 0 } }, 0.8), alignment({ { -29'000, 0 } }, 0.9) };
    rig->create();
    QVERIFY(rig->play());
    // Without a matching file size the entry needs the player's duration as evidence, and that is
    // not known yet.
    QCOMPARE(rig->controller->alignMethod(), SubtitleAlignMethod::None);
    // 800 ms away from the 230,000 in the entry.
    rig->engine()->emitDuration(230'800); // within 1 s of the entry's duration
    QCOMPARE(rig->controller->alignMethod(), SubtitleAlignMethod::Fingerprint);
    QVERIFY(rig->controller->provisional());
    QCOMPARE(rig->driftCalls, 0); // no report for the cached alignment
    rig->engine()->emitProgress(0.95); // head round
    QTRY_COMPARE(rig->matchCalls.size(), 1);
    QTRY_VERIFY(rig->controller->provisional());
    // Still the cached offset and not the head round's -30,500.
    QCOMPARE(rig->controller->mapper().pieces().first().offsetMs, -30'000);
    rig->engine()->emitProgress(1.0);
    QTRY_VERIFY(!rig->controller->provisional());
    // The full round replaces the cached alignment even though it is only a second away.
    QCOMPARE(rig->controller->mapper().pieces().first().offsetMs, -29'000);
    QTRY_COMPARE(rig->drifts().size(), 1);
    const QJsonObject report = rig->drifts().first();
    // The reported difference uses the real duration, 230,800 - 200,000, and not the entry's.
    QCOMPARE(report.value("delta_ms").toInteger(), 30'800);
    QCOMPARE(report.value("dai").toBool(), true); // unknown show, 30 s longer
}

void TestSubtitleController::finalCachedAlignmentSkipsRounds()
{
    CachedSubtitleAlignment entry;
    entry.fingerprintUrl = rig->url("/files/ref.zufp");
    entry.transcriptMs = 200'000;
    entry.playerMs = 230'000;
    // With the size equal to the player's file the entry is final, in contrast to the provisional
    // case above.
    entry.audioBytes = 1234; // the complete file
    entry.alignment = preRoll();
    entry.savedAt = rig->clock.now();
    TestSupport::waitTask(
        [](KeyValueSubtitleAlignmentCache *cache, CachedSubtitleAlignment e) -> QCoro::Task<> {
            auto f = cache->write(u"show1"_s, u"g1"_s, e);
            co_await f;
        }(rig->cache.get(), entry));
    rig->create();
    QVERIFY(rig->play());
    // Applied as soon as the load is done, before any duration is known.
    QCOMPARE(rig->controller->alignMethod(), SubtitleAlignMethod::Fingerprint);
    QVERIFY(!rig->controller->provisional());
    QVERIFY(!rig->controller->aligning());
    rig->engine()->emitDuration(230'000);
    rig->engine()->emitProgress(1.0);
    // Neither the duration nor the complete file starts any work: no peaks, no matching and no
    // report.
    QCOMPARE(rig->peakCalls, 0);
    QVERIFY(rig->matchCalls.isEmpty());
    QCOMPARE(rig->driftCalls, 0);
}

void TestSubtitleController::adBreakHidesCurrentSentence()
{
    // The second piece starts at 130,000, in the middle of the second ad (100,000 to 160,000). The
    // ad range therefore has to be checked before the pieces, or the ad's second half would show a
    // sentence.
    rig->matchResults = { alignment({ { -30'000, 0 }, { -90'000, 130'000 } }, 0.9,
        { { 0, 30'000, std::nullopt, -30'000 }, { 100'000, 160'000, -30'000, -90'000 } }) };
    rig->create();
    QVERIFY(rig->play());
    // 200 s of programme, 30 s of pre-roll and 60 s of mid-roll.
    rig->engine()->emitDuration(290'000);
    rig->engine()->emitProgress(1.0);
    QTRY_COMPARE(rig->controller->alignMethod(), SubtitleAlignMethod::Fingerprint);
    SubtitleController *c = rig->controller.get();
    QCOMPARE(c->adBreaks().size(), 2);
    rig->at(10'000);
    QCOMPARE(c->currentIndexOrMinus(), -1);
    QCOMPARE(c->currentAdBreakOrMinus(), 0);
    QCOMPARE(c->currentWordIndexOrMinus(), -1);
    rig->at(36'000); // transcript 6 s
    // 36,000 - 30,000 = 6,000, which lies in sentence 1, from 5,000 to 9,000.
    QCOMPARE(c->currentIndexOrMinus(), 1);
    QCOMPARE(c->currentAdBreakOrMinus(), -1);
    rig->at(120'000);
    QCOMPARE(c->currentIndexOrMinus(), -1);
    QCOMPARE(c->currentAdBreakOrMinus(), 1);
    rig->at(171'000); // transcript 81 s
    // After both ads the offset is -90,000, so 171,000 maps to 81,000, in sentence 16.
    QCOMPARE(c->currentIndexOrMinus(), 16);
    // Sentence times in the list show where they play.
    QCOMPARE(c->displayMs(c->sentences().at(16)), 170'000);
}

void TestSubtitleController::sentenceBeforeAnAdPlaysBeforeIt()
{
    // A 30 s spot from 35.4 s; the sentence before it is spoken 30.7-35.1 s and the ad is
    // found from 35.0 s. The matcher's piece after the ad starts with its segment at 59.9 s,
    // so that piece alone would put the sentence at 1:00, inside the ad.
    QJsonArray sentences = SubtitleRig::transcript(7, 4'300, 4'000);
    const auto add = [&](int idx, qint64 start, qint64 end) {
        sentences.append(QJsonObject { { "idx", idx }, { "start_ms", start }, { "end_ms", end },
            { "text", QStringLiteral("sentence %1").arg(idx) }, { "words", QJsonArray {} } });
    };
    add(7, 30'700, 35'100);
    add(8, 35'500, 39'800);
    add(9, 40'200, 44'000);
    rig->serveTranscript(sentences);
    // Offset 0 before the ad and -30,016 after it. The second piece starts at 59,904, well before
    // the ad ends at 65,408, so between those two times the piece and the ad range overlap.
    rig->matchResults
        = { alignment({ { 0, 0 }, { -30'016, 59'904 } }, 0.9, { { 35'000, 65'408, 0, -30'016 } }) };
    rig->create();
    QVERIFY(rig->play());
    rig->engine()->emitDuration(74'000);
    rig->engine()->emitProgress(1.0);
    QTRY_COMPARE(rig->controller->alignMethod(), SubtitleAlignMethod::Fingerprint);
    SubtitleController *c = rig->controller.get();
    QCOMPARE(c->sentences().size(), 10);
    // Two places are possible: 30,700 by the first piece and 60,716 by the second. The second lies
    // inside the ad, so the first is taken.
    QCOMPARE(c->displayMs(c->sentences().at(7)), 30'700);
    // 35,500 + 30,016. By the first piece it would be 35,500, which is inside the ad.
    QCOMPARE(c->displayMs(c->sentences().at(8)), 65'516); // after the ad
    QCOMPARE(c->displayMs(c->sentences().at(6)), 25'800);

    const auto seeks = rig->engine()->seeks.size();
    c->seekToSentence(7);
    QTRY_COMPARE(rig->engine()->seeks.size(), seeks + 1);
    // Seeking uses the same player time as the list shows, so a tap lands on the sentence and not
    // in the ad.
    QCOMPARE(rig->engine()->seeks.last(), 30'700);
    rig->at(30'700);
    QCOMPARE(c->currentIndexOrMinus(), 7);
    QCOMPARE(c->currentAdBreakOrMinus(), -1);
    // By its times sentence 7 runs until 35,100, but the ad range starts at 35,000 and wins for
    // the last 100 ms.
    rig->at(35'050); // detected as the ad: no sentence
    QCOMPARE(c->currentIndexOrMinus(), -1);
    c->seekToSentence(8);
    QCOMPARE(rig->engine()->seeks.last(), 65'516);
    rig->at(65'516);
    QCOMPARE(c->currentIndexOrMinus(), 8);
}

void TestSubtitleController::staleRoundIsDropped()
{
    rig->matchResults = { preRoll() };
    // Keeps the first round unfinished until the user has changed.
    rig->holdMatches();
    rig->create();
    QVERIFY(rig->play());
    rig->engine()->emitProgress(1.0);
    QTRY_COMPARE(rig->matchCalls.size(), 1);
    // Another user signs in while the round matches: the round's result belongs to no one.
    rig->userId = u"u2"_s;
    rig->controller->handleSessionChanged();
    // The new load is complete before the old round is released, so its late result meets a
    // controller that already has subtitles.
    QTRY_VERIFY(rig->controller->hasSubtitles());
    rig->releaseMatch();
    // The new load's own full round runs after the stale one and applies.
    QTRY_COMPARE(rig->matchCalls.size(), 2);
    // Two rounds were matched but only one report is sent, as the stale round makes none.
    QTRY_COMPARE(rig->drifts().size(), 1);
    QCOMPARE(rig->controller->alignMethod(), SubtitleAlignMethod::Fingerprint);
}

void TestSubtitleController::corrections()
{
    // An episode-wide replacement of "sentence" by "line" in the original text, in the form the
    // server would return it.
    const QJsonArray list { QJsonObject { { "scope", "episode" }, { "seg_idx", 0 }, { "lang", "origin" },
        { "source", 0 }, { "k", "sentence" }, { "v", "line" } } };
    QList<SubtitleCorrection> served;
    for (const QJsonValue &v : list)
        served << *SubtitleCorrection::fromJson(v.toObject());
    QList<PodcastCorrectionApi::Submission> sent;
    SubtitleController::Dependencies d = rig->dependencies();
    bool corrected = false;
    // Gives nothing until a correction has been sent, then the list. The text can therefore change
    // only if the controller loads the corrections again after sending.
    d.loadCorrections = [&served, &corrected](QString, QString) {
        QList<SubtitleCorrection> out = corrected ? served : QList<SubtitleCorrection> {};
        return
            [](QList<SubtitleCorrection> l) -> QCoro::Task<QList<SubtitleCorrection>> { co_return l; }(out);
    };
    d.sendCorrection = [&sent, &corrected](PodcastCorrectionApi::Submission s) {
        sent << s;
        corrected = true;
        return []() -> QCoro::Task<> { co_return; }();
    };
    rig->create(std::move(d));
    QVERIFY(rig->play());
    SubtitleController *c = rig->controller.get();
    QCOMPARE(c->sentences().at(3).text, u"sentence 3"_s);
    // The false asks to correct the translated text, which this transcript does not have. The call
    // ends in an exception, and the count of one below shows that it sent nothing.
    QVERIFY_THROWS_EXCEPTION(std::logic_error,
        TestSupport::waitTask(c->submitCorrection(
            u"x"_s, false, SubtitleCorrectionScope::Sentence, c->sentences().at(3), u"y"_s)));
    // waitTask() returns once the whole submission is done, so the checks after it need no further
    // waiting.
    TestSupport::waitTask(c->submitCorrection(
        u"sentence"_s, true, SubtitleCorrectionScope::Episode, c->sentences().at(3), u"line"_s));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().lang, u"origin"_s);
    QCOMPARE(sent.first().segIdx, 3);
    // Sentence 3 starts at 3 * 5000. The submission carries the sentence it was made on, although
    // its scope is the episode.
    QCOMPARE(sent.first().startMs, 15'000);
    // The context is the text as it stood before the correction.
    QCOMPARE(sent.first().contextText, u"sentence 3"_s);
    // Only the matched word is replaced and the rest of the sentence stays.
    QCOMPARE(c->sentences().at(3).text, u"line 3"_s);
}

QTEST_GUILESS_MAIN(TestSubtitleController)
#include "tst_subtitle_controller.moc"
