/*
 * Runs the feed service against a fake HTTP server on this machine and checks its two entry
 * points. loadEpisodes gives a future that holds the list or throws, while readEpisodes returns
 * the cached list at once together with a future for the background refresh, whose outcome arrives
 * through callbacks. A Recorder collects those callbacks and a CountingStore counts cache writes,
 * so the tests can tell "nothing changed" from "written again". Each test waits for the future
 * before it looks at either, and init and cleanup give every test its own server.
 */
#include "fake_backend.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/podcast/rss_parser_feed_service.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// The bytes are copied without any decoding, so a file in another charset reaches the service just
// as it is stored.
std::string fixture(const QString &relative)
{
    QFile f(TestSupport::testdata(u"rss/"_s + relative));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing test file %s", qPrintable(relative));
    return f.readAll().toStdString();
}

// Title, guid and audio address all come from the guid, so equal guid lists give equal episodes
// and a reordered list gives the same episodes in another order. The strings are inserted
// unescaped and must not contain XML special characters.
std::string feedWith(const QStringList &guids, const QString &description = u"About the show"_s)
{
    QString items;
    for (const QString &g : guids)
        items
            += u"<item><title>Episode %1</title><guid>%1</guid><enclosure url='https://cdn.example/%1.mp3'/>"
               u"</item>"_s.arg(g);
    // Passing both values in one arg call replaces the markers in a single pass, so a percent sign
    // within the description can't be taken for the second marker.
    return (
        u"<?xml version='1.0'?><rss version='2.0'><channel><title>T</title><description>%1</description>%2"
        u"</channel></rss>"_s.arg(description, items))
        .toStdString();
}

// Counts writes, so a test can tell that an unchanged feed wrote nothing.
class CountingStore final : public RssFeedCacheStore {
public:
    QList<RssEpisode> read(const QString &id) override { return inner.read(id); }
    QFuture<void> write(const QString &id, const QList<RssEpisode> &list) override
    {
        // Counts calls made through this wrapper, as the service makes them. A test that fills the
        // inner store directly leaves the count at zero.
        ++writes;
        return inner.write(id, list);
    }
    QFuture<qint64> diskBytes() override { return inner.diskBytes(); }
    QFuture<qint64> clear() override { return inner.clear(); }
    MemoryRssFeedCacheStore inner;
    int writes = 0;
};

// The callbacks capture this object by pointer, so it must stay alive and in place until the
// revalidation future has finished.
struct Recorder {
    int episodesCalls = 0;
    QList<RssEpisode> episodes;
    QStringList descriptions;
    QStringList errors;
    // Set by any callback that runs outside the application's thread, and never cleared, so one
    // check at the end covers them all.
    bool offUiThread = false;

    PodcastFeedService::EpisodesCallback onEpisodes()
    {
        return [this](const QList<RssEpisode> &list) {
            offUiThread |= QThread::currentThread() != qApp->thread();
            ++episodesCalls;
            // Keeps the latest list only; the counter beside it tells whether there was more than
            // one call.
            episodes = list;
        };
    }
    PodcastFeedService::DescriptionCallback onDescription()
    {
        return [this](const QString &d) {
            offUiThread |= QThread::currentThread() != qApp->thread();
            descriptions.append(d);
        };
    }
    PodcastFeedService::ErrorCallback onError()
    {
        return [this](const PodcastFeedException &e) {
            offUiThread |= QThread::currentThread() != qApp->thread();
            errors.append(e.toString());
        };
    }
};

bool finished(const QFuture<void> &f)
{
    // Waits by running the event loop, so replies and callbacks that are delivered through it can
    // arrive; a blocking wait would hold them up. The limit of 60 seconds is well above the
    // service's default timeout of 20.
    return QTest::qWaitFor([&] { return f.isFinished(); }, 60'000);
}

} // namespace

class TestRssParserFeedService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void loadsFeedWithUserAgent();
    void loadFailures_data();
    void loadFailures();
    void timesOut();
    void httpCharsetDecodes();
    void staleWhileRevalidate();
    void failedRevalidationKeepsCache();
    void emptyFeedAndEmptyShowId();

private:
    // Usable only inside a test, since the server exists just from init to cleanup.
    QString url(const char *path) const { return m_backend->baseUrl() + QLatin1String(path); }
    std::unique_ptr<FakeBackend> m_backend;
};

void TestRssParserFeedService::init()
{
    // A new server for each test and data row means that no route or recorded request carries
    // over.
    m_backend = std::make_unique<FakeBackend>();
    QVERIFY(m_backend->start());
}

void TestRssParserFeedService::cleanup()
{
    m_backend->stop();
    m_backend.reset();
}

void TestRssParserFeedService::loadsFeedWithUserAgent()
{
    m_backend->on("GET", "/feeds/dk.xml",
        FakeBackend::Reply::text(fixture(u"partytime/dk-podcast.xml"_s), 200, "application/rss+xml"));
    MemoryRssFeedCacheStore cache;
    RssParserFeedService service(&cache);
    QCOMPARE(service.timeoutMs(), 20'000);
    auto future = service.loadEpisodes(url("/feeds/dk.xml"));
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 60'000);
    // The same number that the parser's own test expects for this file, so nothing is lost on the
    // way through HTTP.
    QCOMPARE(future.result().size(), 59);
    QCOMPARE(m_backend->lastRequest().header("User-Agent"), std::string("merlowave/1.0"));
    QCOMPARE(cache.size(), 0); // a plain load never touches the cache
}

void TestRssParserFeedService::loadFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("cause");
    // No route is registered for this path; the 404 is the fake server's answer to an unknown
    // address.
    QTest::newRow("404") << u"/feeds/missing.xml"_s << u"HTTP status 404"_s;
    QTest::newRow("500") << u"/feeds/broken-server.xml"_s << u"HTTP status 500"_s;
    QTest::newRow("HTML page") << u"/feeds/moved.xml"_s << u"not a feed"_s;
    QTest::newRow("malformed") << u"/feeds/no-agenda.xml"_s << u"malformed XML"_s;
    QTest::newRow("cut off mid-body") << u"/feeds/dropped.xml"_s << QString();
    // Refused because of its scheme, with a message of its own, so that a feed address can't be
    // used to read local files.
    QTest::newRow("local file") << u"file:///etc/hostname"_s << u"unsupported feed URL"_s;
    QTest::newRow("nothing listening") << u"http://127.0.0.1:1/feed.xml"_s << QString();
}

void TestRssParserFeedService::loadFailures()
{
    QFETCH(QString, path);
    QFETCH(QString, cause);
    m_backend->on("GET", "/feeds/broken-server.xml", FakeBackend::Reply::text("oops", 500));
    m_backend->on("GET", "/feeds/moved.xml",
        FakeBackend::Reply::text(fixture(u"rssparser/unrecognized.rss"_s), 200, "text/html"));
    m_backend->on("GET", "/feeds/no-agenda.xml",
        FakeBackend::Reply::text(fixture(u"partytime/no-agenda.xml"_s), 200, "text/xml"));
    m_backend->on("GET", "/feeds/dropped.xml",
        FakeBackend::Reply::text(fixture(u"partytime/dk-podcast.xml"_s), 200, "text/xml")
            .withFault(FakeBackend::Fault::DropMidBody));
    // The data slot runs before init, when there is no server yet, so its rows hold bare paths and
    // the full address is put together here. Rows with a scheme of their own are used unchanged.
    const QString feedUrl = path.startsWith(u'/') ? m_backend->baseUrl() + path : path;
    // Must come before the load. It keeps the expected warning out of the log and also fails the
    // test if that warning never appears. The address is escaped because its dots would otherwise
    // match any character.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(u"RSS feed load failed: "_s + QRegularExpression::escape(feedUrl)));
    // The service works without a cache store; loadEpisodes has no need of one.
    RssParserFeedService service(nullptr);
    auto future = service.loadEpisodes(feedUrl);
    QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 60'000);
    try {
        // The exception was stored in the future on failure and is thrown again by result(), so
        // the checks on it stand in the catch block. QFAIL is reached only if nothing was thrown.
        future.result();
        QFAIL("the load did not fail");
    } catch (const PodcastFeedException &e) {
        QCOMPARE(e.feedUrl(), feedUrl);
        QVERIFY2(e.cause().startsWith(cause), qPrintable(e.cause()));
        QVERIFY(e.toString().startsWith(u"PodcastFeedException("_s + feedUrl + u", "_s));
    }
}

void TestRssParserFeedService::timesOut()
{
    m_backend->on("GET", "/feeds/slow.xml",
        FakeBackend::Reply::text(feedWith({ u"a"_s }), 200, "text/xml").withFault(FakeBackend::Fault::Stall));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"RSS feed load failed"_s));
    // A limit of 300 ms replaces the default, so the stalled reply runs into it quickly.
    RssParserFeedService service(nullptr, 300);
    Recorder rec;
    const SwrFeedRead read = service.readEpisodes(
        u"s"_s, url("/feeds/slow.xml"), rec.onEpisodes(), rec.onDescription(), rec.onError());
    // A failed refresh still finishes this future; the failure itself is reported through the
    // error callback.
    QVERIFY(finished(read.revalidation));
    // Released only after the refresh has ended. Doing so earlier could let the reply arrive
    // within the limit and the load succeed.
    m_backend->releaseStalled();
    QCOMPARE(rec.errors.size(), 1);
    QVERIFY2(rec.errors[0].contains(u"timed out"_s), qPrintable(rec.errors[0]));
    QCOMPARE(rec.episodesCalls, 0);
    QVERIFY(rec.descriptions.isEmpty());
}

void TestRssParserFeedService::httpCharsetDecodes()
{
    // No declaration in the document; the server names the charset.
    m_backend->on("GET", "/feeds/uol.xml",
        FakeBackend::Reply::text(
            fixture(u"rssparser/uolNoticias.rss"_s), 200, "text/xml; charset=ISO-8859-1"));
    RssParserFeedService service(nullptr);
    Recorder rec;
    // An empty show id turns caching off, but the description callback still fires.
    const SwrFeedRead read = service.readEpisodes(
        QString(), url("/feeds/uol.xml"), rec.onEpisodes(), rec.onDescription(), rec.onError());
    QVERIFY(finished(read.revalidation));
    // Read as UTF-8, the accented letters would turn into replacement characters, so this passes
    // only if the charset from the Content-Type header reaches the parser.
    QCOMPARE(rec.descriptions, QStringList({ u"Últimas Notícias"_s }));
}

void TestRssParserFeedService::staleWhileRevalidate()
{
    // One reply for each of the three visits below: a list, the same list again, then the same
    // items reversed. The test relies on each visit making exactly one request.
    m_backend->onSequence("GET", "/feeds/show.xml",
        { FakeBackend::Reply::text(feedWith({ u"a"_s, u"b"_s }), 200, "text/xml"),
            FakeBackend::Reply::text(feedWith({ u"a"_s, u"b"_s }), 200, "text/xml"),
            FakeBackend::Reply::text(feedWith({ u"b"_s, u"a"_s }), 200, "text/xml") });
    CountingStore cache;
    RssParserFeedService service(&cache);

    // First visit: nothing cached; the fetched list is written and handed over.
    Recorder first;
    SwrFeedRead read = service.readEpisodes(
        u"show-1"_s, url("/feeds/show.xml"), first.onEpisodes(), first.onDescription(), first.onError());
    QVERIFY(read.cached.isEmpty());
    QVERIFY(finished(read.revalidation));
    QCOMPARE(first.episodesCalls, 1);
    QCOMPARE(first.episodes.size(), 2);
    QCOMPARE(first.descriptions, QStringList({ u"About the show"_s }));
    QCOMPARE(cache.writes, 1);
    // The stored list and the one handed to the callback must be equal, otherwise the next visit
    // would see a change where there is none.
    QCOMPARE(cache.read(u"show-1"_s), first.episodes);
    QVERIFY(!first.offUiThread);

    // Unchanged feed: the cached list comes back at once; no write, no episodes callback.
    Recorder second;
    // The blanks around the id are trimmed, so this finds the entry written under "show-1".
    read = service.readEpisodes(
        u" show-1 "_s, url("/feeds/show.xml"), second.onEpisodes(), second.onDescription(), second.onError());
    // Checked before waiting, because the cached list comes with the return value and not from the
    // refresh.
    QCOMPARE(read.cached, first.episodes);
    QVERIFY(finished(read.revalidation));
    QCOMPARE(second.episodesCalls, 0);
    // The description isn't part of the cached list, so it is delivered even when the episodes are
    // unchanged.
    QCOMPARE(second.descriptions.size(), 1);
    QCOMPARE(cache.writes, 1);

    // Same items in another order: the lists differ.
    Recorder third;
    // The description and error callbacks may be left out.
    read = service.readEpisodes(u"show-1"_s, url("/feeds/show.xml"), third.onEpisodes());
    QVERIFY(finished(read.revalidation));
    QCOMPARE(third.episodesCalls, 1);
    QCOMPARE(third.episodes.first().guid, u"b"_s);
    // The count runs over all three visits: 1 for the first, 0 for the second and 1 for this one.
    QCOMPARE(cache.writes, 2);
    QCOMPARE(cache.read(u"show-1"_s), third.episodes);
    QVERIFY(!third.offUiThread);
}

void TestRssParserFeedService::failedRevalidationKeepsCache()
{
    m_backend->on("GET", "/feeds/gone.xml", FakeBackend::Reply::text("gone", 404));
    CountingStore cache;
    RssEpisode kept;
    kept.guid = u"k"_s;
    kept.audioUrl = u"https://cdn.example/k.mp3"_s;
    // Written to the inner store so that the counter stays at zero and the check below sees only
    // what the service writes.
    cache.inner.write(u"show"_s, { kept });
    RssParserFeedService service(&cache);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"RSS feed load failed"_s));
    Recorder rec;
    const SwrFeedRead read = service.readEpisodes(
        u"show"_s, url("/feeds/gone.xml"), rec.onEpisodes(), rec.onDescription(), rec.onError());
    // The old list is returned even though the refresh is about to fail, so the caller has
    // something to show.
    QCOMPARE(read.cached, QList<RssEpisode>({ kept }));
    QVERIFY(finished(read.revalidation));
    QCOMPARE(rec.errors.size(), 1);
    QCOMPARE(rec.episodesCalls, 0);
    QVERIFY(rec.descriptions.isEmpty());
    // A failed fetch must not be treated as an empty feed, which would differ from the cached list
    // and overwrite it.
    QCOMPARE(cache.writes, 0);
    QCOMPARE(cache.read(u"show"_s), QList<RssEpisode>({ kept }));
    QVERIFY(!rec.offUiThread);
}

void TestRssParserFeedService::emptyFeedAndEmptyShowId()
{
    m_backend->on("GET", "/feeds/empty.xml",
        FakeBackend::Reply::text(fixture(u"partytime/empty.xml"_s), 200, "text/xml"));
    m_backend->on("GET", "/feeds/one.xml", FakeBackend::Reply::text(feedWith({ u"x"_s }), 200, "text/xml"));
    CountingStore cache;
    RssParserFeedService service(&cache);
    Recorder none;
    SwrFeedRead read = service.readEpisodes(u"show"_s, url("/feeds/empty.xml"), none.onEpisodes());
    QVERIFY(finished(read.revalidation));
    QCOMPARE(none.episodesCalls, 0); // both lists are empty
    QCOMPARE(cache.writes, 0);

    // Without a show id there is no cache entry: the list is handed over, nothing is stored.
    Recorder noId;
    // An id made only of blanks is empty after trimming and counts as no id.
    read = service.readEpisodes(u"  "_s, url("/feeds/one.xml"), noId.onEpisodes());
    QVERIFY(read.cached.isEmpty());
    QVERIFY(finished(read.revalidation));
    QCOMPARE(noId.episodesCalls, 1);
    // Covers both visits: the empty feed stored nothing under "show", and this one had no id to
    // store under.
    QCOMPARE(cache.inner.size(), 0);
}

QTEST_GUILESS_MAIN(TestRssParserFeedService)
#include "tst_rss_parser_feed_service.moc"
