/*
 * Drives the play queue, the temporary playlist and the player together and checks which episode
 * plays next and what is left in the queue. A test fills the queue or engages a playlist through
 * the rig, triggers a tap, a skip or the end of an episode, and then compares the order, the
 * playing episode and the number of loads. While a playlist is active it decides the next episode
 * and the queue stays as it is; once it is parked or used up, the queue head takes over. Feed
 * loads are answered by hand, so a test picks the moment and the order in which they finish.
 */
#include "queue_rig.h"

class TestPlayQueue : public QObject {
    Q_OBJECT
private slots:
    void startMovesToHead_data()
    {
        QTest::addColumn<qint64>("headPosition");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("headPlayed");
        // A at 40'000 ms is unfinished, so C goes in front and A keeps its place before B. At
        // 96'000 ms A counts as finished, leaves the queue and is marked played.
        QTest::newRow("unfinished head stays behind")
            << qint64(40'000) << QStringList { "C", "A", "B" } << false;
        QTest::newRow("finished head is marked played") << qint64(96'000) << QStringList { "C", "B" } << true;
    }
    void startMovesToHead()
    {
        QFETCH(qint64, headPosition);
        QFETCH(QStringList, expected);
        QFETCH(bool, headPlayed);
        Rig rig;
        rig.queued({ u"A"_s, u"B"_s }, { { u"A"_s, headPosition } });
        // The version is taken after the setup, so the later check sees only the change made by
        // starting C.
        const int version = rig.queue->version();
        rig.playShow(u"C"_s);
        QCOMPARE(rig.order(), expected);
        QCOMPARE(rig.played(u"A"_s), headPlayed);
        QVERIFY(rig.queue->version() > version);
        QCOMPARE(rig.queue->items().size(), expected.size());
    }

    void startInsideEngagedPlaylistOnlyMovesThePointer()
    {
        Rig rig;
        rig.queued({ u"Q"_s });
        rig.engagePlaylist({ u"E3"_s, u"E2"_s, u"E1"_s });
        // The queue is untouched and the pointer created a resumable row.
        QCOMPARE(rig.order(), QStringList { u"Q"_s });
        QCOMPARE(rig.temp->active()->currentGuid, u"E3"_s);
        // The episode is not in the queue, yet its progress needs a row in the store to be resumed
        // from.
        QVERIFY(rig.store->find(rig.user, kShow, u"E3"_s));
        const int version = rig.queue->version();
        rig.playShow(u"E1"_s);
        QCOMPARE(rig.temp->active()->currentGuid, u"E1"_s);
        // Moving the pointer raises the version by exactly one, even though the queue order does
        // not change.
        QCOMPARE(rig.queue->version(), version + 1);
        QCOMPARE(rig.order(), QStringList { u"Q"_s });
        // Another show's episode parks the list and goes to the head.
        rig.playShow(u"X"_s, kOther);
        // Parked is not the same as gone: the playlist still exists but no longer decides what
        // plays next.
        QVERIFY(rig.temp->hasPlaylist());
        QVERIFY(!rig.temp->isActive());
        QCOMPARE(rig.order(), (QStringList { u"X"_s, u"Q"_s }));
    }

    void completion_data()
    {
        QTest::addColumn<bool>("inPlaylist");
        QTest::addColumn<bool>("sleepAtEnd");
        QTest::addColumn<QString>("next");
        // An empty next means that playback stops after the finished episode, because the sleep
        // timer was set to the end of the episode.
        QTest::newRow("queue advances") << false << false << u"B"_s;
        QTest::newRow("queue sleeps") << false << true << QString();
        QTest::newRow("playlist advances") << true << false << u"E2"_s;
        QTest::newRow("playlist sleeps") << true << true << QString();
    }
    void completion()
    {
        QFETCH(bool, inPlaylist);
        QFETCH(bool, sleepAtEnd);
        QFETCH(QString, next);
        Rig rig;
        QString finished;
        if (inPlaylist) {
            rig.queued({ u"B"_s });
            // The playlist runs oldest first here, so E2 follows E1. B waits in the queue and must
            // not be touched.
            rig.engagePlaylist({ u"E1"_s, u"E2"_s, u"E3"_s }, false);
            finished = u"E1"_s;
        } else {
            rig.queued({ u"A"_s, u"B"_s });
            // Episode A has to be playing before complete() is called, as filling the queue starts
            // nothing.
            waitTask(rig.player->playFromRecord(*rig.store->find(rig.user, kShow, u"A"_s)));
            finished = u"A"_s;
        }
        QCOMPARE(rig.playing(), finished);
        if (sleepAtEnd)
            rig.sleep->startEndOfEpisode();
        rig.complete();
        // Completion is handled asynchronously, so the test polls until the episode is marked
        // played.
        QTRY_VERIFY(rig.played(finished));
        // The flag is spent once, whichever branch ran.
        QVERIFY(!rig.sleep->endOfEpisode());
        if (next.isEmpty()) {
            rig.settle();
            // The single load is the one that started the finished episode; advancing would have
            // made it two.
            QCOMPARE(rig.loads(), 1);
        } else {
            rig.settle(next);
            QCOMPARE(rig.loads(), 2);
        }
        // This holds in all four rows: the queue case drops the finished A, and the playlist case
        // never used the queue.
        QCOMPARE(rig.order(), QStringList { u"B"_s });
    }

    void playlistEndParksAndPlaysTheQueueHead()
    {
        Rig rig;
        rig.queued({ u"B"_s });
        rig.engagePlaylist({ u"E1"_s });
        // As after a restart: the stored list is read back and its feed is loading.
        rig.temp->reload();
        QVERIFY(rig.temp->isActive());
        QCOMPARE(rig.feeds.promises.size(), 1);
        // Until the feed has answered, the episodes are unknown, so any guid of this show counts
        // as part of the list.
        QVERIFY(rig.temp->containsEpisode(kShow, u"anything"_s));
        // The episode ends while the feed is still loading. The choice of the next one has to
        // wait, so E1 is still the playing episode after a turn of the event loop.
        rig.complete();
        QTest::qWait(0);
        QCOMPARE(rig.playing(), u"E1"_s);
        // The feed holds E1 alone, so nothing follows it. Only now does the list stop being active
        // and the queue head B start.
        rig.feeds.answer(0, { episode(u"E1"_s) });
        rig.settle(u"B"_s);
        QVERIFY(rig.played(u"E1"_s));
        QVERIFY(!rig.temp->isActive());
    }

    void foreignCompletionPlaysTheHead()
    {
        // The start hook failed, so the playing episode never became the head.
        Rig rig;
        rig.queued({ u"A"_s, u"B"_s });
        waitTask(rig.player->playFromRecord(record(u"Z"_s, 0, kOther)));
        // Taking the row out by hand gives the state a failed start hook leaves: Z plays, but the
        // queue holds only A and B.
        rig.store->removeFromPending(rig.user, kOther, u"Z"_s);
        rig.queue->reload();
        QCOMPARE(rig.order(), (QStringList { u"A"_s, u"B"_s }));
        rig.complete();
        rig.settle(u"A"_s);
        // The head is started, not completed: the end of Z must not mark A as played.
        QVERIFY(!rig.played(u"A"_s));
    }

    void reorderNeverMovesTheHead_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("head down") << 0 << 2 << QStringList { "A", "B", "C" };
        // Target 0 is raised to 1, because the head keeps its place. Moving C from 2 to 0
        // therefore gives the same order as moving it from 2 to 1.
        QTest::newRow("onto head lands behind it") << 2 << 0 << QStringList { "A", "C", "B" };
        QTest::newRow("tail up") << 2 << 1 << QStringList { "A", "C", "B" };
    }
    void reorderNeverMovesTheHead()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        Rig rig;
        rig.queued({ u"A"_s, u"B"_s, u"C"_s });
        rig.queue->reorder(from, to);
        QCOMPARE(rig.order(), expected);
    }

    // A store that fails under the queue's bookkeeping is logged; the tapped or next episode
    // still plays.
    void storeFailuresDoNotStopPlayback_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("plays");
        QTest::newRow("queue row, playlist not parked in the store") << u"writeMeta"_s << u"tap"_s << u"B"_s;
        QTest::newRow("completion, not marked played") << u"markPlayed"_s << u"complete"_s << u"B"_s;
        QTest::newRow("previous, history unreadable") << u"playedHistory"_s << u"previous"_s << u"E1"_s;
    }
    void storeFailuresDoNotStopPlayback()
    {
        QFETCH(QString, failing);
        QFETCH(QString, action);
        QFETCH(QString, plays);
        Rig rig;
        // Index 1 is B, the row that the tap case plays.
        rig.queued({ u"A"_s, u"B"_s });
        if (action == u"complete") {
            waitTask(rig.player->playFromRecord(*rig.store->find(rig.user, kShow, u"A"_s)));
        } else {
            rig.engagePlaylist({ u"E1"_s, u"E2"_s });
            rig.temp->park(); // a queue tap may follow; Previous then walks the history
        }
        // The failure is switched on only after the setup, so the steps above still reach the
        // store and just the action under test meets the error.
        rig.faulty->failing = { failing };
        if (action == u"tap")
            waitTask(rig.queue->playAt(1));
        else if (action == u"complete")
            rig.complete();
        else
            waitTask(rig.queue->skipToPrevious());
        rig.settle(plays);
    }

    void playNextAndRemove()
    {
        Rig rig;
        rig.queued({ u"A"_s, u"B"_s, u"C"_s });
        waitTask(rig.player->playFromRecord(*rig.store->find(rig.user, kShow, u"A"_s)));
        // An episode that is already playing cannot also be next, so the call reports false.
        QVERIFY(!waitTask(rig.queue->playNext(record(u"A"_s))));
        // C is already queued at index 2. It is moved to index 1, right behind the playing head,
        // and not added a second time.
        QVERIFY(waitTask(rig.queue->playNext(record(u"C"_s))));
        QCOMPARE(rig.order(), (QStringList { u"A"_s, u"C"_s, u"B"_s }));
        PlaybackRecord noUrl = record(u"D"_s);
        // Without an audio URL there is nothing to play, so the record is refused and the order
        // stays as it was.
        noUrl.audioUrl.clear();
        QVERIFY(!waitTask(rig.queue->playNext(noUrl)));
        // The playing head stays; a parked one goes.
        rig.queue->removeAt(0);
        QCOMPARE(rig.order().value(0), u"A"_s);
        // An index past the end is ignored, which the final order confirms.
        rig.queue->removeAt(7);
        // Stopping the player lifts the protection of the head, so the same removeAt(0) now takes
        // A out.
        waitTask(rig.player->stop());
        rig.queue->removeAt(0);
        QCOMPARE(rig.order(), (QStringList { u"C"_s, u"B"_s }));
    }

    void skipping()
    {
        Rig rig;
        rig.queued({ u"A"_s });
        // The only episode in the queue has no successor, so skipping loads nothing.
        waitTask(rig.queue->skipToNext());
        QCOMPARE(rig.loads(), 0);
        rig.queued({ u"A"_s, u"B"_s });
        waitTask(rig.queue->skipToNext());
        QCOMPARE(rig.playing(), u"B"_s);
        // The episode skipped to becomes the new head.
        QCOMPARE(rig.order().value(0), u"B"_s);
        // Previous: the newest played that is not playing and, in minor mode, not explicit.
        PlaybackRecord old = record(u"P1"_s);
        rig.store->upsertProgress(rig.user, old);
        rig.store->markPlayed(rig.user, kShow, u"P1"_s, rig.clock.now());
        // Moves the clock on so that P2 has a later played time than P1 and is the newer of the
        // two.
        rig.clock.advanceMs(1000);
        PlaybackRecord rude = record(u"P2"_s);
        rude.isExplicit = true;
        rig.store->upsertProgress(rig.user, rude);
        rig.store->markPlayed(rig.user, kShow, u"P2"_s, rig.clock.now());
        // Minor mode is still off here, so the explicit P2 is the newest candidate. Once it is on,
        // P2 is passed over and P1 plays.
        QCOMPARE(rig.queue->previousPlayed()->rssGuid, u"P2"_s);
        rig.minorMode = true;
        waitTask(rig.queue->skipToPrevious());
        QCOMPARE(rig.playing(), u"P1"_s);
    }

    void skippingInsideThePlaylist()
    {
        Rig rig;
        rig.engagePlaylist({ u"E1"_s, u"E2"_s });
        waitTask(rig.queue->skipToNext());
        QCOMPARE(rig.playing(), u"E2"_s);
        // On the last episode there is nothing further.
        waitTask(rig.queue->skipToNext());
        QCOMPARE(rig.playing(), u"E2"_s);
        // Inside an active playlist, Previous steps back along the list, here from E2 to E1.
        waitTask(rig.queue->skipToPrevious());
        QCOMPARE(rig.playing(), u"E1"_s);
    }
    void storedPlaylistReadsBack_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("newestFirst");
        QTest::addColumn<bool>("parked");
        // Keys that are left out fall back to newest first and not parked.
        QTest::newRow("only the required keys")
            << uR"({"show_id":"s","feed_url":"f","current_guid":"g"})"_s << true << true << false;
        QTest::newRow("oldest first, parked")
            << uR"({"show_id":"s","feed_url":"f","current_guid":"g","newest_first":false,"parked":true})"_s
            << true << false << true;
        // The number 0 and the text "true" are not JSON booleans, so both flags take their
        // defaults and are not converted: newest first stays true and parked stays false.
        QTest::newRow("flags that are not booleans")
            << uR"({"show_id":"s","feed_url":"f","current_guid":"g","newest_first":0,"parked":"true"})"_s
            << true << true << false;
        QTest::newRow("no current guid") << uR"({"show_id":"s","feed_url":"f"})"_s << false << false << false;
        QTest::newRow("not an object") << u"[1,2]"_s << false << false << false;
        QTest::newRow("not JSON") << u"{"_s << false << false << false;
    }
    void storedPlaylistReadsBack()
    {
        QFETCH(QString, json);
        QFETCH(bool, valid);
        QFETCH(bool, newestFirst);
        QFETCH(bool, parked);
        Rig rig;
        rig.store->writeMeta(rig.user, u"temp_list"_s, json);
        rig.temp->reload();
        QCOMPARE(rig.temp->hasPlaylist(), valid);
        // For an invalid entry there is no active list to look into, so the flag columns of those
        // rows go unused.
        if (!valid)
            return;
        QCOMPARE(rig.temp->active()->newestFirst, newestFirst);
        QCOMPARE(rig.temp->active()->parked, parked);
        // Writing the list out and reading it back must give an equal value, which keeps toJson()
        // and fromJson() in step with each other.
        const auto again = TempPlaylist::fromJson(rig.temp->active()->toJson());
        QCOMPARE(*again, *rig.temp->active());
    }

    void oldestFirstPlaylistDirectionAndExit()
    {
        Rig rig;
        // The page shows oldest first: E1 is the oldest.
        rig.engagePlaylist({ u"E1"_s, u"E2"_s, u"E3"_s }, false);
        QCOMPARE(rig.playing(), u"E1"_s);
        auto guids = [&rig] {
            QStringList out;
            for (const auto &e : rig.temp->episodes())
                out << e.guid;
            return out;
        };
        QCOMPARE(guids(), (QStringList { u"E1"_s, u"E2"_s, u"E3"_s }));
        waitTask(rig.temp->playEpisode(episode(u"E2"_s)));
        // Turning the direction keeps the current episode and reverses what follows it: after E2
        // comes E1, where it was E3 before.
        rig.temp->setDirection(true);
        QCOMPARE(rig.temp->active()->currentGuid, u"E2"_s);
        QCOMPARE(waitTask(rig.temp->nextAfterEnsured(u"E2"_s))->guid, u"E1"_s);
        rig.temp->exit();
        // The stored entry has to go as well, or the reload below would bring the playlist back.
        QVERIFY(!rig.store->readMeta(rig.user, u"temp_list"_s));
        rig.temp->reload();
        QVERIFY(!rig.temp->hasPlaylist());
    }

    void overtakenFeedLoadsAreDropped()
    {
        Rig rig;
        rig.engagePlaylist({ u"E1"_s });
        rig.temp->reload();
        rig.temp->reload();
        // Neither load has been answered yet, so both are open and only the later one, at index 1,
        // may fill the list.
        QCOMPARE(rig.feeds.promises.size(), 2);
        rig.feeds.answer(1, { episode(u"E2"_s), episode(u"E1"_s) });
        QTRY_COMPARE(rig.temp->episodes().size(), 2);
        QVERIFY(!rig.temp->loading());
        // The older load answers last and changes nothing.
        rig.feeds.answer(0, { episode(u"OLD"_s) });
        // A late answer should have no effect, so there is no condition to poll for. One turn of
        // the event loop gives it the chance to do harm.
        QTest::qWait(0);
        QCOMPARE(rig.temp->episodes().size(), 2);
        QCOMPARE(rig.temp->episodes().first().guid, u"E2"_s);

        // A user switch overtakes a load as well.
        rig.temp->reload();
        QCOMPARE(rig.feeds.promises.size(), 3);
        rig.user = u"u2"_s;
        // The second user has no stored playlist, so this reload starts no feed load that could
        // replace the open one. The switch itself has to make its answer stale.
        rig.temp->reload();
        QVERIFY(!rig.temp->hasPlaylist());
        rig.feeds.answer(2, { episode(u"E1"_s) });
        QTest::qWait(0);
        QVERIFY(rig.temp->episodes().isEmpty());
        QVERIFY(!rig.temp->loading());
        // Nor can the other user resume the first user's episode.
        rig.user = u"u1"_s;
        rig.temp->reload();
        // No reload() follows this switch, so the list read for u1 is still held when
        // resumeParked() runs under u3.
        rig.user = u"u3"_s;
        waitTask(rig.temp->resumeParked());
        // The one load is E1 from engaging the playlist at the start; the resume attempt added
        // none.
        QCOMPARE(rig.loads(), 1);
    }

    void feedLoadDropsTakenDownEpisodes_data()
    {
        QTest::addColumn<bool>("managing");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("listener") << false << QStringList { u"E3"_s, u"E1"_s };
        QTest::newRow("managing takedowns") << true << QStringList { u"E3"_s, u"E2"_s, u"E1"_s };
    }
    void feedLoadDropsTakenDownEpisodes()
    {
        QFETCH(bool, managing);
        QFETCH(QStringList, expected);
        // E2 is the episode taken down. A listener gets E3 and E1, while someone managing
        // takedowns still sees all three.
        Rig rig({ u"E2"_s });
        rig.managingTakedowns = managing;
        rig.engagePlaylist({ u"E3"_s });
        // Reading the stored list back starts the feed load, and the filter is applied to its
        // answer.
        rig.temp->reload();
        rig.feeds.answer(0, { episode(u"E3"_s), episode(u"E2"_s), episode(u"E1"_s) });
        QTRY_VERIFY(!rig.temp->loading());
        QStringList guids;
        for (const auto &e : rig.temp->episodes())
            guids << e.guid;
        QCOMPARE(guids, expected);
        // The next episode skips the hidden one.
        QCOMPARE(waitTask(rig.temp->nextAfterEnsured(u"E3"_s))->guid, expected.at(1));
    }

    void emptyFeedLeavesTheListEmpty()
    {
        Rig rig;
        rig.engagePlaylist({ u"E1"_s });
        rig.temp->reload();
        rig.feeds.answer(0, {});
        // An answer without episodes still ends the loading state, and the stored current episode
        // E1 is not put in its place.
        QTRY_VERIFY(!rig.temp->loading());
        QVERIFY(rig.temp->episodes().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPlayQueue)
#include "tst_play_queue.moc"
