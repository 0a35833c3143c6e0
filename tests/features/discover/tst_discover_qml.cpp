// MERLOWAVE_TEST_NEEDS_X11
// The discover screens under real mouse input: the tab editor's chips (drag to reorder, hide
// and restore, the pinned chips) and the discover page's pager and tab strip, over the real
// preferences and controller on the fake backend.
#include "../../services/api/api_test_fixture.h"
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "discover_chart_reply.h"
#include "discover_tab_tap.h"
#include "features/discover/discover_screens.h"
#include "qml_fixture.h"
#include "services/api/podcast_api.h"
#include "services/catalog/discover_nav_prefs_service.h"
#include "services/catalog/podcast_categories_provider.h"
#include "services/storage/key_value_store.h"
#include "shell/localization/localization_service.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cmath>

using Reply = FakeBackend::Reply;
using namespace Qt::StringLiterals;

namespace {
QStringList ids(const QList<PodcastCategory> &list)
{
    QStringList out;
    for (const auto &c : list)
        out << c.genreId;
    return out;
}
} // namespace

class TestDiscoverQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    ApiTest::Fixture m_api;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<PodcastApi> m_podcast;
    std::unique_ptr<PodcastCategoriesProvider> m_categories;
    std::unique_ptr<DiscoverNavPrefsService> m_prefs;
    std::unique_ptr<DiscoverScreens> m_screens;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *item(const QString &name) const
    {
        return TestSupport::findShown(m_window->contentItem(), name);
    }
    QPoint centreOf(QQuickItem *i) const
    {
        return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    }
    void click(QQuickItem *i) { QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(i)); }
    bool tapTab(int index)
    {
        return tapDiscoverTab(m_window.get(), item(u"discover-top-nav-labels"_s),
            item(u"discover-tab-"_s + QString::number(index)));
    }
    QString visible() const { return ids(m_prefs->visibleCategories()).join(u','); }
    QString hidden() const { return ids(m_prefs->hiddenCategories()).join(u','); }
    DiscoverNavEditController *editor() const
    {
        return m_root ? m_root->property("editor").value<DiscoverNavEditController *>() : nullptr;
    }
    DiscoverController *controller() const { return m_screens ? m_screens->heldController() : nullptr; }

    void makePrefs()
    {
        m_prefs.reset();
        m_categories = std::make_unique<PodcastCategoriesProvider>(nullptr);
        m_prefs = std::make_unique<DiscoverNavPrefsService>(
            0, m_store.get(), [] { return std::optional<QString>(); }, m_categories.get());
        ServiceLocator::instance().put<PodcastCategoriesProvider>(m_categories.get());
        ServiceLocator::instance().put<DiscoverNavPrefsService>(m_prefs.get());
    }
    // The tab's screens over fresh preferences, and an engine that has not met an older one.
    void rebuild()
    {
        m_root.reset();
        m_window.reset();
        m_engine.reset();
        m_screens.reset();
        makePrefs();
        DiscoverScreens::Inputs inputs;
        inputs.catalog = m_podcast.get();
        inputs.navPrefs = m_prefs.get();
        inputs.localization = LocalizationService::instance();
        inputs.translate = Gates::translator();
        m_screens = std::make_unique<DiscoverScreens>(std::move(inputs));
        DiscoverScreens::install(m_screens.get());
        m_engine = std::make_unique<QQmlEngine>();
        m_app->registerWithQml(m_engine.get());
    }
    bool show(const QString &page, QSize size = QSize(800, 900))
    {
        m_root.reset();
        m_window.reset();
        m_app->metrics()->setSize(size);
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(size);
        QQmlComponent component(m_engine.get(), QUrl(u"qrc:/Merlowave/features/discover/"_s + page));
        if (!component.isReady()) {
            qWarning() << component.errorString();
            return false;
        }
        auto *root = qobject_cast<QQuickItem *>(component.beginCreate(m_engine->rootContext()));
        if (!root)
            return false;
        root->setParentItem(m_window->contentItem());
        root->setSize(size);
        component.completeCreate();
        m_root.reset(root);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }
    // Presses on a chip, holds until its drag starts (the long press), then moves over `to`.
    void dragChip(QQuickItem *chip, QQuickItem *to, bool longPress)
    {
        const QPoint from = centreOf(chip);
        const QPoint target = centreOf(to);
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, from);
        if (longPress) {
            QTRY_VERIFY(editor()->isDragging());
        } else {
            QTest::mouseMove(m_window.get(), from + QPoint(4, 2), 10);
            QTRY_VERIFY(editor()->isDragging());
        }
        const int steps = 12;
        for (int k = 1; k <= steps; ++k)
            QTest::mouseMove(m_window.get(), from + (target - from) * k / steps, 10);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app));
        QVERIFY(m_api.start());
        m_api.backend->on("GET", "/api/v1/podcast/charts", FakeBackend::Handler(discoverChartReply));
        m_api.backend->on(
            "GET", "/api/v1/podcast/episodes", Reply::envelope(QJsonObject { { u"items"_s, QJsonArray() } }));
        m_podcast = std::make_unique<PodcastApi>(m_api.client.get());
        ServiceLocator::instance().put<PodcastApi>(m_podcast.get());
    }
    void init()
    {
        // A fresh controller over each test's preferences (an earlier one holds the old ones).
        m_store->clear();
        rebuild();
    }
    void cleanup()
    {
        m_root.reset();
        m_window.reset();
    }
    void cleanupTestCase()
    {
        m_engine.reset();
        m_screens.reset();
        m_app.reset();
        m_api.stop();
    }

    void longPressDragReordersAndTheOrderSurvivesARestart()
    {
        QVERIFY(show(u"DiscoverNavEditPage.qml"_s));
        QTRY_VERIFY(item(u"discover-nav-chip-2008"_s));
        QCOMPARE(item(u"discover-nav-edit-hint"_s)->property("text").toString(), u"Long press to edit"_s);
        QVERIFY(!editor()->editMode());
        // The last movable chip passes over the first movable one: it moves there at once.
        dragChip(item(u"discover-nav-chip-2008"_s), item(u"discover-nav-chip-2002"_s), true);
        QTRY_COMPARE(visible(), u"2001,2008,2002,2003,2006"_s);
        QVERIFY(item(u"discover-nav-drag-image"_s));
        QTRY_COMPARE(
            item(u"discover-nav-edit-hint"_s)->property("text").toString(), u"Drag to sort, tap ✕ to hide"_s);
        QCOMPARE(item(u"discover-nav-edit-toggle-label"_s)->property("text").toString(), u"Done"_s);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, centreOf(item(u"discover-nav-chip-2008"_s)));
        QTRY_VERIFY(!editor()->isDragging());
        QCOMPARE(visible(), u"2001,2008,2002,2003,2006"_s);

        // A restart reads the same order from the file.
        QVERIFY(m_store->save());
        m_root.reset();
        m_store = std::make_unique<KeyValueStore>();
        QVERIFY(m_store->open(m_appRoot.path()));
        rebuild();
        QVERIFY(show(u"DiscoverNavEditPage.qml"_s));
        QCOMPARE(visible(), u"2001,2008,2002,2003,2006"_s);
        QTRY_VERIFY(item(u"discover-nav-chip-2008"_s));
        QVERIFY(item(u"discover-nav-chip-2008"_s)->x() < item(u"discover-nav-chip-2002"_s)->x());
    }

    void pinnedChipsNeitherDragNorTakeDrops()
    {
        QVERIFY(show(u"DiscoverNavEditPage.qml"_s));
        QTRY_VERIFY(item(u"discover-nav-chip-2001"_s));
        // A long press on the Language chip starts nothing.
        const QPoint language = centreOf(item(u"discover-nav-chip-2001"_s));
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, language);
        QVERIFY(!QTest::qWaitFor([this] { return editor()->isDragging(); }, 900));
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, language);
        QVERIFY(!editor()->editMode());
        // A chip dragged over the Language and Library chips stays where it is.
        dragChip(item(u"discover-nav-chip-2002"_s), item(u"discover-nav-chip-2001"_s), true);
        const QPoint library = centreOf(item(u"discover-nav-chip-library"_s));
        QTest::mouseMove(m_window.get(), library, 10);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, library);
        QTRY_VERIFY(!editor()->isDragging());
        QCOMPARE(visible(), u"2001,2002,2003,2006,2008"_s);
    }

    void hideAndRestore()
    {
        QVERIFY(show(u"DiscoverNavEditPage.qml"_s));
        QTRY_VERIFY(item(u"discover-nav-edit-hidden-empty"_s));
        QCOMPARE(item(u"discover-nav-edit-hidden-empty"_s)->property("text").toString(),
            u"Tap Edit to move less-used categories here"_s);
        // In view mode a tap on a movable chip does nothing.
        click(item(u"discover-nav-chip-2003"_s));
        QCOMPARE(hidden(), QString());
        click(item(u"discover-nav-edit-toggle"_s));
        QTRY_VERIFY(editor()->editMode());
        QTRY_VERIFY(item(u"discover-nav-chip-badge"_s));
        // In edit mode a tap anywhere on the chip hides it: it becomes the last hidden chip.
        QQuickItem *world = item(u"discover-nav-chip-2003"_s);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, world->mapToScene(QPointF(6, 6)).toPoint());
        QTRY_COMPARE(hidden(), u"2003"_s);
        click(item(u"discover-nav-chip-2008"_s));
        QTRY_COMPARE(hidden(), u"2003,2008"_s);
        QTRY_VERIFY(item(u"discover-nav-hidden-2008"_s));
        QVERIFY(!item(u"discover-nav-chip-2008"_s));
        QVERIFY(!item(u"discover-nav-edit-hidden-empty"_s));
        // Back in view mode a hidden chip still comes back, as the last of my categories.
        click(item(u"discover-nav-edit-toggle"_s));
        QTRY_VERIFY(!editor()->editMode());
        click(item(u"discover-nav-hidden-2003"_s));
        QTRY_COMPARE(visible(), u"2001,2002,2006,2003"_s);
        QCOMPARE(hidden(), u"2008"_s);
        // Hiding every movable category leaves the Library and Language chips.
        click(item(u"discover-nav-edit-toggle"_s));
        for (const char *id : { "2002", "2006", "2003" }) {
            click(item(u"discover-nav-chip-"_s + QString::fromLatin1(id)));
            QTRY_VERIFY(!item(u"discover-nav-chip-"_s + QString::fromLatin1(id)));
        }
        QCOMPARE(visible(), u"2001"_s);
        QVERIFY(item(u"discover-nav-chip-library"_s));
    }

    void pagingChangesTheStripSelection()
    {
        QVERIFY(show(u"DiscoverPage.qml"_s));
        QTRY_VERIFY(controller());
        QCOMPARE(controller()->selectedTab(), 1);
        QTRY_VERIFY(item(u"discover-category-2001"_s));
        QTRY_VERIFY(item(u"discover-chart-card"_s));
        QQuickItem *pager = item(u"discover-pager"_s);
        QTRY_COMPARE(pager->property("contentX").toDouble(), pager->width());
        // A swipe to the left settles on the next category.
        const QPoint start
            = pager->mapToScene(QPointF(pager->width() * 0.8, pager->height() * 0.3)).toPoint();
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, start);
        for (int k = 1; k <= 16; ++k)
            QTest::mouseMove(m_window.get(), start - QPoint(int(pager->width() * 0.6) * k / 16, 0), 16);
        QTest::mouseRelease(
            m_window.get(), Qt::LeftButton, {}, start - QPoint(int(pager->width() * 0.6), 0), 16);
        QTRY_COMPARE(controller()->selectedTab(), 2);
        QTRY_COMPARE(item(u"discover-tab-2"_s)->property("emphasis").toDouble(), 1.0);
        QCOMPARE(item(u"discover-tab-1"_s)->property("emphasis").toDouble(), 0.0);

        // A tap three tabs away selects and loads only that tab while the pager crosses (counted
        // once the swiped-to tab's chart has come in).
        QTRY_VERIFY(controller()->sectionFor(controller()->genreOf(2))->count() > 0);
        const size_t before = m_api.backend->requestCount("GET", "/api/v1/podcast/charts");
        QVERIFY(tapTab(5));
        QCOMPARE(controller()->selectedTab(), 5);
        QTRY_COMPARE(pager->property("contentX").toDouble(), pager->width() * 5);
        QTRY_VERIFY(!controller()->sectionFor(u"2008"_s)->loading());
        const auto requests = m_api.backend->requests("GET", "/api/v1/podcast/charts");
        QCOMPARE(requests.size(), before + 1);
        QCOMPARE(requests.back().param("category"), std::string("2008"));
        QCOMPARE(controller()->selectedTab(), 5);
        // A tap on the selected label does nothing.
        QVERIFY(tapTab(5));
        QCOMPARE(controller()->selectedTab(), 5);
    }

    // The chart card clips to its square bounds, so a pressed first row must round its own ink
    // or it tints the card's rounded-off corner.
    void pressedChartRowKeepsTheCardsCorner()
    {
        QVERIFY(show(u"DiscoverPage.qml"_s));
        QTRY_VERIFY(item(u"discover-chart-card"_s));
        QQuickItem *card = item(u"discover-chart-card"_s);
        QTRY_VERIFY(TestSupport::findItem(card, u"discover-show-row"_s));
        QQuickItem *first = TestSupport::findItem(card, u"discover-show-row"_s);
        QTRY_VERIFY(card->height() > 0 && card->isVisible());
        const QPoint press = first->mapToScene(QPointF(first->width() / 2, first->height() / 2)).toPoint();
        QTest::mousePress(m_window.get(), Qt::LeftButton, {}, press);
        QQuickItem *ink = TestSupport::findItem(first, u"discover-show-row-ink"_s);
        QTRY_COMPARE(ink->opacity(), 0.1);
        QTest::qWait(50); // let the pressed frame reach the window
        const QImage shot = m_window->grabWindow();
        const qreal dpr = shot.devicePixelRatio();
        const QPointF corner = card->mapToScene(QPointF(1.5, 1.5)) * dpr;
        const QPointF outside = card->mapToScene(QPointF(-4, 1.5)) * dpr;
        const QPointF inside = first->mapToScene(QPointF(first->width() / 2, 4)) * dpr;
        QCOMPARE(shot.pixelColor(corner.toPoint()), shot.pixelColor(outside.toPoint()));
        QVERIFY(shot.pixelColor(inside.toPoint()) != shot.pixelColor(outside.toPoint()));
        // Dragged off before release, so the press opens nothing.
        QTest::mouseMove(m_window.get(), press + QPoint(0, 120), 16);
        QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, press + QPoint(0, 120), 16);
    }

    void stripEndLeavesRoomForTheEditor_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide left pane") << QSize(400, 800);
        QTest::newRow("compact") << QSize(800, 900);
    }
    // No label lies under the editor's entry; a strip that scrolls fades out at its end at rest
    // and, dragged to its end, shows the last label whole.
    void stripEndLeavesRoomForTheEditor()
    {
        QFETCH(QSize, size);
        QVERIFY(show(u"DiscoverPage.qml"_s, size));
        QTRY_VERIFY(controller());
        QQuickItem *labels = item(u"discover-top-nav-labels"_s);
        QQuickItem *entry = item(u"discover-nav-edit-entry"_s);
        QQuickItem *fade = item(u"discover-top-nav-fade"_s);
        QQuickItem *fadeStart = item(u"discover-top-nav-fade-start"_s);
        QVERIFY(labels && entry && fade && fadeStart);
        const auto rect
            = [](const QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        QVERIFY(rect(labels).right() <= rect(entry).left());
        const int count = labels->property("count").toInt();
        QVERIFY(count > 1);
        QQuickItem *last = nullptr;
        QTRY_VERIFY((last = item(u"discover-tab-"_s + QString::number(count - 1))));
        const bool scrolls = !labels->property("atXEnd").toBool();
        if (scrolls) {
            QTRY_COMPARE(fade->opacity(), 1.0);
            // Real drags towards the end, most of a strip's width each, until it is there.
            const QPoint start = rect(labels).topRight().toPoint() + QPoint(-10, 24);
            const int dx = int(labels->width()) - 20;
            for (int drag = 0; drag < 4 && !labels->property("atXEnd").toBool(); ++drag) {
                QTest::mousePress(m_window.get(), Qt::LeftButton, {}, start);
                for (int k = 1; k <= 12; ++k)
                    QTest::mouseMove(m_window.get(), start - QPoint(dx * k / 12, 0), 16);
                QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, start - QPoint(dx, 0), 200);
                QTRY_VERIFY(!labels->property("moving").toBool());
            }
            QVERIFY(labels->property("atXEnd").toBool());
            QTRY_VERIFY((last = item(u"discover-tab-"_s + QString::number(count - 1))));
        }
        QTRY_COMPARE(fade->opacity(), 0.0);
        // Scrolled, the labels passed now fade out at the start.
        QTRY_COMPARE(fadeStart->opacity(), scrolls ? 1.0 : 0.0);
        QVERIFY2(rect(labels).contains(rect(last)),
            qPrintable(QStringLiteral("last label %1..%2, strip to %3")
                           .arg(rect(last).left())
                           .arg(rect(last).right())
                           .arg(rect(labels).right())));
    }

    // A drag inside the picked-episodes strip scrolls only the strip; one past its last column
    // carries on into the next tab, and one past its first back into the tab before.
    void stripDragPastItsEndMovesThePager()
    {
        QJsonArray episodes;
        for (int i = 1; i <= 6; ++i)
            episodes.append(QJsonObject { { u"show_id"_s, QString(u"s-"_s + QString::number(i)) },
                { u"rss_guid"_s, QString(u"pick-"_s + QString::number(i)) },
                { u"title"_s, QString(u"Pick "_s + QString::number(i)) }, { u"show_title"_s, u"Show"_s },
                { u"audio_url"_s, u"http://127.0.0.1:1/none.mp3"_s }, { u"duration_ms"_s, 600000 } });
        m_api.backend->on(
            "GET", "/api/v1/podcast/episodes", Reply::envelope(QJsonObject { { u"items"_s, episodes } }));
        QVERIFY(show(u"DiscoverPage.qml"_s));
        QTRY_VERIFY(controller());
        // A selection made outside the page moves the pager.
        controller()->selectTab(3);
        QQuickItem *pager = item(u"discover-pager"_s);
        const double page = pager->width();
        QTRY_COMPARE(pager->property("contentX").toDouble(), page * 3);
        QQuickItem *strip = nullptr;
        QTRY_VERIFY((strip = TestSupport::findShown(item(u"discover-category-"_s + controller()->genreOf(3)),
                         u"discover-episode-strip"_s))
            && strip->property("contentWidth").toDouble() > strip->width() * 1.2);

        // A real drag from `fromShare` of the strip's width, by `share` of the page's; the
        // pager's farthest move from `pageIndex` on the way is kept.
        double pagerMoved = 0;
        const auto drag = [&](double fromShare, double share, int pageIndex) {
            pagerMoved = 0;
            const QPoint start
                = strip->mapToScene(QPointF(strip->width() * fromShare, strip->height() / 2)).toPoint();
            const int dx = int(page * share);
            QTest::mousePress(m_window.get(), Qt::LeftButton, {}, start);
            for (int k = 1; k <= 16; ++k) {
                QTest::mouseMove(m_window.get(), start + QPoint(dx * k / 16, 0), 16);
                pagerMoved = std::max(
                    pagerMoved, std::abs(pager->property("contentX").toDouble() - page * pageIndex));
            }
            QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, start + QPoint(dx, 0), 16);
        };

        // Inside the strip: the strip scrolls, the pager stays.
        drag(0.7, -0.15, 3);
        QTRY_VERIFY(strip->property("contentX").toDouble() > 0);
        QTRY_VERIFY(!strip->property("moving").toBool());
        QCOMPARE(pagerMoved, 0.0);
        QCOMPARE(pager->property("contentX").toDouble(), page * 3);
        QCOMPARE(controller()->selectedTab(), 3);

        // Past the last column: the strip's rest, then the next tab under the finger.
        drag(0.97, -0.95, 3);
        QVERIFY(pagerMoved > page * 0.2);
        QTRY_COMPARE(controller()->selectedTab(), 4);
        QTRY_COMPARE(pager->property("contentX").toDouble(), page * 4);
        QTRY_COMPARE(item(u"discover-tab-4"_s)->property("emphasis").toDouble(), 1.0);
        QCOMPARE(item(u"discover-tab-3"_s)->property("emphasis").toDouble(), 0.0);

        // The next tab's strip starts at its first column: a short fling back past it returns.
        QTRY_VERIFY((strip = TestSupport::findShown(item(u"discover-category-"_s + controller()->genreOf(4)),
                         u"discover-episode-strip"_s))
            && strip->property("contentWidth").toDouble() > strip->width() * 1.2);
        QCOMPARE(strip->property("contentX").toDouble(), 0.0);
        drag(0.1, 0.3, 4);
        QVERIFY(pagerMoved > page * 0.1);
        QTRY_COMPARE(controller()->selectedTab(), 3);
        QTRY_COMPARE(pager->property("contentX").toDouble(), page * 3);
    }
};

QTEST_MAIN(TestDiscoverQml)
#include "tst_discover_qml.moc"
