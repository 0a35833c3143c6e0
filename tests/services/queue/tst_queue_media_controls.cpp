// MERLOWAVE_TEST_NEEDS_DBUS: the system's next/previous, sent by playerctl, walk the queue.
#include "queue_rig.h"

#include "services/audio/mpris_service.h"
#include "services/audio/podcast_audio_handler.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>

class TestQueueMediaControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // No session bus skips the test, but a missing playerctl fails it, so a machine with a bus
        // can't pass without sending the commands.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        if (QStandardPaths::findExecutable(u"playerctl"_s).isEmpty())
            QFAIL("playerctl must be installed");
    }

    void nextAndPreviousMoveThroughTheQueue()
    {
        // The rig comes before the registration, so the registration is destroyed first, while the
        // rig its callbacks point to still exists.
        Rig rig;
        MediaControlsRegistration registration;
        // The same hand-over as the app's wiring.
        rig.registerMediaControls = [&]() -> QCoro::Task<> {
            PodcastAudioHandler::Queue q { [&rig] { rig.queue->skipToNext(); },
                [&rig] { rig.queue->skipToPrevious(); } };
            registration = co_await initPodcastAudioService(rig.player.get(), q);
        };
        rig.queued({ u"A"_s, u"B"_s });
        waitTask(rig.player->playFromRecord(*rig.store->find(rig.user, kShow, u"A"_s)));
        // Set by the hook above, so playing the first record must have run it.
        QVERIFY(registration.mpris);

        playerctl({ u"-p"_s, u"merlowave"_s, u"next"_s });
        QTRY_COMPARE_WITH_TIMEOUT(rig.playing(), u"B"_s, 10'000);
        // Skipping moves B to the head and keeps A behind it, since A was not finished.
        QCOMPARE(rig.order(), (QStringList { u"B"_s, u"A"_s }));

        // Previous goes back to the newest played episode.
        rig.store->markPlayed(rig.user, kShow, u"A"_s, rig.clock.now());
        playerctl({ u"-p"_s, u"merlowave"_s, u"previous"_s });
        // playerctl can exit before the new episode plays, so the result is polled.
        QTRY_COMPARE_WITH_TIMEOUT(rig.playing(), u"A"_s, 10'000);
        QCOMPARE(rig.order().value(0), u"A"_s);
    }

private:
    // Runs playerctl without blocking the event loop, which must answer its calls.
    void playerctl(const QStringList &args)
    {
        QProcess process;
        process.start(u"playerctl"_s, args);
        QVERIFY(process.waitForStarted(10'000));
        QVERIFY(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30'000));
    }
};

QTEST_GUILESS_MAIN(TestQueueMediaControls)
#include "tst_queue_media_controls.moc"
