/*
 * Tests the slider captcha at two levels: the HTTP client against a fake backend, and the
 * controller against a scripted client. The client tests fix what is sent and which answers count
 * as a value or as a SliderCaptchaException. The controller tests follow its states from loading
 * through dragging to the verdict, with the reloads and errors in between. A puzzle must be loaded
 * before a drag can be verified, so the controller tests begin with a load.
 */
#include "captcha_fakes.h"
#include "services/api/api_test_fixture.h"
#include "services/captcha/slider_captcha_controller.h"
#include "task_wait.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using State = SliderCaptchaState;

namespace {

QJsonObject challengeJson()
{
    // The fractional start_x is deliberate: the client is expected to turn 4.9 into 4.
    return ApiTest::object(R"({"token":"t1","background":"YmFjaw==","slider":"cGllY2U=","start_x":4.9,
        "start_y":40,"width":320,"height":180,"slider_size":60,"expires_in":120})");
}

// Takes the object by value, so the caller's copy keeps the key.
QJsonObject without(QJsonObject o, const char *key)
{
    o.remove(QLatin1String(key));
    return o;
}

} // namespace

class TestSliderCaptcha : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest runs this before each data row as well as before each plain test, so one row's routes
    // and requests do not reach the next.
    void init() { QVERIFY(m_f.start()); }
    void cleanup() { m_f.stop(); }

    void generateReadsTheAnswer_data();
    void generateReadsTheAnswer();
    void verifyReadsAnswersBelow500_data();
    void verifyReadsAnswersBelow500();
    void dragSendsAtMost31Points();
    void wrongAnswersCountToThreeThenStartAgain();
    void failuresBecomeErrorsAndKeepThePuzzle();
    void laterLoadWins();

private:
    ApiTest::Fixture m_f;
};

void TestSliderCaptcha::generateReadsTheAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("ok");
    const QByteArray c = QJsonDocument(challengeJson()).toJson(QJsonDocument::Compact);
    QTest::newRow("envelope") << QByteArray(R"({"code":0,"data":)" + c + "}") << 200 << true;
    // The envelope's code is not examined; a non-object "data" means the body itself.
    QTest::newRow("bare, code ignored")
        << QByteArray(c).replace("{\"token\"", "{\"code\":7,\"data\":[1],\"token\"") << 200 << true;
    // A missing field fails the whole answer instead of being given a default.
    QTest::newRow("no slider_size")
        << QJsonDocument(without(challengeJson(), "slider_size")).toJson(QJsonDocument::Compact) << 200
        << false;
    // A number sent as text is refused, not converted.
    QTest::newRow("width as text") << QByteArray(c).replace("\"width\":320", "\"width\":\"320\"") << 200
                                   << false;
    QTest::newRow("picture not base64") << QByteArray(c).replace("YmFjaw==", "!!") << 200 << false;
    // A puzzle needs a real size, so a well-formed number can still be refused for its value.
    QTest::newRow("zero width") << QByteArray(c).replace("\"width\":320", "\"width\":0") << 200 << false;
    QTest::newRow("empty body") << QByteArray() << 200 << false;
    // The body is a complete puzzle, so the status alone causes the failure. Verifying differs, as
    // it still reads the body of a 400.
    QTest::newRow("4xx") << QByteArray(R"({"code":0,"data":)" + c + "}") << 429 << false;
}

void TestSliderCaptcha::generateReadsTheAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, ok);
    m_f.backend->on("POST", "/api/v1/captcha/slider/generate",
        Reply::text(body.toStdString(), status, "application/json"));
    HttpSliderCaptchaClient client(m_f.client.get(), u"/api/v1/captcha"_s);
    auto r = TestSupport::awaitTask(client.generate(u"sms"_s));
    QCOMPARE(m_f.last().json(), ApiTest::object(R"({"scene":"sms"})"));
    QCOMPARE(m_f.last().qheader("Authorization"), u"Bearer tok"_s);
    // awaitTask hands back either a value or the error, so a failing row can be examined without
    // an exception leaving the test.
    QCOMPARE(bool(r.value), ok);
    if (!ok) {
        QVERIFY(r.errorAs<SliderCaptchaException>());
        return;
    }
    QCOMPARE(r.value->token, u"t1"_s);
    QCOMPARE(r.value->background, QByteArray("back"));
    QCOMPARE(r.value->slider, QByteArray("piece"));
    QCOMPARE(r.value->startX, 4); // the fraction is dropped
    QCOMPARE(r.value->height, 180);
    QCOMPARE(r.value->sliderSize, 60);
}

void TestSliderCaptcha::verifyReadsAnswersBelow500_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // Three outcomes: 1 for a right answer, 0 for a wrong one that was still read properly, and -1
    // for a call that throws.
    QTest::addColumn<int>("pass"); // -1: the call fails
    QTest::addColumn<QString>("ticket");
    QTest::newRow("pass") << 200
                          << QByteArray(R"({"code":0,"data":{"pass":true,"ticket":"tk","ticket_ttl":300}})")
                          << 1 << u"tk"_s;
    QTest::newRow("400 wrong answer")
        << 400 << QByteArray(R"({"code":40001,"data":{"pass":false,"reason":"far"}})") << 0 << QString();
    // Text in place of a boolean reads as not passed, and a null ticket as no ticket. Neither
    // makes the call fail.
    QTest::newRow("pass as text") << 200 << QByteArray(R"({"pass":"true","ticket":null})") << 0 << QString();
    // A ticket of the wrong type fails the call even though pass is true.
    QTest::newRow("ticket a number") << 200 << QByteArray(R"({"pass":true,"ticket":5})") << -1 << QString();
    // From 500 upwards the body is not believed, even when it holds a pass and a ticket.
    QTest::newRow("502") << 502 << QByteArray(R"({"data":{"pass":true,"ticket":"tk"}})") << -1 << QString();
    QTest::newRow("500") << 500 << QByteArray() << -1 << QString();
}

void TestSliderCaptcha::verifyReadsAnswersBelow500()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, pass);
    QFETCH(QString, ticket);
    m_f.backend->on(
        "POST", "/api/v1/captcha/slider/verify", Reply::text(body.toStdString(), status, "application/json"));
    HttpSliderCaptchaClient client(m_f.client.get(), u"/api/v1/captcha"_s);
    // A point is time, x, y in that order, so { 16, 9, 41 } must be sent as t 16, x 9, y 41.
    const QList<SliderTrailPoint> trail { { 0, 5, 40 }, { 16, 9, 41 } };
    auto r = TestSupport::awaitTask(client.verify(u"t1"_s, trail, 120, 41));
    QCOMPARE(m_f.last().json(),
        ApiTest::object(
            R"({"token":"t1","x":120,"y":41,"trail":[{"t":0,"x":5,"y":40},{"t":16,"x":9,"y":41}]})"));
    if (pass < 0) {
        QVERIFY(!r.value);
        QVERIFY(r.errorAs<SliderCaptchaException>());
        return;
    }
    QVERIFY(r.value);
    QCOMPARE(r.value->pass, pass == 1);
    QCOMPARE(r.value->ticket.value_or(QString()), ticket);
}

void TestSliderCaptcha::dragSendsAtMost31Points()
{
    ScriptedSliderClient client;
    client.generates = { { ScriptedSliderClient::challenge(u"t1"_s), {} } };
    client.verifies = { { ScriptedSliderClient::result(true, u"tk"_s), {} } };
    SliderCaptchaController c(&client);
    // Attached before the load, so that the Loading and Ready changes are counted too.
    QSignalSpy changes(&c, &SliderCaptchaController::stateChanged);
    TestSupport::waitTask(c.load());
    QCOMPARE(c.state(), State::Ready);

    // A move before any start is ignored.
    c.onDragUpdate(1, 1);
    QVERIFY(c.trail().isEmpty());
    c.onDragStart(5, 40);
    for (int i = 1; i <= 50; ++i)
        c.onDragUpdate(5 + i, 40);
    // The start point and the first 29 moves fill the trail to 30. The other 21 moves are dropped,
    // which leaves room for the end point.
    QCOMPARE(c.trail().size(), 30);
    const auto result = TestSupport::waitTask(c.onDragEnd(200, 41));
    QVERIFY(result && result->pass);
    QCOMPARE(c.state(), State::Passed);
    QCOMPARE(c.passedResult()->ticket, std::optional<QString>(u"tk"_s));

    QCOMPARE(client.trails.size(), 1);
    const auto &sent = client.trails.constFirst();
    // 30 kept points plus the end point. The release is sent even when the trail is full, because
    // it is the position being verified.
    QCOMPARE(sent.size(), 31);
    QCOMPARE(sent.first(), (SliderTrailPoint { 0, 5, 40 }));
    QCOMPARE(sent.at(29).x, 5 + 29); // the first 29 moves
    QCOMPARE(sent.last().x, 200);
    QCOMPARE(client.ends.constFirst(), QPoint(200, 41));
    // Times may repeat, since the moves here follow each other within a millisecond, but they must
    // not run backwards.
    for (int i = 1; i < sent.size(); ++i)
        QVERIFY(sent.at(i).t >= sent.at(i - 1).t);
    // Loading, Ready, Verifying, Passed.
    QCOMPARE(changes.size(), 4);

    // No puzzle: nothing is sent.
    ScriptedSliderClient none;
    none.generates = { { std::nullopt, u"down"_s } };
    // This controller is never loaded, so it has no puzzle and the drag's end returns none. The
    // client's verify script can stay empty because it is not reached.
    SliderCaptchaController empty(&none);
    QVERIFY(!TestSupport::waitTask(empty.onDragEnd(1, 1)));
    QVERIFY(none.trails.isEmpty());
}

void TestSliderCaptcha::wrongAnswersCountToThreeThenStartAgain()
{
    ScriptedSliderClient client;
    // One puzzle for the first load and one for each of the four reloads that follow the wrong
    // answers.
    client.generates = { { ScriptedSliderClient::challenge(u"t1"_s), {} },
        { ScriptedSliderClient::challenge(u"t2"_s), {} }, { ScriptedSliderClient::challenge(u"t3"_s), {} },
        { ScriptedSliderClient::challenge(u"t4"_s), {} }, { ScriptedSliderClient::challenge(u"t5"_s), {} } };
    client.verifies = { { ScriptedSliderClient::result(false), {} } };
    SliderCaptchaController c(&client);
    // Short enough for a quick test, yet long enough for the failed state to be read before the
    // reload replaces it.
    c.setReloadDelayForTests(20);
    TestSupport::waitTask(c.load());

    // The third wrong answer gives FailedTooMany and starts the count again, so the fourth is a
    // plain Failed and the count ends at 1.
    const QList<State> expected { State::Failed, State::Failed, State::FailedTooMany, State::Failed };
    for (int i = 0; i < expected.size(); ++i) {
        c.onDragStart(5, 40);
        const auto r = TestSupport::waitTask(c.onDragEnd(50, 40));
        QVERIFY(r && !r->pass);
        QCOMPARE(c.state(), expected.at(i));
        // Spins the event loop, without which the delayed reload could not run. Round 0 then holds
        // t2 and round 3 holds t5.
        QTRY_COMPARE(c.state(), State::Ready);
        QCOMPARE(c.challenge()->token, u"t%1"_s.arg(i + 2)); // a new puzzle each time
    }
    QCOMPARE(c.wrongAnswers(), 1);
    // The loop ran with a shortened delay, so the normal one is pinned here separately.
    QCOMPARE(SliderCaptchaController::reloadDelayMs, 1200);
}

void TestSliderCaptcha::failuresBecomeErrorsAndKeepThePuzzle()
{
    ScriptedSliderClient client;
    client.generates
        = { { ScriptedSliderClient::challenge(u"t1"_s), {} }, { std::nullopt, u"Network error"_s } };
    client.verifies = { { std::nullopt, u"Service unavailable"_s } };
    SliderCaptchaController c(&client);
    TestSupport::waitTask(c.load());
    c.onDragStart(5, 40);
    QVERIFY(!TestSupport::waitTask(c.onDragEnd(60, 40)));
    QCOMPARE(c.state(), State::Error);
    QCOMPARE(c.errorMessage(), u"Service unavailable"_s);
    // Both failures leave the state at Error, so comparing states could not tell them apart. The
    // serial is taken before the second load to show that it moved on.
    const quint64 first = c.stateSerial();

    TestSupport::waitTask(c.load());
    QCOMPARE(c.state(), State::Error);
    QCOMPARE(c.errorMessage(), u"Network error"_s);
    QVERIFY(c.stateSerial() > first); // a second error is a new state
    // The failed load did not clear the earlier puzzle.
    QCOMPARE(c.challenge()->token, u"t1"_s);
    QCOMPARE(c.wrongAnswers(), 0); // a failure is no wrong answer
}

void TestSliderCaptcha::laterLoadWins()
{
    ScriptedSliderClient client;
    client.generates
        = { { std::nullopt, u"slow failure"_s }, { ScriptedSliderClient::challenge(u"t2"_s), {} } };
    SliderCaptchaController c(&client);
    // Started first, this load takes the failing answer, and the load after it takes t2 while this
    // one is still pending.
    auto first = TestSupport::startTask(c.load());
    TestSupport::waitTask(c.load());
    // Waits until the older load has ended too, so the checks below would notice if its failure
    // had replaced the newer puzzle.
    QTRY_VERIFY(first->done);
    QCOMPARE(c.state(), State::Ready);
    QCOMPARE(c.challenge()->token, u"t2"_s);
}

QTEST_GUILESS_MAIN(TestSliderCaptcha)
#include "tst_slider_captcha.moc"
