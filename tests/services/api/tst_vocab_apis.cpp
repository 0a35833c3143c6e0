/*
 * Checks the dictionary and vocabulary calls against a fake backend, in both directions: which
 * path, query and body a call sends, and how answers are read, odd values included. An answer for
 * the whole API prefix is set before each test, so request tests need no script of their own, and
 * tests about answers set theirs for an exact path. Calls that return a word list are compared
 * with their shared and counting forms, which must agree on content and on failures. Ids and words
 * go into the path, so encoding and empty values get tests of their own.
 */
#include "api_test_fixture.h"
#include "services/api/podcast_dict_api.h"
#include "services/api/podcast_vocab_api.h"

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using VocabCall = std::function<QCoro::Task<>(PodcastVocabApi *)>;
// Qt Test keeps column values in a QVariant, so a type used in addColumn and QFETCH has to be
// known to the meta-type system.
Q_DECLARE_METATYPE(VocabCall)
Q_DECLARE_METATYPE(FakeBackend::Reply)

class TestVocabApis : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void lookupRequests_data();
    void lookupRequests();
    void lookupReadsEntryAndCodes_data();
    void lookupReadsEntryAndCodes();
    void lookupKeepsLiteralKinds();
    void vocabRequests_data();
    void vocabRequests();
    void listsJoinGroupsAndDropRepeats_data();
    void listsJoinGroupsAndDropRepeats();
    void listsMeetTheEnvelope_data();
    void listsMeetTheEnvelope();
    void readsItemAndActivity();
    void deleteVocabChecksEnvelope();
    void noItemPathFromEmptyId();

private:
    ApiTest::Fixture m_f;
    bool m_enhanced = false;
};

void TestVocabApis::init()
{
    QVERIFY(m_f.start());
    m_enhanced = false;
    // Answers calls under the prefix, whatever their method, with an empty success. An answer set
    // later for an exact path is used in its place. A test that expects no request should
    // therefore look at requestCount(), as a stray request would be answered.
    m_f.backend->onPrefix("*", "/api/v1/", Reply::envelope(QJsonObject()));
}

void TestVocabApis::cleanup()
{
    m_f.stop();
}

// The last two columns are the path and query as sent, still encoded. The query is compared as one
// string, so the order of its parameters is fixed too.
void TestVocabApis::lookupRequests_data()
{
    QTest::addColumn<DictSource>("source");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("cachedOnly");
    QTest::addColumn<bool>("enhanced");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::newRow("offline, enhanced, exact")
        << DictSource::EcdictOffline << u"went"_s << false << true << true << "/api/v1/podcast/dict/went"
        << "lang=en&source=ecdict&enhanced=1&exact=1";
    // Both flags are set, yet neither is sent: enhanced does not apply to this source, and exact
    // goes with it.
    QTest::newRow("llm drops enhanced")
        << DictSource::Llm << u"went"_s << false << true << true << "/api/v1/podcast/dict/went"
        << "lang=en&source=llm";
    // Mdict has no source name of its own in the request and is asked for as llm.
    QTest::newRow("mdict is llm, cached")
        << DictSource::Mdict << u"a"_s << true << false << false << "/api/v1/podcast/dict/a"
        << "lang=en&source=llm&cached_only=true";
    // The exact flag alone sends nothing; compare the first row, where enhanced is set as well.
    QTest::newRow("exact needs enhanced")
        << DictSource::EcdictOnline << u"a"_s << false << false << true << "/api/v1/podcast/dict/a"
        << "lang=en&source=ecdict";
    // An unencoded slash would split the word into two path segments, and the server would see a
    // different path.
    QTest::newRow("blank and slash stay in one segment") << DictSource::EcdictOnline << u"a b/c"_s << false
                                                         << false << false << "/api/v1/podcast/dict/a%20b%2Fc"
                                                         << "lang=en&source=ecdict";
}

void TestVocabApis::lookupRequests()
{
    QFETCH(DictSource, source);
    QFETCH(QString, word);
    QFETCH(bool, cachedOnly);
    QFETCH(bool, enhanced);
    QFETCH(bool, exact);
    QFETCH(QString, path);
    QFETCH(QString, query);
    PodcastDictApi api(m_f.client.get());
    // The braces fill the options by position: cachedOnly, enhanced, exact. All three are bool, so
    // swapping two would compile and send the wrong query.
    TestSupport::waitTask(api.lookup(u"en"_s, source, word, { cachedOnly, enhanced, exact }));
    API_CHECK_REQUEST(m_f.last(), "GET", path, query, "");
}

// The status column also selects the kind of answer: 200 builds an envelope that carries the code,
// another value builds a failed answer. Both ways have to give the caller the same kind of error.
void TestVocabApis::lookupReadsEntryAndCodes_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::newRow("rate limited") << 200 << int(PodcastDictApi::rateLimitedCode);
    QTest::newRow("429") << 429 << 1;
    QTest::newRow("unavailable") << 200 << int(PodcastDictApi::unavailableCode);
    QTest::newRow("not found") << 404 << int(PodcastDictApi::notFoundCode);
}

void TestVocabApis::lookupReadsEntryAndCodes()
{
    QFETCH(int, status);
    QFETCH(int, code);
    PodcastDictApi api(m_f.client.get());
    m_f.backend->on("GET", "/api/v1/podcast/dict/ok",
        Reply::envelope(ApiTest::object(
            R"({"word":"ok","source":"ecdict","content":{"senses":[{"part_of_speech":"adj.","definition":"fine"}]}})")));
    const DictEntry entry = TestSupport::waitTask(api.lookup(u"en"_s, DictSource::EcdictOnline, u"ok"_s));
    QCOMPARE(entry.word, u"ok"_s);
    // The source is taken from the text "ecdict", which reads as the online variant.
    QCOMPARE(entry.source, DictSource::EcdictOnline);
    QCOMPARE(entry.senses.size(), 1);
    QCOMPARE(entry.senses[0].definition, u"fine"_s);

    // The word x has its own path, so the answer set for "ok" above is not touched.
    m_f.backend->on("GET", "/api/v1/podcast/dict/x",
        status == 200 ? Reply::envelope(QJsonObject(), code, u"m"_s) : Reply::error(status, code, u"m"_s));
    const auto error = ApiTest::errorOf(api.lookup(u"en"_s, DictSource::Llm, u"x"_s));
    QVERIFY(error);
    QCOMPARE(error->code(), code);
    QCOMPARE(error->statusCode(), status);
}

void TestVocabApis::lookupKeepsLiteralKinds()
{
    // Written as the backend writes it: Qt's JSON would read 3.0 as the integer 3.
    PodcastDictApi api(m_f.client.get());
    // The body is given as raw text because a QJsonObject would lose the difference between 3.0
    // and 3 before the client saw it.
    m_f.backend->on("GET", "/api/v1/podcast/dict/a",
        Reply::text(R"({"code":0,"message":"","data":{"word":"a","content":{"collins":3.0,"media":6}}})", 200,
            "application/json"));
    m_f.backend->on("GET", "/api/v1/podcast/dict/b",
        Reply::text(R"({"code":0,"message":"","data":{"word":"b","content":{"collins":3}}})", 200,
            "application/json"));
    const DictEntry a = TestSupport::waitTask(api.lookup(u"en"_s, DictSource::Llm, u"a"_s));
    QCOMPARE(a.word, u"a"_s);
    // Written as 3.0 the value is not taken as an integer and the field stays empty, while media
    // in the same object is still read. Written as 3 it is accepted, as the second entry shows.
    QCOMPARE(a.collins, std::optional<qint64>());
    QCOMPARE(a.media, 6);
    const DictEntry b = TestSupport::waitTask(api.lookup(u"en"_s, DictSource::Llm, u"b"_s));
    QCOMPARE(b.collins, std::optional<qint64>(3));
}

// Each row carries the call itself as a function. It takes the api as an argument and captures
// nothing, because the rows are built before an api object exists.
void TestVocabApis::vocabRequests_data()
{
    QTest::addColumn<VocabCall>("call");
    QTest::addColumn<bool>("enhanced");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("body");
    QTest::newRow("list, no query") << VocabCall([](PodcastVocabApi *api) -> QCoro::Task<> {
        co_await api->listVocab();
    }) << false << "GET"
                                    << "/api/v1/podcast/vocab"
                                    << ""
                                    << "";
    QTest::newRow("list, lang and enhanced")
        << VocabCall([](PodcastVocabApi *api) -> QCoro::Task<> { co_await api->listVocab(u"zh"_s); }) << true
        << "GET"
        << "/api/v1/podcast/vocab"
        << "lang=zh&enhanced=1"
        << "";
    // An empty language counts as none: the lang parameter is left out, not sent with an empty
    // value.
    QTest::newRow("due, empty lang") << VocabCall([](PodcastVocabApi *api) -> QCoro::Task<> {
        co_await api->dueVocab(u""_s);
    }) << true << "GET"
                                     << "/api/v1/podcast/vocab/due"
                                     << "enhanced=1"
                                     << "";
    // The slash in the id is encoded, so the dots cannot act as a step up to the parent path.
    QTest::newRow("get, id encoded") << VocabCall([](PodcastVocabApi *api) -> QCoro::Task<> {
        co_await api->getVocab(u"../x"_s, u"ja"_s);
    }) << false << "GET"
                                     << "/api/v1/podcast/vocab/..%2Fx"
                                     << "lang=ja"
                                     << "";
    // Enhanced is on but is not sent for this call. The number of days is not passed by the
    // caller; the api adds it.
    QTest::newRow("activity") << VocabCall([](PodcastVocabApi *api) -> QCoro::Task<> {
        co_await api->activity(-330);
    }) << true << "GET"
                              << "/api/v1/podcast/vocab/activity"
                              << "tz_offset=-330&days=371"
                              << "";
    QTest::newRow("add, all keys")
        << VocabCall([](PodcastVocabApi *api) -> QCoro::Task<> {
               const PodcastVocabApi::NewWord w { u"run"_s, u"en"_s, u"e1"_s, 1500, u"I run."_s };
               co_await api->addVocab(w);
           })
        << true << "POST"
        << "/api/v1/podcast/vocab"
        << "enhanced=1"
        << R"({"word":"run","lang":"en","episode_id":"e1","timestamp_ms":1500,"context_sentence":"I run."})";
    // An empty episode id and a missing context leave their keys out of the body, whereas a
    // timestamp of 0 is a real value and is still sent.
    QTest::newRow("add, empty episode, no context") << VocabCall([](PodcastVocabApi *api) -> QCoro::Task<> {
        const PodcastVocabApi::NewWord w { u"run"_s, u"en"_s, u""_s, 0, std::nullopt };
        co_await api->addVocab(w);
    }) << false << "POST"
                                                    << "/api/v1/podcast/vocab"
                                                    << ""
                                                    << R"({"word":"run","lang":"en","timestamp_ms":0})";
    // The rating travels as a word, not as the number of the enum. As with delete below, the
    // enhanced setting does not reach the query.
    QTest::newRow("review") << VocabCall([](PodcastVocabApi *api) -> QCoro::Task<> {
        co_await api->reviewVocab(u"v1"_s, ReviewRating::Fuzzy);
    }) << true << "POST"
                            << "/api/v1/podcast/vocab/v1/review"
                            << ""
                            << R"({"rating":"fuzzy"})";
    QTest::newRow("delete") << VocabCall([](PodcastVocabApi *api) -> QCoro::Task<> {
        co_await api->deleteVocab(u"v 1"_s);
    }) << true << "DELETE"
                            << "/api/v1/podcast/vocab/v%201"
                            << ""
                            << "";
}

void TestVocabApis::vocabRequests()
{
    QFETCH(VocabCall, call);
    QFETCH(bool, enhanced);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(QString, body);
    m_enhanced = enhanced;
    // The api gets a function to ask for the setting, not the value itself. It reads the member,
    // so the member must be set before the call runs.
    PodcastVocabApi api(m_f.client.get(), [this] { return m_enhanced; });
    TestSupport::waitTask(call(&api));
    API_CHECK_REQUEST(m_f.last(), method, path, query, body);
}

void TestVocabApis::listsJoinGroupsAndDropRepeats_data()
{
    QTest::addColumn<bool>("due");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("ids");
    // The entry 5 is not an object and "learning" is not a list; both are passed over and the
    // other words are kept. The words of "new" come before those of "mastered", although a JSON
    // object has no order of its own to rely on.
    QTest::newRow("groups joined")
        << false << R"({"new":[{"id":"n1"},5,{"id":"n2"}],"mastered":[{"id":"m1"}],"learning":"x"})"
        << QStringList { u"n1"_s, u"n2"_s, u"m1"_s };
    // A word the server lists twice is one word: its first place counts.
    QTest::newRow("repeat in a group")
        << false << R"({"new":[{"id":"n1"},{"id":"n2"},{"id":"n1"}]})" << QStringList { u"n1"_s, u"n2"_s };
    // Repeats are looked for across the groups, not just inside one: w1 from "learning" and w2
    // from "mastered" have already been seen.
    QTest::newRow("repeat across groups")
        << false << R"({"new":[{"id":"w1"}],"learning":[{"id":"w2"},{"id":"w1"}],"mastered":[{"id":"w2"}]})"
        << QStringList { u"w1"_s, u"w2"_s };
    QTest::newRow("due repeats") << true << R"({"items":[{"id":"d1"},{"id":"d1"},{"id":"d2"},{"id":"d1"}]})"
                                 << QStringList { u"d1"_s, u"d2"_s };
}

void TestVocabApis::listsJoinGroupsAndDropRepeats()
{
    QFETCH(bool, due);
    QFETCH(QString, json);
    QFETCH(QStringList, ids);
    // The answer stays in place for the path, so it also serves the second request further down,
    // made by the shared or counting call.
    m_f.backend->on("GET", due ? "/api/v1/podcast/vocab/due" : "/api/v1/podcast/vocab",
        Reply::envelope(ApiTest::object(json.toUtf8().constData())));
    // An empty function is allowed for the enhanced setting, and the calls still work.
    PodcastVocabApi api(m_f.client.get(), {});
    const auto words = TestSupport::waitTask(due ? api.dueVocab(std::nullopt) : api.listVocab());
    QStringList got;
    for (const auto &w : words)
        got << w.id;
    QCOMPARE(got, ids);
    // The controller's calls: the same words in shared blocks, or their count.
    if (due) {
        // The count is taken after repeats are removed: the due row has four entries but must give
        // 2.
        QCOMPARE(TestSupport::waitTask(api.dueVocabCount(std::nullopt)), ids.size());
    } else {
        QStringList shared;
        for (const auto &w : TestSupport::waitTask(api.listVocabShared(std::nullopt)))
            shared << w->id;
        QCOMPARE(shared, ids);
    }
}

// The lists are decoded and read on a worker thread: the envelope's refusals, failed answers
// and bodies that are not the envelope end as the other calls' do.
void TestVocabApis::listsMeetTheEnvelope_data()
{
    QTest::addColumn<bool>("due");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("words"); // -1: the call fails
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    // One body serves both lists. The full list reads "new" and "mastered" and finds a and b,
    // while the due list reads "items" and finds just b.
    const Reply twoWords = Reply::envelope(ApiTest::object(
        R"({"new":[{"id":"a","word":"go","next_review_at":"2025-03-01T08:00:00+08:00"}],"items":[{"id":"b"}],"mastered":[{"id":"b"}]})"));
    for (const bool due : { false, true }) {
        const char *list = due ? "due: " : "all: ";
        // addRow() takes a printf format, so "%swords" with "due: " names the row "due: words".
        // The prefix keeps the names of the two passes apart.
        QTest::addRow("%swords", list) << due << twoWords << (due ? 1 : 2) << 0 << 0;
        QTest::addRow("%srefused in a 2xx", list)
            << due << Reply::envelope(QJsonObject(), 4001, u"locked"_s) << -1 << 200 << 4001;
        QTest::addRow("%sserver error", list) << due << Reply::error(500, 7, u"down"_s) << -1 << 500 << 7;
        // Sent without a JSON content type. This row and the two after it are no failures: a
        // successful answer that cannot be used reads as an empty list.
        QTest::addRow("%snot JSON", list) << due << Reply::text("{\"data\":{}}") << 0 << 0 << 0;
        QTest::addRow("%sbroken JSON", list)
            << due << Reply::text("{\"data\":", 200, "application/json") << 0 << 0 << 0;
        QTest::addRow("%sdata not an object", list)
            << due << Reply::json(ApiTest::object(R"({"code":0,"data":[1]})")) << 0 << 0 << 0;
    }
}

// Fetches the list twice, once as plain words and once through the shared or counting call. A
// negative word count means that both must fail, with equal status and code.
void TestVocabApis::listsMeetTheEnvelope()
{
    QFETCH(bool, due);
    QFETCH(Reply, reply);
    QFETCH(int, words);
    QFETCH(int, status);
    QFETCH(int, code);
    m_f.backend->on("GET", due ? "/api/v1/podcast/vocab/due" : "/api/v1/podcast/vocab", reply);
    PodcastVocabApi api(m_f.client.get(), {});
    // The failing rows end inside this branch, since waitTask below is for calls that succeed.
    if (words < 0) {
        const auto error = ApiTest::errorOf(due ? api.dueVocab(std::nullopt) : api.listVocab());
        QVERIFY(error);
        QCOMPARE(error->statusCode(), status);
        QCOMPARE(error->code(), code);
        // The controller's calls fail alike.
        const auto shared = due ? ApiTest::errorOf(api.dueVocabCount(std::nullopt))
                                : ApiTest::errorOf(api.listVocabShared(std::nullopt));
        QVERIFY(shared);
        QCOMPARE(shared->statusCode(), status);
        QCOMPARE(shared->code(), code);
        return;
    }
    const auto read = TestSupport::waitTask(due ? api.dueVocab(std::nullopt) : api.listVocab());
    QCOMPARE(read.size(), words);
    // Two words come back in the full list's "words" row alone, so the details of the first word
    // are checked there.
    if (words == 2) {
        QCOMPARE(read.first().word, u"go"_s);
        // The time is given at 08:00 with an offset of +08:00, which is midnight UTC on the same
        // day.
        QCOMPARE(read.first().nextReviewAt, QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC));
    }
    if (due) {
        QCOMPARE(TestSupport::waitTask(api.dueVocabCount(std::nullopt)), words);
    } else {
        const auto shared = TestSupport::waitTask(api.listVocabShared(std::nullopt));
        QCOMPARE(shared.size(), words);
        if (words == 2)
            QCOMPARE(shared.first()->nextReviewAt, read.first().nextReviewAt);
    }
}

// One item and one activity answer filled with odd values, to fix which are repaired, which are
// dropped and which fall back to 0. Neither answer makes the call fail.
void TestVocabApis::readsItemAndActivity()
{
    m_f.backend->on("GET", "/api/v1/podcast/vocab/v1",
        Reply::envelope(
            ApiTest::object(R"({"id":123456789012345678,"word":"go","phonetic":"  ","timestamp_ms":1500.5,
            "episode_duration_ms":1e300,"glimra_media":"3","senses":[{"definition":"d"},1],"rss_guid":" g ","audio_url":"a"})")));
    PodcastVocabApi api(m_f.client.get(), {});
    const auto item = TestSupport::waitTask(api.getVocab(u"v1"_s, std::nullopt));
    // The id comes as a number too large for a double, which would round it to 123456789012345680.
    // It has to keep all its digits when turned into text.
    QCOMPARE(item.id, u"123456789012345678"_s);
    // A phonetic of blanks counts as absent.
    QVERIFY(!item.phonetic);
    // Halves are rounded up: 1500.5 gives 1501.
    QCOMPARE(item.timestampMs, 1501);
    QVERIFY(!item.episodeDurationMs); // out of range: rejected
    // Here a number written as text is accepted, unlike the activity counts below, where text
    // gives 0.
    QCOMPARE(item.glimraMedia, 3);
    // The second entry is the number 1 and not an object, so it is left out.
    QCOMPARE(item.senses.size(), 1);
    QCOMPARE(item.rssGuid, u"g"_s);
    QVERIFY(item.canPlaySource());

    m_f.backend->on("GET", "/api/v1/podcast/vocab/activity",
        Reply::envelope(
            ApiTest::object(R"({"days":[{"date":"2025-03-01","added":2,"reviewed":3.5},{"date":"bad"},
            {"date":"2025-03-01","added":9,"reviewed":"4"}],"current_streak":2.5,"longest_streak":"7","active_days":4})")));
    const auto activity = TestSupport::waitTask(api.activity(480));
    QCOMPARE(activity.days.size(), 1);
    // The day listed twice is replaced, not summed: the later entry gives 9 added, and its "4" is
    // text and reads as 0. The entry with the date "bad" is dropped. The parentheses are needed
    // because the comma inside the braces would otherwise split the macro's arguments.
    QCOMPARE(activity.days.value(QDate(2025, 3, 1)), (VocabActivityDay { 9, 0 }));
    // 2.5 is rounded to 3, whereas the text "7" for the longest streak is not converted.
    QCOMPARE(activity.currentStreak, 3);
    QCOMPARE(activity.longestStreak, 0);
    QCOMPARE(activity.activeDays, 4);
}

void TestVocabApis::deleteVocabChecksEnvelope()
{
    // A 2xx answer whose envelope refuses is not a deletion.
    m_f.backend->on("DELETE", "/api/v1/podcast/vocab/v1", Reply::envelope(QJsonObject(), 4001, u"locked"_s));
    PodcastVocabApi api(m_f.client.get(), {});
    const auto error = ApiTest::errorOf(api.deleteVocab(u"v1"_s));
    QVERIFY(error);
    QCOMPARE(error->code(), 4001);
    QCOMPARE(error->statusCode(), 200);

    // The accepted and the failed deletion use ids of their own, so the three answers do not
    // replace one another.
    m_f.backend->on("DELETE", "/api/v1/podcast/vocab/v2", Reply::envelope(QJsonObject()));
    QVERIFY(!ApiTest::errorOf(api.deleteVocab(u"v2"_s)));
    m_f.backend->on("DELETE", "/api/v1/podcast/vocab/v3", Reply::error(500, 1, u"down"_s));
    QCOMPARE(ApiTest::errorOf(api.deleteVocab(u"v3"_s))->statusCode(), 500);
}

// With an empty id the path would end at the collection and no longer name one item, so these
// calls must fail before sending. The count of 0 is what proves it, since the answer set in init()
// would have met a request with success.
void TestVocabApis::noItemPathFromEmptyId()
{
    PodcastVocabApi api(m_f.client.get(), {});
    PodcastDictApi dict(m_f.client.get());
    QVERIFY(ApiTest::errorOf(api.getVocab(QString(), std::nullopt)));
    QVERIFY(ApiTest::errorOf(api.reviewVocab(QString(), ReviewRating::Known)));
    QVERIFY(ApiTest::errorOf(api.deleteVocab(QString())));
    QVERIFY(ApiTest::errorOf(dict.lookup(u"en"_s, DictSource::Llm, QString())));
    QCOMPARE(m_f.backend->requestCount(), size_t(0));
}

// Waiting for replies needs an event loop, which the core application provides without a GUI.
QTEST_GUILESS_MAIN(TestVocabApis)
#include "tst_vocab_apis.moc"
