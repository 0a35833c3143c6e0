// Switching minor mode on takes explicit content out of playback: an explicit episode that
// plays stops, the queue loses its explicit entries, and either service may be missing.
#include "../queue/queue_rig.h"
#include "services/minor_mode/minor_mode_service.h"

// Runs the sweep on a rig with a real player, store and queue, then compares playback and queue
// order with what was worked out beforehand.
class TestMinorModeSweep : public QObject {
    Q_OBJECT

    static void queueWithExplicit(Rig &rig)
    {
        const QList<std::pair<QString, bool>> rows { { u"Q1"_s, false }, { u"Q2"_s, true },
            { u"Q3"_s, false }, { u"Q4"_s, true } };
        // Each record goes to the head of the list, so adding them in reverse leaves Q1 first and
        // Q4 last.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            PlaybackRecord r = record(it->first);
            r.isExplicit = it->second;
            rig.store->moveToHead(rig.user, r);
        }
        // The records went straight into the store; the queue shows them only after reloading.
        rig.queue->reload();
    }

private Q_SLOTS:
    void sweep_data()
    {
        QTest::addColumn<bool>("playingExplicit");
        QTest::addColumn<bool>("withPlayer");
        QTest::addColumn<bool>("withQueue");
        QTest::newRow("explicit episode playing") << true << true << true;
        QTest::newRow("clean episode playing") << false << true << true;
        QTest::newRow("no queue service") << true << true << false;
        QTest::newRow("no player service") << true << false << true;
    }
    void sweep()
    {
        QFETCH(bool, playingExplicit);
        QFETCH(bool, withPlayer);
        QFETCH(bool, withQueue);
        Rig rig;
        waitTask(rig.player->playEpisode(episode(u"NOW"_s, playingExplicit), std::nullopt, kShow, u"Show"_s));
        QTRY_COMPARE(rig.playing(), u"NOW"_s);
        queueWithExplicit(rig);
        const QStringList before = rig.order();
        QVERIFY(before.contains(u"Q2"_s));
        QStringList clean; // what the queue keeps: the playing episode goes in with its own flag
        // Worked out from the stored flags before the sweep runs, since afterwards the explicit
        // entries would be gone.
        for (const PlaybackRecord &r : rig.store->pending(rig.user))
            if (!r.isExplicit)
                clean << r.rssGuid;
        // Guards the expectation itself, so that an empty or unfiltered list cannot pass
        // unnoticed.
        QVERIFY(clean.contains(u"Q1"_s) && !clean.contains(u"Q4"_s));
        QCOMPARE(clean.contains(u"NOW"_s), before.contains(u"NOW"_s) && !playingExplicit);

        waitTask(sweepExplicitPlayback(
            withPlayer ? rig.player.get() : nullptr, withQueue ? rig.queue.get() : nullptr));

        // Playback ends only if there is a player to stop and its episode is explicit. Without a
        // player service the queue is still swept while the episode plays on.
        const bool stopped = withPlayer && playingExplicit;
        QCOMPARE(rig.player->hasNowPlaying(), !stopped);
        if (stopped)
            QVERIFY(rig.engines.last()->count(u"stop"_s) > 0);
        QStringList expected = before;
        // Without a queue service the order stays as it was, explicit entries included.
        if (withQueue)
            expected = clean;
        QCOMPARE(rig.order(), expected);
    }

    void nothingToSweep()
    {
        Rig rig;
        waitTask(sweepExplicitPlayback(rig.player.get(), rig.queue.get()));
        QVERIFY(!rig.player->hasNowPlaying());
        QVERIFY(rig.order().isEmpty());
        // With both services missing the task must still finish.
        waitTask(sweepExplicitPlayback(nullptr, nullptr));
    }
};

QTEST_MAIN(TestMinorModeSweep)
#include "tst_minor_mode_sweep.moc"
