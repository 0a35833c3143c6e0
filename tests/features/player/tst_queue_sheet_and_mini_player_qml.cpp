// MERLOWAVE_TEST_NEEDS_X11
// The mini player and the queue sheet under real mouse input: the shrink drag (47 px keeps
// the bar, 48 px or a quick flick folds it), the pill's tap, dragging a queue row to a new
// place, swiping a row away, and the sheet opening on an engaged temporary list.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "features/player/player_expansion.h"
#include "qml_fixture.h"
#include "services/queue/listening_history_controller.h"
#include "services/queue/queue_rig.h"
#include "shell/localization/localization_service.h"
#include "support/playback_screens_rig.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

// The bar spans x 40 to 460 of the window. shrinkDrag checks the pill's right edge against that
// 460, so x or width can't change here without changing it there.
static const char *fixture = R"(
import QtQuick
import Merlowave

Item {
    MiniPlayer {
        objectName: "fixture-mini"
        x: 40
        y: parent.height - 100
        width: 420
    }
}
)";

// The app, engine and store are made once in initTestCase; the rig, the history, the shrink state
// and the window are rebuilt for every test and data row, so no queue order or folded bar leaks
// into the next one.
class TestQueueSheetAndMiniPlayerQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    // Made once, but init points it at the new services each time through use().
    std::unique_ptr<PlaybackScreensRig> m_screens;
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<ListeningHistoryController> m_history;
    std::unique_ptr<MiniPlayerShrink> m_shrink;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *item(const QString &name) const
    {
        return TestSupport::findItem(m_window->contentItem(), name);
    }
    // Null for a missing item and for a hidden one alike. Visibility in Qt Quick ignores opacity,
    // so an item still fading in already counts as shown.
    QQuickItem *shown(const QString &name) const
    {
        QQuickItem *i = item(name);
        return i && i->isVisible() ? i : nullptr;
    }
    QPoint centreOf(QQuickItem *i) const
    {
        return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    }
    // On a null item the check fails and returns from this helper alone; by default the calling
    // test still runs its next line.
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(i));
    }
    // A drag in steps of `step` px, `delayMs` apart, then a release `restMs` after the last move.
    void drag(QPoint from, QPoint to, int step, int delayMs, int restMs)
    {
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        const QPoint d = to - from;
        // The longer axis sets the number of moves, with at least one: 47 px in steps of 4 gives
        // 11. Multiplying by i before dividing by n puts the last move exactly on `to`.
        const int n = std::max(1, std::max(std::abs(d.x()), std::abs(d.y())) / step);
        for (int i = 1; i <= n; ++i)
            QTest::mouseMove(m_window.get(), from + d * i / n, delayMs);
        // The delay passes before the release is sent, so restMs is how long the pointer lies
        // still: that is what separates a flick from a drag that stopped first.
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, to, restMs);
    }
    // Returns once the sheet is visible, which may be before its rows are there; callers wait for
    // the row they need.
    void openSheet()
    {
        click(shown(u"mini-player-queue"_s));
        QTRY_VERIFY(shown(u"play-queue-sheet"_s));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        m_screens = std::make_unique<PlaybackScreensRig>();
    }
    void init()
    {
        m_rig = std::make_unique<Rig>();
        m_rig->queued({ u"a"_s, u"b"_s, u"c"_s, u"d"_s });
        // The lambda reads the user from m_rig at each call and the controller keeps a raw store
        // pointer, so the history must be gone before the rig is.
        m_history = std::make_unique<ListeningHistoryController>(
            [this] { return std::optional<QString>(m_rig->user); }, m_rig->store.get());
        m_shrink = std::make_unique<MiniPlayerShrink>();
        auto &locator = ServiceLocator::instance();
        // The locator gets raw pointers and the test keeps ownership. They are put in before the
        // fixture loads, so the player it creates meets this test's services from the start.
        locator.put<AudioPlayerService>(m_rig->player.get());
        locator.put<PlayQueueService>(m_rig->queue.get());
        locator.put<TempPlaylistService>(m_rig->temp.get());
        locator.put<ListeningHistoryController>(m_history.get());
        locator.put<MiniPlayerShrink>(m_shrink.get());
        m_screens->use({ .player = m_rig->player.get(),
            .shrink = m_shrink.get(),
            .queue = m_rig->queue.get(),
            .tempPlaylist = m_rig->temp.get(),
            .history = m_history.get() });

        const QSize size(800, 900);
        m_app->metrics()->setSize(size);
        // The result is an error text, empty on success, which the check below prints if the QML
        // fails to load.
        const QString failure = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/MiniPlayerFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTRY_VERIFY(shown(u"mini-player-parked"_s));
    }
    void cleanup()
    {
        // The items go first, while the services they are bound to still exist.
        m_root.reset();
        m_window.reset();
        auto &locator = ServiceLocator::instance();
        // The locator is a singleton that outlives the test, so its entries are cleared before the
        // objects behind them are destroyed.
        locator.put<AudioPlayerService>(nullptr);
        locator.put<PlayQueueService>(nullptr);
        locator.put<TempPlaylistService>(nullptr);
        locator.put<ListeningHistoryController>(nullptr);
        locator.put<MiniPlayerShrink>(nullptr);
        m_history.reset();
        m_shrink.reset();
        m_rig.reset();
    }

    void shrinkDrag_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("shrinks");
        QTest::newRow("47 px, slowly") << 47 << 4 << 20 << false;
        QTest::newRow("48 px, slowly") << 48 << 4 << 20 << true;
        // Too short to fold by distance, so speed must do it: about 1 px per ms here, against 0.2
        // px per ms (4 px every 20 ms) in the slow rows.
        QTest::newRow("30 px flick") << 30 << 10 << 10 << true;
        // Well past 48 px in length, so only its direction can keep the bar whole.
        QTest::newRow("leftward 80 px") << -80 << 8 << 10 << false;
    }
    void shrinkDrag()
    {
        QFETCH(int, distance);
        QFETCH(int, step);
        QFETCH(int, delayMs);
        QFETCH(bool, shrinks);
        QQuickItem *title = shown(u"mini-player-title"_s);
        QVERIFY(title);
        // Starts 120 px into the title, which leaves the 80 px leftward row ending 40 px inside
        // its left edge.
        const QPoint from = title->mapToScene(QPointF(20, title->height() / 2)).toPoint() + QPoint(100, 0);
        // A flick lets go at once; a slow drag rests before letting go.
        drag(from, from + QPoint(distance, 0), step, delayMs, shrinks && distance < 48 ? 1 : 200);
        QTRY_COMPARE(m_shrink->shrunk(), shrinks);
        QCOMPARE(m_rig->playing(), QString()); // a drag is not a tap
        if (shrinks) {
            QTRY_VERIFY(shown(u"mini-player-shrunk"_s));
            // The gate narrows and the pill fades in over time, so both are waited for before the
            // pill's position is read and it is clicked.
            QTRY_COMPARE(item(u"mini-player-gate"_s)->width(), 56.0);
            QTRY_COMPARE(shown(u"mini-player-shrunk"_s)->opacity(), 1.0);
            // The pill sits at the right end; a tap unfolds it.
            QCOMPARE(item(u"mini-player-gate"_s)->mapToScene(QPointF(56, 0)).x(), 460.0);
            click(shown(u"mini-player-shrunk"_s));
            QTRY_VERIFY(!m_shrink->shrunk());
        }
    }

    void shrinkButtonAndBarTap()
    {
        click(shown(u"mini-player-shrink"_s));
        QTRY_VERIFY(m_shrink->shrunk());
        QTRY_VERIFY(shown(u"mini-player-shrunk"_s));
        click(shown(u"mini-player-shrunk"_s));
        QTRY_VERIFY(!m_shrink->shrunk());
        QTRY_VERIFY(shown(u"mini-player-tap"_s));
        // The bar unfolds over a moment; tap it once it is whole, not on its way out.
        QTRY_COMPARE(
            item(u"mini-player-gate"_s)->width(), item(u"mini-player-gate"_s)->parentItem()->width());
        // A tap on the parked bar starts the queue head.
        click(shown(u"mini-player-title"_s));
        QTRY_COMPARE(m_rig->playing(), u"a"_s);
        QTRY_VERIFY(shown(u"mini-player-bar"_s));
    }

    void dragARowToANewPlace()
    {
        openSheet();
        QTRY_VERIFY(shown(u"queue-show1-b"_s));
        QQuickItem *handle = shown(u"queue-drag-show1-b"_s);
        QVERIFY(handle);
        const QPoint from = centreOf(handle);
        // A row is 64 px high, so 128 px carries b two places down, from index 1 to index 3: a b c
        // d becomes a c d b.
        drag(from, from + QPoint(0, 2 * 64), 8, 10, 50);
        QTRY_COMPARE(m_rig->order(), (QStringList { u"a"_s, u"c"_s, u"d"_s, u"b"_s }));
        // Dropped back on its own place: nothing moves.
        QTRY_VERIFY(shown(u"queue-drag-show1-d"_s));
        const QPoint own = centreOf(shown(u"queue-drag-show1-d"_s));
        drag(own, own + QPoint(0, 20), 4, 10, 50);
        // An order that should stay the same can't be waited for, so a late move gets 50 ms to
        // show itself before the comparison.
        QTest::qWait(50);
        QCOMPARE(m_rig->order(), (QStringList { u"a"_s, u"c"_s, u"d"_s, u"b"_s }));
    }

    void swipeARowAway()
    {
        openSheet();
        QQuickItem *row = nullptr;
        // The assignment sits inside the retried condition, so each try looks the row up again and
        // `row` ends up holding the item that was found.
        QTRY_VERIFY((row = shown(u"queue-show1-c"_s)));
        const QPoint from = centreOf(row) - QPoint(60, 0);
        drag(from, from - QPoint(150, 0), 10, 10, 50);
        QQuickItem *remove = nullptr;
        QTRY_VERIFY((remove = shown(u"queue-delete-show1-c"_s)));
        // The delegate's swipe object is reached as a plain QObject, by property name. Its
        // `complete` turns true only when the row is fully open, so the tap on delete waits for
        // that.
        QObject *swipe = row->property("swipe").value<QObject *>();
        QVERIFY(swipe);
        QTRY_VERIFY(swipe->property("complete").toBool());
        QCOMPARE(m_rig->order(), (QStringList { u"a"_s, u"b"_s, u"c"_s, u"d"_s })); // not before the tap
        click(remove);
        QTRY_COMPARE(m_rig->order(), (QStringList { u"a"_s, u"b"_s, u"d"_s }));
        QTRY_VERIFY(!shown(u"queue-show1-c"_s));
        // The head has no delete.
        QVERIFY(shown(u"queue-current"_s));
        // Uses item() rather than shown(): the head's delete must not exist at all, not even
        // hidden.
        QVERIFY(!item(u"queue-delete-show1-a"_s));
    }

    void opensOnTheEngagedTemporaryList()
    {
        // Engaging the list replaces the parked bar with the playing one, and the sheet is opened
        // only after that change is visible.
        m_rig->engagePlaylist({ u"t1"_s, u"t2"_s });
        QTRY_VERIFY(shown(u"mini-player-bar"_s));
        openSheet();
        QTRY_VERIFY(shown(u"queue-tab-temp"_s));
        QVERIFY(!shown(u"queue-tab-queue"_s));
        QTRY_VERIFY(shown(u"temp-t2"_s));
        // A row starts its episode and closes the sheet.
        click(shown(u"temp-t2"_s));
        QTRY_COMPARE(m_rig->playing(), u"t2"_s);
        QTRY_VERIFY(!shown(u"play-queue-sheet"_s));
        // The queue tab is a tap away.
        openSheet();
        // queue-tab-0 is the tab to tap; queue-tab-queue is what becomes visible once it is
        // chosen.
        click(shown(u"queue-tab-0"_s));
        QTRY_VERIFY(shown(u"queue-tab-queue"_s));
        QVERIFY(shown(u"queue-current"_s));
    }
};

QTEST_MAIN(TestQueueSheetAndMiniPlayerQml)
#include "tst_queue_sheet_and_mini_player_qml.moc"
