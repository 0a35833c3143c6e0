// MERLOWAVE_TEST_NEEDS_DBUS: the media controls on a private session bus, seen and driven by
// playerctl as a real MPRIS client.
#include "player_fixture.h"

#include "services/audio/mpris_service.h"
#include "services/audio/podcast_audio_handler.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

class TestMprisPlayerctl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void playerctlSeesReadsAndControls();

private:
    // Runs playerctl without blocking the event loop, which must answer its calls.
    QString playerctl(const QStringList &args, int *exitCode = nullptr);
};

void TestMprisPlayerctl::initTestCase()
{
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus");
    if (QStandardPaths::findExecutable(u"playerctl"_s).isEmpty())
        QFAIL("playerctl must be installed");
}

QString TestMprisPlayerctl::playerctl(const QStringList &args, int *exitCode)
{
    QProcess process;
    process.start(u"playerctl"_s, args);
    if (!process.waitForStarted(10'000))
        return {};
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30'000)) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void TestMprisPlayerctl::playerctlSeesReadsAndControls()
{
    PlayerFixture f;
    int nexts = 0;
    MediaControlsRegistration registration;
    f.player = nullptr; // rebuilt below with the registration function
    AudioPlayerService::Dependencies deps;
    deps.store = &f.store;
    deps.preferences = &f.kv;
    deps.clock = &f.clock;
    deps.engineFactory = [&f] {
        auto *engine = new FakeAudioEngine;
        f.engines << engine;
        return engine;
    };
    AudioPlayerService *player = nullptr;
    deps.registerMediaControls = [&]() -> QCoro::Task<> {
        registration = co_await initPodcastAudioService(player, { [&] { ++nexts; }, {} });
    };
    f.player = std::make_unique<AudioPlayerService>(std::move(deps));
    player = f.player.get();

    f.play(PlayerFixture::episode(u"ep-1"_s, 300'000), u"Morning Show"_s, u"https://img.example.org/c.jpg"_s,
        42'000);
    QVERIFY(registration.mpris);
    QVERIFY(f.player->playing());

    QVERIFY(playerctl({ u"-l"_s }).split(u'\n').contains(u"merlowave"_s));
    QCOMPARE(playerctl({ u"-p"_s, u"merlowave"_s, u"metadata"_s, u"--format"_s,
                 u"{{title}}|{{album}}|{{artist}}|{{mpris:length}}|{{mpris:artUrl}}"_s }),
        u"Episode ep-1|Morning Show|Morning Show|300000000|https://img.example.org/c.jpg"_s);
    QCOMPARE(playerctl({ u"-p"_s, u"merlowave"_s, u"status"_s }), u"Playing"_s);
    // playerctl moves the position on by the time since it was read.
    const double position = playerctl({ u"-p"_s, u"merlowave"_s, u"position"_s }).toDouble();
    QVERIFY2(position >= 42.0 && position < 45.0, qPrintable(QString::number(position)));

    playerctl({ u"-p"_s, u"merlowave"_s, u"play-pause"_s });
    QTRY_VERIFY_WITH_TIMEOUT(!f.player->playing(), 10'000);
    QCOMPARE(playerctl({ u"-p"_s, u"merlowave"_s, u"status"_s }), u"Paused"_s);
    playerctl({ u"-p"_s, u"merlowave"_s, u"play-pause"_s });
    QTRY_VERIFY_WITH_TIMEOUT(f.player->playing(), 10'000);

    // A short episode: the next button goes to the queue.
    playerctl({ u"-p"_s, u"merlowave"_s, u"next"_s });
    QTRY_COMPARE_WITH_TIMEOUT(nexts, 1, 10'000);
    playerctl({ u"-p"_s, u"merlowave"_s, u"position"_s, u"100"_s });
    QTRY_COMPARE_WITH_TIMEOUT(f.player->position(), 100'000, 10'000);

    // A long one: next is fast forward by the skip interval.
    f.play(PlayerFixture::episode(u"ep-2"_s, 3'600'000), u"Morning Show"_s, std::nullopt, 60'000);
    playerctl({ u"-p"_s, u"merlowave"_s, u"next"_s });
    QTRY_COMPARE_WITH_TIMEOUT(f.player->position(), 90'000, 10'000);
    QCOMPARE(nexts, 1);
    QCOMPARE(playerctl({ u"-p"_s, u"merlowave"_s, u"metadata"_s, u"title"_s }), u"Episode ep-2"_s);

    // Stop from the system pauses and keeps the episode.
    playerctl({ u"-p"_s, u"merlowave"_s, u"stop"_s });
    QTRY_VERIFY_WITH_TIMEOUT(!f.player->playing(), 10'000);
    QVERIFY(f.player->isCurrent(u"ep-2"_s));
    QCOMPARE(playerctl({ u"-p"_s, u"merlowave"_s, u"status"_s }), u"Stopped"_s);
}

QTEST_GUILESS_MAIN(TestMprisPlayerctl)
#include "tst_mpris_playerctl.moc"
