// MERLOWAVE_TEST_NEEDS_X11
// The player chrome in QML under real input events: the pane bar, the speed sheet and the
// keyboard shortcuts over the real player (scripted engine) and subtitle controller.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "features/player/player_expansion.h"
#include "qml_fixture.h"
#include "services/audio/sleep_timer_service.h"
#include "services/subtitle/subtitle_rig.h"
#include "services/subtitle/subtitle_settings_service.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/shell_hooks.h"
#include "support/playback_screens_rig.h"
#include "support/test_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;

// Depth-first search that tests the item itself before its children, so with duplicate names the
// first match in child order wins. It walks visual children, and isVisible() is the effective
// state, inherited from the parents: nullptr can mean "not built" as well as "built but hidden".
// An item faded to opacity 0 still counts as visible, so fades have to be checked through opacity.
// A null start is allowed and finds nothing.
static QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// Two of the three play buttons share g1, the episode init() starts, and the g2 button stands for
// an episode that is not loaded. Their onPlay handlers do no more than note the guid in
// playedGuid, so a test can tell "asked the owner to play" from "drove the player itself". The
// text field sits inside PlaybackShortcuts, which puts its keys in the reach of the shortcuts,
// while the mini player overlay is a sibling on top.
static const char *fixture = R"(
import QtQuick
import QtQuick.Controls
import Merlowave

Item {
    property string playedGuid
    PlaybackShortcuts {
        anchors.fill: parent
        TextField { objectName: "search-field"; x: 20; y: 20; width: 240 }
        Row {
            y: 80
            x: 20
            spacing: 20
            EpisodePlayButton { objectName: "row-g1"; guid: "g1"; onPlay: playedGuid = "g1" }
            EpisodePlayButton { objectName: "row-g2"; guid: "g2"; onPlay: playedGuid = "g2" }
            EpisodePlayButton { objectName: "page-button"; guid: "g1"; size: 56; iconSize: 20 }
        }
        PaneControlBar {
            guid: "g1"
            width: parent.width
            anchors.bottom: parent.bottom
        }
    }
    GlobalMiniPlayerOverlay { anchors.fill: parent }
}
)";

// The app, QML engine and screens rig are built once for the class; the player, controller,
// settings and window are made anew by init() before each test. A test therefore starts with g1
// playing at 60 s of 200 s in an active 1280x800 window, acts through real mouse and key events,
// and reads the outcome from the scripted engine's logs (seeks, speeds, calls) or from QML
// properties. Logs are compared with a count or copy taken just before the action, because init()
// has already driven the engine.
class TestPlayerChromeQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<PlaybackScreensRig> m_screens;
    std::unique_ptr<SubtitleRig::Rig> m_rig;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<SleepTimerService> m_sleep;
    std::unique_ptr<SubtitleSettingsService> m_subtitleSettings;
    std::unique_ptr<PlayerExpansion> m_expansion;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;
    // Runs on through the whole class, since the search hook is set once; tests compare it with a
    // value read beforehand.
    int m_searches = 0;

    // Starts at the window's content item and not at m_root, so sheets placed beside the fixture
    // in the same window are found too.
    QQuickItem *item(const QString &name) const { return findItem(m_window->contentItem(), name); }
    // Scene coordinates equal window coordinates here, which is what QTest::mouseClick expects.
    // The item must not be null: wait for it with QTRY_VERIFY before clicking.
    QPoint centreOf(QQuickItem *i) const
    {
        return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    }
    void click(QQuickItem *i) { QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(i)); }
    FakeAudioEngine *engine() const { return m_rig->engine(); }
    AudioPlayerService *player() const { return m_rig->player.get(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Fills the store, app and engine members. If this check fails, Qt Test runs none of the
        // test functions.
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        m_screens = std::make_unique<PlaybackScreensRig>();
        ShellHooks::openSearch.set(this, [this] { ++m_searches; });
    }
    // The order matters: services first, then their registration, then playback, and the window
    // last, so that the fixture is built against this test's objects and an episode that is
    // already playing.
    void init()
    {
        m_rig = std::make_unique<SubtitleRig::Rig>();
        QVERIFY(m_rig->start());
        m_rig->create();
        m_clock = std::make_unique<FakeClock>();
        // The timer gets an empty callback and a fake clock, so real time passing during a test
        // does not run it down.
        m_sleep = std::make_unique<SleepTimerService>([] {}, m_clock.get());
        m_subtitleSettings = std::make_unique<SubtitleSettingsService>(&m_rig->kv);
        m_expansion = std::make_unique<PlayerExpansion>(&m_rig->kv);
        // Locator and screens rig are handed raw pointers; ownership stays with the members of
        // this class.
        auto &locator = ServiceLocator::instance();
        locator.put<AudioPlayerService>(m_rig->player.get());
        locator.put<SubtitleController>(m_rig->controller.get());
        locator.put<SleepTimerService>(m_sleep.get());
        locator.put<SubtitleSettingsService>(m_subtitleSettings.get());
        locator.put<PlayerExpansion>(m_expansion.get());
        m_screens->use({ .player = m_rig->player.get(),
            .subtitles = m_rig->controller.get(),
            .expansion = m_expansion.get(),
            .sleepTimer = m_sleep.get(),
            .subtitleSettings = m_subtitleSettings.get() });

        QVERIFY(m_rig->play());
        QTRY_VERIFY(player()->playing());
        engine()->emitDuration(200'000); // the transcript's length: no end shift
        // 60,000 ms of 200,000 ms is what barFollowsTheLoadedEpisode reads as "1:00 / 3:20", and
        // it leaves room to skip both ways. Changing either number changes the results expected
        // there.
        engine()->emitPosition(60'000);

        const QSize size(1280, 800);
        m_app->metrics()->setSize(size);
        // Returns an error text, empty on success, and hands over the window and the fixture's
        // root item.
        const QString failure = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/PlayerChromeFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Key events and active focus depend on the window being active, so the tests must not
        // begin before that.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // Waiting here lets the tests fetch bar items without a wait of their own.
        QTRY_VERIFY(item(u"pane-control-bar"_s));
        QTRY_VERIFY(item(u"bar-play-pause"_s));
    }
    void cleanup()
    {
        // The QML goes first, while the player and controller it shows still exist. Then the
        // locator lets go of those two pointers, and after that the rig that owns them is
        // destroyed.
        m_root.reset();
        m_window.reset();
        ServiceLocator::instance().put<AudioPlayerService>(nullptr);
        ServiceLocator::instance().put<SubtitleController>(nullptr);
        m_rig.reset();
    }

    void rulerDragSetsSpeedStepByStep()
    {
        QCOMPARE(player()->speed(), 1.0);
        click(item(u"bar-speed"_s));
        QTRY_VERIFY(item(u"speed-ruler"_s));
        QQuickItem *ruler = item(u"speed-ruler"_s);
        QTRY_COMPARE(ruler->window()->property("visible").toBool(), true);
        const double w = ruler->width();
        // Inverse of the ruler's scale: 0.5 to 2.0 spread over the width less 16 px at either
        // side. With a width of 332, 300 px are usable, so speed 1.0 lies at 16 + 0.5 / 1.5 * 300
        // = 116 and 1.3 at 176.
        auto at = [&](double speed) {
            const double x = 16 + (speed - 0.5) / 1.5 * (w - 32);
            return ruler->mapToScene(QPointF(x, ruler->height() / 2)).toPoint();
        };
        const QPoint from = at(1.0), to = at(1.3);
        // Checks the formula above against the thumb as drawn, its centre being 8 px in. Without
        // this a wrong start point would show up later as a puzzling speed.
        QCOMPARE(item(u"speed-ruler-thumb"_s)->mapToScene(QPointF(8, 8)).toPoint(), from);

        const int before = int(engine()->speeds.size());
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        // Moves pixel by pixel, because one long jump could cross several steps in a single event
        // and the engine would not see the steps between.
        for (int x = from.x() + 1; x <= to.x(); ++x)
            QTest::mouseMove(m_window.get(), QPoint(x, from.y()), 5);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, to);
        // The player follows each 0.1 step once, in order.
        QTRY_COMPARE(player()->speed(), 1.3);
        // mid() drops the speeds set before the drag. The exact list also shows that the press at
        // 1.0 and the moves within a step send nothing.
        QCOMPARE(engine()->speeds.mid(before), (QList<double> { 1.1, 1.2, 1.3 }));
        QCOMPARE(item(u"speed-sheet-value"_s)->property("text").toString(), u"1.3x"_s);
        QTRY_COMPARE(item(u"bar-speed"_s)->property("label").toString(), u"Speed"_s);
    }

    void spaceTogglesPlayAndShowsThePill()
    {
        QQuickItem *hud = item(u"keyboard-hud"_s);
        QVERIFY(!hud); // no pill before a key
        // Nor is it built: it is made with the first key and goes once it has faded out.
        auto *place = m_root->findChild<QQuickItem *>(u"keyboard-hud"_s);
        QVERIFY(place);
        QVERIFY(!place->property("item").value<QObject *>());
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QTRY_VERIFY(!player()->playing());
        QTRY_VERIFY(item(u"keyboard-hud"_s));
        hud = item(u"keyboard-hud"_s);
        QTRY_COMPARE(hud->opacity(), 1.0);
        QVERIFY(findItem(hud, u"keyboard-hud-pause"_s)); // playing before the key: the pause symbol
        // 700 ms after the key it fades out and goes.
        QTRY_VERIFY_WITH_TIMEOUT(!item(u"keyboard-hud"_s), 3000);
        QTRY_VERIFY(!place->property("item").value<QObject *>());

        // Now paused, so the same key resumes, and the pill is built again, this time with the
        // play symbol.
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QTRY_VERIFY(player()->playing());
        QTRY_VERIFY(item(u"keyboard-hud"_s) && findItem(item(u"keyboard-hud"_s), u"keyboard-hud-play"_s));
    }

    void arrowsSkipByTheStoredAmounts()
    {
        // The two amounts differ so that swapped directions would show. Both setters return tasks
        // and must finish before a key is pressed.
        TestSupport::waitTask(player()->setSkipBackSeconds(10));
        TestSupport::waitTask(player()->setSkipForwardSeconds(20));
        QCOMPARE(m_rig->kv.value(QString::fromLatin1(PlaybackPreferences::skipForwardKey)).toInt(), 20);

        // Start is 60,000, so Right has to seek to 80,000.
        const qint64 start = player()->position();
        int seeks = int(engine()->seeks.size());
        QTest::keyClick(m_window.get(), Qt::Key_Right);
        QTRY_COMPARE(engine()->seeks.size(), seeks + 1);
        QCOMPARE(engine()->seeks.last(), start + 20'000);
        QTRY_VERIFY(item(u"keyboard-hud"_s));
        QCOMPARE(
            findItem(item(u"keyboard-hud"_s), u"skip-glyph-number"_s)->property("text").toString(), u"20"_s);

        // The scripted engine is told where it now is; Left then counts from 80,000 back to
        // 70,000, which is start + 10,000.
        engine()->emitPosition(start + 20'000);
        seeks = int(engine()->seeks.size());
        QTest::keyClick(m_window.get(), Qt::Key_Left);
        QTRY_COMPARE(engine()->seeks.size(), seeks + 1);
        QCOMPARE(engine()->seeks.last(), start + 10'000);
        // 10 has a glyph of its own.
        QTRY_VERIFY(findItem(item(u"keyboard-hud"_s), u"skip-glyph-numbered"_s));

        // The bar's skip buttons use the same amounts.
        engine()->emitPosition(start);
        // The position is back at 60,000, so the button must give 80,000 again, as the key did.
        seeks = int(engine()->seeks.size());
        click(item(u"bar-skip-forward"_s));
        QTRY_COMPARE(engine()->seeks.size(), seeks + 1);
        QCOMPARE(engine()->seeks.last(), start + 20'000);
    }

    void loopButtonLoopsTheCurrentSentence()
    {
        QVERIFY(m_rig->controller->hasSubtitles());
        // 12,000 / 5,000 gives index 2, the sentence that starts at 10,000.
        engine()->emitPosition(12'000); // sentence 2 (5 s steps)
        QTRY_COMPARE(m_rig->controller->currentIndex(), std::optional<qsizetype>(2));
        QQuickItem *loop = item(u"bar-sentence-loop"_s);
        QVERIFY(!loop->property("active").toBool());
        click(loop);
        QCOMPARE(m_rig->controller->loopSentenceIndex(), std::optional<qsizetype>(2));
        QTRY_VERIFY(loop->property("active").toBool());
        // Past the sentence's end the controller seeks back to its start.
        const int seeks = int(engine()->seeks.size());
        // 14.1 s is past the end of sentence 2 but before sentence 3 starts at 15 s, so the loop
        // has to act on the end and not on the next sentence's start.
        engine()->emitPosition(14'100);
        QTRY_VERIFY(engine()->seeks.size() > seeks);
        QCOMPARE(engine()->seeks.last(), qint64(10'000));
        click(loop);
        QVERIFY(!m_rig->controller->sentenceLoopOn());
    }

    void shortcutsStayOutOfTextFields()
    {
        QQuickItem *field = item(u"search-field"_s);
        click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        // Taken after the click, so that the comparison below covers the five keys alone.
        const QStringList callsBefore = engine()->calls;
        QTest::keyClick(m_window.get(), Qt::Key_A);
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QTest::keyClick(m_window.get(), Qt::Key_Left);
        QTest::keyClick(m_window.get(), Qt::Key_Right);
        QTest::keyClick(m_window.get(), Qt::Key_Up);
        // A and Space both arrive as text. Left then moves the caret from 2 to 1 and Right back to
        // 2.
        QCOMPARE(field->property("text").toString(), u"a "_s);
        QCOMPARE(field->property("cursorPosition").toInt(), 2); // the arrows moved the caret
        QVERIFY(player()->playing());
        QCOMPARE(engine()->calls, callsBefore);
        QCOMPARE(player()->volume(), 1.0);
        QVERIFY(!item(u"keyboard-hud"_s));
        // The search key still works from the field.
        const int searches = m_searches;
        QTest::keyClick(m_window.get(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(m_searches, searches + 1);
    }

    void vocabMiniPlayerOnlyOverTheVocabRoute()
    {
        // Not built away from "/vocab", so a start never loads the mini player.
        QVERIFY(!m_root->findChild<QQuickItem *>(u"vocab-mini-player"_s));
        // The lookups around this push use findChild, so a mini player that was built but kept
        // hidden would fail them as well.
        QVERIFY(m_app->navigator()->pushNamed(u"/vocab"_s, u"v1"_s));
        QTRY_VERIFY(item(u"vocab-mini-player"_s));
        QVERIFY(m_app->navigator()->pop());
        QTRY_VERIFY(!m_root->findChild<QQuickItem *>(u"vocab-mini-player"_s));
    }

    void playButtonsFollowTheLoadedEpisode()
    {
        QQuickItem *own = item(u"row-g1"_s), *other = item(u"row-g2"_s);
        QVERIFY(own && other);
        QVERIFY(findItem(own, u"episode-play-button-pause"_s)); // loaded and playing
        QVERIFY(findItem(other, u"episode-play-button-play"_s));
        QCOMPARE(own->width(), 40.0);
        QCOMPARE(item(u"page-button"_s)->width(), 56.0);
        // The button of the loaded episode pauses the player itself.
        click(own);
        QTRY_VERIFY(!player()->playing());
        QTRY_VERIFY(findItem(own, u"episode-play-button-play"_s));
        // The fixture's onPlay just records g2, so the player staying paused shows that the button
        // did not start it on its own.
        click(other); // not loaded: the owner's play action
        QCOMPARE(m_root->property("playedGuid").toString(), u"g2"_s);
        QVERIFY(!player()->playing());
    }

    void rulerKeysStepAndStayInTheSheet()
    {
        click(item(u"bar-speed"_s));
        QTRY_VERIFY(item(u"speed-ruler"_s));
        QQuickItem *ruler = item(u"speed-ruler"_s);
        // Focus is given directly, without a press on the ruler, so the keys count from speed 1.0:
        // Right and Up add 0.1 each to reach 1.2, and Down takes it to 1.1.
        ruler->forceActiveFocus();
        QTRY_VERIFY(ruler->hasActiveFocus());
        const int seeks = int(engine()->seeks.size());
        QTest::keyClick(m_window.get(), Qt::Key_Right);
        QTest::keyClick(m_window.get(), Qt::Key_Up);
        QTRY_COMPARE(player()->speed(), 1.2);
        QTest::keyClick(m_window.get(), Qt::Key_Down);
        QTRY_COMPARE(player()->speed(), 1.1);
        QCOMPARE(engine()->seeks.size(), seeks); // the arrows never reached the player keys
        QVERIFY(!item(u"keyboard-hud"_s));
    }

    void barFollowsTheLoadedEpisode()
    {
        QVERIFY(item(u"pane-control-bar"_s));
        QCOMPARE(item(u"bar-time"_s)->property("text").toString(), u"1:00 / 3:20"_s);
        // The queue button opens the queue sheet (empty here: no queue is registered).
        click(item(u"bar-queue"_s));
        QTRY_VERIFY(item(u"play-queue-sheet"_s));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(5, 5)); // outside: it closes
        QTRY_VERIFY(!item(u"play-queue-sheet"_s));
        // Wide at 1280: the study controls show once the player expands.
        QVERIFY(!item(u"bar-sleep-timer"_s));
        m_expansion->expand();
        QTRY_VERIFY(item(u"bar-sleep-timer"_s));
        // The toggle folds the study controls away again, undoing expand().
        click(item(u"bar-more-toggle"_s));
        QTRY_VERIFY(!item(u"bar-sleep-timer"_s));
        // Another episode: no bar.
        QVERIFY(m_rig->play(u"g2"_s));
        // The fixture's bar is fixed to g1, so loading g2 leaves it nothing to control.
        QTRY_VERIFY(!item(u"pane-control-bar"_s));
    }
};

// Needs the GUI variant of the main macro because the tests open a window. The moc include follows
// since the Q_OBJECT class lives in this source file.
QTEST_MAIN(TestPlayerChromeQml)
#include "tst_player_chrome_qml.moc"
