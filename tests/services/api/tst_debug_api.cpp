/*
 * Checks the wire format and the answer parsing of the podcast debug API. The shared fixture
 * supplies a backend and a client, and init gives every path an empty success answer; tests that
 * care about the content register an exact path on top of it. The table-driven test covers
 * methods, paths, queries and bodies, while the others cover lenient and strict parsing and how
 * errors reach the caller.
 */
#include "api_test_fixture.h"
#include "services/api/podcast_debug_api.h"

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using DebugCall = std::function<QCoro::Task<>(PodcastDebugApi *)>;
// Lets QtTest store the std::function in a data column, so a row can hold the call itself.
Q_DECLARE_METATYPE(DebugCall)

class TestDebugApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void requests_data();
    void requests();
    void readsListsAndTags();
    void groupListFailsOnBadNumbers();
    void errorsPassThrough();

private:
    ApiTest::Fixture m_f;
};

void TestDebugApi::init()
{
    QVERIFY(m_f.start());
    // The catch-all answer is an empty object, so the requests rows need no routes of their own
    // and the calls still have something to parse.
    m_f.backend->onPrefix("*", "/api/v1/", Reply::envelope(QJsonObject()));
}

void TestDebugApi::cleanup()
{
    m_f.stop();
}

// Each call is wrapped in a coroutine that discards its result, which gives methods with different
// return types one signature. The lambdas capture nothing and take api as a parameter, because
// parameters are copied into the coroutine frame while captures stay in the lambda object.
void TestDebugApi::requests_data()
{
    QTest::addColumn<DebugCall>("call");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("body");
    const QString root = u"/api/v1/internal/podcast"_s;
    // The slash in the id "e/1" has to arrive as %2F, or it would split the id into two path
    // segments.
    QTest::newRow("translate") << DebugCall(
        [](PodcastDebugApi *api) -> QCoro::Task<> { co_await api->triggerEpisodeTranslation(u"e/1"_s); })
                               << "POST" << root + u"/episodes/e%2F1/translate"_s << ""
                               << "";
    QTest::newRow("groups") << DebugCall([](PodcastDebugApi *api) -> QCoro::Task<> {
        co_await api->listCorrectionGroups(SubtitleCorrectionStatus::Approved);
    }) << "GET" << root + u"/corrections"_s
                            << "status=approved"
                            << "";
    // The flag picks the last path segment: true gives approve, false in the next row gives
    // reject. Nothing is sent in the body.
    QTest::newRow("approve") << DebugCall(
        [](PodcastDebugApi *api) -> QCoro::Task<> { co_await api->reviewCorrection(u"g1"_s, true); })
                             << "POST" << root + u"/corrections/g1/approve"_s << ""
                             << "";
    QTest::newRow("reject") << DebugCall(
        [](PodcastDebugApi *api) -> QCoro::Task<> { co_await api->reviewCorrection(u"g1"_s, false); })
                            << "POST" << root + u"/corrections/g1/reject"_s << ""
                            << "";
    QTest::newRow("takedowns") << DebugCall(
        [](PodcastDebugApi *api) -> QCoro::Task<> { co_await api->listTakedowns(); })
                               << "GET" << root + u"/takedowns"_s << ""
                               << "";
    QTest::newRow("create takedown")
        << DebugCall([](PodcastDebugApi *api) -> QCoro::Task<> {
               // The order is kind, reason, guid, show, title, unlike the order in the body. The
               // distinct values reveal a swap: "g" must land in rss_guid and "s" in show_id.
               co_await api->createTakedown(TakedownKind::Episode, u"spam"_s, u"g"_s, u"s"_s, u"T"_s);
           })
        << "POST" << root + u"/takedowns"_s << ""
        << R"({"kind":"episode","show_id":"s","rss_guid":"g","title":"T","reason":"spam"})";
    // The DELETE carries a body naming its target, and the empty guid of a show takedown is sent
    // as an empty string, not left out.
    QTest::newRow("delete show takedown") << DebugCall([](PodcastDebugApi *api) -> QCoro::Task<> {
        co_await api->deleteTakedown(TakedownKind::Show, u""_s, u"s"_s);
    }) << "DELETE" << root + u"/takedowns"_s
                                          << ""
                                          << R"({"kind":"show","show_id":"s","rss_guid":""})";
    QTest::newRow("get dai") << DebugCall(
        [](PodcastDebugApi *api) -> QCoro::Task<> { co_await api->getShowDai(u"s1"_s); })
                             << "GET" << root + u"/shows/s1/dai"_s << ""
                             << "";
    // The new value comes before the show id here; the id belongs in the path and only the value
    // in the body.
    QTest::newRow("set dai") << DebugCall(
        [](PodcastDebugApi *api) -> QCoro::Task<> { co_await api->setShowDai(u"yes"_s, u"s1"_s); })
                             << "PUT" << root + u"/shows/s1/dai"_s << ""
                             << R"({"override":"yes"})";
    QTest::newRow("get lang") << DebugCall(
        [](PodcastDebugApi *api) -> QCoro::Task<> { co_await api->getShowLang(u"s1"_s); })
                              << "GET" << root + u"/shows/s1/lang"_s << ""
                              << "";
    // Source language first, then target, then the show: "en" becomes lang_from and "zh"
    // lang_target.
    QTest::newRow("set lang") << DebugCall(
        [](PodcastDebugApi *api) -> QCoro::Task<> { co_await api->setShowLang(u"en"_s, u"zh"_s, u"s1"_s); })
                              << "PUT" << root + u"/shows/s1/lang"_s << ""
                              << R"({"lang_target":"zh","lang_from":"en"})";
}

// Runs each row twice on one client, first without a debug token and then with one. The second
// pass looks only at the header, since the first has already checked the rest.
void TestDebugApi::requests()
{
    QFETCH(DebugCall, call);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, body);
    // Without developer mode the call still goes out (Qt drops a header whose value is empty).
    PodcastDebugApi bare(m_f.client.get(), {});
    TestSupport::waitTask(call(&bare));
    auto req = m_f.last();
    API_CHECK_REQUEST(req, method, path, query, body);
    QVERIFY(req.qheader("X-Internal-Debug-Token").isEmpty());
    QCOMPARE(req.qheader("Authorization"), u"Bearer tok"_s);

    PodcastDebugApi dev(m_f.client.get(), [] { return u"dbg-1"_s; });
    TestSupport::waitTask(call(&dev));
    QCOMPARE(m_f.last().qheader("X-Internal-Debug-Token"), u"dbg-1"_s);
}

void TestDebugApi::readsListsAndTags()
{
    // Two of the four entries survive. The unknown kind "podcast" and the bare number 1 are
    // skipped without failing the list, so the episode moves up to index 1.
    m_f.backend->on("GET", "/api/v1/internal/podcast/takedowns",
        Reply::envelope(
            ApiTest::object(R"({"items":[{"kind":"show","show_id":"a"},{"kind":"podcast","show_id":"b"},
            {"kind":"episode","show_id":"c","rss_guid":"g","created_at":"2025-01-02T03:04:05+08:00"},1]})")));
    m_f.backend->on("GET", "/api/v1/internal/podcast/shows/s/dai",
        Reply::envelope(
            ApiTest::object(R"({"title":"T","yes_users":3.7,"no_users":"3","auto_state":"no"})")));
    m_f.backend->on("POST", "/api/v1/internal/podcast/episodes/e/translate",
        Reply::envelope(ApiTest::object(R"({"outcome":"queued"})")));
    PodcastDebugApi api(m_f.client.get(), {});
    const auto items = TestSupport::waitTask(api.listTakedowns());
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].showId, u"a"_s);
    QCOMPARE(items[1].kind, TakedownKind::Episode);
    QVERIFY(items[1].createdAt);
    // The timestamp keeps the offset it was sent with, +08:00 or 28800 seconds, instead of being
    // converted to UTC or local time.
    QCOMPARE(items[1].createdAt->offsetFromUtc(), 8 * 3600);
    const ShowDaiTag tag = TestSupport::waitTask(api.getShowDai(u"s"_s));
    // Counts are read leniently: 3.7 is cut to 3, and the text "3" is not a number and gives 0.
    QCOMPARE(tag.yesUsers, 3);
    QCOMPARE(tag.noUsers, 0);
    QCOMPARE(tag.autoState, ShowDaiState::No);
    QCOMPARE(TestSupport::waitTask(api.triggerEpisodeTranslation(u"e"_s)), u"queued"_s);
}

void TestDebugApi::groupListFailsOnBadNumbers()
{
    // The first entry has no count and the second has one as text. Unlike the takedown list, this
    // one fails as a whole and does not return the entries that could be read.
    m_f.backend->on("GET", "/api/v1/internal/podcast/corrections",
        Reply::envelope(ApiTest::object(R"({"items":[{"id":"g1"},{"id":"g2","count":"2"}]})")));
    PodcastDebugApi api(m_f.client.get(), {});
    const auto error = ApiTest::errorOf(api.listCorrectionGroups(SubtitleCorrectionStatus::Pending));
    QVERIFY(error);
    // The HTTP answer itself was a success and the failure came from reading it, so the error has
    // no status.
    QVERIFY(!error->statusCode());
}

void TestDebugApi::errorsPassThrough()
{
    m_f.backend->on("GET", "/api/v1/internal/podcast/shows/s/lang", Reply::error(403, 4030, u"token"_s));
    PodcastDebugApi api(m_f.client.get(), {});
    const auto error = ApiTest::errorOf(api.getShowLang(u"s"_s));
    QVERIFY(error);
    QCOMPARE(error->statusCode(), 403);
    QCOMPARE(error->code(), 4030);
    // An empty id and ".." are refused while the path is built. The count of 1 below confirms that
    // just the getShowLang call for "s" reached the backend.
    QVERIFY(ApiTest::errorOf(api.getShowLang(QString())));
    QVERIFY(ApiTest::errorOf(api.reviewCorrection(u".."_s, true)));
    QCOMPARE(m_f.backend->requestCount(), size_t(1));
}

// The .moc include has to follow the class, because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestDebugApi)
#include "tst_debug_api.moc"
