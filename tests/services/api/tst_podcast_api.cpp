/*
 * Exercises PodcastApi from the request it puts on the wire to the objects and errors it hands
 * back. A table of calls checks method, encoded path, query and exact body, while the later tests
 * register special replies for shows, charts, takedowns, probe targets and transcript statuses.
 * Two themes run through them: values of the wrong JSON type are mostly replaced by a default or
 * dropped, and failures keep whatever code and status they came with. init() builds one api object
 * on the fixture's client for each test, and cleanup() must release it before the fixture stops.
 */
#include "api_test_fixture.h"
#include "services/api/podcast_api.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using Call = std::function<QCoro::Task<>(PodcastApi *)>;
// Makes the std::function usable as a QTest column type.
Q_DECLARE_METATYPE(Call)

class TestPodcastApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void requests_data();
    void requests();
    void readsShowAndLists();
    void resolveShowTakesTextForm();
    void resolveShowRejectsEmptyId();
    void takedownsUnchangedOnlyForTrue_data();
    void takedownsUnchangedOnlyForTrue();
    void unreadableTakedownListFails();
    void netProbeTargetsDropEmpty();
    void netProbeTransportFailureIsNotNormalised();
    void transcriptStatusesInChunks();
    void transcriptStatusesFailWhole();
    void noRequestForEmptyRefsOrEmptyId();
    void errorsKeepCodeAndStatus();

private:
    ApiTest::Fixture m_f;
    // Built on the client that m_f owns, so it must not outlive it. It is declared after m_f and
    // is therefore also destroyed before it.
    std::unique_ptr<PodcastApi> m_api;
};

void TestPodcastApi::init()
{
    QVERIFY(m_f.start());
    m_api = std::make_unique<PodcastApi>(m_f.client.get());
    // The show_id is there for the resolve row: resolveShow() throws when the id is empty, so an
    // empty object would break that row. The other calls do not mind the extra key.
    m_f.backend->onPrefix("*", "/api/v1/", Reply::envelope(QJsonObject { { u"show_id"_s, u"s1"_s } }));
}

void TestPodcastApi::cleanup()
{
    // Goes first, while the client it was given still exists.
    m_api.reset();
    m_f.stop();
}

void TestPodcastApi::requests_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("body");

    // Slash, question mark and hash would each end the segment or the path, so all three must be
    // escaped for the id to arrive whole.
    QTest::newRow("show id is one segment")
        << Call([](PodcastApi *api) -> QCoro::Task<> { co_await api->getShow(u"a/b?c#d"_s); }) << "GET"
        << "/api/v1/podcast/shows/a%2Fb%3Fc%23d"
        << ""
        << "";
    // A space is sent as %20 and not as a plus, and the ampersand is escaped so that it does not
    // start a new parameter.
    QTest::newRow("search") << Call([](PodcastApi *api) -> QCoro::Task<> {
        co_await api->searchShows(u"a b&c"_s);
    }) << "GET"
                            << "/api/v1/podcast/search"
                            << "q=a%20b%26c"
                            << "";
    QTest::newRow("author") << Call([](PodcastApi *api) -> QCoro::Task<> {
        co_await api->listShowsByAuthor(u"Ann"_s);
    }) << "GET"
                            << "/api/v1/podcast/shows"
                            << "author=Ann"
                            << "";
    // The collection id is 2^53 + 1, which would come out as 9007199254740992 if the body were
    // built from a double.
    QTest::newRow("resolve") << Call([](PodcastApi *api) -> QCoro::Task<> {
        co_await api->resolveShow(9007199254740993LL, u"us"_s);
    }) << "POST"
                             << "/api/v1/podcast/shows/resolve"
                             << ""
                             << R"({"apple_collection_id":9007199254740993,"storefront":"us"})";
    // The arguments are category, language, storefront, but the query puts storefront before
    // native_lang. Two of them are easy to swap, as all are strings.
    QTest::newRow("chart, all keys") << Call([](PodcastApi *api) -> QCoro::Task<> {
        co_await api->listChart(u"2001"_s, u"zh-Hans"_s, u"cn"_s);
    }) << "GET"
                                     << "/api/v1/podcast/charts"
                                     << "category=2001&storefront=cn&native_lang=zh-Hans"
                                     << "";
    // Empty text is treated like a missing value: the key is dropped and not sent as
    // "storefront=".
    QTest::newRow("chart, category alone")
        << Call([](PodcastApi *api) -> QCoro::Task<> { co_await api->listChart(u"2001"_s, u""_s, u""_s); })
        << "GET"
        << "/api/v1/podcast/charts"
        << "category=2001"
        << "";
    // Here the language is nullopt, which leaves its key out just as empty text does for the
    // chart.
    QTest::newRow("category episodes") << Call([](PodcastApi *api) -> QCoro::Task<> {
        co_await api->listCategoryEpisodes(u"7"_s, std::nullopt, u"us"_s);
    }) << "GET"
                                       << "/api/v1/podcast/episodes"
                                       << "category=7&storefront=us"
                                       << "";
    QTest::newRow("takedowns without version")
        << Call([](PodcastApi *api) -> QCoro::Task<> { co_await api->getTakedowns(); }) << "GET"
        << "/api/v1/podcast/takedowns"
        << ""
        << "";
    QTest::newRow("takedowns with version")
        << Call([](PodcastApi *api) -> QCoro::Task<> { co_await api->getTakedowns(u"v3"_s); }) << "GET"
        << "/api/v1/podcast/takedowns"
        << "version=v3"
        << "";
    QTest::newRow("net probe") << Call([](PodcastApi *api) -> QCoro::Task<> {
        co_await api->listNetProbeTargets();
    }) << "GET"
                               << "/api/v1/podcast/net-probe"
                               << ""
                               << "";
    // The list is a named local, so it lives in the coroutine frame until the awaited call has
    // finished.
    QTest::newRow("transcript batch") << Call([](PodcastApi *api) -> QCoro::Task<> {
        const QList<TranscriptRef> refs { { u"s"_s, u"g"_s } };
        co_await api->getTranscriptStatuses(refs);
    }) << "POST"
                                      << "/api/v1/podcast/transcripts/batch"
                                      << ""
                                      << R"({"items":[{"show_id":"s","rss_guid":"g"}]})";
    // The last member has three states. A false is a known answer and is sent as "dai":false,
    // unlike nullopt in the next row.
    QTest::newRow("drift with dai")
        << Call([](PodcastApi *api) -> QCoro::Task<> {
               const PodcastApi::DriftReport r { u"e1"_s, 1000, 990, -10, true, u"end_align"_s, 0.5, false };
               co_await api->reportSubtitleDrift(r);
           })
        << "POST"
        << "/api/v1/podcast/subtitle-drift"
        << ""
        << R"({"episode_id":"e1","player_duration_ms":1000,"transcript_duration_ms":990,)"
           R"("delta_ms":-10,"applied":true,"method":"end_align","coverage":0.5,"dai":false})";
    // A coverage of 1 is written as 1 and not 1.0, which matters because requests() compares the
    // body as text.
    QTest::newRow("drift without dai")
        << Call([](PodcastApi *api) -> QCoro::Task<> {
               const PodcastApi::DriftReport r { u"e1"_s, 1, 2, 3, false, u"none"_s, 1, std::nullopt };
               co_await api->reportSubtitleDrift(r);
           })
        << "POST"
        << "/api/v1/podcast/subtitle-drift"
        << ""
        << R"({"episode_id":"e1","player_duration_ms":1,"transcript_duration_ms":2,)"
           R"("delta_ms":3,"applied":false,"method":"none","coverage":1})";
}

void TestPodcastApi::requests()
{
    QFETCH(Call, call);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, body);
    TestSupport::waitTask(call(m_api.get()));
    const auto req = m_f.last();
    QCOMPARE(QString::fromStdString(req.method), method);
    // The raw path is compared before any decoding. A decoded path would hide whether the id was
    // escaped.
    QCOMPARE(QString::fromStdString(req.rawPath), path);
    QCOMPARE(QString::fromStdString(req.query), query);
    // This is a plain string comparison, so the order of keys and the lack of spaces are part of
    // what is checked.
    QCOMPARE(QString::fromStdString(req.body), body);
    // Rows without a body make no claim about the content type.
    if (!body.isEmpty())
        QCOMPARE(req.qheader("Content-Type"), u"application/json"_s);
}

void TestPodcastApi::readsShowAndLists()
{
    // The text "false" is not a boolean, so transcribable keeps its default of true, while the
    // real true in is_faved is taken. A reachability of 2 makes needsOpenNetwork() true.
    m_f.backend->on("GET", "/api/v1/podcast/shows/s1",
        Reply::envelope(ApiTest::object(
            R"({"id":"s1","title":"T","transcribable":"false","reachability":2,"is_faved":true})")));
    const Show show = TestSupport::waitTask(m_api->getShow(u"s1"_s));
    QCOMPARE(show.id, u"s1"_s);
    QVERIFY(show.transcribable);
    QVERIFY(show.isFaved);
    QVERIFY(show.needsOpenNetwork());

    // The number 3 between the two items is skipped, and the others keep their order, so "b" moves
    // up to index 1.
    m_f.backend->on("GET", "/api/v1/podcast/charts",
        Reply::envelope(
            ApiTest::object(R"({"items":[{"show_id":"a","explicitness":"explicit"},3,{"show_id":"b"}]})")));
    const auto chart = TestSupport::waitTask(m_api->listChart(u"1"_s, std::nullopt, u""_s));
    QCOMPARE(chart.size(), 2);
    QCOMPARE(chart[0].showId, u"a"_s);
    QVERIFY(chart[0].isExplicit());
    QCOMPARE(chart[1].showId, u"b"_s);

    // An object where a list is expected reads as no results. Compare
    // unreadableTakedownListFails(), where a wrong type is an error.
    m_f.backend->on(
        "GET", "/api/v1/podcast/search", Reply::envelope(ApiTest::object(R"({"shows":{"a":1}})")));
    QVERIFY(TestSupport::waitTask(m_api->searchShows(u"x"_s)).isEmpty());
}

void TestPodcastApi::resolveShowTakesTextForm()
{
    // The id comes as a number beyond 2^53 and must turn into text digit for digit. Through a
    // double it would end in 568.
    m_f.backend->on("POST", "/api/v1/podcast/shows/resolve",
        Reply::envelope(ApiTest::object(R"({"show_id":12345678901234567})")));
    QCOMPARE(TestSupport::waitTask(m_api->resolveShow(1, u"us"_s)), u"12345678901234567"_s);
}

void TestPodcastApi::resolveShowRejectsEmptyId()
{
    // Replaces the answer from init(), whose show_id would make the call succeed.
    m_f.backend->on("POST", "/api/v1/podcast/shows/resolve", Reply::envelope(QJsonObject()));
    const auto error = ApiTest::errorOf(m_api->resolveShow(1, u"us"_s));
    QVERIFY(error);
    QCOMPARE(error->message(), u"resolve returned empty show_id"_s);
    // The request itself went well, so this error has neither an HTTP status nor a backend code.
    QVERIFY(!error->statusCode());
    QVERIFY(!error->code());
}

// The "none" column says whether getTakedowns() returns nullopt, meaning the caller's version is
// still current. Only a real JSON true may do that, since reading text or 1 as true would throw
// away a list that was delivered.
void TestPodcastApi::takedownsUnchangedOnlyForTrue_data()
{
    QTest::addColumn<QJsonValue>("unchanged");
    QTest::addColumn<bool>("none");
    QTest::newRow("true") << QJsonValue(true) << true;
    QTest::newRow("text true") << QJsonValue(u"true"_s) << false;
    QTest::newRow("1") << QJsonValue(1) << false;
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false;
}

void TestPodcastApi::takedownsUnchangedOnlyForTrue()
{
    QFETCH(QJsonValue, unchanged);
    QFETCH(bool, none);
    QJsonObject data = ApiTest::object(R"({"version":"v9","show_ids":["a"]})");
    // Undefined stands for a key that is left out of the answer.
    if (!unchanged.isUndefined())
        data.insert(u"unchanged"_s, unchanged);
    m_f.backend->on("GET", "/api/v1/podcast/takedowns", Reply::envelope(data));
    const auto list = TestSupport::waitTask(m_api->getTakedowns(u"v1"_s));
    QCOMPARE(!list.has_value(), none);
    // The payload holds a full list in every row, so with a real true the result is empty although
    // there was something to read.
    if (list) {
        QCOMPARE(list->version, u"v9"_s);
        QVERIFY(list->hidesShow(u"a"_s));
    }
}

void TestPodcastApi::unreadableTakedownListFails()
{
    // A list of the wrong type must not pass for an empty one, because an empty list would hide
    // nothing. An absent show_ids is different: the takedown rows in requests() get an answer
    // without it and still succeed.
    m_f.backend->on(
        "GET", "/api/v1/podcast/takedowns", Reply::envelope(ApiTest::object(R"({"show_ids":"a"})")));
    const auto error = ApiTest::errorOf(m_api->getTakedowns());
    QVERIFY(error);
    QVERIFY(!error->statusCode());
}

void TestPodcastApi::netProbeTargetsDropEmpty()
{
    // Null and empty text are dropped, but a single space stays, so the entries are not trimmed.
    m_f.backend->on("GET", "/api/v1/podcast/net-probe",
        Reply::envelope(ApiTest::object(R"({"targets":["https://a/x",null,""," "]})")));
    QCOMPARE(TestSupport::waitTask(m_api->listNetProbeTargets()), QStringList({ u"https://a/x"_s, u" "_s }));

    // A refusal in the envelope reaches the caller as an API error with its code. The next test
    // shows that an HTTP failure takes another way.
    m_f.backend->on("GET", "/api/v1/podcast/net-probe", Reply::envelope(QJsonObject(), 7, u"no"_s));
    const auto error = ApiTest::errorOf(m_api->listNetProbeTargets());
    QVERIFY(error);
    QCOMPARE(error->code(), 7);
}

void TestPodcastApi::netProbeTransportFailureIsNotNormalised()
{
    // For this call an HTTP failure must come through as the raw HttpFailure, so code that catches
    // only the API error type would miss it. The flag stays false for any other exception, or for
    // none, and the test then fails.
    m_f.backend->on("GET", "/api/v1/podcast/net-probe", Reply::error(500, 1, u"boom"_s));
    bool httpFailure = false;
    try {
        TestSupport::waitTask(m_api->listNetProbeTargets());
    } catch (const HttpFailure &f) {
        httpFailure = f.status == 500;
    } catch (...) { }
    QVERIFY(httpFailure);
}

void TestPodcastApi::transcriptStatusesInChunks()
{
    // Each answer reports every ref it was asked for except those with guid "missing".
    m_f.backend->on("POST", "/api/v1/podcast/transcripts/batch", [](const FakeBackend::Request &req) {
        QJsonArray items;
        for (const QJsonValue &v : req.json().value(u"items"_s).toArray()) {
            const QJsonObject ref = v.toObject();
            if (ref.value(u"rss_guid"_s) == u"missing"_s)
                continue;
            items.append(QJsonObject { { u"show_id"_s, ref.value(u"show_id"_s) },
                { u"rss_guid"_s, ref.value(u"rss_guid"_s) }, { u"status"_s, u"ready"_s } });
        }
        // Nobody asked for this entry, and its guid is empty. It is added to every chunk's answer
        // and must not change the number or order of the results.
        items.append(
            QJsonObject { { u"show_id"_s, u"s"_s }, { u"rss_guid"_s, u""_s }, { u"status"_s, u"queued"_s } });
        return Reply::envelope(QJsonObject { { u"items"_s, items } });
    });
    QList<TranscriptRef> refs;
    for (int i = 0; i < 450; ++i)
        refs.append({ u"s"_s, u"g%1"_s.arg(i) });
    // The handler leaves this ref out, so its slot has to be filled in by the client.
    refs[5] = { u"s"_s, u"missing"_s };
    // Makes a duplicate: slots 6 and 7 both ask for g7, and g6 is never requested.
    refs[6] = refs[7];
    const auto statuses = TestSupport::waitTask(m_api->getTranscriptStatuses(refs));
    // One result per ref, in the order asked. Callers can therefore match results to refs by
    // index, even with duplicates and unanswered refs among them.
    QCOMPARE(statuses.size(), 450);
    const auto sent = m_f.backend->requests();
    QCOMPARE(sent.size(), size_t(3));
    QList<int> sizes;
    for (const auto &r : sent)
        sizes << int(r.json().value(u"items"_s).toArray().size());
    // At most 200 refs go into one request: 450 is split into 200, 200 and 50. The sum is still
    // 450, so the duplicate is sent and not merged.
    QCOMPARE(sizes, QList<int>({ 200, 200, 50 }));
    // Equal times are allowed, because two requests can arrive within the same millisecond.
    QVERIFY(sent[0].receivedAtMs <= sent[1].receivedAtMs && sent[1].receivedAtMs <= sent[2].receivedAtMs);
    QCOMPARE(statuses[0].status, TranscriptStatus::Ready);
    QCOMPARE(statuses[449].rssGuid, u"g449"_s);
    // An unanswered ref becomes a "none" status carrying its own ids, and the slot is not left
    // out.
    QCOMPARE(statuses[5], EpisodeTranscriptStatus::none(u"s"_s, u"missing"_s));
    QCOMPARE(statuses[6], statuses[7]);
}

void TestPodcastApi::transcriptStatusesFailWhole()
{
    // The replies are used in order, so the first two chunks succeed and the third fails.
    m_f.backend->onSequence("POST", "/api/v1/podcast/transcripts/batch",
        { Reply::envelope(), Reply::envelope(), Reply::error(500, 1, u"down"_s) });
    QList<TranscriptRef> refs;
    // 401 is the smallest count that needs a third request: 200, 200 and 1.
    for (int i = 0; i < 401; ++i)
        refs.append({ u"s"_s, u"g%1"_s.arg(i) });
    // One failed chunk fails the whole call. The statuses from the first two are not handed over
    // as a partial result.
    const auto error = ApiTest::errorOf(m_api->getTranscriptStatuses(refs));
    QVERIFY(error);
    QCOMPARE(error->statusCode(), 500);
    // Three requests for three chunks also shows that the failed one was not sent again.
    QCOMPARE(m_f.backend->requestCount(), size_t(3));
}

void TestPodcastApi::noRequestForEmptyRefsOrEmptyId()
{
    QVERIFY(TestSupport::waitTask(m_api->getTranscriptStatuses({})).isEmpty());
    QVERIFY(ApiTest::errorOf(m_api->getShow(QString())));
    // Two dots are not changed by percent-encoding and mean the parent directory in a URL path, so
    // such an id could point the request at another resource. It is rejected like an empty one.
    QVERIFY(ApiTest::errorOf(m_api->getShow(u".."_s)));
    // init() has an answer ready for any of these paths, so only the count proves that nothing was
    // sent.
    QCOMPARE(m_f.backend->requestCount(), size_t(0));
}

void TestPodcastApi::errorsKeepCodeAndStatus()
{
    // An HTTP error that carries an envelope gives the caller all three parts: the status 404, the
    // code 9001 and the message.
    m_f.backend->on("GET", "/api/v1/podcast/shows/x", Reply::error(404, 9001, u"gone"_s));
    const auto error = ApiTest::errorOf(m_api->getShow(u"x"_s));
    QVERIFY(error);
    QCOMPARE(error->statusCode(), 404);
    QCOMPARE(error->code(), 9001);
    QCOMPARE(error->message(), u"gone"_s);

    // A 2xx answer whose envelope refuses is a failure too.
    m_f.backend->on("GET", "/api/v1/podcast/shows/y", Reply::envelope(QJsonObject(), 9002, u"no"_s));
    const auto refused = ApiTest::errorOf(m_api->getShow(u"y"_s));
    QVERIFY(refused);
    QCOMPARE(refused->code(), 9002);
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestPodcastApi)
#include "tst_podcast_api.moc"
