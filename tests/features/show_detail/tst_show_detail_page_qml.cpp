// MERLOWAVE_TEST_NEEDS_X11
// The show page in QML under real mouse events, over the fake backend (show, feed, transcript
// statuses) and the real player, queue and temporary playlist on the scripted engine.
#include "../../services/api/api_test_fixture.h"
#include "../../services/queue/queue_rig.h"
#include "app/merlowave_app.h"
#include "features/main/shell_screens.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/main/main_shell_controller.h"
#include "features/show_detail/show_detail_controller.h"
#include "features/show_detail/show_screens.h"
#include "models/episode_detail_arguments.h"
#include "qml_fixture.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_fave_api.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/podcast/rss_parser_feed_service.h"
#include "services/subtitle/transcript_status_store.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"
#include "support/playback_screens_rig.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using Reply = FakeBackend::Reply;
using TestSupport::findShown;

namespace {

QJsonObject status(const QString &guid, const QString &kind, const QStringList &langs = {})
{
    QJsonObject o { { u"show_id"_s, kShow }, { u"rss_guid"_s, guid }, { u"status"_s, kind } };
    if (!langs.isEmpty()) {
        QJsonObject urls;
        for (const QString &l : langs)
            urls.insert(l, QString(u"https://cdn.example.org/"_s + guid + u"."_s + l + u".json"_s));
        o.insert(u"translation_urls"_s, urls);
    }
    return o;
}

} // namespace

class TestShowDetailPageQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    ApiTest::Fixture m_f;
    std::unique_ptr<MemoryRssFeedCacheStore> m_cache;
    std::unique_ptr<RssParserFeedService> m_feeds;
    std::unique_ptr<PodcastApi> m_api;
    std::unique_ptr<PodcastFaveApi> m_faveApi;
    std::unique_ptr<TranscriptStatusStore> m_statuses;
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<ShowScreens> m_screens;
    std::unique_ptr<PlaybackScreensRig> m_playback;
    std::unique_ptr<MainShellController> m_shell;
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_page;
    QPointer<QQuickItem> m_searchPage;

    QQuickItem *item(const QString &name) const { return findShown(m_window->contentItem(), name); }
    QPoint centreOf(QQuickItem *i) const
    {
        return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    }
    void click(QQuickItem *i) { QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(i)); }
    Navigator *discover() const { return m_shell->navigator(NavIds::discover); }
    // A point on the row's text, away from its buttons.
    QPoint textPoint(const QString &guid) const
    {
        QQuickItem *title = item(u"ep-title-"_s + guid);
        return title->mapToScene(QPointF(20, title->height() / 2)).toPoint();
    }
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        const int steps = 12;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(m_window.get(), from + (to - from) * i / steps, 10);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, to, 10);
    }

    // The page of show1 with these cached episodes (the feed itself is missing).
    void openPage(const QList<RssEpisode> &episodes, QSize size = { 1280, 800 }, int navId = NavIds::discover)
    {
        m_cache->write(kShow, episodes).waitForFinished();
        m_app->metrics()->setSize(size);
        NavRoute *route = AppNav::pushInTab(u"/show"_s, navId, kShow);
        QVERIFY(route);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(size);
        QQmlComponent component(m_engine.get(), route->pageUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        QVariantMap props { { u"route"_s, QVariant::fromValue(route) } };
        auto *page = qobject_cast<QQuickItem *>(component.createWithInitialProperties(props));
        QVERIFY2(page, qPrintable(component.errorString()));
        page->setParentItem(m_window->contentItem());
        page->setSize(size);
        m_page = page;
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QTRY_VERIFY(item(u"show-detail-list"_s));
        if (episodes.isEmpty())
            return;
        QTRY_VERIFY(item(u"ep-"_s + episodes.first().guid));
        // The rows show in the list's first layout; the header's own layout can settle a polish
        // later and move them down. A press made before that is on a row that then moves under
        // it (read as a vertical drag), so wait for a polished frame that leaves the row in place.
        QQuickItem *first = item(u"ep-"_s + episodes.first().guid);
        QSignalSpy frames(m_window.get(), &QQuickWindow::afterAnimating);
        double lastY = -1;
        QVERIFY(QTest::qWaitFor([&] {
            m_window->update();
            if (frames.isEmpty())
                return false;
            frames.clear();
            const double y = first->mapToScene(QPointF()).y();
            const bool settled = y == lastY;
            lastY = y;
            return settled;
        }));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app));
        ServiceLocator::instance().put<KeyValueStore>(m_store.get());
        TestSupport::registerShellStates(m_store.get(), this);
        NoticeQueue::instance()->setAnimationMs(20);
    }
    void init()
    {
        QVERIFY(m_f.start());
        m_f.backend->on("GET", "/api/v1/podcast/shows/show1",
            Reply::envelope(
                QJsonObject { { u"id"_s, kShow }, { u"title"_s, u"Show One"_s }, { u"author"_s, u"Ann"_s },
                    { u"summary"_s, u"A show about https://example.org/x and more."_s },
                    { u"feed_url"_s, QString(m_f.backend->baseUrl() + u"/feeds/missing.xml"_s) },
                    { u"cefr_level"_s, u"b1"_s } }));
        m_f.backend->on("POST", "/api/v1/podcast/transcripts/batch",
            Reply::envelope(QJsonObject { { u"items"_s,
                QJsonArray { status(u"g1"_s, u"ready"_s, { u"zh-Hans"_s }),
                    status(u"g2"_s, u"ready"_s, { u"en"_s }), status(u"g3"_s, u"processing"_s),
                    status(u"g4"_s, u"queued"_s) } } }));
        m_cache = std::make_unique<MemoryRssFeedCacheStore>();
        m_feeds = std::make_unique<RssParserFeedService>(m_cache.get(), 5000);
        m_api = std::make_unique<PodcastApi>(m_f.client.get());
        m_faveApi = std::make_unique<PodcastFaveApi>(m_f.client.get());
        PodcastApi *api = m_api.get();
        m_statuses = std::make_unique<TranscriptStatusStore>(
            [api](QList<TranscriptRef> refs) { return api->getTranscriptStatuses(refs); }, nullptr);
        m_rig = std::make_unique<Rig>();
        auto &locator = ServiceLocator::instance();
        locator.put<PodcastApi>(m_api.get());
        locator.put<PodcastFaveApi>(m_faveApi.get());
        locator.put<PodcastFeedService>(m_feeds.get());
        locator.put<TranscriptStatusStore>(m_statuses.get());
        locator.put<AudioPlayerService>(m_rig->player.get());
        locator.put<PlayQueueService>(m_rig->queue.get());
        locator.put<TempPlaylistService>(m_rig->temp.get());
        // The show area's screens over this test's services, as the graph builds them; the
        // other areas' screens read the services above.
        ShowScreens::Inputs show;
        show.catalog = m_api.get();
        show.faves = m_faveApi.get();
        show.feeds = m_feeds.get();
        show.statuses = m_statuses.get();
        show.queue = m_rig->queue.get();
        show.tempPlaylist = m_rig->temp.get();
        show.requireLogin = &Gates::requireLogin;
        show.currentUserId = &Gates::currentUserId;
        show.translate = Gates::translator();
        m_screens = std::make_unique<ShowScreens>(std::move(show));
        ShowScreens::install(m_screens.get());
        m_playback = std::make_unique<PlaybackScreensRig>(PlaybackScreensRig::Services {
            .player = m_rig->player.get(), .queue = m_rig->queue.get(), .tempPlaylist = m_rig->temp.get() });
        m_engine = std::make_unique<QQmlEngine>();
        m_app->registerWithQml(m_engine.get());
        m_shell = std::make_unique<MainShellController>(
            QVariant(), ShellScreens(TestSupport::shellInputs()).shellServices(), m_app->metrics());
    }
    void cleanup()
    {
        delete m_searchPage;
        delete m_page;
        m_window.reset();
        m_shell.reset();
        m_engine.reset();
        m_screens.reset();
        m_playback.reset();
        NoticeQueue::instance()->closeAll();
        auto &locator = ServiceLocator::instance();
        locator.put<AudioPlayerService>(nullptr);
        locator.put<PlayQueueService>(nullptr);
        locator.put<TempPlaylistService>(nullptr);
        locator.put<TranscriptStatusStore>(nullptr);
        locator.put<PodcastFeedService>(nullptr);
        m_rig.reset();
        m_statuses.reset();
        m_feeds.reset();
        m_f.stop();
    }

    // Each row asks for its status once; the badge follows the store: filled captions with the
    // native language, outlined without it, the processing and queued pills, nothing for none.
    void badgesShowEachStatus()
    {
        openPage(
            { episode(u"g1"_s), episode(u"g2"_s), episode(u"g3"_s), episode(u"g4"_s), episode(u"g5"_s) });
        QTRY_VERIFY(item(u"ep-badge-g4"_s));
        const QList<std::pair<QString, QString>> expected { { u"g1"_s, u"captionsFilled"_s },
            { u"g2"_s, u"captions"_s }, { u"g3"_s, u"sync"_s }, { u"g4"_s, u"clock"_s } };
        for (const auto &[guid, icon] : expected) {
            QQuickItem *badge = item(u"ep-badge-"_s + guid);
            QVERIFY2(badge, qPrintable(guid));
            QVERIFY2(findShown(badge, u"transcript-badge-icon-"_s + icon), qPrintable(guid + u' ' + icon));
        }
        QVERIFY(!item(u"ep-badge-g5"_s));
        QCOMPARE(findShown(item(u"ep-badge-g3"_s), u"transcript-badge-label"_s)->property("text").toString(),
            u"Processing"_s);
        QCOMPARE(m_f.backend->requestCount("POST", "/api/v1/podcast/transcripts/batch"), size_t(1));
        // Header, chips and the sort button from the controller.
        QCOMPARE(item(u"show-cefr-chip"_s) != nullptr, true);
        QVERIFY(item(u"show-play-all"_s));
        QCOMPARE(item(u"ep-duration-g1"_s)->property("text").toString(), u"2 min"_s);
    }

    // A tap on the row opens the episode without playing; its play button opens the player.
    void tapOpensAndPlayButtonPlays()
    {
        openPage({ episode(u"g1"_s), episode(u"g2"_s) });
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, textPoint(u"g1"_s));
        QTRY_COMPARE(discover()->topName(), u"/episode"_s);
        auto args = discover()->top()->arguments().value<EpisodeDetailArguments>();
        QCOMPARE(args.episode.guid, u"g1"_s);
        QCOMPARE(args.showId, kShow);
        QVERIFY(!args.autoplay && !args.openSubtitles);
        discover()->pop();

        click(item(u"ep-play-g2"_s));
        QTRY_COMPARE(discover()->topName(), u"/episode"_s);
        args = discover()->top()->arguments().value<EpisodeDetailArguments>();
        QCOMPARE(args.episode.guid, u"g2"_s);
        QVERIFY(args.autoplay && args.openSubtitles);
        QCOMPARE(args.showAuthor, u"Ann"_s);
        discover()->pop();

        // The episode in the player: the row's button shows pause and toggles it.
        waitTask(m_rig->player->playEpisode(episode(u"g1"_s), std::nullopt, kShow, u"Show One"_s));
        QTRY_VERIFY(m_rig->player->playing());
        QTRY_VERIFY(findShown(item(u"ep-play-g1"_s), u"episode-play-button-pause"_s));
        click(item(u"ep-play-g1"_s));
        QTRY_VERIFY(!m_rig->player->playing());
        QCOMPARE(discover()->topName(), u"/show"_s);
    }

    // A show page in another tab (opened from that tab's search) opens its episodes and its
    // author in that tab; the Discover tab stays as it was.
    void rowsAndAuthorOpenInThePagesTab_data()
    {
        QTest::addColumn<int>("navId");
        QTest::newRow("vocabulary") << NavIds::vocabulary;
        QTest::newRow("settings") << NavIds::settings;
    }
    void rowsAndAuthorOpenInThePagesTab()
    {
        QFETCH(int, navId);
        openPage({ episode(u"g1"_s), episode(u"g2"_s) }, { 1280, 800 }, navId);
        Navigator *tab = m_shell->navigator(navId);
        QCOMPARE(tab->topName(), u"/show"_s);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, textPoint(u"g2"_s));
        QTRY_COMPARE(tab->topName(), u"/episode"_s);
        QCOMPARE(tab->top()->arguments().value<EpisodeDetailArguments>().episode.guid, u"g2"_s);
        QCOMPARE(tab->top()->pageUrl().fileName(), u"EpisodeDetailPage.qml"_s);
        tab->pop();

        QTRY_VERIFY(item(u"show-author"_s));
        click(item(u"show-author"_s));
        QTRY_COMPARE(tab->topName(), u"/author"_s);
        QCOMPARE(tab->top()->pageUrl().fileName(), u"AuthorShowsPage.qml"_s);
        QCOMPARE(discover()->names(), QStringList { u"/"_s });
    }

    // Swiped past half of the actions' 52 % the row stays open; less closes it again; a
    // vertical drag never opens it.
    void swipeThresholds_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<bool>("open");
        QTest::newRow("a fifth of the width") << 0.20 << false << false;
        QTest::newRow("a third of the width") << 0.33 << false << true;
        QTest::newRow("vertical") << 0.33 << true << false;
    }
    void swipeThresholds()
    {
        QFETCH(double, share);
        QFETCH(bool, vertical);
        QFETCH(bool, open);
        openPage({ episode(u"g1"_s), episode(u"g2"_s), episode(u"g3"_s) });
        QQuickItem *row = item(u"ep-g1"_s);
        const QPoint from = textPoint(u"g1"_s) + QPoint(200, 0);
        const int distance = int(row->width() * share);
        drag(from, vertical ? from + QPoint(0, distance) : from - QPoint(distance, 0));
        QQuickItem *content = TestSupport::findItem(row, u"ep-slidable-g1"_s);
        QTRY_COMPARE(content->x(), open ? -row->width() * 0.52 : 0.0);
        QCOMPARE(item(u"ep-swipe-play-next-g1"_s) != nullptr, open);
        QCOMPARE(discover()->topName(), u"/show"_s); // no tap came through
    }

    // Play Next from the swipe: queued, then the 2 s notice with the episode's title; on the
    // playing episode "Already playing" and nothing queued.
    void swipePlayNextShowsTheNotice()
    {
        openPage({ episode(u"g1"_s), episode(u"g2"_s) });
        QQuickItem *row = item(u"ep-g1"_s);
        drag(textPoint(u"g1"_s) + QPoint(200, 0),
            textPoint(u"g1"_s) + QPoint(200 - int(row->width() * 0.4), 0));
        QTRY_VERIFY(item(u"ep-swipe-play-next-g1"_s));
        click(item(u"ep-swipe-play-next-g1"_s));
        QTRY_COMPARE(m_rig->order(), QStringList { u"g1"_s });
        auto *notices = NoticeQueue::instance();
        QTRY_COMPARE(notices->message(), u"Added to Up Next"_s);
        QCOMPARE(notices->title(), u"Episode g1"_s);
        QCOMPARE(notices->durationMs(), 2000);
        QTRY_COMPARE(TestSupport::findItem(row, u"ep-slidable-g1"_s)->x(), 0.0); // closed after the choice

        waitTask(m_rig->player->playEpisode(episode(u"g2"_s), std::nullopt, kShow, u"Show One"_s));
        const QStringList before = m_rig->order();
        QQuickItem *row2 = item(u"ep-g2"_s);
        drag(textPoint(u"g2"_s) + QPoint(200, 0),
            textPoint(u"g2"_s) + QPoint(200 - int(row2->width() * 0.4), 0));
        QTRY_VERIFY(item(u"ep-swipe-play-next-g2"_s));
        click(item(u"ep-swipe-play-next-g2"_s));
        QTRY_COMPARE(notices->message(), u"Already playing"_s);
        QCOMPARE(m_rig->order(), before);
    }

    // A long press opens the row menu (and no episode page); a short tap does not.
    void longPressOpensTheRowMenu()
    {
        openPage({ episode(u"g1"_s), episode(u"g2"_s) });
        const QPoint at = textPoint(u"g2"_s);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, at);
        QTRY_VERIFY(item(u"row-action-menu"_s));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, at);
        QVERIFY(item(u"row-action-playNext"_s) && item(u"row-action-save"_s));
        QCOMPARE(discover()->topName(), u"/show"_s);
        click(item(u"row-action-playNext"_s));
        QTRY_VERIFY(!item(u"row-action-menu"_s));
        QTRY_COMPARE(m_rig->order(), QStringList { u"g2"_s });
        QTRY_COMPARE(NoticeQueue::instance()->message(), u"Added to Up Next"_s);
    }

    // The list hands rows scrolled out to the episodes scrolled in: back at the top each row
    // shows its own title and badge, a row left swiped open comes back closed, and no kept row
    // is found under an episode it no longer shows.
    void reusedRowsShowTheirOwnEpisode()
    {
        QList<RssEpisode> many;
        for (int i = 1; i <= 60; ++i)
            many.append(episode(u"g"_s + QString::number(i)));
        openPage(many, { 800, 900 });
        QTRY_VERIFY(item(u"ep-badge-g4"_s));
        QQuickItem *row = item(u"ep-g1"_s);
        drag(textPoint(u"g1"_s) + QPoint(200, 0),
            textPoint(u"g1"_s) + QPoint(200 - int(row->width() * 0.4), 0));
        QTRY_VERIFY(item(u"ep-swipe-play-next-g1"_s));

        // Scrolled in steps, as a finger does, so that each row leaving is handed on at once.
        // Shown items named `name` (or, with a trailing '*', starting with it).
        std::function<int(QQuickItem *, const QString &)> countShown = [&](QQuickItem *i,
                                                                           const QString &name) {
            if (!i || !i->isVisible())
                return 0;
            const bool any = name.endsWith(u'*');
            int n = (any ? i->objectName().startsWith(name.chopped(1)) : i->objectName() == name) ? 1 : 0;
            for (QQuickItem *child : i->childItems())
                n += countShown(child, name);
            return n;
        };
        QQuickItem *list = item(u"show-detail-list"_s);
        const double top = list->property("contentY").toDouble();
        const double end = list->property("contentHeight").toDouble() + list->property("originY").toDouble()
            - list->height();
        for (double y = top; y < end + 150; y += 150) {
            list->setProperty("contentY", std::min(y, end));
            QTest::qWait(0);
            QCOMPARE(countShown(m_window->contentItem(), u"ep-actions-*"_s), item(u"ep-g1"_s) ? 1 : 0);
        }
        QTRY_VERIFY(item(u"ep-g60"_s));
        for (double y = end; y > top - 150; y -= 150) {
            list->setProperty("contentY", std::max(y, top));
            QTest::qWait(0);
        }
        QTRY_VERIFY(item(u"ep-g1"_s) && item(u"ep-badge-g4"_s));

        const QList<std::pair<QString, QString>> badges { { u"g1"_s, u"captionsFilled"_s },
            { u"g2"_s, u"captions"_s }, { u"g3"_s, u"sync"_s }, { u"g4"_s, u"clock"_s } };
        for (const auto &[guid, icon] : badges) {
            QCOMPARE(countShown(m_window->contentItem(), u"ep-title-"_s + guid), 1);
            QCOMPARE(item(u"ep-title-"_s + guid)->property("text").toString(), u"Episode "_s + guid);
            QVERIFY2(findShown(item(u"ep-badge-"_s + guid), u"transcript-badge-icon-"_s + icon),
                qPrintable(guid + u' ' + icon));
        }
        for (const char *guid : { "g5", "g6", "g7" }) {
            QVERIFY(item(u"ep-"_s + QLatin1String(guid)));
            QVERIFY2(!item(u"ep-badge-"_s + QLatin1String(guid)), guid);
        }
        QCOMPARE(TestSupport::findItem(item(u"ep-g1"_s), u"ep-slidable-g1"_s)->x(), 0.0);
        QVERIFY(!item(u"ep-swipe-play-next-g1"_s));
    }

    // Scrolling near the end of 250 episodes builds 100 more rows, then the rest.
    void scrollingNearTheEndGrows()
    {
        QList<RssEpisode> many;
        for (int i = 0; i < 250; ++i)
            many.append(episode(u"e"_s + QString::number(i)));
        openPage(many, { 800, 900 });
        QQuickItem *list = item(u"show-detail-list"_s);
        QCOMPARE(list->property("count").toInt(), 100);
        QVERIFY(!item(u"page-back-bar-title"_s)); // the title shows once scrolled
        // 300 px above the end of the rows built: 100 more, and the view is far from the new end.
        for (int expected : { 200, 250 }) {
            const double end = list->property("contentHeight").toDouble()
                + list->property("originY").toDouble() - list->height();
            list->setProperty("contentY", end - 300);
            QTRY_COMPARE(list->property("count").toInt(), expected);
            QTest::qWait(0);
            QCOMPARE(list->property("count").toInt(), expected);
        }
        QTRY_VERIFY(item(u"page-back-bar-title"_s));
    }

    // Expanding the summary at the top of the page makes the list's header taller above its
    // rows: the page stays at its top (the cover and title in view, no title in the bar).
    void expandingTheSummaryAtTheTopKeepsTheTop()
    {
        m_f.backend->on("GET", "/api/v1/podcast/shows/show1",
            Reply::envelope(
                QJsonObject { { u"id"_s, kShow }, { u"title"_s, u"Show One"_s }, { u"author"_s, u"Ann"_s },
                    { u"summary"_s,
                        u"A longer summary that wraps over a good few lines of the page. "_s.repeated(12) },
                    { u"feed_url"_s, QString(m_f.backend->baseUrl() + u"/feeds/missing.xml"_s) },
                    { u"cefr_level"_s, u"b1"_s } }));
        QList<RssEpisode> many;
        for (int i = 0; i < 30; ++i)
            many.append(episode(u"e"_s + QString::number(i)));
        openPage(many, { 800, 900 });
        QQuickItem *list = item(u"show-detail-list"_s);
        QQuickItem *summary = item(u"show-summary"_s);
        QVERIFY(list && summary);
        QCOMPARE(list->property("contentY").toDouble(), list->property("originY").toDouble());
        const double collapsed = summary->height();
        click(item(u"show-summary-toggle"_s));
        QTRY_VERIFY(summary->height() > collapsed + 40);
        QTest::qWait(300);
        QCOMPARE(list->property("contentY").toDouble(), list->property("originY").toDouble());
        QVERIFY(!item(u"page-back-bar-title"_s));
    }

    // The in-show search lists its hits in the show page's rows: typed into with real keys, the
    // words marked in the title and the snippet (none for a title-only hit), and a tap on a hit
    // opens that episode.
    void inShowSearchHitsAreEpisodeRows()
    {
        RssEpisode byTitle = episode(u"g1"_s);
        byTitle.title = u"Morning coffee"_s;
        RssEpisode byNotes = episode(u"g2"_s);
        byNotes.description = u"<p>Tea at noon, then coffee with friends.</p>"_s;
        openPage({ byTitle, byNotes, episode(u"g3"_s) });
        auto *detail = m_page->property("controller").value<ShowDetailController *>();
        QVERIFY(detail);
        NavRoute *route = AppNav::pushInTab(
            u"/show/episode-search"_s, NavIds::discover, QVariant::fromValue<QObject *>(detail));
        QVERIFY(route);
        QQmlComponent component(m_engine.get(), route->pageUrl());
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        auto *search = qobject_cast<QQuickItem *>(
            component.createWithInitialProperties({ { u"route"_s, QVariant::fromValue(route) } }));
        QVERIFY2(search, qPrintable(component.errorString()));
        m_searchPage = search;
        m_page->setVisible(false);
        search->setParentItem(m_window->contentItem());
        search->setSize(m_window->size());
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_VERIFY(item(u"show-episode-search-field"_s));

        for (const char ch : QByteArray("coffee"))
            QTest::keyClick(m_window.get(), ch);
        QTRY_VERIFY(item(u"ep-g1"_s) && item(u"ep-g2"_s));
        QVERIFY(!item(u"ep-g3"_s));
        QTRY_VERIFY(item(u"ep-snippet-g2"_s));
        const QString snippet = item(u"ep-snippet-g2"_s)->property("text").toString();
        QVERIFY2(snippet.startsWith(u"\u2026at noon, then <b><font"_s)
                && snippet.contains(u">coffee</font></b>"_s),
            qPrintable(snippet));
        QVERIFY(!item(u"ep-snippet-g1"_s));
        QVERIFY(item(u"ep-title-g1"_s)->property("text").toString().contains(u">coffee</font></b>"_s));
        QCOMPARE(item(u"ep-duration-g2"_s)->property("text").toString(), u"2 min"_s);

        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, textPoint(u"g2"_s));
        QTRY_COMPARE(discover()->topName(), u"/episode"_s);
        const auto args = discover()->top()->arguments().value<EpisodeDetailArguments>();
        QCOMPARE(args.episode.guid, u"g2"_s);
        QCOMPARE(args.showId, kShow);
        QVERIFY(!args.autoplay);
    }
};

QTEST_MAIN(TestShowDetailPageQml)
#include "tst_show_detail_page_qml.moc"
