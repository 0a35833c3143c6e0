// MERLOWAVE_TEST_NEEDS_X11
// The compact shell's floating chrome in the whole app under real clicks: the tab bar keeps its
// clicks from the page beneath, and a scrolling page ends above it.
#include "app/app_main.h"
#include "app/app_paths.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/root_route_observer.h"
#include "app/service_locator.h"
#include "fake_backend.h"
#include "features/main/main_shell_controller.h"
#include "method_channel.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::findShown;

class TestShellChromeQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_root;
    FakeBackend m_backend;
    ChannelMessenger m_messenger;
    MemorySecretStore m_secrets;
    std::unique_ptr<QQuickView> m_view;
    MainShellController *m_shell = nullptr;

    QQuickItem *item(const QString &name) const { return findShown(m_view->contentItem(), name); }
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        const QPoint p = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, p);
    }
    QString settingsTop() const { return m_shell->settingsNavigator()->topName(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        qputenv("MERLOWAVE_API_URL", m_backend.baseUrl().toUtf8());
        ServiceLocator::instance().resetForTests();
        {
            KeyValueStore seed;
            QVERIFY(seed.open(AppPaths::support()));
            seed.setValue(u"onboarding.completed.v1"_s, true);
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
        // The first start's minor-mode prompt: later.
        QTRY_VERIFY_WITH_TIMEOUT(item(u"minor-mode-prompt-later"_s), 10000);
        click(item(u"minor-mode-prompt-later"_s));
        QTRY_VERIFY(!item(u"minor-mode-prompt"_s));
        QQuickItem *shellItem = TestSupport::findItem(m_view->rootObject(), u"main-shell"_s);
        QVERIFY(shellItem);
        m_shell = shellItem->property("shell").value<MainShellController *>();
        QVERIFY(m_shell);
    }
    void cleanupTestCase()
    {
        m_view.reset();
        ServiceLocator::instance().resetForTests();
        m_backend.stop();
    }

    // Settings > Dictionary, the Vocabulary tab, the Settings tab again: the dictionary page is
    // still there (the click on the tab did not reach the row beneath it). On the Settings root,
    // clicks on its own tab and between the pill and the search button open nothing. Compact
    // (the floating bar) and wide (the pill over the left pane's list).
    void tabBarKeepsItsClicks_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("compact") << QSize(800, 900);
        QTest::newRow("wide") << QSize(1280, 800);
    }
    void tabBarKeepsItsClicks()
    {
        QFETCH(QSize, size);
        m_view->resize(size);
        QTRY_COMPARE(m_shell->isWide(), size.width() >= 1280);
        QTest::qWait(500);
        click(item(u"tabbar-item-3"_s));
        QTRY_COMPARE(m_shell->currentIndex(), 2);
        const QString root = settingsTop();
        QTRY_VERIFY(item(u"settings-local-dict"_s));
        click(item(u"settings-local-dict"_s));
        QTRY_VERIFY(item(u"local-dict-page"_s));
        const QString dictionary = settingsTop();
        QVERIFY(dictionary != root);

        click(item(u"tabbar-item-2"_s));
        QTRY_COMPARE(m_shell->currentIndex(), 1);
        QTest::qWait(300);
        click(item(u"tabbar-item-3"_s));
        QTRY_COMPARE(m_shell->currentIndex(), 2);
        QTest::qWait(500);
        QCOMPARE(settingsTop(), dictionary);

        m_shell->settingsNavigator()->popToFirst();
        QTRY_COMPARE(settingsTop(), root);
        QTest::qWait(500);
        click(item(u"tabbar-item-3"_s));
        QQuickItem *search = item(u"tabbar-search"_s);
        QVERIFY(search);
        const QPoint gap = search->mapToScene(QPointF(-6, search->height() / 2)).toPoint();
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, gap);
        QTest::qWait(500);
        QCOMPARE(settingsTop(), root);
        QCOMPARE(m_shell->currentIndex(), 2);
        m_view->resize(800, 900);
    }

    // The dictionary settings page scrolled to its end: its last section sits above the tab bar.
    void dictionaryPageEndsAboveTheTabBar()
    {
        // Short enough that the page scrolls.
        m_view->resize(800, 600);
        click(item(u"settings-local-dict"_s));
        QTRY_VERIFY(item(u"local-dict-page"_s));
        QQuickItem *flick = item(u"local-dict-scroll"_s);
        QVERIFY(flick);
        QTRY_VERIFY(flick->property("contentHeight").toDouble() > flick->height());
        QTest::qWait(300);
        const double end = flick->property("contentHeight").toDouble() - flick->height();
        flick->setProperty("contentY", end);
        QTest::qWait(100);
        auto *contentItem = flick->property("contentItem").value<QQuickItem *>();
        QVERIFY(contentItem && !contentItem->childItems().isEmpty());
        QQuickItem *column = contentItem->childItems().first();
        QQuickItem *bar = item(u"tabbar-full"_s);
        QVERIFY(bar);
        const double contentBottom = column->mapToScene(QPointF(0, column->height())).y();
        const double barTop = bar->mapToScene(QPointF(0, 0)).y();
        // Clear of the bar, and of a mini player above it (56 high, 10 over the bar).
        QVERIFY2(contentBottom <= barTop - 66,
            qPrintable(u"the page ends at %1, the tab bar starts at %2"_s.arg(contentBottom).arg(barTop)));
        m_shell->settingsNavigator()->popToFirst();
        m_view->resize(800, 900);
    }
};

QTEST_MAIN(TestShellChromeQml)
#include "tst_shell_chrome_qml.moc"
