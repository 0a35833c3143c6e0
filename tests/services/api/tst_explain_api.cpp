/*
 * Checks the event stream behind the podcast explain API: parsing across chunk borders, errors,
 * token recovery, idle timeouts and cancelling. explain returns a stream that is still idle, the
 * test attaches a Run through watch, and start then sends the request. Events are collected in the
 * Run until finished or failed arrives, and the tests spin the event loop until then. The client
 * and the API object are rebuilt for every run, on top of the same token provider.
 */
#include "fake_backend.h"
#include "services/api/podcast_explain_api.h"

#include <QTest>

#include <memory>

using Reply = FakeBackend::Reply;
using Chunk = FakeBackend::Chunk;

namespace {

// Unlike a scripted list of answers, this provider returns the same token until it is refreshed,
// so a 401 for "old" can be recovered only through refreshedAccessToken.
class FixedTokens final : public AccessTokenSource {
public:
    QString current = QStringLiteral("old");
    QString refreshed = QStringLiteral("good");
    QCoro::Task<QString> accessToken() override
    {
        QString copy = current; // co_return of a member would move from it
        co_return copy;
    }
    QCoro::Task<QString> refreshedAccessToken() override
    {
        // The new token is stored before it is returned, so later accessToken calls give it too.
        current = refreshed;
        QString copy = current;
        co_return copy;
    }
};

// Everything one run delivered.
struct Run {
    QList<ExplainEvent> events;
    std::optional<ApiException> error;
    bool finished = false;
    // The tests wait on this and not on finished alone, so a failing stream ends the wait at once
    // instead of using up the whole timeout.
    bool ended() const { return finished || error; }
};

// Must be called before start so that no signal is missed. The stream is also the context object,
// so the connections end with it; run has to stay valid for as long as the stream can emit.
void watch(ExplainStream *stream, Run *run)
{
    QObject::connect(
        stream, &ExplainStream::event, stream, [run](const ExplainEvent &e) { run->events << e; });
    QObject::connect(
        stream, &ExplainStream::failed, stream, [run](const ApiException &e) { run->error = e; });
    QObject::connect(stream, &ExplainStream::finished, stream, [run] { run->finished = true; });
}

const QString explainPath = QStringLiteral("/api/v1/podcast/explanations");

} // namespace

class TestExplainApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void streamsEventsAsTheyArrive();
    void nothingIsSentBeforeStart();
    void failedAnswers_data();
    void failedAnswers();
    void rejectedTokenIsResent();
    void cutOffAndSilentStreamsFail();
    void cancelStopsDelivery();

private:
    std::unique_ptr<FakeBackend> m_backend;
    FixedTokens m_tokens;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<PodcastExplainApi> m_api;
};

void TestExplainApi::init()
{
    m_backend = std::make_unique<FakeBackend>();
    QVERIFY(m_backend->start());
    // Assigned in place because the client below is given the address of this member.
    m_tokens = FixedTokens();
    m_client = std::make_unique<ApiClient>(
        QUrl(m_backend->baseUrl()), [] { return QStringLiteral("open"); },
        [] {
            return HeaderList { { "X-App-Name", "merlowave" } };
        },
        &m_tokens);
    m_api = std::make_unique<PodcastExplainApi>(m_client.get());
}

void TestExplainApi::cleanup()
{
    // Goes in the reverse order of init: the API object was built on the client, and the client
    // talks to the backend.
    m_api.reset();
    m_client.reset();
    m_backend.reset();
}

void TestExplainApi::streamsEventsAsTheyArrive()
{
    // The chunk borders fall in awkward places on purpose. The first delta is split inside its
    // JSON and uses CRLF, a keep-alive comment follows it, the next one uses plain LF, and the
    // unknown event "bogus" has to be skipped. Five chunks thus give four events.
    m_backend->on("POST", explainPath.toStdString(),
        Reply::eventStream({
            { 0, Reply::sseEvent("session", QJsonObject { { "session_id", "s1" }, { "rounds_left", 2 } }) },
            { 30, "event: delta\r\ndata: {\"text\":" }, { 30, "\"Hel\"}\r\n\r\n: keep-alive\n" },
            { 30, "event: delta\ndata: {\"text\":\"lo\"}\n\nevent: bogus\ndata: {}\n\n" },
            { 30, "event: done\ndata: {\"suggestion\":\"next\"}" }, // no blank line at the end
        }));
    std::unique_ptr<ExplainStream> stream(
        m_api->explain(QJsonObject { { "target", "word" }, { "text", "hello" } }));
    Run run;
    watch(stream.get(), &run);
    stream->start();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 30000);
    QVERIFY(!run.error);
    const QList<ExplainEvent> expected { ExplainSessionEvent { "s1", 2 }, ExplainDeltaEvent { "Hel" },
        ExplainDeltaEvent { "lo" }, ExplainDoneEvent { "next" } };
    QCOMPARE(run.events.size(), expected.size());
    QVERIFY(run.events == expected);

    const auto r = m_backend->lastRequest();
    QCOMPARE(r.header("Accept"), std::string("text/event-stream"));
    // Asking for no compression keeps each chunk readable as it arrives, without a decoder holding
    // data back.
    QCOMPARE(r.header("Accept-Encoding"), std::string("identity"));
    QCOMPARE(r.header("Authorization"), std::string("Bearer old"));
    QCOMPARE(r.json().value("text").toString(), QStringLiteral("hello"));
}

void TestExplainApi::nothingIsSentBeforeStart()
{
    m_backend->on("POST", explainPath.toStdString(), Reply::eventStream({}));
    std::unique_ptr<ExplainStream> stream(m_api->explain(QJsonObject {}));
    // Runs the event loop for a while, so a request merely queued by explain would have reached
    // the backend by now.
    QTest::qWait(50);
    QCOMPARE(m_backend->requestCount(), size_t(0));
    Run run;
    watch(stream.get(), &run);
    stream->start();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 30000);
    // A 2xx answer with an empty body: no events, no error.
    QVERIFY(run.finished);
    QVERIFY(run.events.isEmpty());
}

// The codes follow the same rules as for plain requests: a number is kept, even beside the fixed
// 503 text, and the text "9182" counts as none. A body without a usable message, such as the HTML
// page, gives "Request failed".
void TestExplainApi::failedAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code"); // -1: none

    const QByteArray json = "application/json";
    QTest::newRow("429 with code") << 429 << json << QByteArray(R"({"code":9183,"message":"slow down"})")
                                   << "slow down" << 9183;
    QTest::newRow("503 with code") << 503 << json << QByteArray(R"({"code":9183,"message":"busy"})")
                                   << ApiException::serviceUnavailableText() << 9183;
    QTest::newRow("403 daily limit, code as text")
        << 403 << json << QByteArray(R"({"code":"9182","message":"used up"})") << "used up" << -1;
    QTest::newRow("500 page") << 500 << QByteArray("text/html") << QByteArray("<html>oops</html>")
                              << "Request failed" << -1;
    // The body is read from the stream, so a 426 here never reaches the upgrade hook.
    QTest::newRow("426") << 426 << json << QByteArray(R"({"code":426,"data":{"status":"force"}})")
                         << "Request failed" << 426;
}

void TestExplainApi::failedAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(int, code);
    int upgrades = 0;
    m_client->setUpgradeHook(this, [&upgrades](const QJsonObject &) { ++upgrades; });
    m_backend->on("POST", explainPath.toStdString(),
        Reply::text(body.toStdString(), status, contentType.toStdString()));
    std::unique_ptr<ExplainStream> stream(m_api->explain(QJsonObject {}));
    Run run;
    watch(stream.get(), &run);
    stream->start();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 30000);
    QVERIFY(run.error);
    QCOMPARE(run.error->statusCode(), std::optional<int>(status));
    QCOMPARE(run.error->message(), message);
    QCOMPARE(run.error->code(), code < 0 ? std::nullopt : std::optional<int>(code));
    // A failed answer is reported through the error alone; its body must not be parsed as events.
    QVERIFY(run.events.isEmpty());
    QCOMPARE(upgrades, 0);
}

void TestExplainApi::rejectedTokenIsResent()
{
    // The first request is answered with 401 and the second with the stream. The listener sees
    // just the outcome: finished and a single event, with no trace of the rejection.
    m_backend->onSequence("POST", explainPath.toStdString(),
        { Reply::error(401, 401, "expired"),
            Reply::eventStream({ { 0, Reply::sseEvent("done", QJsonObject { { "suggestion", "ok" } }) } }) });
    std::unique_ptr<ExplainStream> stream(m_api->explain(QJsonObject {}));
    Run run;
    watch(stream.get(), &run);
    stream->start();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 30000);
    QVERIFY(run.finished);
    QCOMPARE(run.events.size(), 1);
    QVERIFY(run.events[0] == ExplainEvent(ExplainDoneEvent { "ok" }));
    // The provider answers "old" until it is refreshed, so "Bearer good" on the last request
    // proves that a refresh came before the resend.
    QCOMPARE(m_backend->requests().back().header("Authorization"), std::string("Bearer good"));
}

void TestExplainApi::cutOffAndSilentStreamsFail()
{
    m_backend->on("POST", explainPath.toStdString(),
        Reply::eventStream(
            { { 0, Reply::sseEvent("delta", QJsonObject { { "text", "a" } }) }, { 0, "event: del" } },
            FakeBackend::StreamEnd::Drop));
    std::unique_ptr<ExplainStream> dropped(m_api->explain(QJsonObject {}));
    Run run;
    watch(dropped.get(), &run);
    dropped->start();
    QTRY_VERIFY_WITH_TIMEOUT(run.ended(), 30000);
    // Qt Network cannot tell a chunked body cut off from its end, so this may end either way;
    // what came before the cut is delivered and the partial event is not.
    QCOMPARE(run.events.size(), 1);
    // If the cut is noticed at all it is a transport failure, which has no status code even though
    // the answer had begun.
    if (run.error)
        QCOMPARE(run.error->statusCode(), std::nullopt);

    ApiClient::Timeouts t;
    // Long enough for the first event to come on a loaded machine, short beside the wait.
    t.streamIdleMs = 3000;
    m_client->setTimeouts(t);
    // The same path now gets a reply that sends one event and then stays silent with the
    // connection open, so only the idle timeout can end the stream.
    m_backend->on("POST", explainPath.toStdString(),
        Reply::eventStream({ { 0, Reply::sseEvent("delta", QJsonObject { { "text", "a" } }) } },
            FakeBackend::StreamEnd::Hang));
    std::unique_ptr<ExplainStream> silent(m_api->explain(QJsonObject {}));
    Run idle;
    watch(silent.get(), &idle);
    silent->start();
    QTRY_VERIFY_WITH_TIMEOUT(idle.ended(), 30000);
    QVERIFY(idle.error);
    // The timeout does not take back what was already delivered: the event from before the silence
    // stays.
    QCOMPARE(idle.events.size(), 1);
    m_backend->releaseStalled();
}

void TestExplainApi::cancelStopsDelivery()
{
    // "a" and "b" are sent with no delay, so "b" may already be buffered when the listener
    // cancels; "c" follows 300 ms later to catch a stream that goes on reading.
    m_backend->on("POST", explainPath.toStdString(),
        Reply::eventStream({ { 0, Reply::sseEvent("delta", QJsonObject { { "text", "a" } }) },
                               { 0, Reply::sseEvent("delta", QJsonObject { { "text", "b" } }) },
                               { 300, Reply::sseEvent("delta", QJsonObject { { "text", "c" } }) } },
            FakeBackend::StreamEnd::Hang));
    std::unique_ptr<ExplainStream> stream(m_api->explain(QJsonObject {}));
    Run run;
    watch(stream.get(), &run);
    // The listener cancels on the first event: the second, already read, is not delivered.
    connect(stream.get(), &ExplainStream::event, stream.get(), [&] { stream->cancel(); });
    stream->start();
    QTRY_COMPARE_WITH_TIMEOUT(run.events.size(), 1, 30000);
    // Longer than the 300 ms before "c", so a late delivery would show up in the count.
    QTest::qWait(500);
    QCOMPARE(run.events.size(), 1);
    // Cancelling is silent: neither finished nor failed is emitted, so a listener must not wait
    // for either after calling cancel.
    QVERIFY(!run.ended());
    QVERIFY(!stream->isRunning());
    m_backend->releaseStalled();
}

QTEST_GUILESS_MAIN(TestExplainApi)
#include "tst_explain_api.moc"
