// The player chrome's controllers over the real player (scripted engine), sleep timer,
// subtitle settings and subtitle controller.
#include "features/player/episode_play_state.h"
#include "features/player/pane_control_bar_controller.h"
#include "features/player/playback_shortcuts_controller.h"
#include "features/player/player_expansion.h"
#include "features/player/sleep_sheet_controller.h"
#include "features/player/speed_sheet_controller.h"
#include "features/player/subtitle_settings_sheet_controller.h"
#include "services/audio/sleep_timer_service.h"
#include "services/subtitle/subtitle_rig.h"
#include "services/subtitle/subtitle_settings_service.h"
#include "utils/player_labels.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Runs the controllers behind the player's sheets, control bar, play button and shortcuts through
// the calls a view would make, then checks their state, their signals and the service behind them.
// init() builds a fresh rig for each test, with the player, its scripted engine, the store and the
// subtitle controller. rig().play() loads an episode, while rig().at() and emitDuration() feed in
// position and length. Sleep timing runs on a fake clock that moves only when told, followed by
// tick(). The helper here turns a spy's record into the list of reported speeds.
static QList<double> chosen(const QSignalSpy &spy)
{
    QList<double> out;
    for (const auto &args : spy)
        out << args.at(0).toDouble();
    return out;
}

class TestPlayerChromeControllers : public QObject {
    Q_OBJECT

    std::unique_ptr<SubtitleRig::Rig> m_rig;

    // Valid only between init() and cleanup(), which create and drop the rig.
    SubtitleRig::Rig &rig() { return *m_rig; }

private Q_SLOTS:
    void init()
    {
        m_rig = std::make_unique<SubtitleRig::Rig>();
        // create() runs only after a successful start(), since a failed check leaves init() here.
        QVERIFY(m_rig->start());
        m_rig->create();
    }
    void cleanup() { m_rig.reset(); }

    // Speed sheet ---------------------------------------------------------------------------

    void speedSheetOpensOnTheRule_data()
    {
        QTest::addColumn<double>("initial");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("text");
        // The opening value is rounded to tenths and held between 0.5 and 2.0, so 3.0 opens at 2.0
        // and 0.2 at 0.5. The text drops a trailing zero.
        QTest::newRow("0.73") << 0.73 << 0.7 << "0.7x";
        QTest::newRow("3.0") << 3.0 << 2.0 << "2x";
        QTest::newRow("1.0") << 1.0 << 1.0 << "1x";
        QTest::newRow("0.2") << 0.2 << 0.5 << "0.5x";
    }
    void speedSheetOpensOnTheRule()
    {
        QFETCH(double, initial);
        QFETCH(double, speed);
        QFETCH(QString, text);
        SpeedSheetController sheet;
        QSignalSpy spy(&sheet, &SpeedSheetController::speedChosen);
        sheet.setDefaultSpeed(initial);
        QCOMPARE(sheet.speed(), speed);
        QCOMPARE(sheet.speedText(), text);
        QCOMPARE(spy.count(), 0); // opening reports nothing
    }

    void speedDragReportsEachStepOnce()
    {
        SpeedSheetController sheet;
        QSignalSpy spy(&sheet, &SpeedSheetController::speedChosen);
        const double w = 360;
        // A slow drag from the thumb at 1.0x to the point of 1.3x, one pixel at a time.
        const double from = SpeedRuler::xOf(1.0, w), to = SpeedRuler::xOf(1.3, w);
        // One pixel is less than 0.005x on this track, so many positions round to the same speed.
        // A report comes only when the rounded value changes, near 1.05, 1.15 and 1.25. The small
        // addition to the end absorbs floating-point error.
        for (double x = from; x <= to + 0.01; x += 1)
            sheet.dragTo(x, w);
        QVERIFY(sheet.dragging());
        QCOMPARE(chosen(spy), (QList<double> { 1.1, 1.2, 1.3 }));
        // The ruler follows the pointer, not the rounded speed.
        QVERIFY(qAbs(sheet.rulerValue() - SpeedRuler::speedAt(to, w)) < 0.01);
        sheet.endDrag();
        QVERIFY(!sheet.dragging());
        // Releasing snaps the ruler from the pointer's exact place to the rounded speed.
        QCOMPARE(sheet.rulerValue(), 1.3);
        QCOMPARE(spy.count(), 3); // the end changes nothing
    }
    void speedDragWithinRoundingReportsNothing()
    {
        SpeedSheetController sheet;
        QSignalSpy spy(&sheet, &SpeedSheetController::speedChosen);
        const double w = 360, x = SpeedRuler::xOf(1.0, w);
        // At a width of 360 this is about 219 px, so the largest offset of 0.04 is almost 9 px. It
        // still rounds to 1.0x, and nothing is reported.
        const double px = (w - 32) / 1.5; // pixels per 1.0x
        for (double d : { 0.0, 0.02, 0.04, -0.04, 0.01 })
            sheet.dragTo(x + d * px, w);
        sheet.endDrag();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(sheet.rulerValue(), 1.0);
    }
    void speedTapsLabelsAndSteps()
    {
        SpeedSheetController sheet;
        QSignalSpy spy(&sheet, &SpeedSheetController::speedChosen);
        sheet.tapAt(0, 360); // left end
        sheet.dragTo(-100, 360); // beyond it
        sheet.endDrag();
        sheet.tapAt(400, 360); // right end
        sheet.choose(1.5); // the 1.5x label
        // Dragging past the left end clamps to 0.5, which was already chosen, so it adds no entry;
        // 400 on a track of 360 clamps to 2.0.
        QCOMPARE(chosen(spy), (QList<double> { 0.5, 2.0, 1.5 }));

        // At the limits a step clamps and reports nothing; the chevrons say so.
        spy.clear();
        sheet.choose(2.0);
        QVERIFY(!sheet.canFaster() && sheet.canSlower());
        sheet.step(1);
        // Only choose(2.0) is in the list; the step beyond it left the speed unchanged.
        QCOMPARE(chosen(spy), QList<double> { 2.0 });
        sheet.choose(0.5);
        QVERIFY(sheet.canFaster() && !sheet.canSlower());
        sheet.step(-1);
        sheet.step(-1);
        QCOMPARE(chosen(spy), (QList<double> { 2.0, 0.5 }));
        // Repeated steps each move 0.1 and stay on tenths.
        sheet.step(1);
        sheet.step(1);
        sheet.step(1);
        // Three steps up from 0.5. The chevron texts preview the next step each way, 0.9x and
        // 0.7x.
        QCOMPARE(sheet.speed(), 0.8);
        QCOMPARE(sheet.fasterText(), u"0.9x"_s);
        QCOMPARE(sheet.slowerText(), u"0.7x"_s);
    }

    // Sleep sheet ---------------------------------------------------------------------------

    void sleepSheetButtonsAndLabels()
    {
        FakeClock clock;
        SleepTimerService timer([] {}, &clock);
        SleepSheetController sheet(&timer);
        // No timer: off, nothing left, the left chevron disabled.
        QCOMPARE(sheet.minutes(), 0);
        QVERIFY(
            !sheet.hasRemaining() && !sheet.endOfEpisode() && !sheet.canDecrease() && sheet.canIncrease());

        sheet.increase(); // starts 5 minutes at once
        QCOMPARE(timer.remainingMs(), std::optional<qint64>(300'000));
        QCOMPARE(sheet.remainingText(), u"5:00"_s);
        clock.advanceMs(1'000);
        // Moving the clock alone updates nothing; tick() makes the timer compare its end with the
        // new time.
        timer.tick();
        QCOMPARE(sheet.remainingText(), u"4:59"_s);
        QCOMPARE(sheet.minutes(), 5); // the slider does not creep

        sheet.select(3);
        // The buttons move by 5 minutes and clamp to the range, and landing on 0 cancels the timer
        // instead of starting an empty countdown.
        sheet.decrease(); // 3 - 5 clamps to 0 and cancels
        QCOMPARE(sheet.minutes(), 0);
        QVERIFY(!timer.remainingMs());

        sheet.select(118);
        // 118 + 5 would be 123, so the value stops at the maximum of 120 and the increase button
        // is disabled.
        sheet.increase();
        QCOMPARE(sheet.minutes(), 120);
        QVERIFY(!sheet.canIncrease());
        QCOMPARE(timer.remainingMs(), std::optional<qint64>(120 * 60'000));
    }
    void sleepSheetDragAppliesOnRelease()
    {
        FakeClock clock;
        SleepTimerService timer([] {}, &clock);
        SleepSheetController sheet(&timer);
        QSignalSpy remaining(&timer, &SleepTimerService::remainingChanged);
        // The sheet's own minutes follow the drag while the timer is left alone, so passing over a
        // short value cannot start a countdown.
        for (double v = 0; v <= 45; v += 2.5)
            sheet.dragTo(v);
        QCOMPARE(sheet.minutes(), 45);
        QCOMPARE(remaining.count(), 0); // intermediate values start nothing
        // The release position is rounded to whole minutes, 45.2 to 45, and only now does the
        // timer start.
        sheet.endDrag(45.2);
        QCOMPARE(timer.remainingMs(), std::optional<qint64>(45 * 60'000));
        // The same length again restarts from the full length.
        clock.advanceMs(60'000);
        // The countdown stands at 44 minutes here, so reading 45 again after select() proves a
        // restart, although the chosen length did not change.
        timer.tick();
        sheet.select(45);
        QCOMPARE(timer.remainingMs(), std::optional<qint64>(45 * 60'000));
    }
    void sleepSheetEndOfEpisode()
    {
        FakeClock clock;
        SleepTimerService timer([] {}, &clock);
        timer.startCountdown(20);
        // Built after the countdown began, so it has to take its position from the running timer.
        SleepSheetController sheet(&timer);
        QCOMPARE(sheet.minutes(), 20);
        // On during a countdown: the countdown ends, the slider goes to 0.
        sheet.setEndOfEpisode(true);
        // The timer holds either a countdown or the end-of-episode stop; choosing one drops the
        // other.
        QVERIFY(timer.endOfEpisode() && !timer.remainingMs() && !sheet.hasRemaining());
        QCOMPARE(sheet.minutes(), 0);
        // Any slider or button move switches the stop off.
        sheet.select(60);
        QVERIFY(!timer.endOfEpisode());
        QCOMPARE(timer.remainingMs(), std::optional<qint64>(60 * 60'000));
        sheet.setEndOfEpisode(true);
        sheet.select(0); // the label 0 cancels everything
        QVERIFY(!timer.endOfEpisode() && !timer.remainingMs());
        sheet.setEndOfEpisode(true);
        sheet.setEndOfEpisode(false);
        // Switching the stop off leaves the timer idle and does not bring an earlier countdown
        // back.
        QVERIFY(!timer.endOfEpisode());
    }
    void sleepSheetReopensRoundedUp()
    {
        FakeClock clock;
        SleepTimerService timer([] {}, &clock);
        timer.startCountdown(13);
        clock.advanceMs(59'000);
        timer.tick();
        SleepSheetController sheet(&timer); // 12:01 left
        // 12:01 counts as 13 minutes. Rounding down would show 12, less than what is really left.
        QCOMPARE(sheet.minutes(), 13);
    }

    // Subtitle settings sheet ---------------------------------------------------------------

    void subtitleSheetHighlightNeedsWordTimings()
    {
        SubtitleSettingsService settings(&rig().kv);
        // Word level is on from the start, so the unselected pills below can only come from the
        // missing transcript.
        settings.setWordLevel(true);
        SubtitleSettingsSheetController sheet(&settings, rig().controller.get(), {});
        QVERIFY(!sheet.showLanguageRow());
        // Nothing loaded: both pills disabled and unselected, taps do nothing.
        QVERIFY(!sheet.highlightEnabled() && !sheet.wordSelected() && !sheet.sentenceSelected());
        sheet.chooseWordLevel(false);
        // The tap was ignored while the pills were disabled, so the stored choice is untouched.
        QVERIFY(settings.wordLevel());

        QSignalSpy spy(&sheet, &SubtitleSettingsSheetController::highlightChanged);
        QVERIFY(rig().play());
        QVERIFY(rig().controller->hasWords());
        // Loading a transcript with words must announce the change, or a sheet that is already
        // open would keep its pills disabled.
        QVERIFY(spy.count() > 0);
        QVERIFY(sheet.highlightEnabled() && sheet.wordSelected() && !sheet.sentenceSelected());
        sheet.chooseWordLevel(false);
        QVERIFY(!settings.wordLevel() && sheet.sentenceSelected());

        // Without words in the transcript: disabled again whatever wordLevel holds.
        QJsonArray plain;
        plain.append(
            QJsonObject { { "idx", 0 }, { "start_ms", 0 }, { "end_ms", 4000 }, { "text", "no words" } });
        // The transcript and the status must be in place before play(), which makes the rig load
        // them for g2.
        rig().serveTranscript(plain);
        rig().status[u"rss_guid"_s] = u"g2"_s;
        rig().serveStatus();
        QVERIFY(rig().play(u"g2"_s));
        QTRY_VERIFY(rig().controller->hasSubtitles());
        // The stored word level is false by now, yet the sentence pill is unselected too: without
        // words neither pill shows a choice.
        QVERIFY(!sheet.highlightEnabled() && !sheet.wordSelected() && !sheet.sentenceSelected());
    }
    void subtitleSheetModesSizesAndLanguage()
    {
        SubtitleSettingsService settings(&rig().kv);
        QStringList set;
        // The third argument brings the language service and the function that sets a language.
        // With both given the language row appears; the sheet in the test above was given neither.
        SubtitleSettingsSheetController sheet(
            &settings, nullptr, { &rig().language, [&set](const QString &code) { set << code; } });
        QCOMPARE(
            sheet.modeNames(), (QStringList { u"bilingual"_s, u"original"_s, u"translation"_s, u"off"_s }));
        QCOMPARE(sheet.sizeNames(), (QStringList { u"small"_s, u"standard"_s, u"large"_s, u"extraLarge"_s }));
        // Modes and sizes are passed as positions in the name lists: 0 is bilingual and 1 is
        // standard, the defaults.
        QCOMPARE(sheet.mode(), 0);
        QCOMPARE(sheet.textSize(), 1);
        sheet.chooseMode(3);
        sheet.chooseTextSize(3);
        sheet.chooseMode(9); // out of range: ignored
        QCOMPARE(settings.mode(), SubtitleDisplayMode::Off);
        QCOMPARE(settings.textSize(), SubtitleTextSize::ExtraLarge);
        QCOMPARE(sheet.mode(), 3);
        // No subtitle controller: the highlight row stays disabled.
        QVERIFY(!sheet.highlightEnabled());

        QVERIFY(sheet.showLanguageRow());
        // A change in the language service shows in the sheet without reopening it.
        rig().language.set(u"ja"_s);
        QCOMPARE(sheet.nativeLang(), u"ja"_s);
        sheet.chooseNativeLang(u"zh-Hans"_s);
        sheet.chooseNativeLang(u"../x"_s);
        // A choice goes out through the setter, and a code that is not an offered language is
        // dropped before it gets there.
        QCOMPARE(set, QStringList { u"zh-Hans"_s });
    }

    // Pane control bar ----------------------------------------------------------------------

    void barShownOnlyForTheLoadedEpisode()
    {
        // The bar belongs to g1 for its whole life and compares that with whatever the player has
        // loaded.
        PaneControlBarController bar({ rig().player.get() }, u"g1"_s);
        QSignalSpy shown(&bar, &PaneControlBarController::shownChanged);
        QVERIFY(!bar.shown());
        QVERIFY(rig().play());
        QVERIFY(bar.shown());
        QVERIFY(rig().play(u"g2"_s));
        QVERIFY(!bar.shown());
        QVERIFY(shown.count() >= 2);
        // Without a player: never drawn.
        PaneControlBarController none({}, u"g2"_s);
        QVERIFY(!none.shown());
    }
    void barSeekAndTimeLabel()
    {
        PaneControlBarController bar({ rig().player.get() }, u"g1"_s);
        QVERIFY(rig().play());
        rig().at(65'000);
        // No duration yet: "--:--" and an inert seek bar.
        QCOMPARE(bar.timeLabel(), u"1:05 / --:--"_s);
        QVERIFY(!bar.canScrub());
        // A fraction cannot be turned into a time without a duration, so the scrub does not even
        // begin.
        bar.scrubTo(0.5);
        QVERIFY(!bar.scrubbing());

        rig().engine()->emitDuration(3'700'000);
        // 3,700,000 ms is 3,700 s, or 1:01:40; hours appear only when needed, as the position of
        // 65 s shows.
        QCOMPARE(bar.timeLabel(), u"1:05 / 1:01:40"_s);
        QVERIFY(qAbs(bar.fraction() - 65'000.0 / 3'700'000) < 1e-12);
        // A drag shows the dragged time at once and seeks only on release.
        const int seeks = rig().engine()->seeks.size();
        bar.scrubTo(0.5);
        // Half of 3,700 s is 1,850 s, which is 30:50. The player has not moved yet.
        QCOMPARE(bar.timeLabel(), u"30:50 / 1:01:40"_s);
        QCOMPARE(bar.fraction(), 0.5);
        QCOMPARE(rig().engine()->seeks.size(), seeks);
        bar.endScrub(0.33333333);
        QVERIFY(!bar.scrubbing());
        // The seek reaches the engine later than the call, so the count is awaited. Exactly one
        // more is expected for the whole drag.
        QTRY_COMPARE(rig().engine()->seeks.size(), seeks + 1);
        // 0.33333333 of 3,700,000 is 1,233,333.321.
        QCOMPARE(rig().engine()->seeks.last(), qint64(1'233'333)); // the rounded millisecond
    }
    void barAnnouncesOnlyWhatItDraws_data()
    {
        QTest::addColumn<double>("track");
        QTest::addColumn<int>("fractionSignals");
        // 100 s episode, 2 s of updates every 50 ms: a 500 px track moves a pixel per 200 ms;
        // without a track, a thousandth (100 ms) is the step.
        QTest::newRow("500 px") << 500.0 << 10;
        QTest::newRow("no track") << 0.0 << 20;
    }
    void barAnnouncesOnlyWhatItDraws()
    {
        QFETCH(double, track);
        QFETCH(int, fractionSignals);
        PaneControlBarController bar({ rig().player.get() }, u"g1"_s);
        bar.setTrackWidth(track);
        QVERIFY(rig().play());
        rig().engine()->emitDuration(100'000);
        rig().at(10'000);
        // The spies start after the duration and the first position, so those announcements are
        // not counted.
        QSignalSpy fraction(&bar, &PaneControlBarController::fractionChanged);
        QSignalSpy label(&bar, &PaneControlBarController::timeLabelChanged);
        // The loop makes 40 updates, of which only 10 or 20 may be announced; this keeps the view
        // from redrawing for changes too small to see.
        for (qint64 ms = 10'050; ms <= 12'000; ms += 50) {
            rig().at(ms);
            // The value read stays exact between announcements.
            QCOMPARE(bar.fraction(), double(ms) / 100'000);
            QCOMPARE(rig().player->position(), ms);
        }
        QCOMPARE(fraction.count(), fractionSignals);
        QCOMPARE(label.count(), 2); // 0:11 and 0:12
        QCOMPARE(bar.timeLabel(), u"0:12 / 1:40"_s);
        // A scrub and a new track length are drawn at once.
        bar.scrubTo(0.25);
        QCOMPARE(fraction.count(), fractionSignals + 1);
        // The scrub to a quarter of 100 s shows 0:25, a new text, hence the third label signal.
        QCOMPARE(label.count(), 3);
        bar.endScrub(0.25);
        bar.setTrackWidth(track + 100);
        // Ending the scrub and changing the track length must each announce the fraction again,
        // even though the scrub ended where it already was.
        QVERIFY(fraction.count() >= fractionSignals + 3);
    }
    void barStudyControls()
    {
        FakeClock clock;
        SleepTimerService sleep([] {}, &clock);
        PaneControlBarController bar({ rig().player.get(), rig().controller.get(), &sleep }, u"g1"_s);
        QVERIFY(bar.hasSubtitleController() && !bar.hasSubtitles());
        // No sentences: steps do nothing; A-B still cycles.
        bar.nextSentence();
        bar.cycleAbLoop();
        // The A-B loop can be armed without any subtitles, because it marks positions and not
        // sentences.
        QVERIFY(rig().controller->abArmed());
        QCOMPARE(bar.abText(), u"A·"_s);
        QVERIFY(bar.abOn());

        QVERIFY(rig().play());
        QVERIFY(bar.hasSubtitles());
        rig().at(12'000); // sentence 2 of 5 s steps
        bar.toggleSentenceLoop();
        QVERIFY(bar.sentenceLoopOn());
        // Sentence indexes start at 0: with 5 s sentences, 12 s falls in the third one, index 2.
        QCOMPARE(rig().controller->loopSentenceIndex(), std::optional<qsizetype>(2));

        QVERIFY(!bar.sleepActive());
        sleep.startEndOfEpisode();
        QVERIFY(bar.sleepActive());
        sleep.startCountdown(5);
        // Both kinds of sleep timer light the button, and going from one to the other keeps it
        // lit.
        QVERIFY(bar.sleepActive());
        sleep.cancel();
        QVERIFY(!bar.sleepActive());
        QVERIFY(bar.queueAvailable());
    }
    void barMoreFlags()
    {
        PlayerExpansion expansion;
        // Expanded before the bar is built, so the bar has to read the current state and cannot
        // wait for a change signal.
        expansion.expand();
        PaneControlBarController bar({ rig().player.get(), nullptr, nullptr, &expansion }, u"g1"_s);
        QVERIFY(bar.extrasInline()); // starts as the expansion
        QVERIFY(bar.extraRowOpen());
        // The argument tells which arrangement the button was pressed in: true flips the inline
        // extras, false flips the compact row. The two flags are kept apart.
        bar.toggleMore(true);
        QVERIFY(!bar.extrasInline());
        expansion.collapse();
        expansion.expand(); // each change decides, whatever the toggle did
        QVERIFY(bar.extrasInline());
        expansion.collapse();
        QVERIFY(!bar.extrasInline());
        bar.toggleMore(false);
        QVERIFY(!bar.extraRowOpen());
        expansion.expand();
        QVERIFY(!bar.extraRowOpen()); // the compact row keeps the listener's choice

        QVERIFY(!bar.wideArrangement(true, 759));
        // The wide arrangement starts at exactly 760, and only when the first argument is true;
        // without it a width of 2000 is not enough.
        QVERIFY(bar.wideArrangement(true, 760));
        QVERIFY(!bar.wideArrangement(false, 2000));
    }

    // Play button ---------------------------------------------------------------------------

    void playButtonTogglesTheLoadedEpisode()
    {
        // Both states watch the same player; each compares the loaded episode with its own id.
        EpisodePlayState g1(rig().player.get(), u"g1"_s), g2(rig().player.get(), u"g2"_s);
        QSignalSpy plays2(&g2, &EpisodePlayState::playRequested);
        QVERIFY(rig().play());
        QTRY_VERIFY(g1.playing());
        QVERIFY(g1.current() && !g2.current() && !g2.playing());
        g1.activate(); // pauses instead of starting again
        QTRY_VERIFY(!g1.playing());
        // Pausing ends `playing` but not `current`, so the button still belongs to this episode
        // and can resume it.
        QVERIFY(g1.current());
        g2.activate(); // another episode: the owner's play
        // The state cannot start an episode that is not loaded. It only emits playRequested and
        // leaves the start to its owner.
        QCOMPARE(plays2.count(), 1);

        EpisodePlayState alone(nullptr, u"g1"_s);
        QSignalSpy plays(&alone, &EpisodePlayState::playRequested);
        alone.activate();
        QVERIFY(!alone.playing());
        // Without a player nothing can be current, so activating always asks the owner.
        QCOMPARE(plays.count(), 1);
    }

    // Shortcuts -----------------------------------------------------------------------------

    void shortcutsNeedALoadedEpisode()
    {
        PlaybackShortcutsController keys(rig().player.get(), [] { return true; });
        // Returning false leaves the key to whatever else handles it, and no pill appears for a
        // key that did nothing.
        for (int key : { Qt::Key_Space, Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down })
            QVERIFY(!keys.handleKey(key, Qt::NoModifier, nullptr));
        QVERIFY(keys.hudKind().isEmpty());
        QVERIFY(keys.handleKey(Qt::Key_F, Qt::ControlModifier, nullptr)); // search needs no episode
        QVERIFY(keys.hudKind().isEmpty());
        PlaybackShortcutsController noShell(rig().player.get(), [] { return false; });
        // The search key's result is that of the callback: where no search could be opened, the
        // key is not taken.
        QVERIFY(!noShell.handleKey(Qt::Key_F, Qt::ControlModifier, nullptr));
    }
    void shortcutsKeysAndPill()
    {
        PlaybackShortcutsController keys(rig().player.get(), {});
        QVERIFY(rig().play());
        QTRY_VERIFY(rig().player->playing());
        // Modified keys are not ours.
        QVERIFY(!keys.handleKey(Qt::Key_Space, Qt::ShiftModifier, nullptr));
        QVERIFY(!keys.handleKey(Qt::Key_Right, Qt::ControlModifier, nullptr));

        QVERIFY(keys.handleKey(Qt::Key_Space, Qt::NoModifier, nullptr));
        // The pill shows the state being asked for and is set at once, while the player's own
        // change is awaited below.
        QCOMPARE(keys.hudKind(), u"playState"_s);
        QVERIFY(!keys.hudPlaying()); // was playing: the pause symbol
        QTRY_VERIFY(!rig().player->playing());
        QVERIFY(keys.handleKey(Qt::Key_Space, Qt::NoModifier, nullptr));
        QVERIFY(keys.hudPlaying());

        // Volume: ten downs from full show 0 % muted; up shows 10 % low.
        for (int i = 0; i < 10; ++i)
            QVERIFY(keys.handleKey(Qt::Key_Down, Qt::NoModifier, nullptr));
        QCOMPARE(keys.hudKind(), u"volume"_s);
        // Each press moves the volume by 10 points, so ten of them go from 100 to 0.
        QCOMPARE(keys.hudPercent(), 0);
        QCOMPARE(keys.hudVolumeLevel(), 0);
        // Arrow keys on the number pad carry KeypadModifier, so it must not count as a modified
        // key.
        QVERIFY(keys.handleKey(Qt::Key_Up, Qt::KeypadModifier, nullptr));
        QCOMPARE(keys.hudPercent(), 10);
        QCOMPARE(keys.hudVolumeLevel(), 1);

        // The pill hides 700 ms after the last key and keeps its content until faded out.
        QVERIFY(keys.hudVisible());
        // The long timeout only leaves room for a slow machine; the wait ends as soon as the pill
        // hides.
        QTRY_VERIFY_WITH_TIMEOUT(!keys.hudVisible(), 3000);
        QCOMPARE(keys.hudKind(), u"volume"_s);
        // The view calls this when its fade is over. Clearing the content earlier would empty the
        // pill while it is still visible.
        keys.hudFadedOut();
        QVERIFY(keys.hudKind().isEmpty());
    }
    // Expansion -----------------------------------------------------------------------------

    void expansionSplitIsClampedAndStoredAtTheEnd()
    {
        KeyValueStore &kv = rig().kv;
        kv.setValue(QString::fromLatin1(PlaybackPreferences::subtitleSplitKey), 0.5);
        PlayerExpansion expansion(&kv);
        QCOMPARE(expansion.subtitleSplit(), 0.55); // a stored 0.5 reads back as 0.55
        expansion.setSubtitleSplit(0.7);
        expansion.setSubtitleSplit(0.9); // past 0.75 stops there
        QCOMPARE(expansion.subtitleSplit(), 0.75);
        // Without the final flag the split changes only in memory, so a drag does not write the
        // store at each move.
        QCOMPARE(kv.value(QString::fromLatin1(PlaybackPreferences::subtitleSplitKey)).toDouble(), 0.5);
        // The value equals the current one but still has to be written, because this call marks
        // the end of the drag.
        expansion.setSubtitleSplit(0.75, true);
        QCOMPARE(kv.value(QString::fromLatin1(PlaybackPreferences::subtitleSplitKey)).toDouble(), 0.75);
        expansion.setSubtitleSplit(std::nan(""), true); // NaN changes and stores nothing
        QCOMPARE(expansion.subtitleSplit(), 0.75);
        // With no store to read from, the split starts at its default of two thirds.
        QCOMPARE(PlayerExpansion(nullptr).subtitleSplit(), 2.0 / 3.0);
    }
};

QTEST_MAIN(TestPlayerChromeControllers)
#include "tst_player_chrome_controllers.moc"
