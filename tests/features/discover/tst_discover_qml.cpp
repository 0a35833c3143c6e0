// MERLOWAVE_TEST_NEEDS_X11
// The discover screens under real mouse input: the tab editor's chips (drag to reorder, hide
// and restore, the pinned chips) and the discover page's pager and tab strip, over the real
// preferences and controller on the fake backend.
#include "../../services/api/api_test_fixture.h"
#include "app/discover_screens.h"
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "discover_chart_reply.h"
#include "qml_fixture.h"
#include "services/api/podcast_api.h"
#include "services/catalog/discover_nav_prefs_service.h"
#include "services/catalog/podcast_categories_provider.h"
#include "services/storage/key_value_store.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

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
    QString visible() const { return ids(m_prefs->visibleCategories()).join(u','); }
    QString hidden() const { return ids(m_prefs->hiddenCategories()).join(u','); }
    DiscoverNavEditController *editor() const
    {
        return ServiceLocator::instance().find<DiscoverNavEditController>();
    }
    DiscoverController *controller() const { return ServiceLocator::instance().find<DiscoverController>(); }

    void makePrefs()
    {
        m_prefs.reset();
        m_categories = std::make_unique<PodcastCategoriesProvider>(nullptr);
        m_prefs = std::make_unique<DiscoverNavPrefsService>(
            0, m_store.get(), [] { return std::optional<QString>(); }, m_categories.get());
        ServiceLocator::instance().put<PodcastCategoriesProvider>(m_categories.get());
        ServiceLocator::instance().put<DiscoverNavPrefsService>(m_prefs.get());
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
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        QVERIFY(m_api.start());
        m_api.backend->on("GET", "/api/v1/podcast/charts", FakeBackend::Handler(discoverChartReply));
        m_api.backend->on(
            "GET", "/api/v1/podcast/episodes", Reply::envelope(QJsonObject { { u"items"_s, QJsonArray() } }));
        m_podcast = std::make_unique<PodcastApi>(m_api.client.get());
        ServiceLocator::instance().put<PodcastApi>(m_podcast.get());
    }
    void init()
    {
        m_store->clear();
        makePrefs();
        ServiceLocator::instance().put<DiscoverNavEditController>(DiscoverScreens::makeNavEditController());
    }
    void cleanup()
    {
        m_root.reset();
        m_window.reset();
    }
    void cleanupTestCase()
    {
        m_engine.reset();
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
        makePrefs();
        ServiceLocator::instance().put<DiscoverNavEditController>(DiscoverScreens::makeNavEditController());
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
        QTest::qWait(0);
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

        // A tap three tabs away selects and loads only that tab while the pager crosses.
        const size_t before = m_api.backend->requestCount("GET", "/api/v1/podcast/charts");
        click(item(u"discover-tab-5"_s));
        QCOMPARE(controller()->selectedTab(), 5);
        QTRY_COMPARE(pager->property("contentX").toDouble(), pager->width() * 5);
        QTRY_VERIFY(!controller()->sectionFor(u"2008"_s)->loading());
        const auto requests = m_api.backend->requests("GET", "/api/v1/podcast/charts");
        QCOMPARE(requests.size(), before + 1);
        QCOMPARE(requests.back().param("category"), std::string("2008"));
        QCOMPARE(controller()->selectedTab(), 5);
        // A tap on the selected label does nothing.
        click(item(u"discover-tab-5"_s));
        QCOMPARE(controller()->selectedTab(), 5);
    }
};

QTEST_MAIN(TestDiscoverQml)
#include "tst_discover_qml.moc"
