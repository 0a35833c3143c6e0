/*
 * Drives ShowDetailController through loading, paging, sorting, takedowns, following and saving,
 * with the HTTP answers scripted on a fake backend. init() starts the backend and builds the
 * cache, the feed service and the APIs; a test then scripts its answers, gets a controller from
 * make() and awaits its tasks. loadShow() can finish while the feed read is still running, so
 * tests follow that read through revalidation() or poll for its result. The lambdas in make() read
 * the fixture's members when called, so a test can change the user, the login or the manager role
 * after the controller exists.
 */
#include "../../services/api/api_test_fixture.h"
#include "features/show_detail/show_detail_controller.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_fave_api.h"
#include "services/catalog/takedown_service.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/podcast/rss_parser_feed_service.h"
#include "services/storage/key_value_store.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using TestSupport::awaitTask;
using TestSupport::startTask;
using Reply = FakeBackend::Reply;
using namespace Qt::StringLiterals;

namespace {

const std::string showPath = "/api/v1/podcast/shows/s1";
const std::string favesPath = "/api/v1/podcast/faves";

// Despite its name, feedPath goes into the JSON as it is, and serveShow() passes a full URL or an
// empty string. The show starts as not followed, which the follow tests build on.
QJsonObject showJson(const QString &title, const QString &feedPath)
{
    return QJsonObject { { u"id"_s, u"s1"_s }, { u"title"_s, title }, { u"author"_s, u"Ann"_s },
        { u"cover_url"_s, u"https://img.example/c.jpg"_s }, { u"summary"_s, QString() },
        { u"feed_url"_s, feedPath }, { u"is_faved"_s, false } };
}

// Lists are compared by guid, so these checks cover which episodes are there and in what order,
// not their other fields.
QStringList guids(const QList<RssEpisode> &list)
{
    QStringList out;
    for (const RssEpisode &e : list)
        out.append(e.guid);
    return out;
}

// The title and audio file derive from the guid: "g1" gives "Episode g1" and g1.mp3. Without an
// image argument the episode has no image at all, which is the case where saving falls back to the
// show's cover.
RssEpisode episode(const QString &guid, std::optional<QString> image = {})
{
    RssEpisode e;
    e.guid = guid;
    e.title = u"Episode "_s + guid;
    e.audioUrl = u"https://cdn.example/"_s + guid + u".mp3"_s;
    e.imageUrl = std::move(image);
    return e;
}

} // namespace

class TestShowDetailController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QVERIFY(m_f.start());
        // Feed files are reachable by their path below the rss test data, so
        // "partytime/simple.xml" is served under /feeds/. A test can script an answer of its own
        // for a single path.
        m_f.backend->serveDirectory("/feeds/", TestSupport::testdata(u"rss"_s).toStdString());
        m_cache = std::make_unique<MemoryRssFeedCacheStore>();
        m_feeds = std::make_unique<RssParserFeedService>(m_cache.get(), 5000);
        m_api = std::make_unique<PodcastApi>(m_f.client.get());
        m_faveApi = std::make_unique<PodcastFaveApi>(m_f.client.get());
        m_user = u"u1"_s;
        m_signedIn = true;
        m_transcribable.clear();
    }
    void cleanup()
    {
        // The controllers are locals of the tests and are gone by now, so the services they point
        // to can be dropped. The feed service goes before the backend it reads from stops.
        m_takedowns.reset();
        m_feeds.reset();
        m_f.stop();
    }

    // A cached list shows at once; the fetched feed replaces it; the flag is recorded.
    void cacheThenFeed()
    {
        // The write is waited for, so the rows are in the cache before loadShow() looks there.
        m_cache->write(u"s1"_s, { episode(u"cached"_s) }).waitForFinished();
        serveShow(u"partytime/simple.xml"_s);
        auto c = make();
        QList<QStringList> seen;
        QList<bool> loadingSeen;
        // Connected before the load, because the cached list is announced during it. Each signal
        // stores the list as it was at that moment, which is how the order of cached rows and
        // fetched feed can be checked later.
        connect(c.get(), &ShowDetailController::episodesChanged, this,
            [&] { seen.append(guids(c->episodes())); });
        connect(c.get(), &ShowDetailController::stateChanged, this,
            [&] { loadingSeen.append(c->episodesLoading()); });
        QVERIFY(awaitTask(c->loadShow()).done);
        QCOMPARE(c->title(), u"Show"_s);
        QTRY_VERIFY(!guids(c->episodes()).contains(u"cached"_s));
        QVERIFY(!c->episodes().isEmpty());
        QCOMPARE(seen.first(), QStringList { u"cached"_s });
        QVERIFY(!loadingSeen.contains(true)); // rows on screen: no loading state
        // The lambda in make() ignores the flag's value, so this shows that the show was recorded
        // exactly once, not what was recorded.
        QCOMPARE(m_transcribable, QStringList { u"s1"_s });
        QCOMPARE(c->episodeRows()->rowCount(), int(c->episodes().size()));
    }

    // Unreachable feed: cached rows stay silently; without them, loading, then the error, and
    // a retry reads again.
    void unreachableFeed_data()
    {
        QTest::addColumn<bool>("cached");
        QTest::newRow("with cached rows") << true;
        QTest::newRow("nothing cached") << false;
    }
    void unreachableFeed()
    {
        QFETCH(bool, cached);
        if (cached) {
            QList<RssEpisode> thirty;
            for (int i = 0; i < 30; ++i)
                thirty.append(episode(QString::number(i)));
            m_cache->write(u"s1"_s, thirty).waitForFinished();
        }
        serveShow(u"missing.xml"_s);
        auto c = make();
        QVERIFY(awaitTask(c->loadShow()).done);
        // revalidation() holds a value only if a feed read was started. It may be dereferenced
        // here because the show has a feed URL, even though nothing can be read from it.
        QTRY_VERIFY(c->revalidation()->isFinished());
        QVERIFY(!c->episodesLoading());
        QCOMPARE(c->episodes().size(), cached ? 30 : 0);
        // The error is a translation key, and it is set only when there are no rows to show
        // instead.
        QCOMPARE(c->episodesError(), cached ? QString() : u"showDetail.episodesError"_s);
        if (cached)
            return;
        const size_t before = m_f.backend->requestCount("GET", "/feeds/missing.xml");
        // The same URL now answers with a valid feed, so the retry can succeed without loading the
        // show again.
        m_f.backend->on("GET", "/feeds/missing.xml",
            Reply::file(
                TestSupport::testdata(u"rss/partytime/simple.xml"_s).toStdString(), "application/rss+xml"));
        QVERIFY(awaitTask(c->retryEpisodes()).done);
        // Compared with the count taken just before, so the failed first read does not matter: the
        // retry must send exactly one request.
        QCOMPARE(m_f.backend->requestCount("GET", "/feeds/missing.xml"), before + 1);
        QVERIFY(!c->episodes().isEmpty());
        QVERIFY(c->episodesError().isEmpty());
    }

    void failedShowLoadStartsNoFeed()
    {
        m_f.backend->on("GET", showPath, Reply::error(500, 500, u"boom"_s));
        auto c = make();
        QVERIFY(awaitTask(c->loadShow()).done);
        QCOMPARE(c->error(), u"showDetail.loadError"_s);
        QVERIFY(!c->loading() && !c->hasShow());
        // The same controller loads again, which shows that a successful load clears the earlier
        // error.
        serveShow(QString());
        QVERIFY(awaitTask(c->loadShow()).done);
        QVERIFY(c->hasShow() && c->error().isEmpty());
        // An empty feed URL: no read, no loading state, no error.
        QVERIFY(!c->revalidation() && !c->episodesLoading() && c->episodesError().isEmpty());
    }

    // Rows grow by 100 up to the list; the order flips after the takedown filter.
    void pagingSortAndTakedowns()
    {
        serveShow(u"rssparser/itunes-missing-image.rss"_s);
        auto c = make();
        QVERIFY(awaitTask(c->loadShow()).done);
        QTRY_VERIFY(!c->episodes().isEmpty());
        const QList<RssEpisode> all = c->episodes();
        // The test needs a feed of 101 to 200 episodes, so that the first step leaves some out and
        // the second reaches the end. With 120 episodes the rows go from 100 to 120, while
        // visibleCount() goes from 100 to 200.
        QVERIFY(all.size() > 100 && all.size() <= 200);
        QCOMPARE(c->episodeRows()->rowCount(), 100);
        QSignalSpy inserted(c->episodeRows(), &QAbstractItemModel::rowsInserted);
        c->showMoreEpisodes();
        QCOMPARE(c->visibleCount(), 200);
        QCOMPARE(c->episodeRows()->rowCount(), int(all.size()));
        // A model reset would emit no rowsInserted, so one signal shows that the new rows were
        // added as a single block.
        QCOMPARE(inserted.size(), 1); // appended, the view keeps its place
        // The limit of 200 already covers the list, so a further call must leave it unchanged.
        c->showMoreEpisodes();
        QCOMPARE(c->visibleCount(), 200);

        QCOMPARE(guids(c->displayEpisodes()), guids(all));
        c->toggleSortOrder();
        QStringList reversed = guids(all);
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(guids(c->displayEpisodes()), reversed);
        // The row model is checked as well as the list, because the page's rows come from the
        // model and it has to follow the new order.
        QCOMPARE(c->episodeRows()->data(c->episodeRows()->index(0), ShowEpisodeModel::GuidRole).toString(),
            reversed.first());

        // Taking down the feed's last item (shown first now) under this show hides it.
        TakedownList list;
        list.version = u"v1"_s;
        list.episodeKeys.insert(TakedownList::episodeKey(u"s1"_s, all.last().guid));
        // A takedown key joins show and guid. This one names an episode of the feed but under
        // another show, so that episode must stay visible.
        list.episodeKeys.insert(TakedownList::episodeKey(u"other"_s, all.first().guid));
        // The fetch lambda in make() copies this member when refresh() runs, so it has to be set
        // first.
        m_takedownAnswer = list;
        QVERIFY(awaitTask(m_takedowns->refresh()).done);
        QCOMPARE(c->displayEpisodes().size(), all.size() - 1);
        // Reversed, the removed episode was the first row, so the one before it in the feed moves
        // up. With 120 episodes, index 119 is gone, 119 remain and index 118 leads.
        QCOMPARE(c->displayEpisodes().first().guid, all[all.size() - 2].guid);
        QCOMPARE(c->displayEpisodes().last().guid, all.first().guid);
        QCOMPARE(c->episodeRows()->data(c->episodeRows()->index(0), ShowEpisodeModel::GuidRole).toString(),
            all[all.size() - 2].guid);
        // Managers see it, marked.
        m_managing = true;
        QCOMPARE(c->displayEpisodes().size(), all.size());
    }

    void follow_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("faved");
        QTest::addColumn<int>("requests");
        // A guest is stopped at the login step and sends nothing. A signed-in user sends one POST:
        // if the answer has no flag, the requested state counts as reached, but an explicit false
        // from the server wins.
        QTest::newRow("guest") << false << QJsonObject() << false << 0;
        QTest::newRow("answer without flag") << true << QJsonObject() << true << 1;
        QTest::newRow("server says no") << true << QJsonObject { { u"faved"_s, false } } << false << 1;
    }
    void follow()
    {
        QFETCH(bool, signedIn);
        QFETCH(QJsonObject, answer);
        QFETCH(bool, faved);
        QFETCH(int, requests);
        serveShow(QString());
        m_signedIn = signedIn;
        // The wildcard method answers both the POST that follows and the DELETE that unfollows.
        m_f.backend->on("*", favesPath, Reply::envelope(answer));
        auto c = make();
        QVERIFY(awaitTask(c->loadShow()).done);
        QVERIFY(awaitTask(c->toggleFave()).done);
        QCOMPARE(c->isFaved(), faved);
        QCOMPARE(int(m_f.backend->requestCount("POST", favesPath)), requests);
        QVERIFY(!c->faveBusy());
        if (!faved)
            return;
        // Unfollow: the answer without a flag means not followed.
        QVERIFY(awaitTask(c->toggleFave()).done);
        QCOMPARE(m_f.backend->requestCount("DELETE", favesPath), size_t(1));
        QVERIFY(!c->isFaved());
    }

    void followFailureKeepsTheState()
    {
        serveShow(QString());
        m_f.backend->on("*", favesPath, Reply::error(500, 500, u"down"_s));
        auto c = make();
        QVERIFY(awaitTask(c->loadShow()).done);
        QVERIFY(awaitTask(c->toggleFave()).done);
        // After a failed request the flag still has its loaded value and the busy state has ended,
        // so the user can try again.
        QVERIFY(!c->isFaved() && !c->faveBusy());
    }

    // Saving sends the snapshot: the show's cover for an episode without image, no duration
    // or explicit keys when unknown / false.
    void saveEpisode()
    {
        serveShow(QString());
        m_f.backend->on("*", favesPath, Reply::envelope(QJsonObject()));
        auto c = make();
        QVERIFY(awaitTask(c->loadShow()).done);
        auto saved = awaitTask(c->faveEpisode(episode(u"g1"_s)));
        QCOMPARE(*saved.value, EpisodeFaveResult::Success);
        // The body is taken from the latest request, so it must be read before anything else is
        // sent.
        const QJsonObject body = m_f.backend->lastRequest().json();
        QCOMPARE(body.value(u"rss_guid"_s).toString(), u"g1"_s);
        QCOMPARE(body.value(u"show_id"_s).toString(), u"s1"_s);
        const QJsonObject snapshot = body.value(u"snapshot"_s).toObject();
        QCOMPARE(snapshot.value(u"cover_url"_s).toString(), u"https://img.example/c.jpg"_s);
        QVERIFY(!snapshot.contains(u"duration_ms"_s) && !snapshot.contains(u"explicit"_s));

        m_f.backend->on("*", favesPath, Reply::error(500, 500, u"down"_s));
        QCOMPARE(*awaitTask(c->faveEpisode(episode(u"g1"_s))).value, EpisodeFaveResult::Failed);
        m_signedIn = false;
        const size_t before = m_f.backend->requestCount();
        QCOMPARE(*awaitTask(c->faveEpisode(episode(u"g1"_s))).value, EpisodeFaveResult::NeedsLogin);
        // The count covers all paths, so this shows that a user who is not signed in causes no
        // request of any kind.
        QCOMPARE(m_f.backend->requestCount(), before);
    }

    // A load that finishes after a newer one, or after the user changed, is dropped; after a
    // user change the page loads again for the new user rather than waiting for ever.
    void staleShowLoadIsDropped_data()
    {
        QTest::addColumn<bool>("userChanges");
        QTest::newRow("newer load") << false;
        QTest::newRow("user changed") << true;
    }
    void staleShowLoadIsDropped()
    {
        QFETCH(bool, userChanges);
        Reply old = Reply::envelope(showJson(u"Old"_s, QString()));
        old.withFault(FakeBackend::Fault::Stall);
        // Answers are given in the order the requests arrive: the first gets "Old", which is held
        // back until releaseStalled(), and the second gets "New".
        m_f.backend->onSequence("GET", showPath, { old, Reply::envelope(showJson(u"New"_s, QString())) });
        auto c = make();
        auto first = startTask(c->loadShow());
        // The first request must have reached the backend before the test goes on; otherwise a
        // second load could take the stalled answer.
        QTRY_COMPARE(m_f.backend->stalledCount(), 1);
        if (userChanges) {
            // Only the user changes here and the test starts no second load. The controller has to
            // notice the change when the old answer arrives and ask again by itself, which the
            // request count below confirms.
            m_user = u"u2"_s;
        } else {
            QVERIFY(awaitTask(c->loadShow()).done);
            QCOMPARE(c->title(), u"New"_s);
        }
        const size_t requests = m_f.backend->requestCount();
        m_f.backend->releaseStalled();
        // A dropped load still completes its task, so code awaiting it does not hang.
        QTRY_VERIFY(first->done);
        if (userChanges) {
            QTRY_COMPARE(c->title(), u"New"_s); // the second answer, asked for u2
            QCOMPARE(m_f.backend->requestCount(), requests + 1);
        }
        QCOMPARE(c->title(), u"New"_s);
        QTRY_VERIFY(!c->loading());
        QVERIFY(c->error().isEmpty());
    }

    // Only the newest feed read reaches the page.
    void staleFeedReadIsDropped()
    {
        serveShow(u"late.xml"_s);
        Reply late = Reply::file(TestSupport::testdata(u"rss/partytime/simple.xml"_s).toStdString());
        late.withFault(FakeBackend::Fault::Stall);
        Reply fresh = Reply::file(TestSupport::testdata(u"rss/partytime/example.xml"_s).toStdString());
        m_f.backend->onSequence("GET", "/feeds/late.xml", { late, fresh });
        auto c = make();
        QVERIFY(awaitTask(c->loadShow()).done);
        QTRY_COMPARE(m_f.backend->stalledCount(), 1);
        // The future is copied while it still belongs to the first read, because the retry starts
        // a read of its own. The copy lets the test wait for the end of the old one.
        const QFuture<void> firstRead = *c->revalidation();
        QVERIFY(awaitTask(c->retryEpisodes()).done);
        const QStringList newest = guids(c->episodes());
        QVERIFY(!newest.isEmpty());
        m_f.backend->releaseStalled();
        QTRY_VERIFY(firstRead.isFinished());
        // The old read has finished by now, so an unchanged list means that its result was ignored
        // and not merely late.
        QCOMPARE(guids(c->episodes()), newest);
        QVERIFY(!c->episodesLoading());
    }

    // A page closed while its feed read runs: the read completes into nothing.
    void closedPageDropsItsRead()
    {
        serveShow(u"slow.xml"_s);
        Reply slow = Reply::file(TestSupport::testdata(u"rss/partytime/simple.xml"_s).toStdString());
        slow.withFault(FakeBackend::Fault::Stall);
        m_f.backend->on("GET", "/feeds/slow.xml", slow);
        auto c = make();
        QVERIFY(awaitTask(c->loadShow()).done);
        QTRY_COMPARE(m_f.backend->stalledCount(), 1);
        const QFuture<void> read = *c->revalidation();
        // The controller is destroyed while its request is held back. The copied future stays
        // valid without it and must still finish once the answer is released.
        c.reset();
        m_f.backend->releaseStalled();
        QTRY_VERIFY(read.isFinished());
    }

    void summaryAndCovers_data()
    {
        QTest::addColumn<QStringList>("images"); // "" = no image
        QTest::addColumn<bool>("covers");
        // Covers are shown when at least two different images occur among the first eight
        // episodes. A missing image does not count as different, so A, A, A and none gives false,
        // and a B in ninth place comes too late.
        QTest::newRow("A A none A B") << QStringList { u"A"_s, u"A"_s, u""_s, u"A"_s, u"B"_s } << true;
        QTest::newRow("A A A none") << QStringList { u"A"_s, u"A"_s, u"A"_s, u""_s } << false;
        QTest::newRow("B past the eighth") << QStringList { u"A"_s, u"A"_s, u"A"_s, u"A"_s, u"A"_s, u"A"_s,
            u"A"_s, u"A"_s, u"B"_s } << false;
    }
    void summaryAndCovers()
    {
        QFETCH(QStringList, images);
        QList<RssEpisode> list;
        for (int i = 0; i < images.size(); ++i)
            list.append(
                episode(QString::number(i), images[i].isEmpty() ? std::nullopt : std::optional(images[i])));
        m_cache->write(u"s1"_s, list).waitForFinished();
        // The feed cannot be read, so the cached list stays and the result depends on the images
        // of this data row alone.
        serveShow(u"missing.xml"_s);
        auto c = make();
        QVERIFY(awaitTask(c->loadShow()).done);
        QFETCH(bool, covers);
        QCOMPARE(c->showEpisodeCovers(), covers);
        QTRY_VERIFY(c->revalidation()->isFinished()); // the feed service outlives its reads
    }

    void readShowId_data()
    {
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QVariant>("id"); // invalid: none
        QTest::newRow("string") << QVariant(u"abc"_s) << QVariant(u"abc"_s);
        QTest::newRow("map with number")
            << QVariant(QVariantMap { { u"showId"_s, 42 } }) << QVariant(u"42"_s);
        QTest::newRow("map without id") << QVariant(QVariantMap { { u"x"_s, 1 } }) << QVariant();
        // The key is present here but its value is null, which must count as no id, just like a
        // map without the key.
        QTest::newRow("null id") << QVariant(QVariantMap { { u"showId"_s, QVariant::fromValue(nullptr) } })
                                 << QVariant();
        QTest::newRow("nothing") << QVariant() << QVariant();
    }
    void readShowId()
    {
        QFETCH(QVariant, arguments);
        QFETCH(QVariant, id);
        const std::optional<QString> read = ShowDetailController::readShowId(arguments);
        // An invalid variant in the id column stands for no result, so presence is compared first
        // and the text only when there is one.
        QCOMPARE(read.has_value(), id.isValid());
        if (read)
            QCOMPARE(*read, id.toString());
    }

    void registryKeepsTheNewerPage()
    {
        ShowDetailRegistry registry;
        QSignalSpy changed(&registry, &ShowDetailRegistry::changed);
        QObject route;
        // The registry only stores and compares the pointers, so controllers without any services
        // are enough.
        ShowDetailController older({}, u"s1"_s), newer({}, u"s1"_s);
        registry.registerController(&route, &older);
        registry.registerController(&route, &newer);
        // The older page leaves after the newer one has taken over the route. Its call must not
        // clear an entry that is no longer its own.
        registry.unregisterController(&route, &older);
        QCOMPARE(registry.controllerFor(&route), &newer);
        // The two registrations count as changes; the ignored call adds none. Removing the current
        // controller further down empties the entry, but that is not announced either.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(registry.controllerFor(nullptr), nullptr);
        registry.unregisterController(&route, &newer);
        QCOMPARE(registry.controllerFor(&route), nullptr);
        QCOMPARE(changed.size(), 2);
    }

private:
    void serveShow(const QString &feed)
    {
        // An empty feed stays empty instead of becoming the bare /feeds/ address, since the tests
        // use it for a show without a feed. Otherwise "late.xml" becomes the backend's base URL
        // followed by /feeds/late.xml.
        const QString url = feed.isEmpty() ? QString() : m_f.backend->baseUrl() + u"/feeds/"_s + feed;
        QJsonObject json = showJson(u"Show"_s, url);
        m_f.backend->on("GET", showPath, Reply::envelope(json));
    }

    // Each call replaces m_takedowns, and the controller keeps a plain pointer to that service, so
    // a test should hold only one controller from here at a time.
    std::unique_ptr<ShowDetailController> make()
    {
        m_takedowns = std::make_unique<TakedownService>(
            [this](QString) -> QCoro::Task<std::optional<TakedownList>> {
                std::optional<TakedownList> copy = m_takedownAnswer;
                co_return copy;
            },
            nullptr, [this] { return m_managing; });
        ShowDetailServices s;
        s.faves = m_faveApi.get();
        s.feeds = m_feeds.get();
        PodcastApi *api = m_api.get();
        s.getShow = [api](QString id) { return api->getShow(id); };
        s.takedowns = m_takedowns.get();
        s.requireLogin = [this]() -> QCoro::Task<bool> {
            const bool in = m_signedIn;
            co_return in;
        };
        s.recordTranscribable = [this](const QString &id, bool) { m_transcribable.append(id); };
        // Asked again on each call, which is how a test can switch users in the middle of a load.
        s.currentUserId = [this] { return m_user; };
        return std::make_unique<ShowDetailController>(s, u"s1"_s);
    }

    // Declared first and so destroyed last: the APIs below keep a plain pointer to its client.
    ApiTest::Fixture m_f;
    std::unique_ptr<MemoryRssFeedCacheStore> m_cache;
    std::unique_ptr<RssParserFeedService> m_feeds;
    std::unique_ptr<PodcastApi> m_api;
    std::unique_ptr<PodcastFaveApi> m_faveApi;
    std::unique_ptr<TakedownService> m_takedowns;
    std::optional<TakedownList> m_takedownAnswer;
    bool m_managing = false;
    bool m_signedIn = true;
    QString m_user;
    QStringList m_transcribable;
};

// The controller needs an event loop for its network reads and signals but no window, so the test
// runs without a GUI application.
QTEST_GUILESS_MAIN(TestShowDetailController)
#include "tst_show_detail_controller.moc"
