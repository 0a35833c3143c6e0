/*
 * Drives the explanation opener with a real player and API client against a fake backend, putting
 * a coroutine where the sheet would be. That coroutine stands for the time the sheet is open: what
 * it sees is compared with the state after show has finished. Each test gets a fresh backend from
 * init and releases it in cleanup, while the player belongs to the test itself.
 */
#include "../../services/api/api_test_fixture.h"
#include "../../services/audio/player_fixture.h"
#include "features/explain/explain_sheet_flow.h"

#include <QTest>

using Reply = FakeBackend::Reply;
using TestSupport::waitTask;

namespace {
ExplainSubject subject()
{
    ExplainSubject s;
    s.episodeId = QStringLiteral("ep1");
    s.sentence = QStringLiteral("Hello there.");
    s.target = ExplainTarget::Sentence;
    return s;
}
} // namespace

// The opener around the sheet: sign-in, language, playback paused while open, the session's end.
class TestExplainSheetFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void pausesWhileOpenAndResumesAfter_data();
    void pausesWhileOpenAndResumesAfter();
    void declinedSignInOpensNothing();

private:
    ApiTest::Fixture m_fx;
    std::unique_ptr<PodcastExplainApi> m_api;
};

void TestExplainSheetFlow::init()
{
    QVERIFY(m_fx.start());
    m_api = std::make_unique<PodcastExplainApi>(m_fx.client.get());
    // The stream sends one piece and then stays open, so the request is still running when the
    // sheet goes and has to be ended by the flow.
    m_fx.backend->on("POST", "/api/v1/podcast/explanations",
        Reply::eventStream({ { 0, Reply::sseEvent("delta", QJsonObject { { "text", "Hi" } }) } },
            FakeBackend::StreamEnd::Hang));
}

void TestExplainSheetFlow::cleanup()
{
    // The API holds a plain pointer to the fixture's client, so it goes before the fixture is
    // stopped.
    m_api.reset();
    m_fx.stop();
}

void TestExplainSheetFlow::pausesWhileOpenAndResumesAfter_data()
{
    QTest::addColumn<bool>("playing");
    QTest::addColumn<bool>("presentFails");
    QTest::newRow("playing") << true << false;
    QTest::newRow("paused stays paused") << false << false;
    QTest::newRow("playing, sheet cannot show") << true << true;
}

void TestExplainSheetFlow::pausesWhileOpenAndResumesAfter()
{
    QFETCH(bool, playing);
    QFETCH(bool, presentFails);
    PlayerFixture fx;
    fx.play(PlayerFixture::episode(QStringLiteral("g1"), 60000));
    if (!playing)
        waitTask(fx.player->pause());
    QCOMPARE(fx.player->playing(), playing);

    QObject context;
    ExplainSheetFlow::Deps deps;
    deps.api = m_api.get();
    deps.player = fx.player.get();
    // It starts as true so that the later check also fails if the sheet's coroutine never runs.
    bool playingWhileOpen = true;
    QPointer<ExplainController> seen;
    // The captured locals stay valid because the test waits for the whole flow. The wait for text
    // sits in a plain lambda of its own: the QTRY macros contain a return statement, which a
    // coroutine may not have.
    deps.present = [&](QObject *, ExplainController *controller) -> QCoro::Task<> {
        playingWhileOpen = fx.player->playing();
        seen = controller;
        // The first request is already running when the sheet appears.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(controller->streamingText(), QStringLiteral("Hi"), 30000); }();
        if (presentFails)
            throw std::runtime_error("no window");
        co_return;
    };
    bool threw = false;
    // An exception from the sheet comes out of show through waitTask. Playback and the controller
    // are checked after the catch, so the failing case must restore them just as the normal one
    // does.
    try {
        waitTask(ExplainSheetFlow::show(&context, subject(), std::move(deps)));
    } catch (const std::runtime_error &) {
        threw = true;
    }
    QCOMPARE(threw, presentFails);
    QVERIFY(!playingWhileOpen);
    QVERIFY(seen && seen->disposed()); // the request was cancelled with the sheet
    QCOMPARE(fx.player->playing(), playing);
    // Without a language service the request carries the default language.
    QCOMPARE(m_fx.last().json().value("lang").toString(), QStringLiteral("zh-Hans"));
}

void TestExplainSheetFlow::declinedSignInOpensNothing()
{
    PlayerFixture fx;
    fx.play(PlayerFixture::episode(QStringLiteral("g1"), 60000));
    QObject context;
    ExplainSheetFlow::Deps deps;
    deps.api = m_api.get();
    deps.player = fx.player.get();
    // A declined sign-in must stop the flow before playback is touched and before a request
    // leaves, so the player is still playing and the backend has counted nothing.
    deps.requireLogin = []() -> QCoro::Task<bool> { co_return false; };
    bool shown = false;
    deps.present = [&](QObject *, ExplainController *) -> QCoro::Task<> {
        shown = true;
        co_return;
    };
    waitTask(ExplainSheetFlow::show(&context, subject(), std::move(deps)));
    QVERIFY(!shown);
    QVERIFY(fx.player->playing());
    QCOMPARE(m_fx.backend->requestCount(), size_t(0));
}

QTEST_GUILESS_MAIN(TestExplainSheetFlow)
#include "tst_explain_sheet_flow.moc"
