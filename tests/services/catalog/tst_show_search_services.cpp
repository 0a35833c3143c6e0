// The pieces under show search: the history store, the directory client against the fake
// backend's directory fixtures, and the storefront and merge rules.
#include "fake_backend.h"
#include "services/api/api_exception.h"
#include "services/catalog/apple_catalog_search.h"
#include "services/catalog/search_history_service.h"
#include "services/storage/key_value_store.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

// Lets these types travel through QVariant as columns of the data tables.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<QList<SearchShowItem>>)

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {
// Points into the source tree through a path fixed at build time, so the sources must be present
// when the test runs.
const std::string fixture
    = std::string(MERLOWAVE_SOURCE_DIR) + "/tools/fake_backend/fixtures/directory/search.json";

SearchShowItem hit(qint64 id, const QString &storefront = u"us"_s)
{
    SearchShowItem s;
    s.title = u"Show "_s + QString::number(id);
    s.appleCollectionId = id;
    s.storefront = storefront;
    return s;
}
// Gives consecutive ids: hits(200, 3, ...) holds 200, 201 and 202. Ranges that start far enough
// apart do not overlap.
QList<SearchShowItem> hits(qint64 from, int count, const QString &storefront)
{
    QList<SearchShowItem> out;
    for (int i = 0; i < count; ++i)
        out.append(hit(from + i, storefront));
    return out;
}
// A missing id becomes -1 and is not skipped, so an item that should have been dropped shows up in
// the comparison.
QList<qint64> ids(const QList<SearchShowItem> &list)
{
    QList<qint64> out;
    for (const auto &s : list)
        out.append(s.appleCollectionId.value_or(-1));
    return out;
}
} // namespace

class TestShowSearchServices : public QObject {
    Q_OBJECT
    TestSupport::TempAppRoot m_root;

private Q_SLOTS:
    // Newest first, case-folded dedupe (the newest form wins), ten at most, per user.
    void history()
    {
        // Each history test opens its own subdirectory, so the two do not see each other's
        // entries.
        KeyValueStore store;
        QVERIFY(store.open(m_root.path() + u"/h"_s));
        std::optional<QString> user;
        // The user is captured by reference, so the assignments below take effect at the next
        // call.
        SearchHistoryService history(&store, [&] { return user; });
        QSignalSpy revisions(&history, &SearchHistoryService::revisionChanged);

        history.record(u"  english  "_s);
        history.record(u"History"_s);
        // Replaces "english" although the case differs, and moves to the front. That leaves two
        // entries after three calls.
        history.record(u"ENGLISH"_s);
        QCOMPARE(history.entries(), (QStringList { u"ENGLISH"_s, u"History"_s }));
        QCOMPARE(store.value(u"podcast_search_history.v1.__guest__"_s).toArray().size(), 2);
        history.record(u"   "_s); // blank: nothing written, no revision
        // One for each of the three records, the one that replaced an entry included.
        QCOMPARE(revisions.size(), 3);

        for (int i = 1; i <= 10; ++i)
            history.record(u"q"_s + QString::number(i));
        // These ten push out both earlier entries, leaving q10 down to q1.
        QCOMPARE(history.entries().size(), 10);
        QCOMPARE(history.entries().first(), u"q10"_s);
        QVERIFY(!history.entries().contains(u"History"_s)); // the eleventh back drops off

        // Signing in shows that user's own list; a blank id is the guest.
        user = u" u7 "_s;
        // No reload is needed: the list is looked up for the current user at each call.
        QVERIFY(history.entries().isEmpty());
        history.record(u"japanese"_s);
        QCOMPARE(store.value(u"podcast_search_history.v1.u7"_s).toArray().size(), 1);
        user = u"  "_s;
        QCOMPARE(history.entries().first(), u"q10"_s);
        history.clear();
        QVERIFY(history.entries().isEmpty());
        // Three first records, ten numbered ones, one for the signed-in user and one clear.
        // Switching the user adds none.
        QCOMPARE(revisions.size(), 3 + 10 + 1 + 1);
    }

    // What other writers left: non-lists read as empty, non-text elements as their text,
    // empty ones dropped, only the first ten, no dedupe on reading.
    void historyReadsLeniently_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("object") << QJsonValue(QJsonObject { { u"a"_s, 1 } }) << QStringList();
        QTest::newRow("text") << QJsonValue(u"english"_s) << QStringList();
        // The empty text and the null are dropped, 3 and true become text, and "a" and "A" both
        // stay because case folding applies only when recording.
        QTest::newRow("mixed") << QJsonValue(QJsonArray { u"a"_s, u""_s, 3, true, QJsonValue(), u"A"_s })
                               << QStringList { u"a"_s, u"3"_s, u"true"_s, u"A"_s };
        // The texts "0" to "11". The first ten are kept, which are the newest since the list is
        // stored newest first.
        QJsonArray twelve;
        QStringList ten;
        for (int i = 0; i < 12; ++i) {
            twelve.append(QString::number(i));
            if (i < 10)
                ten.append(QString::number(i));
        }
        QTest::newRow("twelve") << QJsonValue(twelve) << ten;
    }
    // Rows share one store directory, and each overwrites the same key. The empty user function
    // makes the service read the guest's list.
    void historyReadsLeniently()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QStringList, entries);
        KeyValueStore store;
        QVERIFY(store.open(m_root.path() + u"/l"_s));
        store.setValue(u"podcast_search_history.v1.__guest__"_s, stored);
        SearchHistoryService history(&store, {});
        QCOMPARE(history.entries(), entries);
    }

    void storefronts_data()
    {
        QTest::addColumn<std::optional<QString>>("native");
        QTest::addColumn<QStringList>("expected");
        // The US storefront comes first for each language, and the native language can add one
        // more. English adds none, since it would only repeat "us".
        QTest::newRow("zh-Hans") << std::optional<QString>(u"zh-Hans"_s) << QStringList { u"us"_s, u"cn"_s };
        QTest::newRow("ja") << std::optional<QString>(u"ja"_s) << QStringList { u"us"_s, u"jp"_s };
        QTest::newRow("en") << std::optional<QString>(u"en"_s) << QStringList { u"us"_s };
        QTest::newRow("none") << std::optional<QString>() << QStringList { u"us"_s };
    }
    void storefronts()
    {
        QFETCH(std::optional<QString>, native);
        QFETCH(QStringList, expected);
        QCOMPARE(appleSearchStorefronts(native), expected);
    }

    void merge_data()
    {
        QTest::addColumn<QList<QList<SearchShowItem>>>("lists");
        QTest::addColumn<QList<qint64>>("expected");
        // Ids 2 and 3 are in both lists and in a different order in the second. They keep their
        // places from the first, so only 4 is added: 1,2,3,4.
        QList<SearchShowItem> us { hit(1), hit(2), hit(3) };
        QList<SearchShowItem> jp { hit(3, u"jp"_s), hit(4, u"jp"_s), hit(2, u"jp"_s) };
        QTest::newRow("first storefront wins, in its place")
            << QList<QList<SearchShowItem>> { us, jp } << QList<qint64> { 1, 2, 3, 4 };
        SearchShowItem noId = hit(9);
        noId.appleCollectionId.reset();
        QTest::newRow("no collection id dropped")
            << QList<QList<SearchShowItem>> { { noId, hit(5) } } << QList<qint64> { 5 };
        // Expected ids are 100 to 124 and then 200 to 224: at i = 25 the second branch gives 200.
        QList<qint64> fifty;
        for (int i = 0; i < 50; ++i)
            fifty.append(i < 25 ? 100 + i : 200 + i - 25);
        QTest::newRow("25 + 25 without overlap")
            << QList<QList<SearchShowItem>> { hits(100, 25, u"us"_s), hits(200, 25, u"cn"_s) } << fifty;
        // Sixty distinct hits meet the limit of fifty. The first list stays whole with 30, and the
        // second is cut to its first 20.
        QList<qint64> capped;
        for (int i = 0; i < 30; ++i)
            capped.append(100 + i);
        for (int i = 0; i < 20; ++i)
            capped.append(200 + i);
        QTest::newRow("capped at 50")
            << QList<QList<SearchShowItem>> { hits(100, 30, u"us"_s), hits(200, 30, u"cn"_s) } << capped;
    }
    void merge()
    {
        QFETCH(QList<QList<SearchShowItem>>, lists);
        QFETCH(QList<qint64>, expected);
        const auto merged = mergeAppleSearchResults(lists);
        QCOMPARE(ids(merged), expected);
        // Holds only for the overlap row, where id 3 is at index 2 and came from both storefronts.
        // The "us" value shows that the first item was kept, not overwritten by the later one.
        if (!merged.isEmpty() && lists.size() > 1 && expected.contains(3))
            QCOMPARE(merged.at(2).storefront, std::optional<QString>(u"us"_s));
    }

    // The request the directory sees, and the public answer shape read from the fixture.
    void directoryRequestAndAnswer()
    {
        FakeBackend backend;
        QVERIFY(backend.start());
        QVERIFY(backend.serveDirectorySearch(fixture, "/dir/search"));
        // The base has a path of its own, and the request must keep it: "search" is added to give
        // /dir/search.
        AppleCatalogSearch search(QUrl(backend.baseUrl() + u"/dir/"_s));
        // An unescaped & would end the parameter and a + would be read as a space, so the term
        // arrives whole only if both are percent-encoded.
        const QList<SearchShowItem> found = TestSupport::waitTask(search.search(u"english & co+"_s, u"cn"_s));
        QVERIFY(found.isEmpty()); // the term is one value: nothing contains it
        const auto req = backend.lastRequest();
        QCOMPARE(req.path, std::string("/dir/search"));
        QCOMPARE(req.param("term"), std::string("english & co+"));
        QCOMPARE(req.param("media"), std::string("podcast"));
        QCOMPARE(req.param("entity"), std::string("podcast"));
        QCOMPARE(req.param("limit"), std::string("25"));
        QCOMPARE(req.param("country"), std::string("cn"));
        // The directory is a public service, so neither the account nor the device header may go
        // out with the request.
        QVERIFY(req.header("Authorization").empty());
        QVERIFY(req.header("X-Device-Id").empty());

        const QList<SearchShowItem> cn = TestSupport::waitTask(search.search(u"english"_s, u"cn"_s));
        QCOMPARE(cn.size(), 3);
        QCOMPARE(cn.first().appleCollectionId, std::optional<qint64>(1000000002));
        // The hit carries the storefront that was asked for, which the merge later keeps with it.
        QCOMPARE(cn.first().storefront, std::optional<QString>(u"cn"_s));
        QCOMPARE(cn.first().title, u"Easy English Podcast"_s);
        QVERIFY(cn.first().coverUrl.endsWith(u"600x600bb.jpg"_s));
        // A directory hit has no show id. It is identified by its collection id.
        QVERIFY(cn.first().showId.isEmpty());
        const QList<SearchShowItem> us = TestSupport::waitTask(search.search(u"uncensored"_s, u"us"_s));
        QCOMPARE(us.size(), 1);
        QVERIFY(us.first().isExplicit());
    }

    // Bodies that are not an answer fail; elements that are not shows are dropped.
    void directoryBodies_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("count"); // -1: fails
        QTest::newRow("empty body") << u""_s << 200 << -1;
        QTest::newRow("not JSON") << u"<html>"_s << 200 << -1;
        QTest::newRow("a list") << u"[]"_s << 200 << -1;
        QTest::newRow("results not a list") << uR"({"results": {}})"_s << 200 << -1;
        // The body alone would be a valid empty answer, so this row shows that the status decides
        // first.
        QTest::newRow("server error") << uR"({"results": []})"_s << 503 << -1;
        QTest::newRow("no results") << uR"({"resultCount": 0, "results": []})"_s << 200 << 0;
        // Only id 7 remains: 1 and "x" are not objects, id 0 is not accepted, 5 has no feed URL
        // and the one of 8 is blank.
        QTest::newRow("odd elements dropped")
            << uR"({"results": [1, "x", {"collectionId": 0, "feedUrl": "f"}, {"collectionId": 5},
                 {"collectionId": 7, "feedUrl": "https://f/7"}, {"collectionId": 8, "feedUrl": " "}]})"_s
            << 200 << 1;
    }
    void directoryBodies()
    {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(int, count);
        FakeBackend backend;
        QVERIFY(backend.start());
        // The answer is sent as text/javascript, so reading it must not depend on a JSON content
        // type.
        backend.on("GET", "/search", Reply::text(body.toStdString(), status, "text/javascript"));
        AppleCatalogSearch search(QUrl(backend.baseUrl()));
        // Unlike the calls above, this one hands back the error in the result, so a failing row
        // can be examined.
        const auto result = TestSupport::awaitTask(search.search(u"x"_s, u"us"_s));
        QVERIFY(result.done);
        if (count < 0) {
            QVERIFY(result.error);
            QVERIFY(result.errorAs<ApiException>());
            // Picks out the "[]" row, which is valid JSON but not an object, and pins the message
            // for it.
            if (status == 200 && body.startsWith(u'['))
                QCOMPARE(
                    result.errorAs<ApiException>()->message(), u"iTunes search response has no results"_s);
        } else {
            QVERIFY(!result.error);
            QCOMPARE(result.value->size(), count);
        }
    }
};

QTEST_GUILESS_MAIN(TestShowSearchServices)
#include "tst_show_search_services.moc"
