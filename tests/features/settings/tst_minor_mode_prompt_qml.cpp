// MERLOWAVE_TEST_NEEDS_X11
// The launch prompt in the whole app, started as the host starts it: it comes up over the
// shell at a first start, Escape does not close it, and "Enable" opens the minor-mode page in
// the Settings tab with minor mode still off.
#include "app/app_main.h"
#include "app/app_paths.h"
#include "app/service_locator.h"
#include "fake_backend.h"
#include "features/main/main_shell_controller.h"
#include "method_channel.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/storage/key_value_store.h"
#include "services/storage/secret_store.h"
#include "shell/navigation/root_route_observer.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::findShown;

// Runs one test over a single app start. The start is done once in initTestCase(), against a fake
// backend and with secrets held in memory.
class TestMinorModePromptQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_root;
    FakeBackend m_backend;
    ChannelMessenger m_messenger;
    MemorySecretStore m_secrets;
    std::unique_ptr<QQuickView> m_view;

    QQuickItem *item(const QString &name) const { return findShown(m_view->contentItem(), name); }
    // Clicks the centre of the item, mapped to scene coordinates because the mouse event is sent
    // to the window. A null item fails the test but returns from this helper alone, so the
    // caller's next lines still run.
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        const QPoint p = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
        QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, p);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_backend.start());
        // Set before AppMain::start(), and after the backend has started because its address is
        // needed here.
        qputenv("MERLOWAVE_API_URL", m_backend.baseUrl().toUtf8());
        ServiceLocator::instance().resetForTests();
        {
            // Marks onboarding as done so that the start ends on /home. The block closes this
            // store after saving, before the app starts and reads the same folder.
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
        // The app must set up the engine that belongs to the view, since setSource() loads the
        // returned page with it.
        context.engine = m_view->engine();
        context.consoleLog = false;
        const QUrl page = AppMain::start(context);
        m_view->resize(800, 900);
        m_view->setSource(page);
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        // Mouse and key events need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        QTRY_COMPARE_WITH_TIMEOUT(RootRouteObserver::instance()->currentRouteName(), u"/home"_s, 20000);
    }
    void cleanupTestCase()
    {
        // The view goes first, so that no QML item is left alive when the services are reset.
        m_view.reset();
        ServiceLocator::instance().resetForTests();
        m_backend.stop();
    }

    void enableOpensThePageInTheSettingsTab()
    {
        auto *minor = ServiceLocator::instance().find<MinorModeService>();
        QVERIFY(minor);
        QVERIFY(minor->shouldPromptOnLaunch());
        QTRY_VERIFY_WITH_TIMEOUT(item(u"minor-mode-prompt-enable"_s), 10000);
        QVERIFY(item(u"minor-mode-prompt-never"_s));
        QVERIFY(item(u"minor-mode-prompt-later"_s));

        // Only its buttons close it.
        QTest::keyClick(m_view.get(), Qt::Key_Escape);
        // Gives a wrongly accepted Escape time to close the prompt; a check right after the key
        // could pass too early.
        QTest::qWait(300);
        QVERIFY(item(u"minor-mode-prompt-enable"_s));

        auto *shellItem = TestSupport::findItem(m_view->rootObject(), u"main-shell"_s);
        QVERIFY(shellItem);
        auto *shell = shellItem->property("shell").value<MainShellController *>();
        QVERIFY(shell);
        // Starting from tab 0 shows that the later change to 2 comes from the click.
        QCOMPARE(shell->currentIndex(), 0);

        click(item(u"minor-mode-prompt-enable"_s));
        // The prompt has to go as well, or it would still cover the page it opened.
        QTRY_VERIFY(!item(u"minor-mode-prompt"_s));
        QTRY_COMPARE(shell->currentIndex(), 2);
        QTRY_VERIFY(item(u"minor-mode-page"_s));
        QVERIFY(item(u"minor-mode-enable"_s));
        QVERIFY(!minor->isEnabled());
        QVERIFY(minor->shouldPromptOnLaunch()); // asked again at the next start
    }
};

QTEST_MAIN(TestMinorModePromptQml)
#include "tst_minor_mode_prompt_qml.moc"
