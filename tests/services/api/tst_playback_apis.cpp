/*
 * Covers two APIs used around playback: PodcastQueueApi, which syncs playback records by a
 * millisecond cursor, and PodcastProxyApi, which turns an audio URL into a proxied one. There is
 * no general answer here, so each test registers the reply for its path before it makes a call.
 * The sync tests check the exact body sent, which rows are accepted from the answer, and how the
 * next cursor is chosen. The proxy tests check the one good answer and the shapes that must all
 * end in the same error.
 */
#include "api_test_fixture.h"
#include "services/api/podcast_proxy_api.h"
#include "services/api/podcast_queue_api.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

class TestPlaybackApis : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void syncSendsRecordsInWireOrder();
    void syncReadsRows();
    void syncCursor_data();
    void syncCursor();
    void syncRefused();
    void proxyResolves();
    void proxyMissing_data();
    void proxyMissing();

private:
    ApiTest::Fixture m_f;
};

void TestPlaybackApis::init()
{
    QVERIFY(m_f.start());
}

void TestPlaybackApis::cleanup()
{
    m_f.stop();
}

void TestPlaybackApis::syncSendsRecordsInWireOrder()
{
    m_f.backend->on("POST", "/api/v1/podcast/queue/sync", Reply::envelope(QJsonObject()));
    PodcastQueueApi api(m_f.client.get());
    // The smaller record shows which keys are always written. Flags that are false and optional
    // fields that are unset leave no key in the body.
    PlaybackRecord plain;
    plain.showId = u"s"_s;
    plain.rssGuid = u"g"_s;
    plain.title = u"T"_s;
    plain.audioUrl = u"a"_s;
    plain.positionMs = 10;
    plain.updatedAt = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    // Copying plain first means the two records differ only in the optional fields set below.
    PlaybackRecord full = plain;
    full.showTitle = u"S"_s;
    full.coverUrl = u"c"_s;
    // This is 2^53 + 1, the first whole number a double cannot hold. If it passed through a double
    // on the way out, it would end in 992.
    full.durationMs = 9007199254740993LL;
    full.isExplicit = true;
    full.sortKey = 1.5;
    full.played = true;
    full.playedAt = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    full.deleted = true;
    const QList<PlaybackRecord> records { plain, full };
    TestSupport::waitTask(api.sync(42, records));
    const char *expected
        = R"({"since_ms":42,"records":[{"show_id":"s","rss_guid":"g","title":"T","audio_url":"a","position_ms":10,)"
          R"("client_updated_at_ms":1700000000123},{"show_id":"s","rss_guid":"g","title":"T","audio_url":"a",)"
          R"("show_title":"S","cover_url":"c","duration_ms":9007199254740993,"explicit":true,"sort_key":1.5,)"
          R"("position_ms":10,"played":true,"played_at_ms":1700000000000,"client_updated_at_ms":1700000000123,"deleted":true}]})";
    API_CHECK_REQUEST(m_f.last(), "POST", "/api/v1/podcast/queue/sync", "", expected);

    // With nothing to send, both keys are still written: a zero cursor and an empty array are not
    // left out.
    TestSupport::waitTask(api.sync(0, {}));
    QCOMPARE(ApiTest::q(m_f.last().body), u"{\"since_ms\":0,\"records\":[]}"_s);
}

void TestPlaybackApis::syncReadsRows()
{
    // Only the first of the four entries is usable. The second has an empty guid, the third has no
    // client_updated_at_ms, and the fourth is not an object. The bad ones are skipped and the sync
    // still succeeds.
    m_f.backend->on("POST", "/api/v1/podcast/queue/sync",
        Reply::envelope(ApiTest::object(R"({"next_since_ms":9007199254740993,"has_more":true,"records":[
            {"show_id":"s","rss_guid":"g","client_updated_at_ms":1000,"deleted":true,"cover_url":"  ","position_ms":5},
            {"show_id":"s","rss_guid":"","client_updated_at_ms":1000},
            {"show_id":"s","rss_guid":"h"},
            "x"]})")));
    PodcastQueueApi api(m_f.client.get());
    const auto result = TestSupport::waitTask(api.sync(1, {}));
    // The cursor is above 2^53 as well, so it has to be read as a 64-bit integer to come back
    // exact.
    QCOMPARE(result.nextSinceMs, 9007199254740993LL);
    QVERIFY(result.hasMore);
    QCOMPARE(result.rows.size(), 1);
    // The deleted flag is reported on the row, while the record inside keeps false. Code that
    // handles the result must look at the row.
    QVERIFY(result.rows[0].deleted);
    QVERIFY(!result.rows[0].record.deleted);
    QVERIFY(!result.rows[0].record.coverUrl);
    QCOMPARE(result.rows[0].record.positionMs, 5);
}

void TestPlaybackApis::syncCursor_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<qint64>("next");
    QTest::addColumn<bool>("hasMore");
    // 77 is what syncCursor() sends. Keeping it when the answer has none means the next sync does
    // not start again from zero.
    QTest::newRow("absent keeps the sent cursor") << "{}" << qint64(77) << false;
    // The fraction is dropped, so 123.9 gives 123, and has_more as text does not count as true.
    QTest::newRow("real is cut") << R"({"next_since_ms":123.9,"has_more":"true"})" << qint64(123) << false;
}

void TestPlaybackApis::syncCursor()
{
    QFETCH(QString, data);
    QFETCH(qint64, next);
    QFETCH(bool, hasMore);
    m_f.backend->on(
        "POST", "/api/v1/podcast/queue/sync", Reply::envelope(ApiTest::object(data.toUtf8().constData())));
    PodcastQueueApi api(m_f.client.get());
    const auto result = TestSupport::waitTask(api.sync(77, {}));
    QCOMPARE(result.nextSinceMs, next);
    QCOMPARE(result.hasMore, hasMore);
}

void TestPlaybackApis::syncRefused()
{
    m_f.backend->on("POST", "/api/v1/podcast/queue/sync", Reply::envelope(QJsonObject(), 3, u"no"_s));
    PodcastQueueApi api(m_f.client.get());
    const auto error = ApiTest::errorOf(api.sync(1, {}));
    QVERIFY(error);
    QCOMPARE(error->code(), 3);
}

void TestPlaybackApis::proxyResolves()
{
    m_f.backend->on("POST", "/api/v1/podcast/proxy-urls",
        Reply::envelope(ApiTest::object(R"({"items":[{"proxy_url":"https://p/1"}]})")));
    PodcastProxyApi api(m_f.client.get());
    QCOMPARE(TestSupport::waitTask(api.resolveAudioUrl(u"https://a/x.mp3"_s)), u"https://p/1"_s);
    const char *expected = R"({"items":[{"url":"https://a/x.mp3","type":"audio"}]})";
    API_CHECK_REQUEST(m_f.last(), "POST", "/api/v1/podcast/proxy-urls", "", expected);
}

// Each shape lacks a non-empty text at items[0].proxy_url, and they all have to give the same
// error.
void TestPlaybackApis::proxyMissing_data()
{
    QTest::addColumn<QString>("data");
    QTest::newRow("empty list") << R"({"items":[]})";
    QTest::newRow("number") << R"({"items":[{"proxy_url":5}]})";
    QTest::newRow("empty text") << R"({"items":[{"proxy_url":""}]})";
    QTest::newRow("no items") << "{}";
}

void TestPlaybackApis::proxyMissing()
{
    QFETCH(QString, data);
    // The envelope itself succeeds with code 0. The unusual status 201 shows that the error
    // carries the status actually received and not a fixed 200.
    m_f.backend->on("POST", "/api/v1/podcast/proxy-urls",
        Reply::envelope(ApiTest::object(data.toUtf8().constData()), 0, {}, 201));
    PodcastProxyApi api(m_f.client.get());
    const auto error = ApiTest::errorOf(api.resolveAudioUrl(u"u"_s));
    QVERIFY(error);
    QCOMPARE(error->message(), u"proxy_url missing"_s);
    QCOMPARE(error->statusCode(), 201);
    // No code is set, since the backend refused nothing.
    QVERIFY(!error->code());
}

QTEST_GUILESS_MAIN(TestPlaybackApis)
#include "tst_playback_apis.moc"
