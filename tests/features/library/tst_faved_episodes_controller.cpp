/*
 * Checks the list of saved episodes: its order, its single running fetch, what it keeps after a
 * failure, which audio a row plays, and how it reacts to a change of user. Each test scripts the
 * favourites and the cached feeds, builds a controller over them with make(), and awaits load()
 * before it looks at items, rows and view state. Played episodes and status refreshes are only
 * recorded, so a test can count them. The fakes belong to the test object and are reset before
 * each test.
 */
#include "features/library/faved_episodes_controller.h"
#include "library_fakes.h"
#include "support/task_wait.h"

#include <QTest>

using namespace LibraryFakes;
using TestSupport::awaitTask;
using namespace Qt::StringLiterals;

namespace {

// The title, cover and audio differ by guid and the show title by show id, so a mix-up between
// items shows in a comparison. Without a day the saving time stays unset.
FaveItem saved(const QString &showId, const QString &guid, std::optional<int> savedDay)
{
    FaveItem f;
    f.showId = showId;
    f.rssGuid = guid;
    f.title = u"Saved "_s + guid;
    f.showTitle = u"Show "_s + showId;
    f.author = u"Author"_s;
    f.coverUrl = u"https://img.example/"_s + guid + u".jpg"_s;
    f.audioUrl = u"https://cdn.example/"_s + guid + u".mp3"_s;
    f.durationMs = 90'000;
    if (savedDay)
        f.createdAt = day(*savedDay);
    return f;
}

// Joins the guids in list order, so one string comparison checks order and content together.
QString guids(const QList<FaveItem> &items)
{
    QStringList out;
    for (const FaveItem &f : items)
        out.append(f.rssGuid);
    return out.join(u' ');
}

} // namespace

class TestFavedEpisodesController : public QObject {
    Q_OBJECT
private:
    FakeFaves m_faves;
    QHash<QString, QList<RssEpisode>> m_cache;
    QList<LibraryEpisodeTarget> m_played;
    int m_statusRefreshes = 0;

    // The services refer to this object's members, so a test can change the cache or the answers
    // after the controller is made, and two controllers in one test share them.
    std::unique_ptr<FavedEpisodesController> make()
    {
        LibraryServices s;
        s.listFaves = m_faves.function();
        // A show that isn't in the cache gives an empty list, which makes the row fall back to its
        // snapshot.
        s.cachedFeed = [this](const QString &showId) { return m_cache.value(showId); };
        s.playEpisode = [this](const LibraryEpisodeTarget &t) { m_played.append(t); };
        s.refreshStatuses = [this]() -> QCoro::Task<> {
            ++m_statusRefreshes;
            co_return;
        };
        return std::make_unique<FavedEpisodesController>(s);
    }
    void answer(QList<FaveItem> items) { m_faves.answers.insert(int(FaveTargetType::Episode), items); }

private Q_SLOTS:
    // Qt Test runs every test and data row on the same object, so without this reset calls and
    // failures would leak into the next one.
    void init()
    {
        m_faves = FakeFaves();
        m_cache.clear();
        m_played.clear();
        m_statusRefreshes = 0;
    }

    // Most recently saved first; items without a saving time after all others.
    void order_data()
    {
        QTest::addColumn<QList<FaveItem>>("items");
        QTest::addColumn<QString>("expected");
        QTest::newRow("newest first") << QList<FaveItem> { saved(u"s"_s, u"a"_s, 1), saved(u"s"_s, u"b"_s, 3),
            saved(u"s"_s, u"c"_s, 2) } << u"b c a"_s;
        // d (day 5) comes before b (day 1); a and c have no time and keep the order they came in.
        QTest::newRow("no time last") << QList<FaveItem> { saved(u"s"_s, u"a"_s, std::nullopt),
            saved(u"s"_s, u"b"_s, 1), saved(u"s"_s, u"c"_s, std::nullopt), saved(u"s"_s, u"d"_s, 5) }
                                      << u"d b a c"_s;
        QTest::newRow("empty") << QList<FaveItem>() << QString();
    }
    void order()
    {
        QFETCH(QList<FaveItem>, items);
        QFETCH(QString, expected);
        answer(items);
        auto c = make();
        QVERIFY(awaitTask(c->load()).done);
        QCOMPARE(guids(c->items()), expected);
        QCOMPARE(c->rows()->count(), int(items.size()));
        QCOMPARE(c->viewState(),
            int(items.isEmpty() ? FavedEpisodesController::Empty : FavedEpisodesController::List));
    }

    // A call while a fetch runs does nothing; every later call fetches again.
    void singleFlight()
    {
        // Set before load(), so the first fetch stays open while the second call is made.
        m_faves.hold = true;
        auto c = make();
        auto first = TestSupport::startTask(c->load());
        QCOMPARE(c->viewState(), int(FavedEpisodesController::Loading));
        // The second call completes although the first fetch is still held: it neither waits for
        // it nor starts another, and the count stays at 1.
        QVERIFY(awaitTask(c->load()).done);
        QCOMPARE(int(m_faves.calls.size()), 1);
        m_faves.held.first()->answer({ saved(u"s"_s, u"a"_s, 1) });
        QTRY_VERIFY(first->done);
        m_faves.hold = false;
        // An empty answer that succeeds does replace the list, unlike a failed fetch.
        answer({});
        QVERIFY(awaitTask(c->load()).done);
        QCOMPARE(int(m_faves.calls.size()), 2);
        QVERIFY(c->items().isEmpty());
    }

    // A failed fetch keeps the list; the error shows only without rows.
    void failureKeepsList()
    {
        answer({ saved(u"s"_s, u"a"_s, 1) });
        auto c = make();
        QVERIFY(awaitTask(c->load()).done);
        // The failure wins over the answer still set, so an item found afterwards can only come
        // from the first load.
        m_faves.failures.insert(int(FaveTargetType::Episode), u"boom"_s);
        QVERIFY(awaitTask(c->load()).done);
        // The controller reports its own text key, not the message of the failed fetch.
        QCOMPARE(c->errorText(), std::optional<QString>(u"discover.mine.followsError"_s));
        QCOMPARE(c->items().size(), 1);
        QCOMPARE(c->viewState(), int(FavedEpisodesController::List));
        // The same failure in a controller that never had rows gives the error view.
        auto fresh = make();
        QVERIFY(awaitTask(fresh->load()).done);
        QCOMPARE(fresh->viewState(), int(FavedEpisodesController::Error));
    }

    // The cached feed's episode wins; else the snapshot when it has audio; else nothing plays.
    void resolve_data()
    {
        QTest::addColumn<bool>("inCache");
        QTest::addColumn<QString>("audioUrl");
        QTest::addColumn<QString>("plays"); // the played audio, "" when the row does not play
        QTest::newRow("cached feed entry")
            << true << u"https://cdn.example/snap.mp3"_s << u"https://feed.example/a.mp3"_s;
        QTest::newRow("snapshot") << false << u"https://cdn.example/snap.mp3"_s
                                  << u"https://cdn.example/snap.mp3"_s;
        QTest::newRow("nothing") << false << QString() << QString();
    }
    void resolve()
    {
        QFETCH(bool, inCache);
        QFETCH(QString, audioUrl);
        QFETCH(QString, plays);
        FaveItem item = saved(u"s"_s, u"a"_s, 1);
        item.audioUrl = audioUrl;
        if (inCache) {
            // Placed first in the feed, so taking the first entry instead of matching the guid
            // would fail.
            RssEpisode other = episode(u"other"_s, 2);
            RssEpisode mine = episode(u"a"_s, 1);
            // Differs from the snapshot's address, so the played audio tells which source was
            // used.
            mine.audioUrl = u"https://feed.example/a.mp3"_s;
            m_cache.insert(u"s"_s, { other, mine });
            // The same guid under another show is not this episode.
            m_cache.insert(u"t"_s, { episode(u"a"_s, 1) });
        }
        answer({ item });
        auto c = make();
        QVERIFY(awaitTask(c->load()).done);
        const LibraryRow *row = c->rows()->row(0);
        // The key joins the show id and the guid, so equal guids from two shows stay apart.
        QCOMPARE(row->key, u"fav-s-a"_s);
        QCOMPARE(row->playable, !plays.isEmpty());
        c->playRow(0);
        QCOMPARE(m_played.size(), plays.isEmpty() ? 0 : 1);
        // Nothing was played, so there is no first target to read below.
        if (plays.isEmpty())
            return;
        const LibraryEpisodeTarget &t = m_played.first();
        QCOMPARE(t.episode.audioUrl, plays);
        QCOMPARE(t.showTitle, u"Show s"_s);
        QCOMPARE(t.coverUrl, std::optional<QString>(item.coverUrl));
        if (!inCache) {
            QCOMPARE(t.episode.title, item.title);
            QCOMPARE(t.episode.durationMs, item.durationMs);
            QCOMPARE(t.episode.imageUrl, std::optional<QString>(item.coverUrl));
            // The saved item gives no value for these, so the episode built from it must leave
            // them unset.
            QVERIFY(!t.episode.publishedAt && !t.episode.isExplicit && !t.episode.guidIsFallback);
        }
    }

    void minorMode()
    {
        // The explicit item is the newer one and so sits in row 0; once it is hidden, a moves up
        // to that row. The filter acts on the loaded list, with no new load().
        FaveItem rude = saved(u"s"_s, u"r"_s, 2);
        rude.snapshotExplicit = true;
        answer({ rude, saved(u"s"_s, u"a"_s, 1) });
        auto c = make();
        QVERIFY(awaitTask(c->load()).done);
        QCOMPARE(c->rows()->count(), 2);
        c->setHideExplicit(true);
        QCOMPARE(c->rows()->count(), 1);
        QCOMPARE(c->rows()->row(0)->guid, u"a"_s);
    }

    void pullToRefresh()
    {
        answer({ saved(u"s"_s, u"a"_s, 1) });
        auto c = make();
        // refresh() hands back nothing to await here, so the test polls its flag. One pull makes
        // one fetch and one status refresh.
        c->refresh();
        QTRY_VERIFY(!c->refreshing());
        QCOMPARE(int(m_faves.calls.size()), 1);
        QCOMPARE(m_statusRefreshes, 1);
        QCOMPARE(c->items().size(), 1);
    }

    // Another user: the old list goes at once; a failing fetch for them shows the error, and
    // a fetch for the previous user that answers late is dropped.
    void userSwitch()
    {
        answer({ saved(u"s"_s, u"a"_s, 1) });
        auto c = make();
        c->setUserId(u"alice"_s);
        QVERIFY(awaitTask(c->load()).done);
        QCOMPARE(c->rows()->count(), 1);
        // Set before the switch, because changing the user starts the fetch by itself.
        m_faves.failures.insert(int(FaveTargetType::Episode), u"boom"_s);
        c->setUserId(u"bob"_s);
        QTRY_VERIFY(!c->isLoading());
        // Two in all: one for alice, one that the switch to bob started.
        QCOMPARE(int(m_faves.calls.size()), 2);
        QVERIFY(c->items().isEmpty());
        QCOMPARE(c->rows()->count(), 0);
        QCOMPARE(c->viewState(), int(FavedEpisodesController::Error));

        m_faves.failures.clear();
        m_faves.hold = true;
        // Started without awaiting: the held fetch would keep awaitTask() from finishing.
        QVERIFY(TestSupport::startTask(c->load())); // bob's retry, held
        c->setUserId(QString());
        m_faves.held.last()->answer({ saved(u"s"_s, u"b"_s, 1) });
        // Lets the event loop resume the waiting coroutine; checked straight away, an empty list
        // would not show that the late answer was dropped.
        QTest::qWait(0);
        QTRY_VERIFY(m_faves.held.last()->answered);
        QCoreApplication::processEvents();
        QVERIFY(c->items().isEmpty());
        QVERIFY(!c->isLoading());
    }
};

// Needs no display: the controller is tested without any window.
QTEST_GUILESS_MAIN(TestFavedEpisodesController)
#include "tst_faved_episodes_controller.moc"
