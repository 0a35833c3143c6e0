// MERLOWAVE_TEST_NEEDS_X11
// The Discover page inside the whole app: started like the host starts it, on the fake backend,
// in a compact window and then a wide one, under real mouse input.
#include "app/app_main.h"
#include "app/app_paths.h"
#include "app/service_locator.h"
#include "discover_chart_reply.h"
#include "discover_tab_tap.h"
#include "fake_backend.h"
#include "features/discover/discover_controller.h"
#include "features/discover/discover_screens.h"
#include "method_channel.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "shell/navigation/root_route_observer.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQuickTest/quicktest.h>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using TestSupport::findItem;

namespace {
QRectF sceneRect(const QQuickItem *i)
{
    return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
}

// Drawn and on screen inside `clip` (visible up its whole chain, overlapping it).
bool shownIn(const QQuickItem *i, const QQuickItem *clip)
{
    return i && clip && i->isVisible() && i->width() > 0 && sceneRect(i).intersects(sceneRect(clip))
        && sceneRect(i).intersected(sceneRect(clip)).width() > sceneRect(clip).width() / 2;
}
} // namespace

class TestDiscoverShellQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_root;
    FakeBackend m_backend;
    ChannelMessenger m_messenger;
    MemorySecretStore m_secrets;
    std::unique_ptr<QQuickView> m_view;

    QQuickItem *item(const QString &name) const { return findItem(m_view->rootObject(), name); }
    DiscoverController *controller() const
    {
        DiscoverScreens *screens = DiscoverScreens::installed();
        return screens ? screens->heldController() : nullptr;
    }
    QQuickItem *pager() const { return item(u"discover-pager"_s); }
    // What the next frame draws: a width change moves the pages only when the list is polished,
    // and until then every page still sits where the old width put it.
    void waitForLayout() const { QQuickTest::qWaitForPolish(m_view.get()); }
    // The category page the pager shows, by its genre.
    bool showsCategory(const QString &genre) const
    {
        waitForLayout();
        return shownIn(item(u"discover-category-"_s + genre), pager());
    }
    // For failure messages.
    QByteArray pagerState() const
    {
        QQuickItem *p = pager();
        if (!p)
            return "no pager";
        return QStringLiteral("contentX %1 width %2 count %3 selected %4")
            .arg(p->property("contentX").toDouble())
            .arg(p->width())
            .arg(p->property("count").toInt())
            .arg(controller() ? controller()->selectedTab() : -1)
            .toUtf8();
    }
    bool showsLibrary() const
    {
        waitForLayout();
        QQuickItem *library = item(u"discover-library-page"_s);
        return library && shownIn(library, pager());
    }
    // A real swipe across the pager; negative `share` moves to the next page.
    void swipe(double share)
    {
        QQuickItem *p = pager();
        const QPoint start
            = p->mapToScene(QPointF(p->width() * (share < 0 ? 0.85 : 0.15), p->height() * 0.3)).toPoint();
        const int dx = int(p->width() * share);
        QTest::mousePress(m_view.get(), Qt::LeftButton, {}, start);
        for (int k = 1; k <= 16; ++k)
            QTest::mouseMove(m_view.get(), start + QPoint(dx * k / 16, 0), 16);
        QTest::mouseRelease(m_view.get(), Qt::LeftButton, {}, start + QPoint(dx, 0), 16);
    }
    bool tapTab(int index)
    {
        return tapDiscoverTab(m_view.get(), item(u"discover-top-nav-labels"_s),
            item(u"discover-tab-"_s + QString::number(index)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        m_backend.on("GET", "/api/v1/podcast/charts", FakeBackend::Handler(discoverChartReply));
        m_backend.on(
            "GET", "/api/v1/podcast/episodes", Reply::envelope(QJsonObject { { u"items"_s, QJsonArray() } }));
        qputenv("MERLOWAVE_API_URL", m_backend.baseUrl().toUtf8());
        ServiceLocator::instance().resetForTests();
        {
            KeyValueStore seed;
            QVERIFY(seed.open(AppPaths::support()));
            seed.setValue(u"onboarding.completed.v1"_s, true);
            // The minor-mode launch prompt would cover the pager.
            seed.setValue(u"minor_mode.prompt_suppressed.v1"_s, true);
            QVERIFY(seed.save());
        }
        m_view = std::make_unique<QQuickView>();
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        AppHostContext context;
        context.messenger = &m_messenger;
        context.secretStore = &m_secrets;
        context.engine = m_view->engine();
        context.consoleLog = false;
        const QUrl page = AppMain::start(context);
        m_view->resize(800, 900);
        m_view->setSource(page);
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_COMPARE_WITH_TIMEOUT(RootRouteObserver::instance()->currentRouteName(), u"/home"_s, 20000);
    }
    void cleanupTestCase()
    {
        m_view.reset();
        ServiceLocator::instance().resetForTests();
        m_backend.stop();
    }

    // The page opens on the first category in both layouts, follows swipes and taps, and keeps
    // its page when the window changes between compact and wide.
    void pagerFollowsTheSelectedTabInTheShell()
    {
        QTRY_VERIFY_WITH_TIMEOUT(pager() && pager()->isVisible() && pager()->width() > 0, 20000);
        QVERIFY(controller());
        QCOMPARE(controller()->selectedTab(), 1);
        QTRY_VERIFY2_WITH_TIMEOUT(showsCategory(u"2001"_s), pagerState().constData(), 20000);
        QVERIFY(!showsLibrary());
        QTRY_COMPARE(item(u"discover-tab-1"_s)->property("emphasis").toDouble(), 1.0);

        swipe(-0.6);
        QTRY_COMPARE(controller()->selectedTab(), 2);
        QTRY_VERIFY(showsCategory(u"2002"_s));
        QTRY_COMPARE(item(u"discover-tab-2"_s)->property("emphasis").toDouble(), 1.0);

        // Wide: the page moves into the left pane and stays on its tab; a guest's detail pane
        // shows the placeholder.
        m_view->resize(1280, 800);
        QTRY_VERIFY_WITH_TIMEOUT(item(u"wide-left-pane"_s)->isVisible(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(showsCategory(u"2002"_s), 20000);
        // The narrower strip shows the selected label again.
        QTRY_VERIFY(
            sceneRect(item(u"discover-top-nav-labels"_s)).contains(sceneRect(item(u"discover-tab-2"_s))));
        QQuickItem *detail = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((detail = item(u"discover-detail-root"_s)) && detail->isVisible(), 20000);
        QVERIFY(shownIn(item(u"wide-detail-placeholder"_s), item(u"wide-detail-pane"_s)));

        QVERIFY(tapTab(0));
        QTRY_VERIFY2(controller()->selectedTab() == 0, pagerState().constData());
        QTRY_VERIFY(showsLibrary());
        QVERIFY(tapTab(1));
        QTRY_VERIFY2(controller()->selectedTab() == 1, pagerState().constData());
        QTRY_VERIFY(showsCategory(u"2001"_s));

        // A swipe that starts on the guest's Library page, right after the tap that showed it.
        QVERIFY(tapTab(0));
        QTRY_VERIFY2(showsLibrary(), pagerState().constData());
        swipe(-0.6);
        QTRY_VERIFY2(controller()->selectedTab() == 1, pagerState().constData());
        QTRY_VERIFY2(showsCategory(u"2001"_s), pagerState().constData());
        QTRY_COMPARE(item(u"discover-tab-1"_s)->property("emphasis").toDouble(), 1.0);
        QCOMPARE(item(u"discover-tab-0"_s)->property("emphasis").toDouble(), 0.0);

        m_view->resize(800, 900);
        QTRY_VERIFY_WITH_TIMEOUT(!item(u"wide-left-pane"_s)->isVisible(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(showsCategory(u"2001"_s), 20000);
        swipe(0.6);
        QTRY_COMPARE(controller()->selectedTab(), 0);
        QTRY_VERIFY(showsLibrary());
    }
};

QTEST_MAIN(TestDiscoverShellQml)
#include "tst_discover_shell_qml.moc"
