// The mini player's choice of what to show and its shrink rule, and the queue sheet's tabs,
// rows and actions, over the real queue, temporary playlist and history on the SQLite store.
#include "features/player/mini_player_controller.h"
#include "features/player/play_queue_sheet_controller.h"
#include "features/player/player_expansion.h"
#include "services/queue/listening_history_controller.h"
#include "services/queue/queue_rig.h"

#include <QSignalSpy>

namespace {
// Answers two keys with real text, for example count 2 with "showDetail.minutes" gives "2 min".
// Other keys come back unchanged, which is why the tests compare badges with names such as
// "player.queue.parked". The second member of Translator stays empty.
Translator english()
{
    return { [](const QString &key, const QVariantMap &params) -> QString {
                if (key == u"showDetail.minutes")
                    return params.value(u"count"_s).toString() + u" min"_s;
                if (key == u"time.minutesAgo")
                    return params.value(u"count"_s).toString() + u" min ago"_s;
                return key;
            },
        {} };
}

// A playlist stored as the service keeps it, without playing anything.
void storePlaylist(Rig &rig, const QString &current, bool parked)
{
    // Holds the current guid but no episodes, so a sheet that wants to list them has to load the
    // feed first. That is what tempTabStates relies on.
    TempPlaylist list;
    list.showId = kShow;
    list.feedUrl = u"https://feeds.example.org/show1.xml"_s;
    list.showTitle = u"Show"_s;
    list.coverUrl = u"https://img.example.org/c.jpg"_s;
    list.currentGuid = current;
    list.parked = parked;
    // This writes past the running services, so both must reload to take it in. Call it after
    // queued() and after any progress record the test needs.
    rig.store->writeMeta(rig.user, QString::fromLatin1(TempPlaylistService::metaKey), list.toJson());
    rig.temp->reload();
    rig.queue->reload();
}
} // namespace

// Each test puts its own Rig on the stack first and then makes controllers from it with mini() or
// sheet(). The controllers take raw pointers to the rig's services, so they have to be declared
// after the rig in order to be destroyed before it. Actions go through the controller; results are
// read from its properties, from the rig's queue and playlist, or from the guid the rig reports as
// playing. Starting playback finishes later, hence the QTRY checks after it.
class TestQueueSheetAndMiniPlayer : public QObject {
    Q_OBJECT

    std::unique_ptr<MiniPlayerController> mini(
        Rig &rig, MiniPlayerShrink *shrink = nullptr, int *opened = nullptr)
    {
        // Leaving shrink null switches the shrink feature off. The lambda keeps the opened
        // pointer, so the counter must outlive the controller.
        MiniPlayerController::Services s;
        s.player = rig.player.get();
        s.queue = rig.queue.get();
        s.tempPlaylist = rig.temp.get();
        s.shrink = shrink;
        s.openNowPlaying = [opened] {
            if (opened)
                ++*opened;
        };
        return std::make_unique<MiniPlayerController>(s);
    }
    std::unique_ptr<PlayQueueSheetController> sheet(Rig &rig, ListeningHistoryController *history = nullptr)
    {
        // The rig's own clock is passed in, so relative times such as "2 min ago" come out exact.
        // History is optional and null in the tests that do not look at that tab.
        PlayQueueSheetController::Services s;
        s.player = rig.player.get();
        s.queue = rig.queue.get();
        s.tempPlaylist = rig.temp.get();
        s.history = history;
        s.translate = english();
        s.clock = &rig.clock;
        return std::make_unique<PlayQueueSheetController>(s);
    }
    // Keys carry the list, the show where it applies and the guid, as in "queue-show1-c", so
    // comparing them checks order and identity in one go.
    static QStringList keys(const QueueSheetRows *rows)
    {
        QStringList out;
        for (const auto &r : rows->rows())
            out << r.key;
        return out;
    }

private Q_SLOTS:
    void miniPlayerWithNothingShowsNothing()
    {
        Rig rig;
        auto m = mini(rig);
        QCOMPARE(m->mode(), QString());
        QVERIFY(!m->shown());
        // Built with no services whatsoever; showing and pressing play must both cope with the
        // null pointers.
        MiniPlayerController bare({});
        QVERIFY(!bare.shown());
        bare.playPressed(); // no player: nothing happens
    }

    // Which parked item shows, and what its play button starts.
    void miniPlayerParkedChoice_data()
    {
        // The rule behind the rows: an active playlist wins if its current episode has a progress
        // record, otherwise the queue's head is shown, and a parked playlist gets its turn when
        // the queue is empty.
        QTest::addColumn<bool>("withQueue");
        QTest::addColumn<QString>("playlist"); // "", "active", "parked", "active-unstored"
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("source");
        QTest::newRow("active playlist beats the queue") << true << "active"
                                                         << "t2"
                                                         << "playlist";
        QTest::newRow("parked playlist gives way") << true << "parked"
                                                   << "a"
                                                   << "queue";
        QTest::newRow("active playlist without a record") << true << "active-unstored"
                                                          << "a"
                                                          << "queue";
        QTest::newRow("no queue: the parked playlist") << false << "parked"
                                                       << "t2"
                                                       << "playlist";
        QTest::newRow("queue alone") << true << ""
                                     << "a"
                                     << "queue";
    }
    void miniPlayerParkedChoice()
    {
        QFETCH(bool, withQueue);
        QFETCH(QString, playlist);
        QFETCH(QString, shown);
        QFETCH(QString, source);
        Rig rig;
        // The record is what separates "active" from "active-unstored": both store an unparked
        // playlist, but the second has no progress for t2, so the queue's "a" shows instead.
        if (playlist == u"active" || playlist == u"parked")
            rig.store->upsertProgress(rig.user, record(u"t2"_s, 40'000));
        if (withQueue)
            rig.queued({ u"a"_s, u"b"_s });
        if (!playlist.isEmpty())
            storePlaylist(rig, u"t2"_s, playlist == u"parked");
        // Made last, so the choice is tested from state that is already there at construction.
        auto m = mini(rig);
        QCOMPARE(m->mode(), u"parked"_s);
        QCOMPARE(m->title(), u"Episode "_s + shown);
        QCOMPARE(m->parkedSource(), source);
        QVERIFY(!m->playing());
        // The record stands at 40,000 ms of 100,000 ms, hence 0.4 before anything is loaded.
        if (shown == u"t2")
            QCOMPARE(m->progress(), 0.4);

        // The feed of a resumed playlist is not needed to start its current episode.
        m->playPressed();
        // Pressing play must start the very episode that was shown, and the mode moves from
        // "parked" to "loaded".
        QTRY_COMPARE(rig.playing(), shown);
        QCOMPARE(m->mode(), u"loaded"_s);
        if (source == u"playlist")
            QVERIFY(rig.temp->isActive());
    }

    void miniPlayerLoadedFollowsThePlayer()
    {
        Rig rig;
        int opened = 0;
        auto m = mini(rig, nullptr, &opened);
        // Connected before playback begins, so the change from nothing to loaded is caught.
        QSignalSpy content(m.get(), &MiniPlayerController::contentChanged);
        rig.playShow(u"e1"_s);
        QVERIFY(content.count() > 0);
        QCOMPARE(m->mode(), u"loaded"_s);
        QCOMPARE(m->title(), u"Episode e1"_s);
        QCOMPARE(m->showTitle(), u"Show"_s);
        QTRY_VERIFY(m->playing());
        // The newest engine is the one the player is using now. 25,000 of 100,000 ms gives 0.25.
        rig.engines.last()->emitPosition(25'000);
        QTRY_COMPARE(m->progress(), 0.25);

        m->barTapped();
        QCOMPARE(opened, 1);
        // With an episode loaded the same button toggles: first pause, then resume.
        m->playPressed();
        QTRY_VERIFY(!rig.player->playing());
        QVERIFY(!m->playing());
        m->playPressed();
        QTRY_VERIFY(rig.player->playing());

        // An episode without a show title has one line.
        RssEpisode e = episode(u"e2"_s);
        waitTask(rig.player->playEpisode(e, std::nullopt, kShow, std::nullopt));
        QCOMPARE(m->showTitle(), QString());
    }

    void miniPlayerAnnouncesOnlyDrawnProgress()
    {
        Rig rig;
        auto m = mini(rig);
        rig.playShow(u"e1"_s);
        QTRY_VERIFY(m->playing());
        rig.engines.last()->emitDuration(100'000);
        rig.engines.last()->emitPosition(10'000);
        // 400 px over 100 s: a pixel per 250 ms; updates every 50 ms for 2 s.
        m->setProgressPixels(400);
        QSignalSpy progress(m.get(), &MiniPlayerController::progressChanged);
        qint64 ms = 10'000;
        // ms is shared between the calls: the first run goes from 10,000 to 12,000 and the second
        // on to 14,000.
        const auto play = [&](int updates) {
            for (int i = 0; i < updates; ++i) {
                ms += 50;
                rig.engines.last()->emitPosition(ms);
            }
        };
        play(40);
        // Waits until the player has taken in the last update; counting sooner could miss signals
        // still on their way.
        QTRY_COMPARE(rig.player->position(), ms);
        // 40 updates of 50 ms cover 2,000 ms, and at 250 ms a pixel that is 8 pixels, from pixel
        // 40 to pixel 48. The other 32 updates stay silent.
        QCOMPARE(progress.count(), 8);
        QCOMPARE(m->progress(), 0.12); // exact between announcements
        // Hidden (an episode page's own bar in front, another layout): nothing is announced,
        // and the bar shows the exact progress again once drawn.
        m->setDrawn(false);
        // Cleared after setDrawn(false), so the count of 0 concerns the hidden updates alone.
        progress.clear();
        play(40);
        QTRY_COMPARE(rig.player->position(), ms);
        QCOMPARE(progress.count(), 0);
        m->setDrawn(true);
        // One signal on return makes up for the whole hidden stretch, and progress reads 14,000 /
        // 100,000 = 0.14.
        QCOMPARE(progress.count(), 1);
        QCOMPARE(m->progress(), 0.14);
    }

    void progressFraction_data()
    {
        QTest::addColumn<qint64>("position");
        // A plain qint64 column cannot hold "none", so -1 is turned into nullopt in the test body.
        QTest::addColumn<qint64>("duration"); // -1: none
        QTest::addColumn<double>("fraction");
        QTest::newRow("half") << qint64(50) << qint64(100) << 0.5;
        QTest::newRow("no duration") << qint64(50) << qint64(-1) << 0.0;
        QTest::newRow("zero duration") << qint64(50) << qint64(0) << 0.0;
        // 150 / 100 would be 1.5; the result is held within 0 to 1. A missing or zero duration
        // yields 0, so there is never a division by zero.
        QTest::newRow("past the end") << qint64(150) << qint64(100) << 1.0;
        QTest::newRow("negative position") << qint64(-5) << qint64(100) << 0.0;
    }
    void progressFraction()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(double, fraction);
        QCOMPARE(MiniPlayerController::fraction(
                     position, duration < 0 ? std::nullopt : std::optional<qint64>(duration)),
            fraction);
    }

    void shrinkRule_data()
    {
        // The rows pin both limits from either side: a drag shrinks from 48 px on, or at a flick
        // of 320 px/s even when short. Negative values mean leftward and do not shrink, however
        // far or fast.
        QTest::addColumn<double>("distance");
        QTest::addColumn<double>("velocity");
        QTest::addColumn<bool>("shrinks");
        QTest::newRow("47 px slowly") << 47.0 << 0.0 << false;
        QTest::newRow("48 px slowly") << 48.0 << 0.0 << true;
        QTest::newRow("short flick at 320 px/s") << 12.0 << 320.0 << true;
        QTest::newRow("short flick just under") << 12.0 << 319.9 << false;
        QTest::newRow("leftward drag") << -80.0 << -900.0 << false;
        // NaN stands for a velocity that could not be measured. It must not count as a flick, and
        // 20 px is too short by itself.
        QTest::newRow("no velocity") << 20.0 << qQNaN() << false;
    }
    void shrinkRule()
    {
        QFETCH(double, distance);
        QFETCH(double, velocity);
        QFETCH(bool, shrinks);
        Rig rig;
        MiniPlayerShrink shrink;
        auto m = mini(rig, &shrink);
        m->dragStarted();
        // The distance adds up the updates.
        m->dragMoved(distance / 2);
        m->dragMoved(distance / 2);
        // dragEnded both returns the verdict and applies it to the shared shrink state; the next
        // line checks that the two agree.
        QCOMPARE(m->dragEnded(velocity), shrinks);
        QCOMPARE(shrink.shrunk(), shrinks);
        // A new drag starts from 0.
        m->dragStarted();
        QCOMPARE(m->dragDistance(), 0.0);
    }

    void shrinkIsAppWideAndOutlivesEpisodes()
    {
        Rig rig;
        MiniPlayerShrink shrink;
        // Two controllers on one MiniPlayerShrink: what one changes the other reports, with a
        // single signal.
        auto a = mini(rig, &shrink);
        auto b = mini(rig, &shrink);
        QSignalSpy shrunk(b.get(), &MiniPlayerController::shrunkChanged);
        a->shrink();
        QVERIFY(b->shrunk());
        QCOMPARE(shrunk.count(), 1);
        // Neither starting an episode nor stopping it may bring the bar back to full size.
        rig.playShow(u"e1"_s);
        waitTask(rig.player->stop());
        QVERIFY(b->shrunk());
        b->expand();
        QVERIFY(!a->shrunk());
        // Without a shrink state there is no shrink and no drag.
        auto none = mini(rig);
        QVERIFY(!none->shrinkAvailable());
        // 200 px and 2,000 px/s are both far past the limits, so the refusal comes from the
        // missing shrink state.
        none->dragStarted();
        none->dragMoved(200);
        QVERIFY(!none->dragEnded(2000));
    }

    void sheetOpensOnTheEngagedPlaylist()
    {
        Rig rig;
        rig.queued({ u"a"_s, u"b"_s });
        // Tab 0 is the queue and tab 1 the playlist. The opening tab is what is tested here, so a
        // new sheet is made for each check.
        QCOMPARE(sheet(rig)->tab(), 0);
        rig.engagePlaylist({ u"t1"_s, u"t2"_s });
        QCOMPARE(sheet(rig)->tab(), 1);
        // Playing a queue row parks the playlist: the next sheet opens on the queue.
        auto s = sheet(rig);
        // The index counts the head, so 1 means "b".
        s->playQueueAt(1);
        QTRY_VERIFY(!rig.temp->isActive());
        QCOMPARE(sheet(rig)->tab(), 0);
    }

    void queueTabRows()
    {
        Rig rig;
        auto s = sheet(rig);
        QVERIFY(s->head().isEmpty());
        // The second argument gives "a" a stored position of 100,000 ms, the full length, which is
        // why storedProgress is 1.0 below.
        rig.queued({ u"a"_s }, { { u"a"_s, 100'000 } });
        // Only a head: the head, no rows behind it.
        QCOMPARE(s->head().value(u"rowKey"_s).toString(), u"queue-current"_s);
        QCOMPARE(s->head().value(u"badge"_s).toString(), u"player.queue.parked"_s);
        QCOMPARE(s->head().value(u"subtitle"_s).toString(), u"2 min"_s);
        QCOMPARE(s->head().value(u"storedProgress"_s).toDouble(), 1.0); // a finished record: no line
        QCOMPARE(s->upNext()->rowCount(), 0);

        // New episodes go in front of the ones already queued: b, c, d and then the old a. The
        // head b is left out of upNext, so that list begins at c.
        rig.queued({ u"b"_s, u"c"_s, u"d"_s });
        QCOMPARE(rig.order(), (QStringList { u"b"_s, u"c"_s, u"d"_s, u"a"_s }));
        QCOMPARE(
            keys(s->upNext()), (QStringList { u"queue-show1-c"_s, u"queue-show1-d"_s, u"queue-show1-a"_s }));

        // The head becomes live and "Now Playing" while it plays, "Paused" when paused.
        s->rowPlayPressed(0, 0);
        QTRY_COMPARE(rig.playing(), u"b"_s);
        QTRY_COMPARE(s->head().value(u"badge"_s).toString(), u"player.queue.nowPlaying"_s);
        QVERIFY(s->head().value(u"live"_s).toBool());
        // Its play button pauses and resumes; the sheet stays.
        s->rowPlayPressed(0, 0);
        QTRY_VERIFY(!rig.player->playing());
        QTRY_COMPARE(s->head().value(u"badge"_s).toString(), u"player.queue.parked"_s);
        s->rowPlayPressed(0, 0);
        QTRY_VERIFY(rig.player->playing());
    }

    void queueTabEdits()
    {
        Rig rig;
        rig.queued({ u"a"_s, u"b"_s, u"c"_s, u"d"_s });
        auto s = sheet(rig);
        // A drop: the first row behind the head to the last place.
        s->moveUpNext(0, 2);
        QCOMPARE(rig.order(), (QStringList { u"a"_s, u"c"_s, u"d"_s, u"b"_s }));
        QCOMPARE(
            keys(s->upNext()), (QStringList { u"queue-show1-c"_s, u"queue-show1-d"_s, u"queue-show1-b"_s }));
        s->moveUpNext(2, 0);
        QCOMPARE(rig.order(), (QStringList { u"a"_s, u"b"_s, u"c"_s, u"d"_s }));
        // Deleting the first row behind the head removes queue row 1; the head is not offered.
        s->removeUpNext(0);
        QCOMPARE(rig.order(), (QStringList { u"a"_s, u"c"_s, u"d"_s }));
        // With the head left out of the count, -1 would be the head's place, and 7 lies beyond the
        // two rows that remain. Both calls must leave the queue as it is.
        s->removeUpNext(-1);
        s->moveUpNext(0, 7);
        QCOMPARE(rig.order(), (QStringList { u"a"_s, u"c"_s, u"d"_s }));
        // A row's tap plays it.
        s->playQueueAt(2);
        QTRY_COMPARE(rig.playing(), u"d"_s);
    }

    void tempTabStates()
    {
        Rig rig;
        // The sheet exists before the playlist is stored, so its state has to follow the reload.
        auto s = sheet(rig);
        QCOMPARE(s->tempState(), u"none"_s);
        storePlaylist(rig, u"t2"_s, false);
        QCOMPARE(s->tempShowTitle(), u"Show"_s);
        // First shown: the episodes load; until they arrive, the spinner.
        s->tempShown();
        QCOMPARE(rig.feeds.urls.size(), 1);
        QCOMPARE(s->tempState(), u"loading"_s);
        // A second call while the load is under way must not send another request, so the count
        // stays at 1.
        s->tempShown(); // once
        QCOMPARE(rig.feeds.urls.size(), 1);
        // A failed feed arrives as an exception in the future; the sheet has to turn it into the
        // "error" state.
        rig.feeds.promises[0]->setException(std::make_exception_ptr(std::runtime_error("offline")));
        rig.feeds.promises[0]->finish();
        QTRY_COMPARE(s->tempState(), u"error"_s);
        // The retry hint loads again.
        s->retryTemp();
        QCOMPARE(rig.feeds.urls.size(), 2);
        RssEpisode t1 = episode(u"t1"_s);
        t1.imageUrl = u"https://img.example.org/t1.jpg"_s;
        // Answers request number 1, the retry. The episodes come as t3, t2, t1 and are listed in
        // that order, which puts the current t2 at index 1.
        rig.feeds.answer(1, { episode(u"t3"_s), episode(u"t2"_s), t1 });
        QTRY_COMPARE(s->tempState(), u"list"_s);
        QCOMPARE(keys(s->tempRows()), (QStringList { u"temp-t3"_s, u"temp-t2"_s, u"temp-t1"_s }));
        QCOMPARE(s->tempCurrentIndex(), 1);
        const auto rows = s->tempRows()->rows();
        QCOMPARE(rows[1].badge, u"player.queue.parked"_s); // current, not loaded
        QCOMPARE(rows[0].badge, QString());
        // An episode's own image comes first; t3 has none and falls back to the cover stored with
        // the playlist.
        QCOMPARE(rows[2].coverUrl, u"https://img.example.org/t1.jpg"_s);
        QCOMPARE(rows[0].coverUrl, u"https://img.example.org/c.jpg"_s);
        QCOMPARE(rows[0].subtitle, u"2 min"_s);

        // Flips the order of the list: t1 now comes first and t3 last.
        s->toggleTempDirection();
        QVERIFY(!s->tempNewestFirst());
        QCOMPARE(keys(s->tempRows()), (QStringList { u"temp-t1"_s, u"temp-t2"_s, u"temp-t3"_s }));
        s->clearTemp();
        QCOMPARE(s->tempState(), u"none"_s);
        QVERIFY(!rig.temp->hasPlaylist());
    }

    void tempRowsBadgesAndPlayed()
    {
        Rig rig;
        // Starts the playlist at its first guid, t3, so row 0 is the live one.
        rig.engagePlaylist({ u"t3"_s, u"t2"_s, u"t1"_s });
        QTRY_COMPARE(rig.playing(), u"t3"_s);
        // Written straight to the store before the sheet is made, so its rows start out with t1
        // already played. t2 gets no record and serves as the undimmed contrast.
        rig.store->upsertProgress(rig.user, record(u"t1"_s, 100'000));
        rig.store->markPlayed(rig.user, kShow, u"t1"_s, rig.clock.now());
        auto s = sheet(rig);
        QTRY_COMPARE(s->tempState(), u"list"_s);
        QTRY_VERIFY(rig.player->playing());
        auto rows = s->tempRows()->rows();
        QCOMPARE(rows[0].badge, u"player.queue.nowPlaying"_s);
        QVERIFY(rows[0].live);
        QVERIFY(!rows[0].badgeMuted);
        QVERIFY(rows[2].dimmed && rows[2].checkmark);
        QVERIFY(!rows[1].dimmed);

        // Parked by a queue row: "Last played", muted, and the hint.
        rig.queued({ u"q"_s });
        s->playQueueAt(0);
        QTRY_COMPARE(rig.playing(), u"q"_s);
        QVERIFY(s->tempParked());
        // The rows have to be fetched again, because the variable holds a copy from before the
        // playlist was parked.
        rows = s->tempRows()->rows();
        QCOMPARE(rows[0].badge, u"player.queue.tempParked"_s);
        QVERIFY(rows[0].badgeMuted);
        QVERIFY(!rows[0].live);
        // A row of the playlist starts it again.
        s->playTemp(1);
        QTRY_COMPARE(rig.playing(), u"t2"_s);
        QVERIFY(rig.temp->isActive());
    }

    void historyTab()
    {
        Rig rig;
        // The controller asks for the user through a function and reads the store on reload(), so
        // rows written directly to the store need a reload() to appear.
        ListeningHistoryController history(
            [&rig] { return std::optional<QString>(rig.user); }, rig.store.get());
        history.reload();
        auto s = sheet(rig, &history);
        QCOMPARE(s->historyRows()->rowCount(), 0);
        rig.store->upsertProgress(rig.user, record(u"h1"_s, 100'000));
        // Marked as played 120 s before the rig's clock, the same clock the sheet reads, which
        // gives "2 min ago".
        rig.store->markPlayed(rig.user, kShow, u"h1"_s, rig.clock.now().addSecs(-120));
        history.reload();
        QCOMPARE(keys(s->historyRows()), (QStringList { u"history-show1-h1"_s }));
        // No show title on this record: the played time alone.
        QCOMPARE(s->historyRows()->rows()[0].subtitle, u"2 min ago"_s);
        // -1.0 marks a row without stored progress, even though the record stands at the episode's
        // end.
        QCOMPARE(s->historyRows()->rows()[0].storedProgress, -1.0);
        s->playHistory(0);
        QTRY_COMPARE(rig.playing(), u"h1"_s);
    }
};

// No window or QML is involved, so a core application is enough; its event loop is what the QTRY
// checks and the futures run on.
QTEST_GUILESS_MAIN(TestQueueSheetAndMiniPlayer)
#include "tst_queue_sheet_and_mini_player.moc"
