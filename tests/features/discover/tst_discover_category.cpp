// A category page's rules without a screen: the strip's and the chip grid's geometry, the
// pager's settling after a hand-off, what the chart shows in each state, minor mode, the
// meta line, which episode record a card opens or plays, and the wide detail pane's root.
#include "features/discover/discover_category_model.h"
#include "features/discover/discover_controller.h"
#include "features/discover/discover_detail_state.h"
#include "features/discover/discover_layout.h"
#include "services/catalog/discover_nav_prefs_service.h"
#include "services/catalog/podcast_categories_provider.h"
#include "services/storage/key_value_store.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// The title follows from the id, so show("a") is titled "Show a" and tests can tell rows apart by
// id alone. Explicitness stays unset unless asked for; it is the only thing that separates the
// shows minor mode hides from those it keeps.
ChartItem show(const QString &id, bool isExplicit = false)
{
    ChartItem i;
    i.showId = id;
    i.title = u"Show "_s + id;
    if (isExplicit)
        i.explicitness = u"explicit"_s;
    return i;
}

// The show fields are the same for any guid, so the expected call strings below can carry a fixed
// "s1" and "The Show". Only the title and the audio address vary with the guid: g2's address ends
// in g2.mp3, which tells a record built from the card from a cached one.
CategoryEpisodeItem pick(const QString &guid, bool isExplicit = false)
{
    CategoryEpisodeItem i;
    i.showId = u"s1"_s;
    i.rssGuid = guid;
    i.title = u"Episode "_s + guid;
    i.showTitle = u"The Show"_s;
    i.author = u"Ann"_s;
    i.coverUrl = u"https://img.example/c.jpg"_s;
    i.audioUrl = u"https://cdn.example/"_s + guid + u".mp3"_s;
    if (isExplicit)
        i.explicitness = u"explicit"_s;
    return i;
}

// Keeps the model's order, so a comparison with a list checks the order of the rows as well as
// which ones are there.
QStringList showIds(const ShowListModel *m)
{
    QStringList out;
    for (const auto &e : m->entries())
        out << e.showId;
    return out;
}

// English texts for the label keys, "@count" filled.
Translator english()
{
    Translator t;
    // A key without a text comes back as itself, so a missing translation shows up as the raw key
    // in a failed comparison. A missing "count" parameter replaces the placeholder with an empty
    // string.
    t.lookup = [](const QString &key, const QVariantMap &params) {
        static const QHash<QString, QString> texts { { u"showDetail.minutes"_s, u"@count min"_s },
            { u"time.daysAgo"_s, u"@count d ago"_s }, { u"time.hoursAgo"_s, u"@count h ago"_s },
            { u"discover.chart.error"_s, u"Failed to load the chart, please retry"_s } };
        QString text = texts.value(key, key);
        return text.replace(u"@count"_s, params.value(u"count"_s).toString());
    };
    return t;
}
} // namespace

// Tests build a category model as a local on top of the controller made in init(). The controller
// gets its lists from fakes that read m_chart, m_picks and the switches when called, so a test
// sets these before it loads. The model holds a raw pointer to the controller, which holds because
// the local goes away before cleanup() resets the controller.
class TestDiscoverCategory : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    KeyValueStore m_store;
    std::unique_ptr<PodcastCategoriesProvider> m_categories;
    std::unique_ptr<DiscoverNavPrefsService> m_prefs;
    std::unique_ptr<DiscoverController> m_controller;
    // What the fake catalog answers next, and how long it takes.
    QList<ChartItem> m_chart;
    QList<CategoryEpisodeItem> m_picks;
    bool m_chartFails = false;
    // Zero answers within the call itself, with no event loop turn. A positive delay suspends the
    // answer, which is what lets a test see the loading state in between.
    int m_delayMs = 0;
    bool m_minor = false;
    FakeClock m_clock;
    QList<RssEpisode> m_cached;
    // One string per call into the category services, in call order. Tests read the end with
    // takeLast() or compare the whole list to prove that nothing else was called.
    QStringList m_calls;

    DiscoverCategoryServices services()
    {
        DiscoverCategoryServices s;
        // Read through a callback, so flipping m_minor tells the model nothing by itself; a test
        // has to call refilter() afterwards.
        s.minorMode = [this] { return m_minor; };
        s.cachedEpisodes = [this](const QString &showId) {
            // Cache lookups are logged too. An open that succeeds leaves a "cache" entry followed
            // by a "page" entry, while one that is refused leaves the "cache" entry alone.
            m_calls << u"cache "_s + showId;
            return m_cached;
        };
        s.openShow = [this](const QString &id) { m_calls << u"show "_s + id; };
        s.openEpisodePage = [this](const EpisodeDetailArguments &a) {
            m_calls << u"page "_s + a.episode.guid + u" "_s + a.showId + u" "_s + a.showTitle.value_or(u"-"_s)
                    + u" autoplay="_s + QString::number(a.autoplay) + u" subtitles="_s
                    + QString::number(a.openSubtitles) + u" description="_s + a.episode.description;
        };
        s.play
            = [this](const RssEpisode &e, const QString &cover, const QString &showId, const QString &title) {
                  m_calls << u"play "_s + e.guid + u" "_s + cover + u" "_s + showId + u" "_s + title;
              };
        s.clock = &m_clock;
        s.translate = english();
        return s;
    }

private Q_SLOTS:
    // The order follows the pointers: prefs take the store and the categories, and the controller
    // takes the prefs. The store keeps its directory from test to test, so it is cleared here, or
    // tabs hidden or moved in one test could reach the next.
    void init()
    {
        QVERIFY(m_store.open(m_dir.path()));
        m_store.clear();
        m_categories = std::make_unique<PodcastCategoriesProvider>(nullptr);
        m_prefs = std::make_unique<DiscoverNavPrefsService>(
            0, &m_store, [] { return std::optional<QString>(); }, m_categories.get());
        m_chart = { show(u"a"_s), show(u"b"_s) };
        m_picks = { pick(u"g1"_s) };
        m_chartFails = false;
        m_delayMs = 0;
        m_minor = false;
        m_cached.clear();
        m_calls.clear();
        DiscoverServices s;
        s.listChart = [this](QString, std::optional<QString>, QString) -> QCoro::Task<QList<ChartItem>> {
            // Delay, outcome and rows are copied before the first suspension, so the answer
            // reflects the moment of the request. Setting m_chartFails while a delayed load is
            // under way changes the next request, not that one.
            const int delay = m_delayMs;
            const bool fails = m_chartFails;
            QList<ChartItem> items = m_chart;
            if (delay > 0) {
                // The timer lives in the coroutine's frame and repeats by default, but it is
                // awaited once and destroyed at the end of this block, so it fires a single time.
                QTimer timer;
                timer.start(delay);
                co_await timer;
            }
            // Thrown inside a coroutine, the exception is kept in the task and comes out where the
            // caller awaits it, as a failed network request would.
            if (fails)
                throw std::runtime_error("chart down");
            co_return items;
        };
        // Works like the chart's fake but has no failure switch, so m_chartFails leaves the picks
        // answering normally.
        s.listCategoryEpisodes
            = [this](QString, std::optional<QString>, QString) -> QCoro::Task<QList<CategoryEpisodeItem>> {
            const int delay = m_delayMs;
            QList<CategoryEpisodeItem> items = m_picks;
            if (delay > 0) {
                QTimer timer;
                timer.start(delay);
                co_await timer;
            }
            co_return items;
        };
        s.prefs = m_prefs.get();
        s.translate = english();
        m_controller = std::make_unique<DiscoverController>(std::move(s));
    }
    void cleanup()
    {
        // The controller goes first because it points at the prefs, which in turn point at the
        // categories. The reverse order would leave a live object with a dangling pointer.
        m_controller.reset();
        m_prefs.reset();
        m_categories.reset();
    }

    void stripGeometry_data()
    {
        QTest::addColumn<int>("episodes");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << 0 << 0 << 0;
        QTest::newRow("two") << 2 << 1 << 2;
        QTest::newRow("three") << 3 << 1 << 3;
        // Columns fill three at a time: seven picks need three columns (3 + 3 + 1), and the height
        // stops at three rows, 270 for cards of 90. With two picks the single column is only two
        // rows high, 180.
        QTest::newRow("seven") << 7 << 3 << 3;
    }
    void stripGeometry()
    {
        QFETCH(int, episodes);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QCOMPARE(DiscoverLayout::stripColumns(episodes), columns);
        QCOMPARE(DiscoverLayout::stripHeight(episodes, 90), 90.0 * rows);
    }

    void cardHeight()
    {
        // Never lower than the cover plus its insets; larger text makes it taller.
        QCOMPARE(DiscoverLayout::episodeRowHeight(4, 4, 4), 76.0);
        // The two lines of 18 make the 36, and 2 + 6 + 24 = 32 is fixed spacing, 98 in total. With
        // 4, 4, 4 the same sum gives only 4 + 2 + 8 + 6 + 4 + 24 = 48, so the minimum of 76
        // applies.
        QCOMPARE(DiscoverLayout::episodeRowHeight(14, 18, 16), 14 + 2 + 36 + 6 + 16 + 24.0);
        QVERIFY(DiscoverLayout::episodeRowHeight(21, 27, 24) > DiscoverLayout::episodeRowHeight(14, 18, 16));
    }

    void chipGrid_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("cell");
        // Width 430: cells of 100, 10 apart; rows 44 high, 14 apart.
        QTest::newRow("first") << QPointF(1, 1) << 6 << 0;
        QTest::newRow("fourth") << QPointF(330 + 99, 43) << 6 << 3;
        // Four cells fit a row, since 4 * 100 + 3 * 10 = 430. Here x = 115 lies in column 1 (110
        // to 210) and y = 78 in row 1 (58 to 102), giving cell 1 * 4 + 1 = 5.
        QTest::newRow("second row") << QPointF(115, 58 + 20) << 6 << 5;
        QTest::newRow("gap between cells") << QPointF(105, 20) << 6 << -1;
        QTest::newRow("gap between rows") << QPointF(20, 50) << 6 << -1;
        // The point is inside the place of cell 6 (column 2, row 1), but six chips end at cell 5,
        // so the count has to be checked as well as the geometry.
        QTest::newRow("past the last chip") << QPointF(230, 70) << 6 << -1;
        QTest::newRow("outside") << QPointF(-1, 10) << 6 << -1;
    }
    void chipGrid()
    {
        QFETCH(QPointF, point);
        QFETCH(int, count);
        QFETCH(int, cell);
        QCOMPARE(DiscoverLayout::chipCellWidth(430), 100.0);
        QCOMPARE(DiscoverLayout::chipCell(5, 430), QRectF(110, 58, 100, 44));
        QCOMPARE(DiscoverLayout::chipGridHeight(6, 430), 44 * 2 + 14.0);
        QCOMPARE(DiscoverLayout::chipCellAt(point, 430, count), cell);
    }

    void handOffTarget_data()
    {
        QTest::addColumn<double>("page");
        QTest::addColumn<double>("velocity");
        QTest::addColumn<int>("target");
        // Speed decides once it is above 300, and a negative velocity means forward: at -301 the
        // pager goes from 1.2 on to page 2, although page 1 is nearer. At exactly -300 the nearest
        // page wins, so 1.4 settles on 1.
        QTest::newRow("fling forward") << 1.2 << -301.0 << 2;
        QTest::newRow("fling back") << 1.8 << 301.0 << 1;
        QTest::newRow("slow, half-way") << 1.6 << -200.0 << 2;
        QTest::newRow("slow, not half-way") << 1.4 << -300.0 << 1;
        // Going forward from 4.3 would give page 5, but five pages end at index 4, so the target
        // is clamped.
        QTest::newRow("past the last page") << 4.3 << -900.0 << 4;
    }
    void handOffTarget()
    {
        QFETCH(double, page);
        QFETCH(double, velocity);
        QFETCH(int, target);
        QCOMPARE(DiscoverLayout::handOffTarget(page, velocity, 5), target);
    }

    void chartStates()
    {
        DiscoverCategoryModel model(m_controller.get(), u"2002"_s, services());
        // Not asked for yet: the empty state.
        QCOMPARE(model.chartState(), u"empty"_s);
        // The delay stays on for the rest of this test, so the later refresh and retry can also be
        // caught half-way.
        m_delayMs = 30;
        auto load = TestSupport::startTask(m_controller->loadChart(u"2002"_s));
        QCOMPARE(model.chartState(), u"loading"_s);
        QTRY_VERIFY(load->done);
        QCOMPARE(model.chartState(), u"rows"_s);
        QCOMPARE(showIds(model.chartRows()), QStringList({ u"a"_s, u"b"_s }));
        // A refresh that fails keeps the rows and shows no error.
        m_chartFails = true;
        // Created before the refresh starts, so it counts both changes: to true when the refresh
        // begins and back to false when it ends.
        QSignalSpy refreshing(&model, &DiscoverCategoryModel::refreshingChanged);
        auto refresh = TestSupport::startTask(model.refreshTask());
        QVERIFY(model.refreshing());
        QCOMPARE(model.chartState(), u"rows"_s);
        QTRY_VERIFY(refresh->done);
        QVERIFY(!model.refreshing());
        QCOMPARE(refreshing.size(), 2);
        QCOMPARE(model.chartState(), u"rows"_s);
        // Without rows the error state shows, and its retry loads the chart only.
        DiscoverCategoryModel other(m_controller.get(), u"2003"_s, services());
        TestSupport::waitTask(m_controller->loadChart(u"2003"_s));
        QCOMPARE(other.chartState(), u"error"_s);
        QCOMPARE(other.errorText(), u"Failed to load the chart, please retry"_s);
        m_chartFails = false;
        other.retry();
        QCOMPARE(other.chartState(), u"loading"_s);
        QTRY_COMPARE(other.chartState(), u"rows"_s);
        // The picks of this genre were never asked for, so a retry that also loaded them would
        // mark this section as loaded.
        QVERIFY(!m_controller->episodeSectionFor(u"2003"_s)->loaded());
    }

    void minorMode()
    {
        m_chart = { show(u"x"_s, true), show(u"y"_s, true) };
        m_picks = { pick(u"g1"_s, true), pick(u"g2"_s) };
        DiscoverCategoryModel model(m_controller.get(), u"2001"_s, services());
        TestSupport::waitTask(m_controller->loadChart(u"2001"_s));
        TestSupport::waitTask(m_controller->loadCategoryEpisodes(u"2001"_s));
        QCOMPARE(model.chartRows()->count(), 2);
        QVERIFY(model.showChartTitle());
        m_minor = true;
        // Filtering happens in the model's own rows. The controller's section still holds both
        // shows, which is why leaving minor mode can bring them back without a request.
        model.refilter();
        // Only explicit shows: the empty state; the sections keep everything.
        QCOMPARE(model.chartState(), u"empty"_s);
        QCOMPARE(model.episodes()->count(), 1);
        QCOMPARE(model.episodes()->rows().at(0).item.rssGuid, u"g2"_s);
        QCOMPARE(m_controller->sectionFor(u"2001"_s)->count(), 2);
        // Only explicit picks: the block and the chart's title go, the rows stay.
        m_chart = { show(u"z"_s) };
        m_picks = { pick(u"g1"_s, true) };
        // The genre is already loaded, so without the force argument the new m_chart and m_picks
        // would not be fetched.
        TestSupport::waitTask(m_controller->loadChart(u"2001"_s, true));
        TestSupport::waitTask(m_controller->loadCategoryEpisodes(u"2001"_s, true));
        QVERIFY(!model.showEpisodes());
        QVERIFY(!model.showChartTitle());
        QCOMPARE(model.chartState(), u"rows"_s);
        m_minor = false;
        model.refilter();
        // The explicit pick is visible again once minor mode is off, and the chart's title returns
        // along with the episode block.
        QVERIFY(model.showChartTitle());
    }

    void metaLine_data()
    {
        QTest::addColumn<QVariant>("durationMs");
        QTest::addColumn<int>("hoursAgo"); // -1: no time
        QTest::addColumn<QString>("meta");
        QTest::newRow("both") << QVariant(qint64(30 * 60'000)) << 48 << "30 min · 2 d ago";
        QTest::newRow("no duration") << QVariant() << 5 << "5 h ago";
        QTest::newRow("zero duration") << QVariant(qint64(0)) << 5 << "5 h ago";
        // 90,000 ms is a minute and a half and shows as 2 min, so the minutes are not cut down to
        // 1. With one part missing, the separator goes too.
        QTest::newRow("no time") << QVariant(qint64(90'000)) << -1 << "2 min";
        QTest::newRow("nothing") << QVariant() << -1 << "";
    }
    void metaLine()
    {
        QFETCH(QVariant, durationMs);
        QFETCH(int, hoursAgo);
        QFETCH(QString, meta);
        CategoryEpisodeItem item = pick(u"g1"_s);
        item.cefrLevel = u"B1"_s;
        // An invalid variant leaves the duration unset, which is a different input from the zero
        // in the "zero duration" row, though both must give the same text.
        if (durationMs.isValid())
            item.durationMs = durationMs.toLongLong();
        if (hoursAgo >= 0)
            item.publishedAt = m_clock.now().addSecs(-3600 * hoursAgo);
        m_picks = { item };
        DiscoverCategoryModel model(m_controller.get(), u"2001"_s, services());
        TestSupport::waitTask(m_controller->loadCategoryEpisodes(u"2001"_s));
        const QVariantMap row = model.episodes()->get(0);
        QCOMPARE(row.value(u"meta"_s).toString(), meta);
        QCOMPARE(row.value(u"cefrLevel"_s).toString(), u"B1"_s);
    }

    void cardsOpenTheCachedRecordOrOneBuiltFromTheCard()
    {
        CategoryEpisodeItem bare = pick(u"g3"_s);
        bare.audioUrl.clear();
        m_picks = { pick(u"g1"_s), pick(u"g2"_s), bare };
        DiscoverCategoryModel model(m_controller.get(), u"2001"_s, services());
        TestSupport::waitTask(m_controller->loadCategoryEpisodes(u"2001"_s));
        RssEpisode cached;
        cached.guid = u"g1"_s;
        cached.title = u"Cached title"_s;
        cached.audioUrl = u"https://cdn.example/cached.mp3"_s;
        cached.description = u"From the feed"_s;
        // Only g1 has a cached record. The fake returns this list for any show, so the model has
        // to find the episode by its guid.
        m_cached = { cached };

        model.openEpisode(0);
        QCOMPARE(
            m_calls.takeLast(), u"page g1 s1 The Show autoplay=0 subtitles=0 description=From the feed"_s);
        model.openEpisode(1);
        QCOMPARE(m_calls.takeLast(), u"page g2 s1 The Show autoplay=0 subtitles=0 description="_s);
        // Resolving looks in the cache first and falls back to the card's own fields, so g2 gets
        // the card's audio and cover addresses.
        const auto built = model.resolveEpisode(m_picks.at(1));
        QVERIFY(built);
        QCOMPARE(built->audioUrl, u"https://cdn.example/g2.mp3"_s);
        QCOMPARE(built->imageUrl, u"https://img.example/c.jpg"_s);
        QVERIFY(!built->guidIsFallback);
        // The cached record for g1 has no image set, and the expected cover is the card's, so
        // playing takes the cover from the card even when the episode comes from the cache.
        model.playEpisode(0);
        QCOMPARE(m_calls.takeLast(), u"play g1 https://img.example/c.jpg s1 The Show"_s);
        // Neither in the cache nor with an audio address: nothing happens.
        m_calls.clear();
        model.openEpisode(2);
        model.playEpisode(2);
        QCOMPARE(m_calls, QStringList({ u"cache s1"_s, u"cache s1"_s }));
        TestSupport::waitTask(m_controller->loadChart(u"2001"_s));
        model.openShow(1);
        QCOMPARE(m_calls.takeLast(), u"show b"_s);
        // The chart has two shows, so index 2 is out of range and is ignored. The two entries
        // counted next are the cache lookups from above.
        model.openShow(2);
        QCOMPARE(m_calls.size(), 2);
    }
    // The wide detail pane shows the followed shows only for a session on the Library tab, and
    // follows the tab and the session as they change.
    void detailRoot_data()
    {
        QTest::addColumn<bool>("session");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("pageExists");
        QTest::addColumn<bool>("shows");
        QTest::newRow("signed in, library") << true << 0 << true << true;
        QTest::newRow("signed in, category") << true << 2 << true << false;
        QTest::newRow("guest, library") << false << 0 << true << false;
        QTest::newRow("no page yet") << true << 0 << false << false;
    }
    void detailRoot()
    {
        QFETCH(bool, session);
        QFETCH(int, tab);
        QFETCH(bool, pageExists);
        QFETCH(bool, shows);
        bool signedIn = session;
        m_controller->selectTab(tab);
        // The session is captured by reference, so the later assignment to signedIn is what the
        // state reads on refresh. The tab is selected beforehand, so that first change is not
        // among the counted signals.
        DiscoverDetailState state(
            m_controller.get(), [&signedIn] { return signedIn; },
            pageExists ? QUrl(u"qrc:/followed.qml"_s) : QUrl());
        QCOMPARE(state.showsFollowedShows(), shows);
        QSignalSpy changed(&state, &DiscoverDetailState::changed);
        // Another tab, then back.
        m_controller->selectTab(tab == 0 ? 1 : 0);
        QCOMPARE(state.showsFollowedShows(), pageExists && session && tab != 0);
        m_controller->selectTab(tab);
        QCOMPARE(state.showsFollowedShows(), shows);
        // With a page and a session, leaving the tab and coming back each flip the answer, hence
        // two signals. In the other rows the answer stays false throughout and nothing may be
        // emitted.
        QCOMPARE(changed.size(), pageExists && session ? 2 : 0);
        // Signing out (or in) takes effect on refresh, without a tab change.
        signedIn = !session;
        state.refresh();
        QCOMPARE(state.showsFollowedShows(), pageExists && !session && tab == 0);
    }
};

// The guiless main gives an event loop for timers and coroutines without needing a display. The
// moc file is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestDiscoverCategory)
#include "tst_discover_category.moc"
