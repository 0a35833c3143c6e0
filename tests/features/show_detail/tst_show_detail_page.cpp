// The show page's and author page's rules against the fake backend and real feeds: the body and
// episode states, minor mode, paging by scroll, Play All, the menu, the rows' actions and
// notices, the transcript badge's inputs and the author page's loads.
#include "../../services/api/api_test_fixture.h"
#include "features/author_shows/author_shows_controller.h"
#include "features/show_detail/show_detail_controller.h"
#include "features/show_detail/show_detail_page_controller.h"
#include "features/show_detail/show_episode_actions.h"
#include "features/show_detail/transcript_badges.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_fave_api.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/podcast/rss_parser_feed_service.h"
#include "services/subtitle/transcript_status_store.h"
#include "support/task_wait.h"
#include "support/test_support.h"
#include "utils/clock.h"

#include <QJsonArray>
#include <QTest>

using TestSupport::awaitTask;
using Reply = FakeBackend::Reply;
using namespace Qt::StringLiterals;

namespace {

// Replies and request counts are keyed by method and path, so these strings must match what the
// API classes request. The show path is the author list's path plus the id "s1", which is also the
// show id the controllers are built with and the cache key used below.
const std::string showPath = "/api/v1/podcast/shows/s1";
const std::string favesPath = "/api/v1/podcast/faves";
const std::string authorPath = "/api/v1/podcast/shows";

// Title and audio URL are derived from the guid, so "g1" gives "Episode g1" and assertions can
// spell out the expected title. No image is set, which the cover fallback in playNext() relies on.
RssEpisode episode(const QString &guid, bool isExplicit = false)
{
    RssEpisode e;
    e.guid = guid;
    e.title = u"Episode "_s + guid;
    e.audioUrl = u"https://cdn.example/"_s + guid + u".mp3"_s;
    e.durationMs = 125'000;
    e.isExplicit = isExplicit;
    return e;
}

// Keeps the list's order, so comparing the result checks both which episodes are there and how
// they are sorted.
QStringList guids(const QList<RssEpisode> &list)
{
    QStringList out;
    for (const RssEpisode &e : list)
        out.append(e.guid);
    return out;
}

// The arguments of one notify call, without the row object that is passed first.
struct Notice {
    QString title;
    QString message;
    int durationMs;
    bool closePrevious;
};

// The arguments of one Play All call, with the episodes reduced to their guids. Cover and title
// stay optional, so a missing value remains distinct from an empty string.
struct PlayAllCall {
    QStringList guids;
    QString feedUrl;
    bool newestFirst;
    std::optional<QString> cover;
    QString showId;
    std::optional<QString> title;
};

} // namespace

// One object serves every test function and data row. The make helpers build controllers whose
// callbacks read the flags below and append to the lists below, so a test sets flags, drives the
// controller, then checks the lists. Qt Test calls init() before and cleanup() after each row, and
// init() must reset whatever a test can change.
class TestShowDetailPage : public QObject {
    Q_OBJECT

    ApiTest::Fixture m_f;
    // The feed service holds a raw pointer to this store. Declaring the store first means it is
    // destroyed after the service.
    std::unique_ptr<MemoryRssFeedCacheStore> m_cache;
    std::unique_ptr<RssParserFeedService> m_feeds;
    std::unique_ptr<PodcastApi> m_api;
    std::unique_ptr<PodcastFaveApi> m_faveApi;
    // Time stands still here, so a record's timestamp can be compared with now() exactly. init()
    // does not rebuild the clock; a test that moved it would have to put it back.
    FakeClock m_clock { QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC) };
    // The callbacks read these flags on each call, so a test can flip them on a page that already
    // exists.
    bool m_minor = false;
    bool m_signedIn = true;
    bool m_restricted = false;
    // True means the episode was queued, false that it is the one now playing. Whether there is a
    // value is checked when the page is built, so set it before makePage(); emptying it afterwards
    // would leave a callback that dereferences nothing.
    std::optional<bool> m_queueAnswer = true; // none: no queue
    QList<PlaybackRecord> m_queued;
    QList<Notice> m_notices;
    QList<EpisodeDetailArguments> m_opened;
    QList<AppNav::EpisodePlayerRequest> m_played;
    QList<PlayAllCall> m_playAll;
    QStringList m_authors;
    QStringList m_feedback;

    // Sets the reply for the show request. An empty feed name gives an empty feed URL; any other
    // name is put under the fake backend's /feeds/ directory, so the backend must already be
    // running.
    void serveShow(const QString &feed, QJsonObject extra = {})
    {
        const QString url = feed.isEmpty() ? QString() : m_f.backend->baseUrl() + u"/feeds/"_s + feed;
        QJsonObject json { { u"id"_s, u"s1"_s }, { u"title"_s, u"Show"_s }, { u"author"_s, u"Ann"_s },
            { u"cover_url"_s, u"https://img.example/c.jpg"_s }, { u"feed_url"_s, url } };
        // Inserting an existing key replaces its value, so extra can override a default as well as
        // add a field: passing an empty author removes "Ann".
        for (auto it = extra.begin(); it != extra.end(); ++it)
            json.insert(it.key(), it.value());
        m_f.backend->on("GET", showPath, Reply::envelope(json));
    }

    ShowDetailController *makeDetail()
    {
        ShowDetailServices s;
        s.faves = m_faveApi.get();
        s.feeds = m_feeds.get();
        PodcastApi *api = m_api.get();
        s.getShow = [api](QString id) { return api->getShow(id); };
        // The coroutine has no suspension point, so it finishes within the call and does not touch
        // the captured pointer later.
        s.requireLogin = [this]() -> QCoro::Task<bool> {
            const bool in = m_signedIn;
            co_return in;
        };
        s.currentUserId = [] { return u"u1"_s; };
        // This reads the same flag as the page's own minorMode callback, so the episode filter and
        // the menu cannot disagree about the mode.
        s.hideExplicit = [this] { return m_minor; };
        return new ShowDetailController(s, u"s1"_s);
    }

    ShowEpisodeActionServices actionServices()
    {
        ShowEpisodeActionServices s;
        // With no answer configured the callback stays unset, which is how the actions learn that
        // there is no queue.
        if (m_queueAnswer)
            s.playNext = [this](PlaybackRecord r) -> QCoro::Task<bool> {
                // The record is stored before the answer is given, so a "now playing" answer of
                // false still leaves one entry in m_queued.
                m_queued.append(r);
                const bool answer = *m_queueAnswer;
                co_return answer;
            };
        s.openEpisode = [this](const EpisodeDetailArguments &a) { m_opened.append(a); };
        s.openPlayer = [this](const AppNav::EpisodePlayerRequest &r) { m_played.append(r); };
        s.notify = [this](QObject *, const QString &title, const QString &message, int ms, bool close) {
            m_notices.append({ title, message, ms, close });
        };
        s.clock = &m_clock;
        return s;
    }

    // The actions and the page must share one detail controller, otherwise the actions would look
    // up rows in a show that was not loaded. Nothing is loaded here: the page stays in its loading
    // state until the test calls loadShow().
    std::unique_ptr<ShowDetailPageController> makePage()
    {
        ShowDetailController *detail = makeDetail();
        auto *actions = new ShowEpisodeActions(detail, actionServices());
        ShowDetailPageServices s;
        s.minorMode = [this] { return m_minor; };
        s.networkRestricted = [this] { return m_restricted; };
        s.playAll = [this](QList<RssEpisode> list, QString feed, bool newestFirst,
                        std::optional<QString> cover, QString showId, std::optional<QString> title) {
            m_playAll.append({ guids(list), feed, newestFirst, cover, showId, title });
        };
        s.openAuthor = [this](const QString &a) { m_authors.append(a); };
        // Id and title are joined into one string, so a single comparison such as "s1|Show" covers
        // both.
        s.openFeedback
            = [this](const QString &id, const QString &title) { m_feedback.append(id + u'|' + title); };
        return std::make_unique<ShowDetailPageController>(detail, actions, s);
    }

    // The list behind opened is written through a raw pointer and must outlive the controller.
    // Without it, opened shows are ignored.
    std::unique_ptr<AuthorShowsController> makeAuthor(const QString &author, QStringList *opened = nullptr)
    {
        AuthorShowsServices s;
        PodcastApi *api = m_api.get();
        s.listShowsByAuthor = [api](QString a) { return api->listShowsByAuthor(a); };
        s.minorMode = [this] { return m_minor; };
        s.openShow = [opened](const QString &id) {
            if (opened)
                opened->append(id);
        };
        return std::make_unique<AuthorShowsController>(s, author);
    }

    // Loads the show and waits for its feed read, so no read outlives the test.
    static void load(ShowDetailPageController *page)
    {
        // Here done means that the task finished, not that the show arrived: a 500 reply passes
        // too. A failing QVERIFY returns from this helper alone, so the calling test is marked
        // failed but keeps running.
        QVERIFY(TestSupport::awaitTask(page->detail()->loadShow()).done);
        if (page->detail()->revalidation())
            QTRY_VERIFY(page->detail()->revalidation()->isFinished());
    }

private Q_SLOTS:
    void init()
    {
        // The backend has to be up first, since the API objects below take the fixture's client
        // and feed URLs need its base URL.
        QVERIFY(m_f.start());
        // Names below the rss test data directory resolve to real files. Names such as
        // "missing.xml" do not, and many tests use that to make the feed read fail, so that the
        // rows they see can come from nothing but the cache.
        m_f.backend->serveDirectory("/feeds/", TestSupport::testdata(u"rss"_s).toStdString());
        // A new store for each row keeps cached episodes of "s1" from leaking into the next test.
        m_cache = std::make_unique<MemoryRssFeedCacheStore>();
        m_feeds = std::make_unique<RssParserFeedService>(m_cache.get(), 5000);
        m_api = std::make_unique<PodcastApi>(m_f.client.get());
        m_faveApi = std::make_unique<PodcastFaveApi>(m_f.client.get());
        m_minor = false;
        m_signedIn = true;
        m_restricted = false;
        m_queueAnswer = true;
        m_queued.clear();
        m_notices.clear();
        m_opened.clear();
        m_played.clear();
        m_playAll.clear();
        m_authors.clear();
        m_feedback.clear();
    }
    void cleanup()
    {
        // The feed service goes before the backend it reads from stops, and before the next init()
        // replaces the cache it points to.
        m_feeds.reset();
        m_f.stop();
    }

    // The body follows the show load; the episode area the feed read.
    void states_data()
    {
        QTest::addColumn<int>("showStatus");
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("episodes");
        QTest::newRow("rows from a real feed")
            << 200 << u"partytime/simple.xml"_s << u"loaded"_s << u"rows"_s;
        QTest::newRow("no feed URL") << 200 << QString() << u"loaded"_s << u"empty"_s;
        QTest::newRow("feed missing, nothing cached") << 200 << u"missing.xml"_s << u"loaded"_s << u"error"_s;
        QTest::newRow("feed is not a feed")
            << 200 << u"rssparser/unrecognized.rss"_s << u"loaded"_s << u"error"_s;
        // A usable feed name makes no difference here: the show reply is an error, so no feed URL
        // is learned and the episode area stays empty instead of reporting an error of its own.
        QTest::newRow("show fails") << 500 << u"partytime/simple.xml"_s << u"error"_s << u"empty"_s;
    }
    void states()
    {
        QFETCH(int, showStatus);
        QFETCH(QString, feed);
        QFETCH(QString, body);
        QFETCH(QString, episodes);
        if (showStatus == 200)
            serveShow(feed);
        else
            m_f.backend->on("GET", showPath, Reply::error(showStatus, showStatus, u"down"_s));
        auto page = makePage();
        // Checked before any load, so this pins the initial state.
        QCOMPARE(page->body(), u"loading"_s);
        load(page.get());
        QCOMPARE(page->body(), body);
        QTRY_COMPARE(page->episodesState(), episodes);
        // In these rows the button goes together with visible episodes. minorModeAndPlayAll()
        // covers the case where the two part.
        QCOMPARE(page->playAllVisible(), episodes == u"rows");
    }

    // While the feed is read with nothing cached: loading; a retry after the error reads again.
    void episodesLoadingThenRetry()
    {
        serveShow(u"slow.xml"_s);
        // The 300 ms delay keeps the feed read pending after loadShow() has returned, which makes
        // the loading state observable. With an immediate 404 the next check could already see the
        // error.
        m_f.backend->on("GET", "/feeds/slow.xml", Reply::error(404, 404, u"gone"_s).withDelay(300));
        auto page = makePage();
        awaitTask(page->detail()->loadShow());
        QCOMPARE(page->episodesState(), u"loading"_s);
        QTRY_COMPARE(page->episodesState(), u"error"_s);
        m_f.backend->on("GET", "/feeds/slow.xml",
            Reply::file(
                TestSupport::testdata(u"rss/partytime/simple.xml"_s).toStdString(), "application/rss+xml"));
        // Awaiting the retry covers the read itself, so the rows are compared directly afterwards
        // without polling.
        QVERIFY(awaitTask(page->detail()->retryEpisodes()).done);
        QCOMPARE(page->episodesState(), u"rows"_s);
    }

    // A failed show comes back on retry, with its cached rows at once.
    void showRetryAfterFailure()
    {
        // Cache writes are asynchronous. Without the wait, the page could read the cache before
        // the rows are in it.
        m_cache->write(u"s1"_s, { episode(u"c1"_s), episode(u"c2"_s) }).waitForFinished();
        m_f.backend->on("GET", showPath, Reply::error(503, 503, u"offline"_s));
        auto page = makePage();
        awaitTask(page->detail()->loadShow());
        QCOMPARE(page->body(), u"error"_s);
        QCOMPARE(page->detail()->listedCount(), 0); // the show comes first
        // The show now loads but its feed does not exist, so c1 and c2 can come from the cache
        // alone, and the failed read must not remove them.
        serveShow(u"missing.xml"_s);
        awaitTask(page->detail()->loadShow());
        QCOMPARE(page->body(), u"loaded"_s);
        QCOMPARE(guids(page->detail()->episodeRows()->episodes()), (QStringList { u"c1"_s, u"c2"_s }));
        // Lets the background read end while the page and the services it uses still exist.
        QTRY_VERIFY(page->detail()->revalidation()->isFinished());
    }

    // Minor mode leaves explicit episodes out of the list and Play All; switching it re-filters
    // without a new read. Play All stays while the feed has episodes.
    void minorModeAndPlayAll()
    {
        // Only b is not explicit, so minor mode must reduce a, b, c to b.
        m_cache->write(u"s1"_s, { episode(u"a"_s, true), episode(u"b"_s), episode(u"c"_s, true) })
            .waitForFinished();
        serveShow(u"missing.xml"_s);
        m_minor = true;
        auto page = makePage();
        load(page.get());
        QCOMPARE(guids(page->detail()->episodeRows()->episodes()), QStringList { u"b"_s });
        // The list starts newest first, so one toggle makes newestFirst false. The same toggle
        // explains the reversed c, b, a once the filter is lifted below.
        page->detail()->toggleSortOrder();
        page->playAll();
        QCOMPARE(m_playAll.size(), 1);
        QCOMPARE(m_playAll[0].guids, QStringList { u"b"_s });
        QCOMPARE(m_playAll[0].newestFirst, false);
        QCOMPARE(m_playAll[0].feedUrl, m_f.backend->baseUrl() + u"/feeds/missing.xml"_s);
        QCOMPARE(m_playAll[0].cover, u"https://img.example/c.jpg"_s);
        QCOMPARE(m_playAll[0].title, u"Show"_s);

        // The load has already asked for the feed, so the count is taken as a baseline; an equal
        // count afterwards shows that re-filtering worked on the episodes in memory.
        const size_t feedReads = m_f.backend->requestCount("GET", "/feeds/missing.xml");
        m_minor = false;
        // Changing the flag does not rebuild the rows by itself. The page has to be told before
        // the list is filtered again.
        page->minorModeChanged();
        QCOMPARE(guids(page->detail()->episodeRows()->episodes()), (QStringList { u"c"_s, u"b"_s, u"a"_s }));
        QCOMPARE(m_f.backend->requestCount("GET", "/feeds/missing.xml"), feedReads);

        // Every episode explicit in minor mode: "No episodes yet", Play All still offered.
        m_cache->write(u"s1"_s, { episode(u"x"_s, true) }).waitForFinished();
        m_minor = true;
        // A second page is needed to pick up the rewritten cache, as the first still holds the
        // episodes it loaded.
        auto all = makePage();
        load(all.get());
        QCOMPARE(all->episodesState(), u"empty"_s);
        // Visibility follows the unfiltered feed, which has one episode, while the list handed
        // over is filtered. Play All is therefore called with an empty list, and its receiver must
        // cope with that.
        QVERIFY(all->playAllVisible());
        all->playAll();
        QCOMPARE(m_playAll.last().guids, QStringList());
    }

    // The title shows past 72 px; within 400 px of the end the list grows by 100.
    void scrolling_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("remaining");
        QTest::addColumn<bool>("scrolled");
        QTest::addColumn<int>("visible");
        // Both limits are strict: an offset of exactly 72 does not count as scrolled, and exactly
        // 400 px left does not grow the list, while 73 and 399 do.
        QTest::newRow("top") << 0.0 << 5000.0 << false << 100;
        QTest::newRow("72 px") << 72.0 << 5000.0 << false << 100;
        QTest::newRow("73 px") << 73.0 << 5000.0 << true << 100;
        QTest::newRow("400 px left") << 900.0 << 400.0 << true << 100;
        QTest::newRow("399 px left") << 900.0 << 399.0 << true << 200;
    }
    void scrolling()
    {
        QFETCH(double, offset);
        QFETCH(double, remaining);
        QFETCH(bool, scrolled);
        QFETCH(int, visible);
        QList<RssEpisode> many;
        // With 250 episodes the list is longer than two steps of 100, so a visible count of 200
        // comes from the paging and not from running out of episodes.
        for (int i = 0; i < 250; ++i)
            many.append(episode(QString::number(i)));
        m_cache->write(u"s1"_s, many).waitForFinished();
        serveShow(u"missing.xml"_s);
        auto page = makePage();
        load(page.get());
        page->scrollChanged(offset, remaining);
        QCOMPARE(page->scrolled(), scrolled);
        QCOMPARE(page->detail()->visibleCount(), visible);
        // The row model must expose just the visible part, not all 250 episodes.
        QCOMPARE(page->detail()->episodeRows()->rowCount(), visible);
    }

    // Feedback unless minor mode; no share entry before the share sheet; the network notice needs
    // both the show's flag and a restricted network; the author link only with an author.
    void menuNoticeAndAuthor()
    {
        // A reachability of 2 raises the notice once the network is restricted; the second reply
        // below uses 1, which does not. The empty feed name keeps feed reads out of this test.
        serveShow(QString(), { { u"reachability"_s, 2 } });
        auto page = makePage();
        QCOMPARE(page->menuEntries(), QStringList { u"feedback"_s });
        load(page.get());
        page->chooseMenuEntry(u"feedback"_s);
        QCOMPARE(m_feedback, QStringList { u"s1|Show"_s });
        // The menu asks for the mode each time it is read, so no minorModeChanged() call is needed
        // here, unlike for the episode list.
        m_minor = true;
        QVERIFY(page->menuEntries().isEmpty());
        // Choosing an entry that is no longer offered must do nothing, for example when the mode
        // changes while a menu is open. The feedback count stays at 1.
        page->chooseMenuEntry(u"feedback"_s);
        QCOMPARE(m_feedback.size(), 1);

        QVERIFY(!page->networkNoticeVisible());
        m_restricted = true;
        QVERIFY(page->networkNoticeVisible());
        page->openAuthor();
        QCOMPARE(m_authors, QStringList { u"Ann"_s });

        // Loading again on the same page replaces the show's data. The network is still
        // restricted, so the notice disappears because of the new flag, and the empty author makes
        // openAuthor() do nothing.
        serveShow(QString(), { { u"author"_s, QString() }, { u"reachability"_s, 1 } });
        load(page.get());
        QVERIFY(!page->networkNoticeVisible());
        page->openAuthor();
        QCOMPARE(m_authors.size(), 1);
    }

    // Opening a row does not play; playing goes through the player opener with the author.
    void openAndPlay()
    {
        m_cache->write(u"s1"_s, { episode(u"g1"_s) }).waitForFinished();
        serveShow(u"missing.xml"_s);
        auto page = makePage();
        ShowEpisodeActions *actions = page->actions();
        page->detail()->retry(); // nothing before the show is known
        load(page.get());
        actions->open(u"g1"_s);
        // A guid that is not in the list is ignored, so the count below stays at 1.
        actions->open(u"unknown"_s);
        QCOMPARE(m_opened.size(), 1);
        const EpisodeDetailArguments &a = m_opened[0];
        QCOMPARE(a.episode.guid, u"g1"_s);
        QCOMPARE(a.showId, u"s1"_s);
        QCOMPARE(a.showTitle, u"Show"_s);
        QCOMPARE(a.showAuthor, u"Ann"_s);
        QCOMPARE(a.coverUrl, u"https://img.example/c.jpg"_s);
        QVERIFY(!a.autoplay && !a.openSubtitles);

        actions->play(u"g1"_s);
        QCOMPARE(m_played.size(), 1);
        QCOMPARE(m_played[0].episode.guid, u"g1"_s);
        QCOMPARE(m_played[0].showAuthor, u"Ann"_s);
        QCOMPARE(m_played[0].showTitle, u"Show"_s);
        // Autoplay is what separates this request from opening the row, where it is false.
        QVERIFY(m_played[0].autoplay);
    }

    // Play Next: the record, then a 2 s notice that closes earlier ones; none once the row went
    // or without a queue.
    void playNext_data()
    {
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<bool>("rowGone");
        QTest::addColumn<QString>("message");
        QTest::newRow("queued") << std::optional<bool>(true) << false << u"showDetail.queuedNext"_s;
        // A false answer is not a failure: it selects another message, and the record has still
        // been passed to the queue.
        QTest::newRow("now playing") << std::optional<bool>(false) << false
                                     << u"showDetail.queueNowPlaying"_s;
        QTest::newRow("row gone") << std::optional<bool>(true) << true << QString();
        QTest::newRow("no queue") << std::optional<bool>() << false << QString();
    }
    void playNext()
    {
        QFETCH(std::optional<bool>, answer);
        QFETCH(bool, rowGone);
        QFETCH(QString, message);
        m_queueAnswer = answer;
        RssEpisode own = episode(u"g1"_s);
        own.imageUrl = u"https://img.example/e.jpg"_s;
        m_cache->write(u"s1"_s, { own, episode(u"g2"_s) }).waitForFinished();
        serveShow(u"missing.xml"_s);
        auto page = makePage();
        load(page.get());
        auto row = std::make_unique<QObject>();
        // The guarded pointer turns null when the row is destroyed, so the actions can tell that
        // the row has gone. Here it goes before the call: the episode must still be queued, but no
        // notice is shown.
        QPointer<QObject> rowRef(row.get());
        if (rowGone)
            row.reset();
        awaitTask(page->actions()->playNextEpisode(own, rowRef));
        QCOMPARE(m_queued.size(), answer ? 1 : 0);
        if (answer) {
            const PlaybackRecord &r = m_queued[0];
            QCOMPARE(r.showId, u"s1"_s);
            QCOMPARE(r.rssGuid, u"g1"_s);
            QCOMPARE(r.coverUrl, u"https://img.example/e.jpg"_s);
            QCOMPARE(r.showTitle, u"Show"_s);
            QCOMPARE(r.updatedAt, m_clock.now());
        }
        QCOMPARE(m_notices.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(m_notices[0].message, message);
            QCOMPARE(m_notices[0].title, u"Episode g1"_s);
            QCOMPARE(m_notices[0].durationMs, 2000);
            QVERIFY(m_notices[0].closePrevious);
        }
        // An episode without its own image takes the show's cover.
        if (answer) {
            // In the "row gone" case rowRef is null here as well, which does not stop queueing.
            // This call may add a notice, so the notice count has to be checked before it.
            awaitTask(page->actions()->playNextEpisode(episode(u"g2"_s), rowRef));
            QCOMPARE(m_queued.last().coverUrl, u"https://img.example/c.jpg"_s);
        }
    }

    // Save: "Episode saved" with the title, "Something went wrong" on failure, nothing for a
    // guest who did not sign in.
    void save_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::newRow("saved") << true << 200 << u"showDetail.episodeFaved"_s << u"Episode g1"_s;
        QTest::newRow("failed") << true << 500 << u"showDetail.faveFailed"_s << QString();
        // The backend would accept the save, so the missing request and notice can only be due to
        // the declined sign-in.
        QTest::newRow("guest") << false << 200 << QString() << QString();
    }
    void save()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, title);
        m_signedIn = signedIn;
        m_f.backend->on("POST", favesPath,
            status == 200 ? Reply::envelope(QJsonObject { { u"faved"_s, true } })
                          : Reply::error(status, status, u"x"_s));
        serveShow(QString());
        auto page = makePage();
        load(page.get());
        // The row stays alive until the awaited save is over, so a notice is not suppressed for
        // want of a row.
        QObject row;
        awaitTask(page->actions()->saveEpisode(episode(u"g1"_s), &row));
        // Checks the backend and not just the notices: a guest must send no request at all, while
        // a failed save is sent once and not repeated.
        QCOMPARE(m_f.backend->requestCount("POST", favesPath), size_t(signedIn ? 1 : 0));
        QCOMPARE(m_notices.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(m_notices[0].message, message);
            QCOMPARE(m_notices[0].title, title);
        }
    }

    void rowTexts()
    {
        // The text helpers use neither the show nor its episodes, so they must work without a
        // detail controller.
        ShowEpisodeActions actions(nullptr, actionServices());
        QCOMPARE(actions.timeLabel(QDateTime()), QString());
        QCOMPARE(actions.timeLabel(QVariant()), QString()); // no date in the feed
        // Expected labels are message keys, so the test does not depend on the wording of a
        // translation. The number of hours or minutes is not checked.
        QCOMPARE(actions.timeLabel(m_clock.now().addSecs(-3 * 3600)), u"time.hoursAgo"_s);
        QCOMPARE(actions.durationLabel(QVariant()), QString());
        // A duration of zero is treated like an absent one and gives no label, while 90,000 ms, a
        // minute and a half, gives the minutes label.
        QCOMPARE(actions.durationLabel(QVariant(qint64(0))), QString());
        QCOMPARE(actions.durationLabel(QVariant(qint64(90'000))), u"showDetail.minutes"_s);
        // The search ignores case but keeps the title's own spelling, so "cat" marks "Cat". The
        // title's markup characters are escaped while the added tags are not, so a feed's title
        // cannot inject formatting.
        QCOMPARE(actions.highlighted(u"a<b> Cat"_s, u"cat"_s, u"#f00"_s),
            u"a&lt;b&gt; <font color=\"#f00\"><b>Cat</b></font>"_s);
    }

    // The badge: the store's status ("none" while unknown), and the outlined icon only for a
    // ready transcript whose known languages lack the native one (zh-Hans by default).
    void badges_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QJsonValue>("translations");
        QTest::addColumn<std::optional<QString>>("nativeLang");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("originalOnly");
        const QJsonObject en { { u"en"_s, u"https://cdn.example/en.json"_s } };
        const QJsonObject zh { { u"zh-Hans"_s, u"https://cdn.example/zh.json"_s } };
        QTest::newRow("unknown") << QString() << QJsonValue() << std::optional<QString>() << u"none"_s
                                 << false;
        QTest::newRow("queued") << u"queued"_s << QJsonValue() << std::optional<QString>() << u"queued"_s
                                << false;
        QTest::newRow("processing") << u"processing"_s << QJsonValue() << std::optional<QString>()
                                    << u"processing"_s << false;
        // With no native language, zh-Hans is assumed. The transcript has just English, so the
        // outlined icon applies.
        QTest::newRow("ready, English only, no native language known")
            << u"ready"_s << QJsonValue(en) << std::optional<QString>() << u"ready"_s << true;
        QTest::newRow("ready, zh-Hans among them")
            << u"ready"_s << QJsonValue(zh) << std::optional<QString>(u"zh-Hans"_s) << u"ready"_s << false;
        QTest::newRow("ready, zh-Hans for a ja learner")
            << u"ready"_s << QJsonValue(zh) << std::optional<QString>(u"ja"_s) << u"ready"_s << true;
        // Absent translation data means that the languages are not known, which is different from
        // knowing that the native one is missing, so the answer is false.
        QTest::newRow("ready, no translation data yet")
            << u"ready"_s << QJsonValue() << std::optional<QString>(u"zh-Hans"_s) << u"ready"_s << false;
    }
    void badges()
    {
        QFETCH(QString, status);
        QFETCH(QJsonValue, translations);
        QFETCH(std::optional<QString>, nativeLang);
        QFETCH(QString, name);
        QFETCH(bool, originalOnly);
        QJsonArray items;
        // For the unknown case the backend answers with an empty list, so the store receives no
        // status for the episode and the name falls back to "none".
        if (!status.isEmpty()) {
            QJsonObject item { { u"show_id"_s, u"s1"_s }, { u"rss_guid"_s, u"g1"_s },
                { u"status"_s, status } };
            // A null value leaves the key out of the reply altogether, which is how missing
            // translation data is simulated.
            if (translations.isObject())
                item.insert(u"translation_urls"_s, translations);
            items.append(item);
        }
        m_f.backend->on("POST", "/api/v1/podcast/transcripts/batch",
            Reply::envelope(QJsonObject { { u"items"_s, items } }));
        PodcastApi *api = m_api.get();
        TranscriptStatusStore store(
            [api](QList<TranscriptRef> refs) { return api->getTranscriptStatuses(refs); }, {});
        TranscriptBadgeSource source(&store, [nativeLang] { return nativeLang; });
        // The revision is the sign that statuses changed, so it is read before the request. It
        // must rise even when the reply holds no items, or the "unknown" row would time out.
        const int before = source.revision();
        store.requestStatus(u"s1"_s, u"g1"_s);
        QTRY_VERIFY(source.revision() > before);
        QCOMPARE(source.statusName(u"s1"_s, u"g1"_s), name);
        QCOMPARE(source.originalOnly(u"s1"_s, u"g1"_s), originalOnly);
        QCOMPARE(source.statusName(u"s2"_s, u"g1"_s), u"none"_s); // another show's episode
        // Without a status there is no transcript to describe, so a null pointer gives false for
        // any native language.
        QVERIFY(!transcriptOriginalOnly(nullptr, u"s1"_s, u"g1"_s, nativeLang));
    }

    // The author page: the backend's order, minor mode filtered live, errors with a retry, and an
    // empty author that asks nothing.
    void authorShows()
    {
        // The shows come as b then a, so finding b first proves that the page does not sort them.
        // Show a is explicit and is the one minor mode hides.
        const QJsonArray items { QJsonObject { { u"show_id"_s, u"b"_s }, { u"title"_s, u"B"_s } },
            QJsonObject {
                { u"show_id"_s, u"a"_s }, { u"title"_s, u"A"_s }, { u"explicitness"_s, u"explicit"_s } } };
        m_f.backend->on("GET", authorPath, Reply::envelope(QJsonObject { { u"items"_s, items } }));
        QStringList opened;
        auto c = makeAuthor(u"Ann & Bo"_s, &opened);
        QCOMPARE(c->state(), u"loading"_s);
        QVERIFY(awaitTask(c->load()).done);
        // The ampersand must be encoded in the query. Otherwise the author would arrive as "Ann "
        // and the rest be taken for another parameter.
        QCOMPARE(m_f.last().params.find("author")->second, std::string("Ann & Bo"));
        QCOMPARE(c->state(), u"shows"_s);
        QCOMPARE(c->shows()->count(), 2);
        QCOMPARE(c->shows()->get(0).value(u"showId"_s).toString(), u"b"_s);
        c->openShow(u"b"_s);
        QCOMPARE(opened, QStringList { u"b"_s });

        m_minor = true;
        c->refreshVisible();
        QCOMPARE(c->shows()->count(), 1);
        m_minor = false;
        c->refreshVisible();
        QCOMPARE(c->shows()->count(), 2);
        // One request in total: both refreshes filtered the shows already held.
        QCOMPARE(m_f.backend->requestCount("GET", authorPath), size_t(1));

        // Only explicit shows in minor mode: the empty view, without a new request.
        m_minor = true;
        m_f.backend->on(
            "GET", authorPath, Reply::envelope(QJsonObject { { u"items"_s, QJsonArray { items[1] } } }));
        auto only = makeAuthor(u"Ann"_s);
        QVERIFY(awaitTask(only->load()).done);
        // The state follows the visible shows, not the loaded ones: one show is held but hidden,
        // so the page is empty until the mode is switched off and the list refreshed.
        QCOMPARE(only->state(), u"empty"_s);
        m_minor = false;
        only->refreshVisible();
        QCOMPARE(only->state(), u"shows"_s);
    }

    void authorErrorsAndEmptyAuthor()
    {
        m_f.backend->on("GET", authorPath, Reply::error(500, 500, u"down"_s));
        auto c = makeAuthor(u"Ann"_s);
        QVERIFY(awaitTask(c->load()).done);
        QCOMPARE(c->state(), u"error"_s);
        QCOMPARE(c->error(), u"authorShows.error"_s);
        m_f.backend->on("GET", authorPath, Reply::envelope(QJsonObject { { u"items"_s, QJsonArray() } }));
        // Calling load() again is the retry. A success must also clear the earlier error text,
        // which is checked below.
        QVERIFY(awaitTask(c->load()).done);
        QCOMPARE(c->state(), u"empty"_s);
        QVERIFY(c->error().isEmpty());

        auto none = makeAuthor(QString());
        // Earlier loads already used this path, so the count is compared with a baseline and not
        // with zero.
        const size_t before = m_f.backend->requestCount("GET", authorPath);
        QVERIFY(awaitTask(none->load()).done);
        QCOMPARE(none->state(), u"empty"_s);
        QCOMPARE(m_f.backend->requestCount("GET", authorPath), before);

        // The page goes while the request waits: nothing is applied, nothing crashes.
        m_f.backend->on(
            "GET", authorPath, Reply::envelope(QJsonObject()).withFault(FakeBackend::Fault::Stall));
        auto gone = makeAuthor(u"Ann"_s);
        // The task is started without being awaited, because the test has to carry on while the
        // request is held back. Waiting for the stalled count makes sure the request has reached
        // the backend.
        auto task = TestSupport::startTask(gone->load());
        QTRY_COMPARE(m_f.backend->stalledCount(), 1);
        // The controller must be destroyed before the reply is released, so that the coroutine
        // resumes with its owner gone. It still has to run to its end, which the last check waits
        // for.
        gone.reset();
        m_f.backend->releaseStalled();
        QTRY_VERIFY(task->done);
    }

    void readAuthor_data()
    {
        QTest::addColumn<QVariant>("argument");
        QTest::addColumn<std::optional<QString>>("author");
        QTest::newRow("text") << QVariant(u"Ann"_s) << std::optional<QString>(u"Ann"_s);
        QTest::newRow("empty text") << QVariant(QString()) << std::optional<QString>();
        // A number would convert to the text "3", so this row requires a check of the argument's
        // type and not just a conversion to string.
        QTest::newRow("number") << QVariant(3) << std::optional<QString>();
        // A map is not searched for an author, even under the matching key; the argument itself
        // has to be the text.
        QTest::newRow("map") << QVariant(QVariantMap { { u"author"_s, u"Ann"_s } })
                             << std::optional<QString>();
        QTest::newRow("none") << QVariant() << std::optional<QString>();
    }
    void readAuthor()
    {
        QFETCH(QVariant, argument);
        QFETCH(std::optional<QString>, author);
        QCOMPARE(AuthorShowsController::readAuthor(argument), author);
    }
};

// Runs the tests with a core application: the event loop that tasks and network replies need is
// there, but no display is required.
QTEST_GUILESS_MAIN(TestShowDetailPage)
#include "tst_show_detail_page.moc"
