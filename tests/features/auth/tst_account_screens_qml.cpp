// MERLOWAVE_TEST_NEEDS_X11
// The account screens under real clicks: the deletion as the profile editor starts it (its
// confirm dialog, the flow, the revocation dialog, the reset and the restart, signed out), and
// the account links section with its dialogs and the phone link page over the demo backend.
#include "app/merlowave_app.h"
#include "app/service_locator.h"
#include "features/auth/account_deletion_flow.h"
#include "features/auth/account_guard_screens.h"
#include "features/auth/account_guards.h"
#include "features/auth/account_link_screens.h"
#include "features/auth/signin_rig.h"
#include "qml_fixture.h"
#include "services/account/account_deletion_service.h"
#include "services/api/api_test_fixture.h"
#include "services/api/user_api.h"
#include "services/app_reset/app_reset_service.h"
#include "services/app_reset/app_restart.h"
#include "services/auth/social_auth_service.h"
#include "services/storage/key_value_store.h"
#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "signed_in_auth.h"
#include "support/qml_items.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QJsonDocument>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;
using TestSupport::findShown;

// Two tests drive the account screens with mouse and keyboard events in a real window and judge
// them by what the items show and what the fake servers received. A test first builds its own
// services, then calls open(), which wires the screens objects to them, makes an engine and loads
// this QML. The screens objects must be installed before the QML loads, because its bindings call
// them at once. Pages, dialogs and notices then appear above the links section inside the same
// window. cleanup() takes it all down again in the opposite direction, while the app itself stays
// for the next test.
static const char *fixture = R"(
import QtQuick
import QtQuick.Controls
import Merlowave

Pane {
    id: root
    padding: 0
    focus: true
    property bool asked: false
    property bool confirmed: false
    // What the profile editor's "Delete account" row does before the flow.
    function askDelete() {
        Dialogs.showConfirmDialog(root, qsTr("account.delete.confirmAction"), qsTr("account.delete.confirmBody"),
                                  { title: qsTr("account.delete.confirmTitle"), destructive: true },
                                  (yes) => { root.asked = true; root.confirmed = yes === true })
    }
    Rectangle {
        x: 20
        y: 20
        width: 560
        height: links.height
        radius: 16
        color: Theme.tokens.surface
        visible: AccountLinkScreens.linksAvailable()
        AccountLinksSection { id: links; width: parent.width }
    }
    NavigatorView {
        objectName: "root-navigator"
        anchors.fill: parent
        navigator: App.navigator
    }
    NoticeOverlay {
        anchors.fill: parent
    }
}
)";

// The store and the app are made once for the whole class, while the engine, the screens objects,
// the window and the root item are new for each test. What a test leaves in the app's navigator or
// in a singleton would reach the next one, so it has to be undone.
class TestAccountScreensQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    // Members are destroyed in reverse order of declaration: the root item and the window go
    // first, then the screens objects, the engine, the app and at last the store. Keep this order
    // when adding one.
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<AccountGuardScreens> m_guard;
    std::unique_ptr<AccountLinkScreens> m_links;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    // Searches from the window's content item, so it needs a successful open() first. A null
    // answer is a normal result, and the tests negate it to state that a dialog or button is
    // absent.
    QQuickItem *shown(const QString &name) const { return findShown(m_window->contentItem(), name); }
    // A missing item reads as an empty string, so a retrying compare can poll a text before its
    // item exists. For the same reason an expected text must not be empty, or a missing item would
    // pass.
    QString textOf(const QString &name) const
    {
        QQuickItem *i = shown(name);
        return i ? i->property("text").toString() : QString();
    }
    // Expected texts go through the translator the screens use, so the comparisons hold in
    // whatever language the run has.
    QString text(const char *key) const
    {
        return LocalizationService::instance()->translate(QString::fromLatin1(key));
    }
    // Sends the press and release to the middle of the item in scene coordinates, so whatever lies
    // on top there receives them. A failed QVERIFY marks the test as failed but returns from this
    // helper alone; the caller goes on.
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        const QPoint p = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, p);
    }
    // Waits until an item stops moving (a dialog or page coming in, rows laid out again).
    void settle(QQuickItem *item) { TestSupport::waitUntilStill(item); }
    // The item is looked up anew for each step instead of being kept in a pointer, since a layout
    // change while it settles may replace it. Settling comes before the click because the position
    // is computed once.
    void clickWhenShown(const QString &name)
    {
        QTRY_VERIFY_WITH_TIMEOUT(shown(name), 30000);
        settle(shown(name));
        click(shown(name));
    }
    // Keys go to the window and from there to the item with active focus, so the right field must
    // be focused beforehand. Characters pass through Latin-1, which covers the digits and letters
    // typed here.
    void type(const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1(), {}, 5);
    }
    // The account screens over this test's services (`social` for the links section), as the
    // graph builds them, in a fresh engine: an engine keeps the singleton it was first given.
    void open(SocialAuthService *social = nullptr)
    {
        m_guard = std::make_unique<AccountGuardScreens>(
            AccountGuardScreens::Inputs { LocalizationService::instance()->translator() });
        // The guard keeps these hooks statically, beyond the life of a test, which is why
        // cleanup() resets it before m_guard is freed.
        DeletedAccountGuard::setUi(m_guard->guardUi());
        // The two lambdas below capture this raw pointer, so m_guard must outlive m_links;
        // cleanup() resets them in that order.
        AccountGuardScreens *guard = m_guard.get();
        AccountLinkScreens::Inputs links;
        links.social = social;
        links.textDialog
            = [guard](QString name, QString title, QString message, QString confirm, QString cancel) {
                  return guard->showTextDialog(name, title, message, confirm, cancel);
              };
        links.revocationDialog = [guard](ProviderRevocationResult result) {
            return guard->showProviderRevocationDialog(result, false);
        };
        links.translate = LocalizationService::instance()->translator();
        m_links = std::make_unique<AccountLinkScreens>(std::move(links));
        // Must come before the fixture loads, because the section's visible binding asks
        // AccountLinkScreens as soon as it is created.
        AccountLinkScreens::install(m_links.get());
        m_engine = std::make_unique<QQmlEngine>();
        // The new engine knows nothing of the app yet, so the registration is repeated for each
        // one and has to precede the load.
        m_app->registerWithQml(m_engine.get());
        const QSize size(800, 900);
        // The metrics get the same 800 by 900 as the window, so a layout that asks the app for its
        // size agrees with what is on screen.
        m_app->metrics()->setSize(size);
        // Fills m_window and m_root and returns the reason for a failure; an empty string means
        // the fixture is up.
        const QString failure = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/AccountScreensFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_root->forceActiveFocus();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        NoticeQueue::instance()->setAnimationMs(10);
    }
    void cleanup()
    {
        // Popping to the first page still leaves that page, so the loop takes the rest until the
        // depth is 0. The navigator belongs to the shared app, and a page left here would cover
        // the next test's fixture.
        AppNav::rootNavigator()->popToFirst();
        while (AppNav::rootNavigator()->depth() > 0)
            AppNav::rootNavigator()->pop();
        // The event loop runs for 50 ms after the view has gone but before the screens objects do,
        // so work still queued by the closing items finds them alive.
        m_root.reset();
        m_window.reset();
        QTest::qWait(50);
        DeletedAccountGuard::resetForTests();
        m_links.reset();
        m_guard.reset();
    }

    void deletionFromTheProfileEntry()
    {
        ApiTest::Fixture f;
        QVERIFY(f.start());
        // This answer is what brings up the revocation dialog: the deletion succeeds, but the
        // server reports that Apple has to be revoked by hand.
        f.backend->on("DELETE", "/api/v1/user/account",
            Reply::envelope(QJsonDocument::fromJson(R"({"apple_manual_revoke_required":true})").object()));
        QTemporaryDir dir;
        PreferencesStore prefs(dir.filePath(u"prefs.ini"_s));
        MemorySecretStore secrets;
        SignedInAuth auth(u"alice"_s);
        UserApi api(f.client.get());
        AccountDeletionService deletion(&api, &auth.gateway, &prefs, &secrets);
        KeyValueStore kv;
        QVERIFY(kv.open(dir.filePath(u"kv"_s)));
        // A sample of local data. It must read as empty at the end, which shows that the reset
        // cleared this very store.
        kv.setValue(u"vocab.lastWord"_s, u"merle"_s);
        AppResetService::Dependencies deps;
        deps.wipeDatabase = [] { return true; };
        deps.store = &kv;
        deps.environmentName = [] { return u"prod"_s; };
        deps.saveEnvironment = [](const QString &) { return true; };
        StaticAuthGateway *gateway = &auth.gateway;
        // A coroutine lambda reads its captures from the lambda object and not from the
        // coroutine's frame, so the function object must live until the sign-out has finished. The
        // sign-out goes through the same gateway as auth.controller, whose state is checked at the
        // end.
        deps.signOutLocally = [gateway]() -> QCoro::Task<> { co_await gateway->signOut(); };
        deps.preferences = [&prefs] { return &prefs; };
        AppResetService reset(deps);
        auto &locator = ServiceLocator::instance();
        // The locator takes plain pointers to objects on this test's stack, so the entries are set
        // back to null before the test returns.
        locator.put<AccountDeletionService>(&deletion);
        locator.put<PreferencesStore>(&prefs);
        locator.put<AppResetService>(&reset);
        DeletedAccountGuard::setServices({ locator.find<AuthController>(), &deletion, &reset, &prefs, {} });
        int restarts = 0;
        // The restart is a replaceable global function. It is swapped for a counter, since a real
        // restart would end the test run, and the saved one is put back below.
        const RestartAppImpl realRestart = restartAppImpl();
        restartAppImpl() = [&restarts]() -> QCoro::Task<RestartOutcome> {
            ++restarts;
            co_return RestartOutcome::accepted();
        };
        open();

        // The profile editor's confirm dialog, answered with a click.
        QMetaObject::invokeMethod(m_root.get(), "askDelete");
        QTRY_VERIFY(shown(u"confirm-dialog-confirm"_s));
        QCOMPARE(textOf(u"confirm-dialog-confirm"_s), text("account.delete.confirmAction"));
        clickWhenShown(u"confirm-dialog-confirm"_s);
        // The callback sets asked for either answer and confirmed just for a yes, so the two
        // together tell a refusal from a dialog that never answered.
        QTRY_VERIFY(m_root->property("asked").toBool());
        QVERIFY(m_root->property("confirmed").toBool());
        // The fixture records the answer but starts nothing, so the flow is started here. It is
        // not awaited: it stops at its dialog, and the test has to keep running to click that
        // dialog.
        auto flow = TestSupport::startTask(m_guard->deleteAccount()({}));

        // The server could not revoke Apple: the dialog says so and stays until OK.
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"provider-revocation-dialog"_s), 30000);
        QVERIFY(textOf(u"account-notice-message"_s).contains(u"Apple"_s));
        QVERIFY(shown(u"account-notice-link-0"_s));
        QVERIFY(!shown(u"account-notice-cancel"_s));
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        // A dialog that did react to Escape would need a moment to disappear, so the check waits
        // 200 ms rather than passing too early.
        QTest::qWait(200);
        QVERIFY(shown(u"provider-revocation-dialog"_s));
        // The restart has to wait for the user's OK, or the app would go before the message was
        // read.
        QCOMPARE(restarts, 0);
        // Taken from the request the backend received, so it proves what was sent and not merely
        // what the service holds.
        const QString token = f.backend->lastRequest().header("X-Account-Deletion-Token").c_str();
        QCOMPARE(token.size(), 43);
        clickWhenShown(u"account-notice-confirm"_s);

        QTRY_VERIFY(flow->done);
        QVERIFY(!flow->error);
        // Exactly one restart: the flow goes on once after OK and does not repeat it.
        QCOMPARE(restarts, 1);
        QVERIFY(!auth.controller.signedIn());
        QVERIFY(kv.string(u"vocab.lastWord"_s).isEmpty()); // the local data went
        QVERIFY(!TestSupport::waitTask(deletion.hasPendingDeletion()));
        QTRY_VERIFY(!shown(u"provider-revocation-dialog"_s));

        restartAppImpl() = realRestart;
        locator.put<AccountDeletionService>(nullptr);
        locator.put<PreferencesStore>(nullptr);
        locator.put<AppResetService>(nullptr);
    }

    void linksUnderClicks()
    {
        SigninRig::Rig rig;
        QVERIFY(rig.start(LocalizationService::instance()->translator()));
        // A user without a phone, with WeChat and Google linked.
        rig.auth->addUser("", "", "u-links");
        for (const QString &p : { u"wechat"_s, u"google"_s })
            rig.auth->addIdentity("u-links",
                QJsonObject { { u"id"_s, p }, { u"identity_id"_s, QString(p + u"-id"_s) },
                    { u"user_id"_s, u"u-links"_s }, { u"provider"_s, p } });
        // The session is written by hand so that no sign-in screen takes part. The token's expiry
        // and expires_in both say 3600 seconds, and the user JSON is read after the identities
        // were added, so it includes them.
        QJsonObject session { { u"access_token"_s,
                                  QString::fromStdString(rig.auth->accessTokenFor(
                                      "u-links", QDateTime::currentSecsSinceEpoch() + 3600)) },
            { u"token_type"_s, u"bearer"_s }, { u"expires_in"_s, 3600 },
            { u"refresh_token"_s, u"rt-links"_s }, { u"user"_s, rig.auth->userJson("u-links") } };
        rig.client->adoptSession(*Session::fromJson(session));
        SocialAuthService social(rig.client.get(), nullptr, SocialAuthHosts::builtIn(),
            LocalizationService::instance()->translator());
        open(&social);

        clickWhenShown(u"account-links-header"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"account-link-row-google"_s), 30000);
        QCOMPARE(textOf(u"account-link-button-wechat"_s), text("auth.social.unlink"));
        QCOMPARE(textOf(u"account-link-button-apple"_s), text("auth.social.link"));
        QCOMPARE(textOf(u"account-link-button-phone"_s), text("auth.social.link"));

        // Unlinking WeChat asks, naming what is left; Cancel sends nothing.
        click(shown(u"account-link-button-wechat"_s));
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"account-unlink-confirm-dialog"_s), 30000);
        // Of WeChat and Google, taking WeChat away leaves Google, so the placeholder @methods
        // becomes that one name.
        QCOMPARE(textOf(u"account-notice-message"_s),
            QString(text("auth.social.unlinkConfirm")).replace(u"@methods"_s, u"Google"_s));
        clickWhenShown(u"account-notice-cancel"_s);
        QTRY_VERIFY(!shown(u"account-unlink-confirm-dialog"_s));
        QCOMPARE(rig.backend.requestCount("DELETE", "/auth/v1/user/identities/wechat-id"), size_t(0));

        // Google goes after "Unlink"; its row then offers to link it again.
        QTRY_VERIFY(shown(u"account-link-button-google"_s)->isEnabled());
        // The wait for an enabled button matters, because a disabled item ignores a click and the
        // following wait would then time out.
        clickWhenShown(u"account-link-button-google"_s);
        clickWhenShown(u"account-notice-confirm"_s);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(u"account-link-button-google"_s), text("auth.social.link"), 30000);
        QCOMPARE(rig.backend.requestCount("DELETE", "/auth/v1/user/identities/google-id"), size_t(1));

        // WeChat is now the last method: refused with a notice, nothing asked.
        QTRY_VERIFY(shown(u"account-link-button-wechat"_s)->isEnabled());
        clickWhenShown(u"account-link-button-wechat"_s);
        QTRY_COMPARE(textOf(u"app-notice-message"_s), text("auth.social.keepMethod"));
        QVERIFY(!shown(u"account-unlink-confirm-dialog"_s));

        // Apple belongs to another account: the conflict dialog, which Escape does not close.
        QTRY_VERIFY(shown(u"account-link-button-apple"_s)->isEnabled());
        clickWhenShown(u"account-link-button-apple"_s);
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"account-link-conflict-dialog"_s), 30000);
        QCOMPARE(textOf(u"account-notice-title"_s), text("auth.social.conflictTitle"));
        QVERIFY(textOf(u"account-notice-message"_s).contains(u"Apple"_s));
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTest::qWait(200);
        QVERIFY(shown(u"account-link-conflict-dialog"_s));
        clickWhenShown(u"account-notice-confirm"_s);
        QTRY_VERIFY(!shown(u"account-link-conflict-dialog"_s));
        // The refused link has changed nothing, so the row still offers to link.
        QCOMPARE(textOf(u"account-link-button-apple"_s), text("auth.social.link"));

        // The phone link page: a bad number, the code, a short code, the printed one.
        QTRY_VERIFY(shown(u"account-link-button-phone"_s)->isEnabled());
        click(shown(u"account-link-button-phone"_s));
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"phone-link-phone"_s), 30000);
        settle(shown(u"phone-link-phone"_s));
        QTRY_VERIFY(shown(u"phone-link-phone"_s)->hasActiveFocus());
        QVERIFY(!shown(u"phone-link-code"_s));
        // Seven digits are too few. The next input adds four more, giving 1360000 + 0000 =
        // 13600000000, and the field drops the letter a.
        type(u"1360000"_s);
        click(shown(u"phone-link-submit"_s));
        QTRY_COMPARE(textOf(u"phone-link-error"_s), text("auth.phone.invalid"));
        type(u"0000a"_s);
        QCOMPARE(textOf(u"phone-link-phone"_s), u"13600000000"_s);
        click(shown(u"phone-link-submit"_s));
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"phone-link-code"_s), 30000);
        // A line such as "phone link code for +8613600000000: 123456" gives "123456" after the
        // separator. The block is retried until a code of six characters is there; with several
        // matching lines the last one wins. The list is read under the rig's mutex.
        QString code;
        QTRY_VERIFY([&] {
            std::lock_guard lock(rig.printMutex);
            for (const QString &line : rig.printed)
                if (line.startsWith(u"phone link code for +8613600000000: "_s))
                    code = line.section(u": "_s, 1);
            return code.size() == 6;
        }());
        QTRY_VERIFY(shown(u"phone-link-code"_s)->hasActiveFocus());
        type(code.left(5));
        click(shown(u"phone-link-submit"_s));
        QTRY_COMPARE(textOf(u"phone-link-error"_s), text("auth.otp.incomplete"));
        // The click on the button may have moved the focus, so it is put back before the sixth
        // digit is typed after the five already there.
        shown(u"phone-link-code"_s)->forceActiveFocus();
        type(code.right(1));
        click(shown(u"phone-link-submit"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!shown(u"phone-link-page"_s), 30000);
        // The section read the user again: the phone, without a button.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(u"account-link-row-phone-title"_s),
            QString(text("auth.social.phoneEnding")).replace(u"@digits"_s, u"0000"_s), 10000);
        QVERIFY(!shown(u"account-link-button-phone"_s));

        // The view works through social and the rig, so it goes before the rig stops and before
        // both leave scope. The same resets in cleanup() then find null pointers and do nothing.
        m_root.reset();
        m_window.reset();
        rig.stop();
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below it, under this
// file's name.
QTEST_MAIN(TestAccountScreensQml)
#include "tst_account_screens_qml.moc"
