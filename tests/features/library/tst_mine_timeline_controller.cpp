/*
 * Checks the mine timeline controller, and the in-place merge of one show's rows, without any
 * view. A controller test fills fakes for follows and feeds, makes a controller over them, awaits
 * load() and then compares entries, follow order, row counts and states. A finished load() means
 * that the follows are in; feeds may still be under way, and pendingFeeds() counts them. With
 * holdRevalidations set, those fetches stay open until the test calls finish(i), where i is the
 * position in the fake's list of reads. init() replaces the fakes before every test function and
 * data row, so no result carries over.
 */
#include "features/library/mine_timeline_controller.h"
#include "library_fakes.h"
#include "services/catalog/takedown_service.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using namespace LibraryFakes;
using TestSupport::awaitTask;
using namespace Qt::StringLiterals;

namespace {

// "a|5|3,1,-": show a followed on day 5, its feed caching episodes of days 3, 1 and one
// without a time; "a|-|" no follow time and an empty feed; "a|5" no feed address.
struct ShowSpec {
    FaveItem follow;
    QList<RssEpisode> episodes;
};

// Splits on the bars: "a|5|3,1,-" gives a follow on day 5 and guids "a:0", "a:1", "a:2" with
// titles "a3", "a1", "a-". The number of parts decides about the feed address, so "a|5|" has an
// address and no episodes, while "a|5" has none.
ShowSpec parseShow(const QString &spec)
{
    const QStringList parts = spec.split(u'|');
    const QString id = parts.value(0);
    const QString followed = parts.value(1);
    ShowSpec out;
    out.follow = follow(
        id, followed == u"-" ? std::nullopt : std::optional<int>(followed.toInt()), parts.size() > 2);
    // Splitting an empty text would still give one empty part, which toInt() reads as 0, so an
    // empty feed would gain an episode of day 0.
    if (parts.size() > 2 && !parts[2].isEmpty()) {
        // The guid carries the position, not the day, so two episodes of one day stay apart and
        // takenDown can name them by index.
        int n = 0;
        for (const QString &d : parts[2].split(u',')) {
            const QString label = id + d;
            RssEpisode e = episode(
                id + u':' + QString::number(n++), d == u"-" ? std::nullopt : std::optional<int>(d.toInt()));
            e.title = label;
            out.episodes.append(e);
        }
    }
    return out;
}

QString labels(const QList<TimelineEntry> &entries)
{
    QStringList out;
    for (const TimelineEntry &e : entries)
        out.append(e.episode().title);
    return out.join(u' ');
}

QString followOrder(const QList<FaveItem> &follows)
{
    QStringList out;
    for (const FaveItem &f : follows)
        out.append(f.showId);
    return out.join(u' ');
}

} // namespace

class TestMineTimelineController : public QObject {
    Q_OBJECT
private:
    // Replaced for each test; m_feeds is the plain pointer to the current one. A controller holds
    // the same pointer, so it must be gone before init() runs again, which is why tests keep it in
    // a local variable.
    std::unique_ptr<FakeFeeds> m_feedsOwner;
    FakeFeeds *m_feeds = nullptr;
    FakeFaves m_faves;
    std::unique_ptr<TakedownService> m_takedowns;
    TakedownList m_takedownAnswer;
    FakeClock m_clock { day(40) };
    QList<LibraryEpisodeTarget> m_opened;
    QList<LibraryEpisodeTarget> m_played;
    QStringList m_shows;

    // The controller gets pointers to this object's fakes, and hooks that append to its lists. No
    // user is set and nothing is loaded, so a test can still change the fakes before its first
    // load().
    std::unique_ptr<MineTimelineController> make()
    {
        LibraryServices s;
        s.listFaves = m_faves.function();
        s.feeds = m_feeds;
        s.takedowns = m_takedowns.get();
        s.clock = &m_clock;
        s.openEpisode = [this](const LibraryEpisodeTarget &t) { m_opened.append(t); };
        s.playEpisode = [this](const LibraryEpisodeTarget &t) { m_played.append(t); };
        s.openShow = [this](const QString &id) { m_shows.append(id); };
        return std::make_unique<MineTimelineController>(s);
    }

    // Serves the shows (follows in this order, their feeds cached) and loads.
    std::unique_ptr<MineTimelineController> loaded(const QStringList &shows)
    {
        QList<FaveItem> follows;
        for (const QString &spec : shows) {
            const ShowSpec s = parseShow(spec);
            follows.append(s.follow);
            m_feeds->cached.insert(s.follow.showId, s.episodes);
        }
        m_faves.answers.insert(int(FaveTargetType::Show), follows);
        auto c = make();
        // An unfinished load gives null, which callers check before use.
        if (!awaitTask(c->load()).done)
            return nullptr;
        return c;
    }

    // Adds to what was taken down before: calls for "a:0" and "a:1" leave both keys in the list. A
    // failing QVERIFY returns from this helper only; the test goes on, though it is marked as
    // failed.
    void takeDown(const QString &showId, const QString &guid)
    {
        m_takedownAnswer.version = u"v1"_s;
        m_takedownAnswer.episodeKeys.insert(TakedownList::episodeKey(showId, guid));
        QVERIFY(awaitTask(m_takedowns->refresh()).done);
    }

private Q_SLOTS:
    void init()
    {
        m_feedsOwner = std::make_unique<FakeFeeds>();
        m_feeds = m_feedsOwner.get();
        m_faves = FakeFaves();
        m_takedownAnswer = TakedownList();
        m_opened.clear();
        m_played.clear();
        m_shows.clear();
        m_takedowns = std::make_unique<TakedownService>(
            [this](QString) -> QCoro::Task<std::optional<TakedownList>> {
                // A copy, so the service gets its own list and later changes to m_takedownAnswer
                // wait for the next refresh.
                std::optional<TakedownList> copy = m_takedownAnswer;
                co_return copy;
            },
            nullptr, [] { return false; });
    }

    // The merged timeline and the follows order for the shows' cached feeds.
    void merge_data()
    {
        QTest::addColumn<QStringList>("shows");
        QTest::addColumn<QStringList>("takenDown"); // "show:index"
        QTest::addColumn<QString>("timeline");
        QTest::addColumn<QString>("follows");
        QTest::newRow("no follows") << QStringList() << QStringList() << QString() << QString();
        // The four days interleave as 10, 7, 4, 1; a comes first among the follows because its
        // newest episode, day 10, beats b's day 7.
        QTest::newRow("newest first across shows")
            << QStringList { u"a|1|10,4"_s, u"b|2|7,1"_s } << QStringList() << u"a10 b7 a4 b1"_s << u"a b"_s;
        QTest::newRow("feed order is not the order")
            << QStringList { u"a|1|2,9,5"_s } << QStringList() << u"a9 a5 a2"_s << u"a"_s;
        // The undated episode goes behind b1 although its show leads; a is still placed by its
        // newest dated episode, day 5.
        QTest::newRow("undated episodes last")
            << QStringList { u"a|1|2,-,5"_s, u"b|1|1"_s } << QStringList() << u"a5 a2 b1 a-"_s << u"a b"_s;
        // Only c has an episode, so it counts with day 3 and not with its follow day 5; a and b
        // count with follow days 1 and 9, which gives 9, 3, 1.
        QTest::newRow("unread feed placed by follow time")
            << QStringList { u"a|1|"_s, u"b|9|"_s, u"c|5|3"_s } << QStringList() << u"c3"_s << u"b c a"_s;
        QTest::newRow("update time beats a later follow")
            << QStringList { u"a|30|2"_s, u"b|1|20"_s } << QStringList() << u"b20 a2"_s << u"b a"_s;
        // a has no episode and c only an undated one, and neither has a follow time. With no time
        // to compare they keep the order of the answer behind b, which counts with day 1.
        QTest::newRow("neither time goes last")
            << QStringList { u"a|-|"_s, u"b|1|"_s, u"c|-|-"_s } << QStringList() << u"c-"_s << u"b a c"_s;
        QTest::newRow("all taken down: ordered by follow time")
            << QStringList { u"a|8|5,4"_s, u"b|2|3"_s } << QStringList { u"a:0"_s, u"a:1"_s } << u"b3"_s
            << u"a b"_s;
        QTest::newRow("takedown of the same guid under another show")
            << QStringList { u"a|1|5"_s, u"b|1|4"_s } << QStringList { u"x:0"_s } << u"a5 b4"_s << u"a b"_s;
        QTest::newRow("no feed address contributes nothing")
            << QStringList { u"a|1"_s, u"b|2|3"_s } << QStringList() << u"b3"_s << u"b a"_s;
    }
    void merge()
    {
        QFETCH(QStringList, shows);
        QFETCH(QStringList, takenDown);
        QFETCH(QString, timeline);
        QFETCH(QString, follows);
        // Has to come before the load, so that the merge already leaves these episodes out. The
        // text before the colon is the show and the whole key the guid, as parseShow builds it.
        for (const QString &key : takenDown)
            takeDown(key.section(u':', 0, 0), key);
        auto c = loaded(shows);
        QVERIFY(c);
        QCOMPARE(labels(c->entries()), timeline);
        QCOMPARE(followOrder(c->follows()), follows);
        QCOMPARE(c->pendingFeeds(), 0);
        QVERIFY(!c->isLoading());
        // Holds because every case has fewer than 30 rows, the size of the first page.
        QCOMPARE(c->timelineRows()->count(), int(c->entries().size()));
        // The strip draws the same order.
        QStringList strip;
        for (const ShowListEntry &e : c->followRows()->entries())
            strip.append(e.showId);
        QCOMPARE(strip.join(u' '), follows);
        // Two bars mean a feed address, and only shows that have one may be read, each once.
        int withFeed = 0;
        for (const QString &s : shows)
            withFeed += s.count(u'|') >= 2 ? 1 : 0;
        QCOMPARE(int(m_feeds->reads.size()), withFeed);
    }

    // The in-place merge against the plain rule (the rest, then the show's rows, sorted
    // stably): few distinct times, so equal keys are common; shows come, go and come back.
    void replaceShowMatchesStableSort()
    {
        // The fixed seed gives the same 400 rounds on each run, so a failure can be repeated.
        QRandomGenerator rng(36);
        QList<std::shared_ptr<const FaveItem>> shows;
        for (int s = 0; s < 5; ++s)
            shows.append(std::make_shared<const FaveItem>(follow(QString(QChar(u'a' + s)), 1)));
        QList<TimelineEntry> timeline;
        // Runs on across rounds so that each row has its own guid; otherwise rows with equal times
        // could swap unnoticed.
        int serial = 0;
        for (int round = 0; round < 400; ++round) {
            const int tag = int(rng.bounded(5));
            QList<TimelineEntry> rows;
            for (int n = int(rng.bounded(8)); n > 0; --n) {
                // Days 0 to 5, with 6 standing for no time: seven possible times for up to 35
                // rows.
                const int d = int(rng.bounded(7));
                rows.append(TimelineEntry(
                    episode(QString::number(serial++), d == 6 ? std::nullopt : std::optional<int>(d)),
                    shows[tag], tag));
            }
            // The rows go into the merge sorted newest first, with equal times in the order they
            // were made.
            std::stable_sort(rows.begin(), rows.end(),
                [](const TimelineEntry &x, const TimelineEntry &y) { return x.sortKey() > y.sortKey(); });
            // Must be built before the call below, which moves the timeline away. Other shows'
            // rows go in first, so on equal times the stable sort keeps them ahead of the new
            // ones: with a row of b on day 3 in place, a new row of a on day 3 lands behind it.
            QList<TimelineEntry> expected;
            for (const TimelineEntry &e : std::as_const(timeline))
                if (e.showTag() != tag)
                    expected.append(e);
            expected.append(rows);
            std::stable_sort(expected.begin(), expected.end(),
                [](const TimelineEntry &x, const TimelineEntry &y) { return x.sortKey() > y.sortKey(); });
            timeline = LibraryTimeline::replaceShow(std::move(timeline), tag, rows);
            QStringList got, want;
            for (const TimelineEntry &e : std::as_const(timeline))
                got.append(e.key());
            for (const TimelineEntry &e : std::as_const(expected))
                want.append(e.key());
            QCOMPARE(got, want);
        }
    }

    // Which of the two rows of day 5 leads depends on the feed that is merged first, so both
    // orders pass; what counts is that neither row replaces the other.
    void sameInstantKeepsBoth()
    {
        auto c = loaded({ u"a|1|5,3"_s, u"b|1|5"_s });
        QVERIFY(c);
        const QString order = labels(c->entries());
        QVERIFY(order == u"a5 b5 a3" || order == u"b5 a5 a3");
    }

    // 150 episodes: the 100 newest stay, and the undated ones are the first cut.
    void perShowLimit()
    {
        // The undated episodes head the feed, so keeping just its first 100 would give the wrong
        // set. The dated ones run from d0 to d139, oldest first; the newest 100 are d139 down to
        // d40, since 139 - 40 + 1 = 100.
        QList<RssEpisode> list;
        for (int i = 0; i < 10; ++i)
            list.append(episode(u"u"_s + QString::number(i), std::nullopt));
        for (int i = 0; i < 140; ++i)
            list.append(episode(u"d"_s + QString::number(i), i));
        m_feeds->cached.insert(u"a"_s, list);
        m_faves.answers.insert(int(FaveTargetType::Show), { follow(u"a"_s, 1) });
        auto c = make();
        QVERIFY(awaitTask(c->load()).done);
        const QList<RssEpisode> kept = c->episodesByShow().value(u"a"_s);
        QCOMPARE(kept.size(), 100);
        QCOMPARE(kept.first().guid, u"d139"_s);
        QCOMPARE(kept.last().guid, u"d40"_s);
        QCOMPARE(c->entries().size(), 100);
        QCOMPARE(c->lastUpdatedAt(u"a"_s), std::optional<QDateTime>(day(139)));
        QCOMPARE(c->timelineRows()->count(), 30);
        QCOMPARE(c->visibleCount(), 30);
    }

    // The fetched list replaces the cached one as a whole; an unchanged feed (no callback)
    // merges nothing more.
    void revalidationReplacesShow()
    {
        m_feeds->holdRevalidations = true;
        auto c = loaded({ u"a|1|3,2"_s, u"b|1|1"_s });
        QVERIFY(c);
        QCOMPARE(labels(c->entries()), u"a3 a2 b1"_s);
        QCOMPARE(c->pendingFeeds(), 2);
        QSignalSpy merges(c.get(), &MineTimelineController::entriesChanged);
        // Day 0 is older than b's day 1, so replacing a's two episodes also moves a behind b in
        // the strip.
        RssEpisode fresh = episode(u"a:new"_s, 0);
        fresh.title = u"a0"_s;
        m_feeds->finish(0, QList<RssEpisode> { fresh });
        QCOMPARE(labels(c->entries()), u"b1 a0"_s);
        QCOMPARE(followOrder(c->follows()), u"b a"_s);
        // The merge is visible as soon as finish() returns, while the count may drop a little
        // later, so it is waited for.
        QTRY_COMPARE(c->pendingFeeds(), 1);
        m_feeds->finish(1);
        QTRY_COMPARE(c->pendingFeeds(), 0);
        // One merge for a; b's fetch ended without a new list.
        QCOMPARE(merges.size(), 1);
    }

    // Four workers at a time; each takes the next show once its fetch has ended.
    void fourWorkers()
    {
        m_feeds->holdRevalidations = true;
        auto c = loaded({ u"a|1|"_s, u"b|1|"_s, u"c|1|"_s, u"d|1|"_s, u"e|1|"_s, u"f|1|"_s });
        QVERIFY(c);
        QCOMPARE(int(m_feeds->reads.size()), 4);
        QCOMPARE(c->pendingFeeds(), 6);
        // Ends the fetch of c, whose worker takes e: five shows are left, four of them running and
        // f waiting.
        m_feeds->finish(2);
        QTRY_COMPARE(int(m_feeds->reads.size()), 5);
        QCOMPARE(m_feeds->reads.last().showId, u"e"_s);
        QCOMPARE(c->pendingFeeds(), 5);
        QCOMPARE(m_feeds->running(), 4);
        for (int i = 0; i < 6; ++i) {
            // Read i may not have begun yet: f, at index 5, starts only after another fetch has
            // ended.
            QTRY_VERIFY(i < m_feeds->reads.size());
            m_feeds->finish(i);
        }
        QTRY_COMPARE(c->pendingFeeds(), 0);
        QCOMPARE(int(m_feeds->reads.size()), 6);
    }

    // When load fetches, and what it leaves alone.
    void loadGuards_data()
    {
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("fetches");
        QTest::newRow("loaded, not forced: nothing") << false << false << 1;
        QTest::newRow("loaded, forced: again") << false << true << 2;
        QTest::newRow("after an error, not forced: again") << true << false << 2;
    }
    void loadGuards()
    {
        QFETCH(bool, firstFails);
        QFETCH(bool, force);
        QFETCH(int, fetches);
        if (firstFails)
            m_faves.failures.insert(int(FaveTargetType::Show), u"boom"_s);
        auto c = make();
        QVERIFY(awaitTask(c->load()).done);
        QCOMPARE(c->errorText().has_value(), firstFails);
        m_faves.failures.clear();
        QVERIFY(awaitTask(c->load(force)).done);
        QCOMPARE(int(m_faves.calls.size()), fetches);
        QVERIFY(!c->errorText());
        QVERIFY(c->loadedOnce());
    }

    void loadWhileFetchingDoesNothing()
    {
        m_faves.hold = true;
        auto c = make();
        // Runs up to its first wait without blocking, whereas awaitTask would wait for an answer
        // that comes only later.
        auto first = TestSupport::startTask(c->load());
        QVERIFY(c->isLoading());
        QCOMPARE(c->stripState(), int(MineTimelineController::StripLoading));
        QCOMPARE(c->timelineState(), int(MineTimelineController::TimelineLoading));
        // Ends at once although forced, since a fetch is under way; the call count stays at 1.
        QVERIFY(awaitTask(c->load(true)).done);
        QCOMPARE(int(m_faves.calls.size()), 1);
        m_faves.held.first()->answer({ follow(u"a"_s, 1, false) });
        QTRY_VERIFY(first->done);
        QVERIFY(!c->isLoading());
        QCOMPARE(followOrder(c->follows()), u"a"_s);
    }

    // A failed fetch keeps what was shown and says so; a later success clears the error.
    void failedFetchKeepsLists()
    {
        m_feeds->cached.insert(u"a"_s, { episode(u"a1"_s, 1) });
        m_faves.answers.insert(int(FaveTargetType::Show), { follow(u"a"_s, 1) });
        auto c = make();
        QVERIFY(awaitTask(c->load()).done);
        // The stored answer stays but the failure wins, so the lists compared below come from the
        // first load.
        m_faves.failures.insert(int(FaveTargetType::Show), u"boom"_s);
        QVERIFY(awaitTask(c->load(true)).done);
        QCOMPARE(c->errorText(), std::optional<QString>(u"discover.mine.followsError"_s));
        QCOMPARE(c->follows().size(), 1);
        QCOMPARE(c->entries().size(), 1);
        QVERIFY(!c->isLoading());
        // Follows on screen: the strip shows them, no error block.
        QCOMPARE(c->stripState(), int(MineTimelineController::StripList));
        QCOMPARE(c->timelineState(), int(MineTimelineController::TimelineList));
    }

    // A refresh while the previous load's feeds are read: the old workers stop after their
    // current show, their results are dropped and the count is the new load's.
    void newerLoadDropsOldWorkers()
    {
        // Reads 0 to 3 are a to d and stay open, while e waits for a worker.
        m_feeds->holdRevalidations = true;
        auto c = loaded({ u"a|1|"_s, u"b|1|"_s, u"c|1|"_s, u"d|1|"_s, u"e|1|"_s });
        QVERIFY(c);
        QCOMPARE(int(m_feeds->reads.size()), 4);
        const quint64 before = c->generation();
        // The second load follows only "e" and "f".
        m_faves.answers.insert(int(FaveTargetType::Show), { follow(u"e"_s, 1), follow(u"f"_s, 2) });
        QVERIFY(awaitTask(c->load(true)).done);
        QCOMPARE(c->generation(), before + 1);
        // The new load starts its own workers at once, although four old fetches are still open; e
        // and f become reads 4 and 5.
        QCOMPARE(int(m_feeds->reads.size()), 6);
        QCOMPARE(c->pendingFeeds(), 2);
        // An old worker's fetch lands: nothing merges, the count stays, no next show is taken.
        m_feeds->finish(0, QList<RssEpisode> { episode(u"a:x"_s, 9) });
        m_feeds->finish(1);
        // The old workers get a turn on the event loop here; without it the checks below could
        // pass before they had a chance to take another show.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QTRY_VERIFY(m_feeds->reads.size() == 6);
        QVERIFY(c->entries().isEmpty());
        QVERIFY(!c->episodesByShow().contains(u"a"_s));
        QCOMPARE(c->pendingFeeds(), 2);
        m_feeds->finish(4, QList<RssEpisode> { episode(u"e:1"_s, 3) });
        m_feeds->finish(5);
        QTRY_COMPARE(c->pendingFeeds(), 0);
        QCOMPARE(c->entries().size(), 1);
        QCOMPARE(followOrder(c->follows()), u"e f"_s);
        // The last two old fetches end after the new load is complete: they must not lower its
        // count below 0 or start another read.
        m_feeds->finish(2);
        m_feeds->finish(3);
        QTRY_COMPARE(m_feeds->running(), 0);
        QCOMPARE(int(m_feeds->reads.size()), 6);
        QCOMPARE(c->pendingFeeds(), 0);
    }

    void showFilterAndPaging()
    {
        QList<RssEpisode> a;
        for (int i = 0; i < 45; ++i)
            a.append(episode(u"a"_s + QString::number(i), 100 + i));
        QList<RssEpisode> b;
        for (int i = 0; i < 20; ++i)
            b.append(episode(u"b"_s + QString::number(i), i));
        m_feeds->cached.insert(u"a"_s, a);
        m_feeds->cached.insert(u"b"_s, b);
        m_faves.answers.insert(int(FaveTargetType::Show), { follow(u"a"_s, 1), follow(u"b"_s, 1) });
        auto c = make();
        QVERIFY(awaitTask(c->load()).done);
        QCOMPARE(c->entries().size(), 65);
        c->showMore();
        QCOMPARE(c->visibleCount(), 60);
        // Setting a filter goes back to the first page, and so does taking it off below, whatever
        // was shown before.
        c->toggleShowFilter(u"a"_s);
        QCOMPARE(c->visibleCount(), 30);
        QCOMPARE(c->filteredTimeline().size(), 45);
        QVERIFY(c->isDimmed(u"b"_s) && !c->isDimmed(u"a"_s));
        QCOMPARE(c->timelineRows()->count(), 30);
        c->showMore();
        QCOMPARE(c->visibleCount(), 60);
        QCOMPARE(c->timelineRows()->count(), 45);
        c->showMore();
        QCOMPARE(c->visibleCount(), 60);
        c->toggleShowFilter(u"a"_s);
        QVERIFY(!c->showFilter());
        QCOMPARE(c->visibleCount(), 30);
        QCOMPARE(c->timelineRows()->count(), 30);
        // A filter on a show that the next load no longer returns is cleared.
        c->toggleShowFilter(u"b"_s);
        m_faves.answers.insert(int(FaveTargetType::Show), { follow(u"a"_s, 1) });
        QVERIFY(awaitTask(c->load(true)).done);
        QVERIFY(!c->showFilter());
        QCOMPARE(c->visibleCount(), 30);
    }

    // Rows carry what they open, play and show.
    void rowsOpenAndPlay()
    {
        // Day 39 is a day before the clock's day 40, so this row has an age to show.
        RssEpisode withImage = episode(u"a:1"_s, 39);
        withImage.imageUrl = u"https://img.example/ep.jpg"_s;
        withImage.durationMs = 25 * 60 * 1000;
        m_feeds->cached.insert(u"a"_s, { withImage, episode(u"a:2"_s, std::nullopt) });
        FaveItem f = follow(u"a"_s, 1);
        f.title = QString();
        m_faves.answers.insert(int(FaveTargetType::Show), { f });
        auto c = make();
        QVERIFY(awaitTask(c->load()).done);
        LibraryRowsModel *rows = c->timelineRows();
        QCOMPARE(rows->count(), 2);
        const LibraryRow *first = rows->row(0);
        QCOMPARE(first->key, u"tl-a-a:1"_s);
        QCOMPARE(first->coverUrl, u"https://img.example/ep.jpg"_s);
        QVERIFY(!first->metaTime.isEmpty());
        QVERIFY(first->showTitle.isEmpty()); // empty follow title: the age alone
        QVERIFY(!first->infoLine.isEmpty());
        const LibraryRow *second = rows->row(1);
        // An episode without an image falls back to the cover of its show's follow; the target
        // passed on for playing carries the same cover.
        QCOMPARE(second->coverUrl, f.coverUrl);
        QVERIFY(second->metaTime.isEmpty());
        c->openRow(0);
        c->playRow(1);
        c->openShow(u"a"_s);
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().episode.guid, u"a:1"_s);
        QCOMPARE(m_opened.first().showAuthor, std::optional<QString>(f.author));
        QCOMPARE(m_played.first().episode.guid, u"a:2"_s);
        QCOMPARE(m_played.first().coverUrl, std::optional<QString>(f.coverUrl));
        QCOMPARE(m_shows, QStringList { u"a"_s });
    }

    // Minor mode leaves out explicit follows and their episodes, and explicit episodes.
    void minorMode()
    {
        FaveItem x = follow(u"x"_s, 3);
        x.explicitness = u"explicit"_s;
        RssEpisode rude = episode(u"a:r"_s, 6);
        rude.isExplicit = true;
        // x:1 is not explicit itself; it has to go because its show is. The episode a:r goes on
        // its own account while its show stays, which leaves a:1 as the one row of three.
        m_feeds->cached.insert(u"x"_s, { episode(u"x:1"_s, 5) });
        m_feeds->cached.insert(u"a"_s, { rude, episode(u"a:1"_s, 4) });
        m_faves.answers.insert(int(FaveTargetType::Show), { x, follow(u"a"_s, 1) });
        auto c = make();
        QVERIFY(awaitTask(c->load()).done);
        QCOMPARE(c->timelineRows()->count(), 3);
        c->setHideExplicit(true);
        QCOMPARE(c->followRows()->count(), 1);
        QCOMPARE(c->timelineRows()->count(), 1);
        QCOMPARE(c->timelineRows()->row(0)->guid, u"a:1"_s);
        // Only explicit follows: nothing in the strip, the timeline's empty state.
        m_faves.answers.insert(int(FaveTargetType::Show), { x });
        QVERIFY(awaitTask(c->load(true)).done);
        QTRY_COMPARE(c->pendingFeeds(), 0);
        // A follow is loaded but hidden, so the strip is empty like that of a user without
        // follows, while the timeline state is TimelineEmpty and not TimelineFollowsEmpty.
        QCOMPARE(c->stripState(), int(MineTimelineController::StripNothing));
        QCOMPARE(c->timelineState(), int(MineTimelineController::TimelineEmpty));
    }

    // States of the strip and the timeline before any row.
    void emptyStates_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("withFollow");
        QTest::addColumn<bool>("holdFeed");
        QTest::addColumn<int>("strip");
        QTest::addColumn<int>("timeline");
        using M = MineTimelineController;
        QTest::newRow("no follows") << false << false << false << int(M::StripNothing)
                                    << int(M::TimelineFollowsEmpty);
        // The error belongs to the strip; the timeline shows nothing, so it does not appear twice.
        QTest::newRow("error, no follows")
            << true << false << false << int(M::StripError) << int(M::TimelineNothing);
        QTest::newRow("feeds still read")
            << false << true << true << int(M::StripList) << int(M::TimelineLoading);
        QTest::newRow("feeds read, no episode")
            << false << true << false << int(M::StripList) << int(M::TimelineEmpty);
    }
    void emptyStates()
    {
        QFETCH(bool, fails);
        QFETCH(bool, withFollow);
        QFETCH(bool, holdFeed);
        QFETCH(int, strip);
        QFETCH(int, timeline);
        if (fails)
            m_faves.failures.insert(int(FaveTargetType::Show), u"boom"_s);
        if (withFollow)
            m_faves.answers.insert(int(FaveTargetType::Show), { follow(u"a"_s, 1) });
        m_feeds->holdRevalidations = holdFeed;
        auto c = make();
        QVERIFY(awaitTask(c->load()).done);
        QTRY_COMPARE(c->pendingFeeds(), holdFeed ? 1 : 0);
        QCOMPARE(c->stripState(), strip);
        QCOMPARE(c->timelineState(), timeline);
    }

    // Another user signs in: nothing of the previous user's lists survives, work in flight
    // for them is dropped, and a failing load shows the error.
    void userSwitch()
    {
        m_feeds->holdRevalidations = true;
        m_feeds->cached.insert(u"a"_s, { episode(u"a:1"_s, 2) });
        m_faves.answers.insert(int(FaveTargetType::Show), { follow(u"a"_s, 1), follow(u"b"_s, 1) });
        auto c = make();
        c->setUserId(u"alice"_s);
        QVERIFY(awaitTask(c->load()).done);
        c->toggleShowFilter(u"a"_s);
        QCOMPARE(c->entries().size(), 1);
        QCOMPARE(c->pendingFeeds(), 2);
        // The failure is what makes the checks below tell: a failed load adds nothing, so empty
        // lists prove that the switch itself cleared alice's. For the same user a failed load
        // would have kept them.
        m_faves.failures.insert(int(FaveTargetType::Show), u"boom"_s);
        c->setUserId(u"bob"_s);
        // The switch itself loads the new user's follows (the lists were in use).
        QTRY_VERIFY(!c->isLoading());
        QCOMPARE(int(m_faves.calls.size()), 2);
        QVERIFY(c->follows().isEmpty());
        QVERIFY(c->entries().isEmpty());
        QVERIFY(c->episodesByShow().isEmpty());
        QVERIFY(!c->showFilter());
        QCOMPARE(c->timelineRows()->count(), 0);
        QCOMPARE(c->followRows()->count(), 0);
        QCOMPARE(c->errorText(), std::optional<QString>(u"discover.mine.followsError"_s));
        QCOMPARE(c->stripState(), int(MineTimelineController::StripError));
        // Alice's feeds finish late: nothing of them lands.
        m_feeds->finish(0, QList<RssEpisode> { episode(u"a:2"_s, 3) });
        m_feeds->finish(1);
        QTRY_COMPARE(m_feeds->running(), 0);
        QVERIFY(c->entries().isEmpty());
        QCOMPARE(c->pendingFeeds(), 0);
        // The same user again (a token refresh) changes nothing.
        c->setUserId(u"bob"_s);
        QCOMPARE(int(m_faves.calls.size()), 2);
        // The error would be gone if the repeated id had cleared or reloaded anything.
        QVERIFY(c->errorText());
    }

    // A follows fetch for the previous user that answers after the switch is dropped.
    void userSwitchDuringFetch()
    {
        m_faves.hold = true;
        auto c = make();
        c->setUserId(u"alice"_s);
        // The fetch is still open when the user changes, so its answer arrives for nobody.
        auto first = TestSupport::startTask(c->load());
        c->setUserId(QString()); // signed out: cleared, nothing loads
        QVERIFY(!c->isLoading());
        QCOMPARE(int(m_faves.held.size()), 1);
        m_faves.held.first()->answer({ follow(u"a"_s, 1) });
        QTRY_VERIFY(first->done);
        QVERIFY(c->follows().isEmpty());
        QVERIFY(!c->loadedOnce());
        QVERIFY(!c->isLoading());
    }

    // Valid sub-tabs are 0 to 2. Choosing the current one again or one outside the range changes
    // nothing and sends no signal, hence one signal for three calls.
    void subTab()
    {
        auto c = make();
        QSignalSpy spy(c.get(), &MineTimelineController::subTabChanged);
        c->selectSubTab(2);
        c->selectSubTab(2);
        c->selectSubTab(3);
        QCOMPARE(c->subTab(), 2);
        QCOMPARE(spy.size(), 1);
    }
};

// Only an event loop is needed, for the tasks and the waits, so the test runs without a display.
QTEST_GUILESS_MAIN(TestMineTimelineController)
#include "tst_mine_timeline_controller.moc"
