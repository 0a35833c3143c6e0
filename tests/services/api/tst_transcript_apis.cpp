/*
 * Runs the transcription and correction calls against a fake backend and compares both the
 * requests that arrive and what the calls return. A test first scripts the backend's answers, then
 * runs the task to its end with waitTask or errorOf, and only then looks at the last request. The
 * fixture holds the backend and the client, and is started before a test and stopped after it, so
 * scripted answers do not carry over.
 */
#include "api_test_fixture.h"
#include "services/api/podcast_correction_api.h"
#include "services/api/podcast_transcription_api.h"

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

class TestTranscriptApis : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void requestTranscription_data();
    void requestTranscription();
    void transcriptionCodes_data();
    void transcriptionCodes();
    void listCorrections();
    void submitCorrection();
    void submitRateLimited();

private:
    ApiTest::Fixture m_f;
};

// Qt Test calls init() before each test function and again for each data row, so rows cannot see
// each other's requests.
void TestTranscriptApis::init()
{
    QVERIFY(m_f.start());
}

void TestTranscriptApis::cleanup()
{
    m_f.stop();
}

void TestTranscriptApis::requestTranscription_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<TranscriptStatus>("status");
    QTest::newRow("queued") << QJsonObject { { u"status"_s, u"queued"_s } } << TranscriptStatus::Queued;
    QTest::newRow("ready") << QJsonObject { { u"status"_s, u"ready"_s } } << TranscriptStatus::Ready;
    // An unknown status gives None, the same as a missing one, and is not a failure.
    QTest::newRow("done") << QJsonObject { { u"status"_s, u"done"_s } } << TranscriptStatus::None;
    QTest::newRow("absent") << QJsonObject() << TranscriptStatus::None;
}

void TestTranscriptApis::requestTranscription()
{
    QFETCH(QJsonObject, data);
    QFETCH(TranscriptStatus, status);
    m_f.backend->on("POST", "/api/v1/podcast/transcriptions", Reply::envelope(data));
    PodcastTranscriptionApi api(m_f.client.get());
    QCOMPARE(TestSupport::waitTask(api.requestTranscription(u"s1"_s, u"g/1"_s)), status);
    const auto req = m_f.last();
    QCOMPARE(ApiTest::q(req.method), u"POST"_s);
    // The body is compared as text, so the order of the keys counts, as does the slash in g/1
    // being sent unescaped.
    QCOMPARE(ApiTest::q(req.body), QStringLiteral(R"({"show_id":"s1","rss_guid":"g/1"})"));
}

void TestTranscriptApis::transcriptionCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("not in feed") << PodcastTranscriptionApi::notInFeedCode;
    QTest::newRow("feed unreachable") << PodcastTranscriptionApi::feedUnreachableCode;
    QTest::newRow("not supported") << PodcastTranscriptionApi::notSupportedCode;
}

void TestTranscriptApis::transcriptionCodes()
{
    QFETCH(int, code);
    // Refused in a 2xx answer and in a failed one alike.
    m_f.backend->onSequence("POST", "/api/v1/podcast/transcriptions",
        { Reply::envelope(QJsonObject(), code, u"no"_s), Reply::error(400, code, u"no"_s) });
    PodcastTranscriptionApi api(m_f.client.get());
    // The sequence is used up in order: this call gets the envelope with the refusing code, the
    // next one the 400 answer. Both must give the same error code to the caller.
    auto error = ApiTest::errorOf(api.requestTranscription(u"s"_s, u"g"_s));
    QVERIFY(error);
    QCOMPARE(error->code(), code);
    error = ApiTest::errorOf(api.requestTranscription(u"s"_s, u"g"_s));
    QVERIFY(error);
    QCOMPARE(error->code(), code);
    QCOMPARE(error->statusCode(), 400);
}

// Of the three items one is kept: the second has an unknown scope and no "v", and 7 is not an
// object. Bad entries are skipped without failing the list. In the second answer "items" is an
// object where a list is expected, which reads as an empty list.
void TestTranscriptApis::listCorrections()
{
    m_f.backend->onSequence("GET", "/api/v1/podcast/corrections",
        { Reply::envelope(ApiTest::object(
              R"({"items":[{"scope":"episode","seg_idx":4,"lang":"origin","source":0,"k":"a","v":"b"},
              {"scope":"nope","seg_idx":1,"lang":"zh","source":0,"k":"a"},7]})")),
            Reply::envelope(ApiTest::object(R"({"items":{"a":1}})")) });
    PodcastCorrectionApi api(m_f.client.get());
    const auto list = TestSupport::waitTask(api.listCorrections(u"s 1"_s, u"g&1"_s));
    QCOMPARE(list.size(), 1);
    QVERIFY(list[0].isOrigin());
    QCOMPARE(list[0].scope, SubtitleCorrectionScope::Episode);
    const auto req = m_f.last();
    QCOMPARE(ApiTest::q(req.method), u"GET"_s);
    // The blank and the ampersand must be encoded. A raw & in g&1 would end the value at g and
    // start another parameter.
    QCOMPARE(ApiTest::q(req.query), u"show_id=s%201&rss_guid=g%261"_s);
    QVERIFY(TestSupport::waitTask(api.listCorrections(u"s"_s, u"g"_s)).isEmpty());
}

void TestTranscriptApis::submitCorrection()
{
    m_f.backend->on(
        "POST", "/api/v1/podcast/corrections", Reply::envelope(ApiTest::object(R"({"ignored":1})")));
    PodcastCorrectionApi api(m_f.client.get());
    // The start time is 2^53 + 1, which a double cannot hold: passed through one it would be sent
    // as 9007199254740992. The empty replacement text is there to show that "v" is sent even when
    // empty.
    const PodcastCorrectionApi::Submission c { u"s"_s, u"g"_s, SubtitleCorrectionScope::Show, 12, u"zh"_s, 3,
        u"old"_s, u""_s, 9007199254740993LL, u"ctx"_s };
    TestSupport::waitTask(api.submitCorrection(c));
    QCOMPARE(ApiTest::q(m_f.last().body),
        QStringLiteral(
            R"({"show_id":"s","rss_guid":"g","scope":"show","seg_idx":12,"lang":"zh","source":3,"k":"old","v":"",)"
            R"("start_ms":9007199254740993,"context_text":"ctx"})"));
}

void TestTranscriptApis::submitRateLimited()
{
    m_f.backend->on("POST", "/api/v1/podcast/corrections",
        Reply::error(429, PodcastCorrectionApi::rateLimitedCode, u"slow"_s));
    PodcastCorrectionApi api(m_f.client.get());
    // A default submission will do, since the scripted answer alone decides the outcome.
    const auto error = ApiTest::errorOf(api.submitCorrection({}));
    QVERIFY(error);
    // The literal pins the value of rateLimitedCode; comparing with the constant would pass
    // whatever it was set to.
    QCOMPARE(error->code(), 9122);
    QCOMPARE(error->statusCode(), 429);
}

// The calls are asynchronous and need an event loop, so a core application is created, though
// without a GUI.
QTEST_GUILESS_MAIN(TestTranscriptApis)
#include "tst_transcript_apis.moc"
