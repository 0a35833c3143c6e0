// What the system media session is shown and what its commands do, without a bus.
#include "player_fixture.h"

#include "services/audio/podcast_audio_handler.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// The tests send commands through the handler and look for their effect in the player, in the
// calls the fake engine recorded, or in the state the handler reports. Many commands return before
// the player has acted, so their results are polled with QTRY_COMPARE or QTRY_VERIFY.
class TestPodcastAudioHandler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void controlsFollowTheLength_data();
    void controlsFollowTheLength();
    void controlsSwitchWhenTheEngineReportsALength();
    void mediaItemFields();
    void localCoverWins();
    void skipIntervalsFollowThePlayer();
    void queueCommandsNeedTheQueue();
    void stopPausesAndKeepsTheEpisode();
    void heldSeekStaysInsideTheEpisode();
};

void TestPodcastAudioHandler::controlsFollowTheLength_data()
{
    QTest::addColumn<std::optional<qint64>>("durationMs");
    QTest::addColumn<QStringList>("controls");
    QTest::addColumn<QStringList>("actions");
    const QStringList shortControls { u"Previous"_s, u"Pause"_s, u"Next"_s };
    const QStringList longControls { u"Rewind"_s, u"Pause"_s, u"Fast Forward"_s };
    const QStringList shortActions { u"seek"_s, u"skipToNext"_s, u"skipToPrevious"_s };
    const QStringList longActions { u"seek"_s, u"seekForward"_s, u"seekBackward"_s };
    // The two rows sit on either side of the border: 419 s still gets previous and next, 420 s
    // already gets rewind and fast forward. An unknown length counts as long.
    QTest::newRow("6:59") << std::optional<qint64>(419'000) << shortControls << shortActions;
    QTest::newRow("7:00") << std::optional<qint64>(420'000) << longControls << longActions;
    QTest::newRow("unknown") << std::optional<qint64>() << longControls << longActions;
}

void TestPodcastAudioHandler::controlsFollowTheLength()
{
    QFETCH(std::optional<qint64>, durationMs);
    QFETCH(QStringList, controls);
    QFETCH(QStringList, actions);
    PlayerFixture f;
    // Declared after the fixture so that it is destroyed first, while the player it points to
    // still exists. It is also built before play(), so what it shows must come from following the
    // player.
    PodcastAudioHandler handler(f.player.get());
    f.play(PlayerFixture::episode(u"e1"_s, durationMs));
    QTRY_VERIFY(f.player->playing());
    QCOMPARE(handler.playbackState().controls, controls);
    QCOMPARE(handler.playbackState().systemActions, actions);
    QCOMPARE(handler.playbackState().compactIndices, (QList<int> { 0, 1, 2 }));
    TestSupport::waitTask(f.player->pause());
    // Only the middle button depends on whether the player is playing; its place in the list stays
    // the same.
    QCOMPARE(handler.playbackState().controls.at(1), u"Play"_s);
}

void TestPodcastAudioHandler::controlsSwitchWhenTheEngineReportsALength()
{
    PlayerFixture f;
    PodcastAudioHandler handler(f.player.get());
    f.play(PlayerFixture::episode(u"e1"_s, 400'000));
    QCOMPARE(handler.playbackState().controls.first(), u"Previous"_s);
    // The episode came with 400 s, which is under seven minutes. The engine's 421 s replaces that,
    // moves the episode over the border and also becomes the length in the media item.
    f.engine()->emitDuration(421'000);
    QCOMPARE(handler.playbackState().controls.first(), u"Rewind"_s);
    QCOMPARE(handler.mediaItem()->durationMs, std::optional<qint64>(421'000));
}

void TestPodcastAudioHandler::mediaItemFields()
{
    PlayerFixture f;
    PodcastAudioHandler handler(f.player.get());
    QVERIFY(!handler.mediaItem());
    f.play(PlayerFixture::episode(u"e1"_s, 600'000), std::nullopt, u"https://img.example.org/c.jpg"_s);
    auto item = handler.mediaItem();
    QVERIFY(item);
    QCOMPARE(item->id, u"e1"_s);
    QCOMPARE(item->title, u"Episode e1"_s);
    QCOMPARE(item->album, QString()); // a show without a title
    // The two fields show a missing title differently: the album is an empty string, the artist is
    // absent.
    QCOMPARE(item->artist, std::nullopt);
    QCOMPARE(item->artwork, std::optional(QUrl(u"https://img.example.org/c.jpg"_s)));
    // The cover text here is no valid address, so the artwork is left out while the other fields
    // are still filled.
    f.play(PlayerFixture::episode(u"e2"_s, 600'000), u"Show"_s, u"not a url %%"_s);
    item = handler.mediaItem();
    QCOMPARE(item->album, u"Show"_s);
    QCOMPARE(item->artist, std::optional(u"Show"_s));
    QCOMPARE(item->artwork, std::nullopt);
    // This is the player's own stop, which drops the episode, so the media item goes away and the
    // state stays Ready. The handler's stop() keeps the episode and reports Idle.
    TestSupport::waitTask(f.player->stop());
    QVERIFY(!handler.mediaItem());
    QCOMPARE(handler.playbackState().controls.at(1), u"Play"_s);
    QCOMPARE(handler.playbackState().processing, PodcastAudioHandler::ProcessingState::Ready);
}

void TestPodcastAudioHandler::localCoverWins()
{
    PlayerFixture f;
    QTemporaryDir covers;
    const QString cover = covers.filePath(u"cover.img"_s);
    QFile file(cover);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("img");
    file.close();
    PodcastAudioHandler handler(f.player.get(), {}, [&](const QString &showId, const QString &guid) {
        // Answers for one pair of ids only, so a match also proves that the handler passes the
        // show id first and the episode guid second.
        return showId == u"show1"_s && guid == u"e1"_s ? std::optional(cover) : std::nullopt;
    });
    // No remote cover is given, so the artwork can only come from the lookup.
    f.play(PlayerFixture::episode(u"e1"_s, 600'000), u"Show"_s, std::nullopt);
    QCOMPARE(handler.mediaItem()->artwork, std::optional(QUrl::fromLocalFile(cover)));
}

void TestPodcastAudioHandler::skipIntervalsFollowThePlayer()
{
    PlayerFixture f;
    PodcastAudioHandler handler(f.player.get());
    QSignalSpy configured(&handler, &PodcastAudioHandler::configurationChanged);
    f.play(PlayerFixture::episode(u"e1"_s, 600'000), u"Show"_s, std::nullopt, 100'000);
    TestSupport::waitTask(f.player->setSkipBackSeconds(20));
    // The spy was attached before play(), so a count of 1 also means that starting an episode
    // emits no configuration change.
    QCOMPARE(configured.size(), 1);
    QCOMPARE(handler.rewindIntervalSeconds(), 20);
    handler.rewind();
    // 100 s minus the new 20 s interval. Waiting for it matters, because the next step starts from
    // here: 80 s plus the unchanged 30 s forward gives 110 s.
    QTRY_COMPARE(f.player->position(), 80'000);
    handler.fastForward();
    QTRY_COMPARE(f.player->position(), 110'000);
}

void TestPodcastAudioHandler::queueCommandsNeedTheQueue()
{
    PlayerFixture f;
    int next = 0, previous = 0;
    PodcastAudioHandler without(f.player.get());
    without.skipToNext(); // no queue service: nothing happens
    // Separate counters, each expected to be 1, would show the two callables being swapped or
    // called twice.
    PodcastAudioHandler with(f.player.get(), { [&] { ++next; }, [&] { ++previous; } });
    with.skipToNext();
    with.skipToPrevious();
    QCOMPARE(next, 1);
    QCOMPARE(previous, 1);
}

void TestPodcastAudioHandler::stopPausesAndKeepsTheEpisode()
{
    PlayerFixture f;
    PodcastAudioHandler handler(f.player.get());
    f.play(PlayerFixture::episode(u"e1"_s, 600'000));
    QVERIFY(f.player->playing());
    handler.stop();
    // Idle is what tells this stop from a plain pause: the engine only gets one pause call and the
    // episode stays current, so play() can resume it and bring the state back to Ready.
    QTRY_COMPARE(handler.playbackState().processing, PodcastAudioHandler::ProcessingState::Idle);
    QVERIFY(!f.player->playing());
    QVERIFY(f.player->isCurrent(u"e1"_s));
    QCOMPARE(f.engine()->count(u"pause"_s), 1);
    handler.play();
    QTRY_VERIFY(f.player->playing());
    QCOMPARE(handler.playbackState().processing, PodcastAudioHandler::ProcessingState::Ready);
}

void TestPodcastAudioHandler::heldSeekStaysInsideTheEpisode()
{
    PlayerFixture f;
    PodcastAudioHandler handler(f.player.get());
    f.play(PlayerFixture::episode(u"e1"_s, 600'000), u"Show"_s, std::nullopt, 595'000);
    handler.seekForward(true);
    // Starting 5 s before the end, the step is cut off at the episode's length of 600 s.
    QTRY_COMPARE(f.player->position(), 600'000);
    // The repeats are counted on the engine because the position can no longer show them: it stays
    // at the end.
    QTRY_VERIFY_WITH_TIMEOUT(f.engine()->seeks.size() >= 2, 5000); // it repeats while held
    handler.seekForward(false);
    QCOMPARE(f.player->position(), 600'000);

    // The same check at the other end: from 3 s, a step back stops at 0 and does not go negative.
    TestSupport::waitTask(f.player->seekTo(3000));
    handler.seekBackward(true);
    QTRY_COMPARE(f.player->position(), 0);
    handler.seekBackward(false);
    // Counted after the release, so the steps made while held are already included and a later one
    // would change the number.
    const int seeks = f.engine()->seeks.size();
    QTest::qWait(1300);
    QCOMPARE(f.engine()->seeks.size(), seeks); // released: no more steps

    // Without a known length the held seek does nothing.
    f.play(PlayerFixture::episode(u"e2"_s, std::nullopt), u"Show"_s, std::nullopt, 1000);
    handler.seekForward(true);
    handler.seekForward(false);
    QCOMPARE(f.player->position(), 1000);
}

QTEST_GUILESS_MAIN(TestPodcastAudioHandler)
#include "tst_podcast_audio_handler.moc"
