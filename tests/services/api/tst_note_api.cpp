/*
 * Checks how PodcastNoteApi builds its requests and how forgiving it is when it reads notes back.
 * The table in requests_data() pairs a call with the method, path, query and body it must produce,
 * and requests() runs each row against the general answer from init(). The remaining tests
 * register their own replies, some as a sequence used up one per request, so the order of calls in
 * those tests matters.
 */
#include "api_test_fixture.h"
#include "services/api/podcast_note_api.h"

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using NoteCall = std::function<QCoro::Task<>(PodcastNoteApi *)>;
// Needed for NoteCall to be stored in a QTest column and fetched again in requests().
Q_DECLARE_METATYPE(NoteCall)

class TestNoteApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void requests_data();
    void requests();
    void readsPagesAndNotes();
    void createdNoteDefaults();
    void refusalsThrow();

private:
    ApiTest::Fixture m_f;
};

void TestNoteApi::init()
{
    QVERIFY(m_f.start());
    // Every row in requests() gets this empty object back, so even get() and create() must finish
    // without throwing when the answer holds no note.
    m_f.backend->onPrefix("*", "/api/v1/", Reply::envelope(QJsonObject()));
}

void TestNoteApi::cleanup()
{
    m_f.stop();
}

void TestNoteApi::requests_data()
{
    QTest::addColumn<NoteCall>("call");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("body");
    // The slash in the id is sent as %2F. Left as it is, it would split the id into two path
    // segments.
    QTest::newRow("get") << NoteCall([](PodcastNoteApi *api) -> QCoro::Task<> {
        co_await api->get(u"n/1"_s);
    }) << "GET"
                         << "/api/v1/podcast/notes/n%2F1"
                         << ""
                         << "";
    QTest::newRow("by episode") << NoteCall([](PodcastNoteApi *api) -> QCoro::Task<> {
        co_await api->listByEpisode(u"e1"_s);
    }) << "GET"
                                << "/api/v1/podcast/notes"
                                << "episode_id=e1"
                                << "";
    // The page size of 50 is sent even though the caller gives no arguments, and the cursor key is
    // left out.
    QTest::newRow("first page") << NoteCall([](PodcastNoteApi *api) -> QCoro::Task<> {
        co_await api->list();
    }) << "GET"
                                << "/api/v1/podcast/notes"
                                << "limit=50"
                                << "";
    // A plus sign must become %2B, because many servers read a bare plus in a query as a space.
    QTest::newRow("next page") << NoteCall([](PodcastNoteApi *api) -> QCoro::Task<> {
        co_await api->list(u"c+1"_s);
    }) << "GET"
                               << "/api/v1/podcast/notes"
                               << "cursor=c%2B1&limit=50"
                               << "";
    // The target is given without a target text, so target_type appears in the body and
    // target_text does not.
    QTest::newRow("create, sentence target")
        << NoteCall([](PodcastNoteApi *api) -> QCoro::Task<> {
               PodcastNoteApi::NewNote n;
               n.episodeId = u"e1"_s;
               n.sentence = u"Hi."_s;
               n.startMs = 1200;
               n.target = ExplainTarget::Sentence;
               co_await api->create(n);
           })
        << "POST"
        << "/api/v1/podcast/notes"
        << ""
        << R"({"episode_id":"e1","start_ms":1200,"sentence":"Hi.","target_type":"sentence"})";
    // A start of 0 is still sent, while a missing target drops its key. Zero is a real position
    // and not a sign of absence.
    QTest::newRow("create, no target") << NoteCall([](PodcastNoteApi *api) -> QCoro::Task<> {
        PodcastNoteApi::NewNote n;
        n.episodeId = u"e1"_s;
        n.sentence = u"Hi."_s;
        co_await api->create(n);
    }) << "POST"
                                       << "/api/v1/podcast/notes"
                                       << ""
                                       << R"({"episode_id":"e1","start_ms":0,"sentence":"Hi."})";
    // The values are matched to NewNote's members by position, and several neighbours are strings,
    // so reordering the members could shift them without a compile error. The body has its own
    // order: the annotation "mine" is first here and last on the wire.
    QTest::newRow("create, everything")
        << NoteCall([](PodcastNoteApi *api) -> QCoro::Task<> {
               PodcastNoteApi::NewNote n { u"mine"_s, u"e1"_s, u"Hi."_s, 5, u"s1"_s,
                   { { u"user"_s, u"why?"_s }, { u"assistant"_s, u"because"_s } }, ExplainTarget::Word,
                   u"Hi"_s };
               co_await api->create(n);
           })
        << "POST"
        << "/api/v1/podcast/notes"
        << ""
        << R"({"episode_id":"e1","start_ms":5,"sentence":"Hi.","target_type":"word","target_text":"Hi",)"
           R"("session_id":"s1","snapshot":[{"role":"user","content":"why?"},{"role":"assistant","content":"because"}],)"
           R"("annotation":"mine"})";
    QTest::newRow("annotate") << NoteCall([](PodcastNoteApi *api) -> QCoro::Task<> {
        co_await api->updateAnnotation(u"n1"_s, u"new"_s);
    }) << "PATCH"
                              << "/api/v1/podcast/notes/n1"
                              << ""
                              << R"({"annotation":"new"})";
    QTest::newRow("delete") << NoteCall([](PodcastNoteApi *api) -> QCoro::Task<> {
        co_await api->remove(u"n1"_s);
    }) << "DELETE"
                            << "/api/v1/podcast/notes/n1"
                            << ""
                            << "";
}

void TestNoteApi::requests()
{
    QFETCH(NoteCall, call);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, body);
    PodcastNoteApi api(m_f.client.get());
    TestSupport::waitTask(call(&api));
    API_CHECK_REQUEST(m_f.last(), method, path, query, body);
}

void TestNoteApi::readsPagesAndNotes()
{
    // The first reply mixes good and bad values to fix the reading rules. The item "x" and the
    // message 3 are not objects and are dropped, the text "12" becomes the number 12, and the
    // numeric cursor 77 becomes text.
    m_f.backend->onSequence("GET", "/api/v1/podcast/notes",
        { Reply::envelope(ApiTest::object(R"({"items":[{"id":"a","target_type":"Word","start_ms":"12",
              "snapshot":[{"content":"x"},3],"show_id":"  "},"x"],"next_cursor":77})")),
            Reply::envelope(ApiTest::object(R"({"items":[{"id":"b","has_snapshot":true}]})")) });
    PodcastNoteApi api(m_f.client.get());
    const auto page = TestSupport::waitTask(api.list());
    QCOMPARE(page.items.size(), 1);
    QCOMPARE(page.nextCursor, u"77"_s);
    const PodcastNote &n = page.items[0];
    // Target names are matched by case: "Word" is not "word", so it reads as None and raises no
    // error.
    QCOMPARE(n.targetType, ExplainTarget::None);
    QCOMPARE(n.startMs, 12);
    // A message without a role is taken as the assistant's.
    QCOMPARE(n.snapshot, QList<ExplainMessage>({ { u"assistant"_s, u"x"_s } }));
    // The first item has no has_snapshot key, so the flag here follows from the messages
    // themselves.
    QVERIFY(n.hasSnapshot);
    // A show id of blanks only counts as not set.
    QVERIFY(!n.showId);

    // This call takes the second reply. No next_cursor gives an empty cursor, which tells the
    // caller there are no more pages. The has_snapshot flag is kept even though no messages came
    // with it.
    const auto last = TestSupport::waitTask(api.list(u"77"_s));
    QVERIFY(last.nextCursor.isEmpty());
    QVERIFY(last.items[0].hasSnapshot);
    QVERIFY(last.items[0].snapshot.isEmpty());
}

void TestNoteApi::createdNoteDefaults()
{
    // In the second reply the note is text and not an object. That yields a note with an empty id
    // and no exception, so callers of create() have to check the id.
    m_f.backend->onSequence("POST", "/api/v1/podcast/notes",
        { Reply::envelope(ApiTest::object(R"({"note":{"id":"n9","annotation":"a"}})")),
            Reply::envelope(ApiTest::object(R"({"note":"n9"})")) });
    PodcastNoteApi api(m_f.client.get());
    QCOMPARE(TestSupport::waitTask(api.create({})).note.id, u"n9"_s);
    QVERIFY(TestSupport::waitTask(api.create({})).note.id.isEmpty());
}

void TestNoteApi::refusalsThrow()
{
    // The refusal sits in the envelope's code, 5005, and must surface as an error just as an HTTP
    // failure would.
    m_f.backend->on("DELETE", "/api/v1/podcast/notes/n1", Reply::envelope(QJsonObject(), 5005, u"no"_s));
    PodcastNoteApi api(m_f.client.get());
    const auto error = ApiTest::errorOf(api.remove(u"n1"_s));
    QVERIFY(error);
    QCOMPARE(error->code(), 5005);
    // An empty id fails before anything is sent. The count below stays at 1, which is the refused
    // delete above.
    QVERIFY(ApiTest::errorOf(api.remove(QString())));
    QVERIFY(ApiTest::errorOf(api.updateAnnotation(QString(), u"a"_s)));
    QCOMPARE(m_f.backend->requestCount(), size_t(1));
}

QTEST_GUILESS_MAIN(TestNoteApi)
#include "tst_note_api.moc"
