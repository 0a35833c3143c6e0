/*
 * Runs the transcript loader against a local fake HTTP backend. Each test registers replies for
 * some paths, starts a load, waits for the coroutine to finish, then checks both the result and
 * the requests the backend recorded. The transcript is fetched first and its failure is an
 * exception; translation candidates follow in order until one answers, and their failure is
 * tolerated. Fingerprints are optional too, and yield nothing on failure. The last test covers the
 * candidate loop alone, with a fetch function in place of the network.
 */
#include "services/api/api_test_fixture.h"
#include "services/api/podcast_api.h"
#include "services/subtitle/transcript_loader.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {

// The entries stand in reverse time order on purpose, so that a test can see the loader sort them
// by start.
const std::string transcriptBody
    = R"([{"idx":1,"start_ms":2000,"end_ms":3000,"text":"two"},{"idx":0,"start_ms":0,"end_ms":1000,"text":"one"}])";

// The tag ends up in the text, so a loaded sentence shows which source it came from. Entries carry
// only idx, with no times, to be matched to the transcript.
std::string translationBody(const std::string &tag)
{
    return R"([{"idx":0,"text":")" + tag + R"( one"},{"idx":1,"text":")" + tag + R"( two"}])";
}

} // namespace

class TestTranscriptLoader : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void transcriptFailuresRequestNoTranslation_data();
    void transcriptFailuresRequestNoTranslation();
    void candidates_data();
    void candidates();
    void stalledAnswerHitsTheReceiveLimit();
    void cdnSeesNoApiHeaders();
    void fingerprint();
    void fetchFirstTextSkipsAndSwallows();

private:
    QString url(const char *path) const { return m_fixture.backend->baseUrl() + QString::fromLatin1(path); }
    size_t count(const char *path) const { return m_fixture.backend->requestCount("GET", path); }

    ApiTest::Fixture m_fixture;
    std::unique_ptr<TranscriptLoader> m_loader;
};

// Qt Test runs init and cleanup around every test function and every data row, so request counts
// begin at zero for each row.
void TestTranscriptLoader::init()
{
    QVERIFY(m_fixture.start());
    TranscriptLoader::Limits limits;
    limits.receiveMs = 400; // the production 20 s, shortened
    m_loader = std::make_unique<TranscriptLoader>(limits);
}

void TestTranscriptLoader::cleanup()
{
    // The loader goes first, so it never outlives the backend it talks to.
    m_loader.reset();
    m_fixture.stop();
}

void TestTranscriptLoader::transcriptFailuresRequestNoTranslation_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("404") << 404 << QByteArray("not found");
    // The body is a perfectly good transcript; the status alone must make the load fail.
    QTest::newRow("500") << 500 << QByteArray(transcriptBody.c_str());
    QTest::newRow("empty 200") << 200 << QByteArray();
    QTest::newRow("html error page") << 200 << QByteArray("<html><h1>Bad gateway</h1></html>");
    // Forty characters end inside the first entry, so the JSON cannot be parsed.
    QTest::newRow("truncated") << 200 << QByteArray(transcriptBody.substr(0, 40).c_str());
    // Valid JSON, but its one entry has no times and is not kept. A transcript with no sentences
    // left counts as a failure.
    QTest::newRow("no usable sentence") << 200 << QByteArray(R"([{"text":"no times"}])");
}

void TestTranscriptLoader::transcriptFailuresRequestNoTranslation()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    m_fixture.backend->on("GET", "/cdn/t.json", Reply::text(body.toStdString(), status, "application/json"));
    // The translation would load fine, so a count of zero below means that it was not asked for.
    m_fixture.backend->on("GET", "/cdn/zh.json", Reply::text(translationBody("zh")));
    bool threw = false;
    try {
        TestSupport::waitTask(m_loader->load(url("/cdn/t.json"), url("/cdn/zh.json")));
    } catch (const TranscriptLoadError &e) {
        threw = true;
        // The 200 rows fail on their content, so the status carried by the exception is only
        // compared for real HTTP errors.
        if (status != 200)
            QCOMPARE(e.httpStatus(), status);
    }
    QVERIFY(threw);
    // Exactly one request: a failed transcript is not retried.
    QCOMPARE(count("/cdn/t.json"), size_t(1));
    QCOMPARE(count("/cdn/zh.json"), size_t(0));
}

void TestTranscriptLoader::candidates_data()
{
    QTest::addColumn<QString>("preferred"); // a path, "" for an empty URL, "-" for none
    QTest::addColumn<QStringList>("fallbacks");
    QTest::addColumn<QString>("chosen"); // "" for none
    QTest::addColumn<QString>("firstText");
    QTest::addColumn<QStringList>("requested");
    // The search stops at the first answer, so zh.json must not appear among the requests.
    QTest::newRow("500 then the next source")
        << u"/cdn/broken.json"_s << QStringList { u"/cdn/ja.json"_s, u"/cdn/zh.json"_s } << u"/cdn/ja.json"_s
        << u"ja one"_s << QStringList { u"/cdn/broken.json"_s, u"/cdn/ja.json"_s };
    QTest::newRow("empty preferred URL is skipped")
        << QString() << QStringList { u"/cdn/zh.json"_s } << u"/cdn/zh.json"_s << u"zh one"_s
        << QStringList { u"/cdn/zh.json"_s };
    // An empty body with status 200 is an answer, not a failure. The URL is reported as chosen,
    // the fallback is not tried and the sentences stay untranslated.
    QTest::newRow("empty 200 is still the chosen one")
        << u"/cdn/empty.json"_s << QStringList { u"/cdn/zh.json"_s } << u"/cdn/empty.json"_s << QString()
        << QStringList { u"/cdn/empty.json"_s };
    QTest::newRow("no candidates") << u"-"_s << QStringList {} << QString() << QString() << QStringList {};
    // Running out of candidates does not fail the load: the sentences still arrive, without a
    // translation URL.
    QTest::newRow("all fail") << u"/cdn/broken.json"_s << QStringList { u"/cdn/missing.json"_s } << QString()
                              << QString() << QStringList { u"/cdn/broken.json"_s, u"/cdn/missing.json"_s };
    QTest::newRow("non-http candidate is refused without a request")
        << u"file:///etc/passwd"_s << QStringList { u"/cdn/zh.json"_s } << u"/cdn/zh.json"_s << u"zh one"_s
        << QStringList { u"/cdn/zh.json"_s };
}

void TestTranscriptLoader::candidates()
{
    QFETCH(QString, preferred);
    QFETCH(QStringList, fallbacks);
    QFETCH(QString, chosen);
    QFETCH(QString, firstText);
    QFETCH(QStringList, requested);
    auto &backend = *m_fixture.backend;
    backend.on("GET", "/cdn/t.json", Reply::text(transcriptBody));
    backend.on("GET", "/cdn/broken.json", Reply::text("oops", 500));
    backend.on("GET", "/cdn/ja.json", Reply::text(translationBody("ja")));
    backend.on("GET", "/cdn/zh.json", Reply::text(translationBody("zh")));
    backend.on("GET", "/cdn/empty.json", Reply::text("", 200));

    // Only paths starting with a slash get the backend's address. The empty string and the file
    // URL pass through unchanged, as those rows need.
    const auto full
        = [this](const QString &p) { return p.startsWith(u'/') ? url(p.toLatin1().constData()) : p; };
    std::optional<QString> preferredUrl;
    // No preferred URL and an empty one are separate inputs; the "-" marker leaves the optional
    // unset.
    if (preferred != u"-"_s)
        preferredUrl = full(preferred);
    QStringList fallbackUrls;
    for (const QString &f : fallbacks)
        fallbackUrls << full(f);

    const LoadedSubtitles loaded
        = TestSupport::waitTask(m_loader->load(url("/cdn/t.json"), preferredUrl, fallbackUrls));
    QCOMPARE(loaded.sentences.size(), 2);
    QCOMPARE(loaded.sentences[0].text, u"one"_s); // sorted by start
    QCOMPARE(loaded.translationUrl.has_value(), !chosen.isEmpty());
    if (!chosen.isEmpty())
        QCOMPARE(*loaded.translationUrl, full(chosen));
    // A missing translation and an empty one look the same here; the check on the translation URL
    // above tells those cases apart.
    QCOMPARE(loaded.sentences[0].translation.value_or(QString()), firstText);

    // The backend's record keeps arrival order, so this comparison covers both which candidates
    // were asked for and their sequence.
    QStringList seen;
    for (const auto &r : backend.requests())
        if (r.path != "/cdn/t.json")
            seen << QString::fromStdString(r.path);
    QCOMPARE(seen, requested);
    QCOMPARE(backend.requests().front().path, std::string("/cdn/t.json")); // the transcript first
}

void TestTranscriptLoader::stalledAnswerHitsTheReceiveLimit()
{
    m_fixture.backend->on(
        "GET", "/cdn/t.json", Reply::text(transcriptBody).withFault(FakeBackend::Fault::Stall));
    QElapsedTimer timer;
    timer.start();
    bool threw = false;
    try {
        TestSupport::waitTask(m_loader->load(url("/cdn/t.json")), 10000);
    } catch (const TranscriptLoadError &) {
        threw = true;
    }
    QVERIFY(threw);
    // The lower bound shows that the load waited for the 400 ms limit, with 50 ms of slack, and
    // did not fail at once for another reason. The upper bound leaves room for slow machines.
    QVERIFY2(timer.elapsed() >= 350, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // Lets go of the held reply before cleanup stops the fixture.
    m_fixture.backend->releaseStalled();

    // A loader built without arguments has the real limits, which the shortened ones from init
    // would otherwise hide.
    const TranscriptLoader production;
    QCOMPARE(production.limits().connectMs, 15000);
    QCOMPARE(production.limits().receiveMs, 20000);
}

void TestTranscriptLoader::cdnSeesNoApiHeaders()
{
    // One process, one host: the API's client sends the bearer token, the loader must not.
    auto &backend = *m_fixture.backend;
    backend.on("POST", "/api/v1/podcast/transcripts/batch",
        Reply::envelope(QJsonObject { { u"items"_s, QJsonArray() } }));
    backend.on("GET", "/cdn/t.json", Reply::text(transcriptBody));
    backend.on("GET", "/cdn/zh.json", Reply::text(translationBody("zh")));
    backend.on("GET", "/cdn/fp.bin", Reply::text("ZUFP", 200, "application/octet-stream"));
    PodcastApi api(m_fixture.client.get());
    // This call is the control: it proves that the backend would see a token if one were sent.
    TestSupport::waitTask(api.getTranscriptStatuses({ { u"s"_s, u"g"_s } }));
    TestSupport::waitTask(m_loader->load(url("/cdn/t.json"), url("/cdn/zh.json")));
    TestSupport::waitTask(m_loader->loadFingerprint(url("/cdn/fp.bin")));

    const auto apiCalls = backend.requests("POST", "/api/v1/podcast/transcripts/batch");
    QCOMPARE(apiCalls.size(), size_t(1));
    QCOMPARE(apiCalls[0].header("Authorization"), std::string("Bearer tok"));
    int cdnCalls = 0;
    for (const auto &r : backend.requests()) {
        // With a start position of 0, rfind can only match at the beginning, so this is a prefix
        // test.
        if (r.path.rfind("/cdn/", 0) != 0)
            continue;
        ++cdnCalls;
        QVERIFY2(!r.hasHeader("Authorization"), r.path.c_str());
        QVERIFY(!r.hasHeader("X-Net-State"));
        QVERIFY(!r.hasHeader("X-Device-Id"));
        QVERIFY(!r.hasHeader("Cookie"));
    }
    // Transcript, translation and fingerprint make three. Without this count the header checks
    // could pass by never running.
    QCOMPARE(cdnCalls, 3);
}

void TestTranscriptLoader::fingerprint()
{
    auto &backend = *m_fixture.backend;
    // The length is given because the data contains a zero byte; a plain C string would end after
    // "ZUFP". The fingerprint must come back with all 6 bytes.
    backend.on(
        "GET", "/cdn/fp.bin", Reply::text(std::string("ZUFP\0\1", 6), 200, "application/octet-stream"));
    backend.on("GET", "/cdn/forbidden.bin", Reply::text("no", 403));
    backend.on("GET", "/cdn/empty.bin", Reply::text("", 200));
    QCOMPARE(TestSupport::waitTask(m_loader->loadFingerprint(url("/cdn/fp.bin"))), QByteArray("ZUFP\0\1", 6));
    QVERIFY(!TestSupport::waitTask(m_loader->loadFingerprint(url("/cdn/forbidden.bin"))));
    // An empty 200 gives an empty byte array, unlike the 403 above, which gives no value.
    QCOMPARE(TestSupport::waitTask(m_loader->loadFingerprint(url("/cdn/empty.bin"))), QByteArray());
    // Only http(s): nothing local or built in is read in place of a download.
    for (const QString &bad : { u"file:///etc/hostname"_s, u"qrc:/i18n/en.json"_s, u"data:,ZUFP"_s,
             u"ftp://h/x"_s, u"http://"_s, u""_s })
        QVERIFY2(!TestSupport::waitTask(m_loader->loadFingerprint(bad)), qPrintable(bad));
    bool threw = false;
    try {
        // The same kind of URL that gives no fingerprint is an exception here, because a load
        // cannot go on without its transcript.
        TestSupport::waitTask(m_loader->load(u"file:///etc/hostname"_s));
    } catch (const TranscriptLoadError &) {
        threw = true;
    }
    QVERIFY(threw);
    // Only the three fp, forbidden and empty fetches reached the backend, so the refused URLs
    // caused no traffic there.
    QCOMPARE(backend.requestCount(), size_t(3));
}

void TestTranscriptLoader::fetchFirstTextSkipsAndSwallows()
{
    QStringList tried;
    // The URL is taken by value so that the coroutine owns its copy. The lambda is a named local
    // because its capture must stay alive while the task runs.
    const TextFetch fetch = [&tried](QString url) -> QCoro::Task<QByteArray> {
        tried << url;
        // Thrown inside a coroutine, the exception is stored in the task and reaches whoever
        // awaits it, just like a failed download.
        if (url == u"bad"_s)
            throw std::runtime_error("down");
        QByteArray body = url.toUtf8();
        co_return body;
    };
    const auto got
        = TestSupport::waitTask(fetchFirstText({ QString(), u"bad"_s, u"good"_s, u"later"_s }, fetch));
    QVERIFY(got);
    QCOMPARE(got->second, u"good"_s);
    // The empty entry never reaches the fetch function, the failure of "bad" is swallowed, and
    // "later" is not tried once "good" has answered.
    QCOMPARE(tried, QStringList({ u"bad"_s, u"good"_s }));
    // When every candidate fails the caller gets no value, not the last exception.
    QVERIFY(!TestSupport::waitTask(fetchFirstText({ u"bad"_s }, fetch)));
}

QTEST_GUILESS_MAIN(TestTranscriptLoader)
#include "tst_transcript_loader.moc"
