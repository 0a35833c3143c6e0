/*
 * Drives PodcastFaveApi against a fake HTTP backend and checks both directions: the request each
 * call sends, and the value or error it makes of the answer. Qt Test runs init() and cleanup()
 * around every data row, so the fixture is started and stopped for each one. init() registers a
 * general answer, and tests that care about the reply register a more exact one before they build
 * the api object on the fixture's client. TestSupport::waitTask turns each coroutine into a plain
 * blocking call.
 */
#include "api_test_fixture.h"
#include "services/api/podcast_fave_api.h"

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using FaveCall = std::function<QCoro::Task<>(PodcastFaveApi *)>;
// QTest keeps row data by meta type, so the callable must be known to that system before it can be
// a column.
Q_DECLARE_METATYPE(FaveCall)

namespace {
// Sets three fields only. The expected bodies below hold just those three keys, so a snapshot
// field left unset is not sent.
EpisodeSnapshot snapshot()
{
    EpisodeSnapshot s;
    s.title = u"T"_s;
    s.audioUrl = u"a"_s;
    s.durationMs = 100;
    return s;
}
} // namespace

class TestFaveApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void requests_data();
    void requests();
    void favedAnswer_data();
    void favedAnswer();
    void listReadsItems();

private:
    ApiTest::Fixture m_f;
};

void TestFaveApi::init()
{
    QVERIFY(m_f.start());
    // An empty data object is enough for the calls in requests() to finish, as those rows look
    // only at what was sent.
    m_f.backend->onPrefix("*", "/api/v1/", Reply::envelope(QJsonObject()));
}

void TestFaveApi::cleanup()
{
    m_f.stop();
}

void TestFaveApi::requests_data()
{
    QTest::addColumn<FaveCall>("call");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("body");
    QTest::newRow("list episodes") << FaveCall([](PodcastFaveApi *api) -> QCoro::Task<> {
        co_await api->listFaves(FaveTargetType::Episode);
    }) << "GET"
                                   << "type=episode"
                                   << "";
    // The guid and snapshot are passed on purpose: for a show they must not reach the body.
    QTest::newRow("save show ignores guid and snapshot")
        << FaveCall([](PodcastFaveApi *api) -> QCoro::Task<> {
               co_await api->addFave(u"s1"_s, FaveTargetType::Show, u"g"_s, snapshot());
           })
        << "POST"
        << ""
        << R"({"target_type":"show","show_id":"s1"})";
    QTest::newRow("save episode with snapshot")
        << FaveCall([](PodcastFaveApi *api) -> QCoro::Task<> {
               co_await api->addFave(u"s1"_s, FaveTargetType::Episode, u"g"_s, snapshot());
           })
        << "POST"
        << ""
        << R"({"target_type":"episode","show_id":"s1","rss_guid":"g",)"
           R"("snapshot":{"title":"T","audio_url":"a","duration_ms":100}})";
    QTest::newRow("save episode without snapshot")
        << FaveCall([](PodcastFaveApi *api) -> QCoro::Task<> {
               co_await api->addFave(u"s1"_s, FaveTargetType::Episode, u"g"_s);
           })
        << "POST"
        << ""
        << R"({"target_type":"episode","show_id":"s1","rss_guid":"g"})";
    // The target of a DELETE travels in a JSON body, with the same keys as an add, and not in the
    // query.
    QTest::newRow("remove episode") << FaveCall([](PodcastFaveApi *api) -> QCoro::Task<> {
        co_await api->removeFave(u"s1"_s, FaveTargetType::Episode, u"g"_s);
    }) << "DELETE"
                                    << ""
                                    << R"({"target_type":"episode","show_id":"s1","rss_guid":"g"})";
}

void TestFaveApi::requests()
{
    QFETCH(FaveCall, call);
    QFETCH(QString, method);
    QFETCH(QString, query);
    QFETCH(QString, body);
    PodcastFaveApi api(m_f.client.get());
    // The row lambdas capture nothing and take the pointer by value, so the coroutine needs only
    // api to outlive the wait.
    TestSupport::waitTask(call(&api));
    API_CHECK_REQUEST(m_f.last(), method, "/api/v1/podcast/faves", query, body);
}

void TestFaveApi::favedAnswer_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("afterAdd");
    QTest::addColumn<bool>("afterRemove");
    // With no answer in the data, each call falls back to the state it asked for: true after add,
    // false after remove.
    QTest::newRow("empty") << "{}" << true << false;
    // Text is not a JSON boolean, so it counts as no answer and the same fallback applies.
    QTest::newRow("text true") << R"({"faved":"true"})" << true << false;
    QTest::newRow("false") << R"({"faved":false})" << false << false;
    QTest::newRow("true") << R"({"faved":true})" << true << true;
}

void TestFaveApi::favedAnswer()
{
    QFETCH(QString, data);
    QFETCH(bool, afterAdd);
    QFETCH(bool, afterRemove);
    m_f.backend->on(
        "*", "/api/v1/podcast/faves", Reply::envelope(ApiTest::object(data.toUtf8().constData())));
    PodcastFaveApi api(m_f.client.get());
    QCOMPARE(TestSupport::waitTask(api.addFave(u"s"_s, FaveTargetType::Show)), afterAdd);
    QCOMPARE(TestSupport::waitTask(api.removeFave(u"s"_s, FaveTargetType::Show)), afterRemove);
}

void TestFaveApi::listReadsItems()
{
    // Two items go in and one comes out: null is dropped, and the blank title " " gives way to the
    // snapshot's "Snap".
    m_f.backend->on("GET", "/api/v1/podcast/faves",
        Reply::envelope(ApiTest::object(
            R"({"items":[{"show_id":"s","rss_guid":"g","title":" ","snapshot":{"title":"Snap"}},null]})")));
    PodcastFaveApi api(m_f.client.get());
    const auto items = TestSupport::waitTask(api.listFaves(FaveTargetType::Episode));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].title, u"Snap"_s);

    // Registering the same method and path again replaces the earlier answer. The code 77 must
    // survive the HTTP 500.
    m_f.backend->on("GET", "/api/v1/podcast/faves", Reply::error(500, 77, u"down"_s));
    const auto error = ApiTest::errorOf(api.listFaves(FaveTargetType::Show));
    QVERIFY(error);
    QCOMPARE(error->code(), 77);
}

QTEST_GUILESS_MAIN(TestFaveApi)
#include "tst_fave_api.moc"
