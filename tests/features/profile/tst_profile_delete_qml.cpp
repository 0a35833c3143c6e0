// MERLOWAVE_TEST_NEEDS_X11
// The profile editor's "Delete account" entry under real clicks: refused with a notice while
// minor mode is on, nothing on cancel, and on confirmation the deletion flow runs through to
// the wiped, signed-out restart.
#include "app/merlowave_app.h"
#include "features/auth/account_guard_screens.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/auth/account_guards.h"
#include "features/profile/profile_controller.h"
#include "features/profile/profile_screens.h"
#include "qml_fixture.h"
#include "services/account/account_deletion_service.h"
#include "services/api/api_test_fixture.h"
#include "services/api/user_api.h"
#include "services/app_reset/app_reset_service.h"
#include "services/app_reset/app_restart.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/storage/key_value_store.h"
#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "signed_in_auth.h"
#include "support/qml_items.h"
#include "support/test_support.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using TestSupport::findShown;

// The editor page lies directly in the pane and not on the navigator, so cleanup() can pop the
// navigator empty without removing it. Notices come last and so are drawn above the rest.
static const char *fixture = R"(
import QtQuick
import QtQuick.Controls
import Merlowave

Pane {
    padding: 0
    ProfileEditorPage { anchors.fill: parent }
    NavigatorView {
        anchors.fill: parent
        navigator: App.navigator
    }
    NoticeOverlay { anchors.fill: parent }
}
)";

// The application lives for the whole run, while open() builds the engine, the screens and the
// window anew. The tests create the services themselves and put raw pointers to them in the
// locator, from which open() takes them.
class TestProfileDeleteQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<AccountGuardScreens> m_guard;
    std::unique_ptr<ProfileScreens> m_screens;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *shown(const QString &name) const { return findShown(m_window->contentItem(), name); }
    QString text(const char *key) const
    {
        return LocalizationService::instance()->translate(QString::fromLatin1(key));
    }
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        const QPoint p = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, p);
    }
    void settle(QQuickItem *item) { TestSupport::waitUntilStill(item); }
    // Looks the item up again for each step, so a click goes to what is shown by then and not to
    // an item found before the wait.
    void clickWhenShown(const QString &name)
    {
        QTRY_VERIFY_WITH_TIMEOUT(shown(name), 10000);
        settle(shown(name));
        click(shown(name));
    }
    // The profile screens over what the test registered, as the graph builds them, in a fresh
    // engine (an engine keeps the singleton it was first given).
    void open()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_app->registerWithQml(m_engine.get());
        auto &locator = ServiceLocator::instance();
        m_guard = std::make_unique<AccountGuardScreens>(AccountGuardScreens::Inputs { Gates::translator() });
        // The services are looked up once, at this moment, so a test has to register them before
        // it calls open(). The guard screens come first because their delete action is one of the
        // inputs.
        m_screens
            = std::make_unique<ProfileScreens>(ProfileScreens::Inputs { locator.find<ProfileController>(),
                locator.find<MinorModeService>(), nullptr, m_guard->deleteAccount(), Gates::translator() });
        ProfileScreens::install(m_screens.get());
        const QSize size(800, 900);
        m_app->metrics()->setSize(size);
        const QString failure = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/ProfileDeleteFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    // Searches depth first for an exact match and skips the whole subtree of a hidden item. An
    // item without a text property reads as an empty string, so the wanted text must not be empty
    // or the first visible item would match.
    bool textShown(QQuickItem *under, const QString &wanted) const
    {
        if (!under || !under->isVisible())
            return false;
        if (under->property("text").toString() == wanted)
            return true;
        for (QQuickItem *c : under->childItems())
            if (textShown(c, wanted))
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        NoticeQueue::instance()->setAnimationMs(10);
    }
    // Takes things down from the outside in: routes, root item, window, then the screens, and last
    // the guard whose delete action the screens were given. Notices, the guard's static state and
    // the locator are shared between tests and have to be cleared by hand.
    void cleanup()
    {
        while (AppNav::rootNavigator()->depth() > 0)
            AppNav::rootNavigator()->pop();
        m_root.reset();
        m_window.reset();
        QTest::qWait(50);
        m_screens.reset();
        m_guard.reset();
        NoticeQueue::instance()->closeAll();
        DeletedAccountGuard::resetForTests();
        ServiceLocator::instance().put<ProfileController>(nullptr);
        ServiceLocator::instance().put<MinorModeService>(nullptr);
    }

    // Runs the same click twice, with minor mode on and then off, so the mode alone accounts for
    // the difference. The profile controller has no UserApi, as neither pass should reach the
    // server.
    void refusedInMinorModeAndCancelDoesNothing()
    {
        SignedInAuth auth(u"alice"_s);
        ProfileController profile(&auth.controller, nullptr);
        ServiceLocator::instance().put<ProfileController>(&profile);
        QTemporaryDir dir;
        KeyValueStore kv;
        QVERIFY(kv.open(dir.filePath(u"kv"_s)));
        MinorModeService minor(&kv);
        QVERIFY(minor.enableWithPin(u"1234"_s));
        QVERIFY(minor.isEnabled());
        ServiceLocator::instance().put<MinorModeService>(&minor);
        open();
        clickWhenShown(u"profile-delete-account"_s);
        QTRY_VERIFY(textShown(m_window->contentItem(), text("account.delete.minorModeBlocked")));
        // A dialog opened by mistake could still be on its way, so the test allows it 200 ms
        // before checking that it is absent.
        QTest::qWait(200);
        QVERIFY(!shown(u"confirm-dialog-confirm"_s));

        // Minor mode off: the confirmation; cancelling it leaves everything as it was.
        QVERIFY(minor.disableWithPin(u"1234"_s).status == MinorModeDisableAttemptStatus::success);
        QVERIFY(!minor.isEnabled());
        clickWhenShown(u"profile-delete-account"_s);
        QTRY_VERIFY(shown(u"confirm-dialog-confirm"_s));
        QVERIFY(textShown(m_window->contentItem(), text("account.delete.confirmTitle")));
        clickWhenShown(u"confirm-dialog-cancel"_s);
        QTRY_VERIFY(!shown(u"confirm-dialog-confirm"_s));
        QTest::qWait(200);
        QVERIFY(auth.controller.signedIn());
    }

    // Runs the deletion and reset services over temporary and in-memory storage. The fakes stand
    // at the ends: the backend's answer, the database wipe, the environment and the restart
    // itself.
    void confirmedDeletionRestartsSignedOut()
    {
        ApiTest::Fixture f;
        QVERIFY(f.start());
        f.backend->on("DELETE", "/api/v1/user/account", Reply::envelope());
        QTemporaryDir dir;
        PreferencesStore prefs(dir.filePath(u"prefs.ini"_s));
        MemorySecretStore secrets;
        SignedInAuth auth(u"alice"_s);
        UserApi api(f.client.get());
        ProfileController profile(&auth.controller, &api);
        AccountDeletionService deletion(&api, &auth.gateway, &prefs, &secrets);
        KeyValueStore kv;
        QVERIFY(kv.open(dir.filePath(u"kv"_s)));
        // A marker that the reset has to erase; it is looked for again after the restart.
        kv.setValue(u"vocab.lastWord"_s, u"merle"_s);
        AppResetService::Dependencies deps;
        deps.wipeDatabase = [] { return true; };
        deps.store = &kv;
        deps.environmentName = [] { return u"prod"_s; };
        deps.saveEnvironment = [](const QString &) { return true; };
        StaticAuthGateway *gateway = &auth.gateway;
        deps.signOutLocally = [gateway]() -> QCoro::Task<> { co_await gateway->signOut(); };
        deps.preferences = [&prefs] { return &prefs; };
        AppResetService reset(deps);
        auto &locator = ServiceLocator::instance();
        locator.put<ProfileController>(&profile);
        locator.put<AccountDeletionService>(&deletion);
        locator.put<PreferencesStore>(&prefs);
        locator.put<AppResetService>(&reset);
        DeletedAccountGuard::setServices({ locator.find<AuthController>(), &deletion, &reset, &prefs, {} });
        int restarts = 0;
        const RestartAppImpl realRestart = restartAppImpl();
        // The restart is counted instead of carried out. The lambda holds a reference to the local
        // counter, so the former function is put back before the test returns.
        restartAppImpl() = [&restarts]() -> QCoro::Task<RestartOutcome> {
            ++restarts;
            co_return RestartOutcome::accepted();
        };
        open();
        // The guard's dialogs come from m_guard, which open() has just created, so this cannot be
        // done together with setServices() above.
        DeletedAccountGuard::setUi(m_guard->guardUi());

        clickWhenShown(u"profile-delete-account"_s);
        QTRY_VERIFY(shown(u"confirm-dialog-confirm"_s));
        clickWhenShown(u"confirm-dialog-confirm"_s);

        // The restart is waited for first; the request, the sign-out and the wiped store are then
        // checked without polling, since they must be done by the time it is asked for.
        QTRY_VERIFY_WITH_TIMEOUT(restarts == 1, 10000);
        QCOMPARE(f.backend->lastRequest().method, "DELETE");
        // The token's length is checked and not its value, which the test does not know.
        QCOMPARE(
            QString::fromStdString(f.backend->lastRequest().header("X-Account-Deletion-Token")).size(), 43);
        QVERIFY(!auth.controller.signedIn());
        QVERIFY(kv.string(u"vocab.lastWord"_s).isEmpty());
        // Signed out, the editor shows its signed-out text and no delete entry.
        QTRY_VERIFY(shown(u"profile-logged-out"_s));
        QVERIFY(!shown(u"profile-delete-account"_s));

        restartAppImpl() = realRestart;
        // cleanup() takes out the profile controller and the minor-mode service, so the services
        // that this test alone registers are removed here.
        locator.put<AccountDeletionService>(nullptr);
        locator.put<PreferencesStore>(nullptr);
        locator.put<AppResetService>(nullptr);
    }
};

QTEST_MAIN(TestProfileDeleteQml)
#include "tst_profile_delete_qml.moc"
