// The in-show episode search over a real show page controller whose feed the test feeds.
#include "features/show_detail/show_episode_search_controller.h"
#include "services/catalog/takedown_service.h"
#include "services/podcast/podcast_feed_service.h"
#include "services/podcast/shownote_parser.h"
#include "services/storage/key_value_store.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QPromise>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

// A feed whose cached list is set by the test; later lists arrive when the test pushes them.
class ScriptedFeeds : public PodcastFeedService {
public:
    QList<RssEpisode> cached;
    EpisodesCallback onEpisodes;
    SwrFeedRead readEpisodes(const QString &, const QString &, EpisodesCallback episodes, DescriptionCallback,
        ErrorCallback) override
    {
        onEpisodes = std::move(episodes);
        QPromise<void> done;
        done.start();
        m_pending = std::make_shared<QPromise<void>>(std::move(done));
        return { cached, m_pending->future() };
    }
    QFuture<QList<RssEpisode>> loadEpisodes(const QString &) override { return {}; }
    void push(const QList<RssEpisode> &list)
    {
        if (onEpisodes)
            onEpisodes(list);
    }
    void finish()
    {
        if (m_pending)
            m_pending->finish();
    }

private:
    std::shared_ptr<QPromise<void>> m_pending;
};

RssEpisode episode(
    const QString &guid, const QString &title, const QString &html, bool explicitEpisode = false)
{
    RssEpisode e;
    e.guid = guid;
    e.title = title;
    e.description = html;
    e.audioUrl = u"https://cdn.example/"_s + guid + u".mp3"_s;
    e.isExplicit = explicitEpisode;
    return e;
}

QStringList guids(const QList<EpisodeSearchHit> &hits)
{
    QStringList out;
    for (const auto &h : hits)
        out.append(h.episode.guid);
    return out;
}

} // namespace

class TestShowEpisodeSearchController : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_root;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<ScriptedFeeds> m_feeds;
    std::unique_ptr<TakedownService> m_takedowns;
    std::unique_ptr<ShowDetailController> m_show;
    bool m_minor = false;
    bool m_managing = false;
    QList<std::function<void()>> m_minorListeners;
    TakedownList m_list;
    bool m_holdWorker = false;
    QList<std::pair<QStringList, std::shared_ptr<QPromise<QStringList>>>> m_held;

    // Answers the worker calls held now, in order, as the real worker would; calls made while
    // they are answered stay held.
    void releaseWorkers()
    {
        auto now = std::exchange(m_held, {});
        for (auto &[htmls, promise] : now) {
            promise->addResult(Shownote::shownoteSearchTexts(htmls));
            promise->finish();
        }
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    ShowEpisodeSearchController *start(const QList<RssEpisode> &episodes)
    {
        m_feeds->cached = episodes;
        ShowDetailServices s;
        s.feeds = m_feeds.get();
        s.takedowns = m_takedowns.get();
        s.getShow = [](QString id) -> QCoro::Task<Show> {
            Show show;
            show.id = id;
            show.title = u"Ramen Radio"_s;
            show.coverUrl = u"https://img.example/c.jpg"_s;
            show.feedUrl = u"https://feeds.example/ramen.xml"_s;
            co_return show;
        };
        m_show = std::make_unique<ShowDetailController>(s, u"s1"_s);
        if (!TestSupport::awaitTask(m_show->loadShow()).done)
            return nullptr;
        return ShowEpisodeSearchController::of(m_show.get());
    }

private Q_SLOTS:
    void initTestCase()
    {
        ShowEpisodeSearchController::Environment env;
        env.minorMode = [this] { return m_minor; };
        env.watchMinorMode = [this](QObject *, std::function<void()> onChange) {
            m_minorListeners.append(std::move(onChange));
        };
        env.prepareTexts = [this](QStringList htmls) {
            if (!m_holdWorker)
                return QtConcurrent::run(&Shownote::shownoteSearchTexts, htmls);
            auto promise = std::make_shared<QPromise<QStringList>>();
            promise->start();
            m_held.append({ htmls, promise });
            return promise->future();
        };
        ShowEpisodeSearchController::setEnvironment(env);
    }
    void init()
    {
        m_store = std::make_unique<KeyValueStore>();
        QVERIFY(m_store->open(m_root.path() + u"/"_s + QString::fromLatin1(QTest::currentTestFunction())));
        m_feeds = std::make_unique<ScriptedFeeds>();
        m_list = TakedownList();
        m_list.version = u"v1"_s;
        m_list.episodeKeys.insert(TakedownList::episodeKey(u"s1"_s, u"gone"_s));
        m_managing = false;
        m_takedowns = std::make_unique<TakedownService>(
            [this](QString) -> QCoro::Task<std::optional<TakedownList>> {
                std::optional<TakedownList> l = m_list;
                co_return l;
            },
            m_store.get(), [this] { return m_managing; });
        QVERIFY(TestSupport::awaitTask(m_takedowns->refresh()).done);
        m_minor = false;
        m_minorListeners.clear();
        m_holdWorker = true;
        m_held.clear();
    }
    void cleanup()
    {
        while (!m_held.isEmpty())
            releaseWorkers();
        if (m_feeds)
            m_feeds->finish();
        m_show.reset();
        m_takedowns.reset();
    }

    // Words may be spread over title and notes; every word must occur; repeats and case do not
    // matter; the snippet comes from the notes only.
    void hits_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QStringList>("snippets"); // "-" for none
        QTest::newRow("title word and note word")
            << u"tokyo miso"_s << QStringList { u"e1"_s } << QStringList { u"A bowl of MISO ramen"_s };
        QTest::newRow("only one of two") << u"tokyo shoyu"_s << QStringList() << QStringList();
        QTest::newRow("repeats and case") << u"RAMEN ramen Ramen"_s << QStringList { u"e1"_s, u"e2"_s }
                                          << QStringList { u"A bowl of MISO ramen"_s, u"-"_s };
        QTest::newRow("title only: no snippet")
            << u"osaka"_s << QStringList { u"e2"_s } << QStringList { u"-"_s };
        QTest::newRow("literal plus")
            << u"c++"_s << QStringList { u"e3"_s } << QStringList { u"Learn C++ today the recipe "_s };
        QTest::newRow("bare address is not searchable") << u"example.com"_s << QStringList() << QStringList();
        QTest::newRow("linked text is")
            << u"recipe"_s << QStringList { u"e3"_s } << QStringList { u"\u2026C++ today the recipe "_s };
        QTest::newRow("blank shows nothing") << u"   "_s << QStringList() << QStringList();
    }
    void hits()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        QFETCH(QStringList, snippets);
        auto *c = start({
            episode(u"e1"_s, u"Tokyo ramen walk"_s, u"<p>A bowl of <b>MISO</b> ramen</p>"_s),
            episode(u"e2"_s, u"Osaka Ramen night"_s, QString()),
            episode(u"e3"_s, u"Study"_s,
                u"<p>Learn C++ today <a href=\"https://example.com/r\">the recipe</a> https://example.com</p>"_s),
            episode(u"gone"_s, u"Tokyo ramen miso"_s, u"miso"_s), // taken down
        });
        QVERIFY(c);
        releaseWorkers();
        QTRY_COMPARE(c->notesRevision(), 1);
        QVERIFY(!c->preparing());
        c->onQueryChanged(query);
        QCOMPARE(c->activeQuery(), query);
        const auto hits = c->hits();
        QCOMPARE(guids(hits), found);
        QStringList seen;
        for (const auto &h : hits)
            seen.append(h.snippet.value_or(u"-"_s));
        QCOMPARE(seen, snippets);
        QCOMPARE(c->hitCount(), int(found.size()));
        QCOMPARE(c->body(),
            query.trimmed().isEmpty() ? u"nothing"_s
                : found.isEmpty()     ? u"empty"_s
                                      : u"results"_s);
    }

    // Composing moves the query, not the results; submit and commit do.
    void composing()
    {
        auto *c = start({ episode(u"e1"_s, u"Tokyo"_s, QString()), episode(u"e2"_s, u"Kyoto"_s, QString()) });
        releaseWorkers();
        QTRY_COMPARE(c->notesRevision(), 1);
        c->onQueryChanged(u"tokyo"_s);
        QCOMPARE(guids(c->hits()), QStringList { u"e1"_s });
        c->onQueryChanged(u"kyo"_s, true);
        QCOMPARE(c->query(), u"kyo"_s);
        QCOMPARE(c->activeQuery(), u"tokyo"_s);
        QCOMPARE(guids(c->hits()), QStringList { u"e1"_s });
        QCOMPARE(c->submitQuery(), u"kyo"_s);
        QCOMPARE(guids(c->hits()), (QStringList { u"e1"_s, u"e2"_s }));
        c->clearQuery();
        QVERIFY(c->query().isEmpty() && c->activeQuery().isEmpty());
        QCOMPARE(c->body(), u"nothing"_s);
    }

    // Explicit episodes under minor mode, taken-down ones unless managing, in display order.
    void filtersAndOrder()
    {
        auto *c = start(
            { episode(u"e1"_s, u"ramen one"_s, QString()), episode(u"e2"_s, u"ramen two"_s, QString(), true),
                episode(u"gone"_s, u"ramen gone"_s, QString()) });
        releaseWorkers();
        QTRY_COMPARE(c->notesRevision(), 1);
        c->onQueryChanged(u"ramen"_s);
        QCOMPARE(guids(c->hits()), (QStringList { u"e1"_s, u"e2"_s }));
        QSignalSpy changed(c, &ShowEpisodeSearchController::hitsChanged);
        m_minor = true;
        for (const auto &l : m_minorListeners)
            l();
        QVERIFY(changed.size() >= 1);
        QCOMPARE(c->hitCount(), 1);
        m_minor = false;
        m_managing = true;
        m_show->toggleSortOrder();
        QCOMPARE(guids(c->hits()), (QStringList { u"gone"_s, u"e2"_s, u"e1"_s }));
        QCOMPARE(c->hitCount(), 3);
    }

    // New and changed descriptions are prepared again; a change during a pass asks for exactly
    // one more pass, which picks up everything still missing.
    void preparationPasses()
    {
        auto *c = start({ episode(u"e1"_s, u"one"_s, u"<p>alpha</p>"_s) });
        QSignalSpy revisions(c, &ShowEpisodeSearchController::notesRevisionChanged);
        QSignalSpy preparing(c, &ShowEpisodeSearchController::preparingChanged);
        QVERIFY(c->preparing());
        // Two changes while the first pass runs.
        m_feeds->push(
            { episode(u"e1"_s, u"one"_s, u"<p>alpha</p>"_s), episode(u"e2"_s, u"two"_s, u"<p>beta</p>"_s) });
        m_feeds->push({ episode(u"e1"_s, u"one"_s, u"<p>gamma</p>"_s),
            episode(u"e2"_s, u"two"_s, u"<p>beta</p>"_s), episode(u"e3"_s, u"three"_s, u"<p>delta</p>"_s) });
        QCOMPARE(m_held.size(), 1); // no second worker while one runs
        QCOMPARE(m_held.first().first, QStringList { u"<p>alpha</p>"_s });
        releaseWorkers(); // the first pass ends; exactly one more starts
        QCOMPARE(m_held.size(), 1);
        QCOMPARE(
            m_held.first().first, (QStringList { u"<p>gamma</p>"_s, u"<p>beta</p>"_s, u"<p>delta</p>"_s }));
        releaseWorkers();
        QTRY_VERIFY(!c->preparing());
        QCOMPARE(revisions.size(), 2); // the first pass and one more
        QCOMPARE(preparing.size(), 1); // on at the start, off at the end (the first "on" came before the spy)
        QCOMPARE(c->searchTextOf(u"e1"_s), u"gamma"_s);
        QCOMPARE(c->searchTextOf(u"e3"_s), u"delta"_s);
        // Nothing new: no pass, no revision.
        m_feeds->push(
            { episode(u"e1"_s, u"one"_s, u"<p>gamma</p>"_s), episode(u"e2"_s, u"two"_s, u"<p>beta</p>"_s),
                episode(u"e3"_s, u"three"_s, u"<p>delta</p>"_s), episode(u"e4"_s, u"four"_s, QString()) });
        QCOMPARE(m_held.size(), 1);
        QCOMPARE(m_held.first().first, QStringList { QString() });
        releaseWorkers();
        QTRY_COMPARE(revisions.size(), 3); // e4 is new, with an empty text
        QCOMPARE(c->searchTextOf(u"e4"_s), QString());
        m_show->toggleSortOrder(); // the list itself did not change
        QTest::qWait(0);
        QCOMPARE(revisions.size(), 3);
    }

    // Until the texts are in, a query matching no title shows the loading view, not "none".
    void loadingWhilePreparing()
    {
        auto *c = start({ episode(u"e1"_s, u"one"_s, u"<p>miso</p>"_s) });
        c->onQueryChanged(u"miso"_s);
        QVERIFY(c->preparing());
        QCOMPARE(c->body(), u"loading"_s);
        releaseWorkers();
        QTRY_COMPARE(c->body(), u"results"_s);
        c->onQueryChanged(u"shoyu"_s);
        QCOMPARE(c->body(), u"empty"_s);
    }

    // One controller per show page; release disposes it, and a preparation still running
    // finishes its worker without writing.
    void ofAndRelease()
    {
        auto *c = start({ episode(u"e1"_s, u"one"_s, u"<p>alpha</p>"_s) });
        QCOMPARE(ShowEpisodeSearchController::of(m_show.get()), c);
        c->onQueryChanged(u"one"_s);
        QPointer<ShowEpisodeSearchController> old(c);
        QVERIFY(c->preparing());
        ShowEpisodeSearchController::release(m_show.get());
        QVERIFY(c->disposed());
        QTRY_VERIFY(!old);
        releaseWorkers(); // the disposed pass's worker ends with nobody to write to
        auto *fresh = ShowEpisodeSearchController::of(m_show.get());
        QVERIFY(fresh); // the old one is gone (above): its address may be reused
        QVERIFY(fresh->query().isEmpty());
        // The show page goes: its search controller goes with it.
        QPointer<ShowEpisodeSearchController> guard(fresh);
        m_feeds->finish();
        m_show.reset();
        QVERIFY(!guard);
    }

    // Rows carry escaped, highlighted text ("<" in a title stays text), no snippet for a
    // title-only hit, and the show page row's fields.
    void rows()
    {
        RssEpisode byTitle = episode(u"e2"_s, u"Ramen night"_s, u"<p>noodles</p>"_s);
        byTitle.imageUrl = u"https://img.example/e2.jpg"_s;
        byTitle.durationMs = 90'000;
        auto *c = start({ episode(u"e1"_s, u"<Ramen> & miso"_s, u"<p>best ramen</p>"_s), byTitle });
        releaseWorkers();
        QTRY_COMPARE(c->notesRevision(), 1);
        c->setHighlightColor(u"#123456"_s);
        c->onQueryChanged(u"ramen"_s);
        QCOMPARE(c->hitCount(), 2);
        QHash<QString, QVariantMap> rows;
        for (int i = 0; i < c->hitCount(); ++i)
            rows.insert(c->hitRows()->rowAt(i).value(u"guid"_s).toString(), c->hitRows()->rowAt(i));
        const QVariantMap row = rows.value(u"e1"_s);
        QCOMPARE(row.value(u"titleHtml"_s).toString(),
            u"&lt;<b><font color=\"#123456\">Ramen</font></b>&gt; &amp; miso"_s);
        QCOMPARE(
            row.value(u"snippetHtml"_s).toString(), u"best <b><font color=\"#123456\">ramen</font></b>"_s);
        QCOMPARE(row.value(u"imageUrl"_s).toString(), u"https://img.example/c.jpg"_s);
        QCOMPARE(row.value(u"episodeImageUrl"_s).toString(), QString());
        QCOMPARE(row.value(u"takenDown"_s).toBool(), false);
        const QVariantMap titleOnly = rows.value(u"e2"_s);
        QCOMPARE(titleOnly.value(u"snippetHtml"_s).toString(), QString());
        QCOMPARE(titleOnly.value(u"episodeImageUrl"_s).toString(), u"https://img.example/e2.jpg"_s);
        QCOMPARE(titleOnly.value(u"durationMs"_s).toLongLong(), 90'000);
        QCOMPARE(titleOnly.value(u"audioUrl"_s).toString(), u"https://cdn.example/e2.mp3"_s);
    }
};

QTEST_GUILESS_MAIN(TestShowEpisodeSearchController)
#include "tst_show_episode_search_controller.moc"
