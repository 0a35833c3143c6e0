// MERLOWAVE_TEST_NEEDS_X11
// The sign-in screens in QML under real keys and clicks, on the demo backend's routes: the
// sign-in gate opens "/login"; a code sign-in (the number typed, the consent, the slider
// puzzle dragged, a wrong code, then the printed one) and a password sign-in (a wrong password,
// then the demo's) both close it with true; Escape closes only what is on top; the guest
// exits answer false; browser sign-in shows its wait dialog and the demo's refusal.
#include "app/merlowave_app.h"
#include "app/wiring/gates.h"
#include "channel_names.h"
#include "components/zu_verification_code/code_custom_painter.h"
#include "features/auth/signin_rig.h"
#include "method_channel.h"
#include "qml_fixture.h"
#include "services/auth/social_auth_service.h"
#include "services/storage/key_value_store.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "support/qml_items.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <atomic>

using namespace Qt::StringLiterals;
using TestSupport::findItem;
using TestSupport::findShown;

static const char *fixture = R"(
import QtQuick
import QtQuick.Controls
import Merlowave

Pane {
    padding: 0
    focus: true
    Keys.onEscapePressed: App.back()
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

static const char *codeInputFixture = R"(
import QtQuick
import Merlowave

Item {
    property int completions: 0
    property string lastCompleted
    ZUVerificationCode {
        objectName: "input"
        x: 20
        y: 20
        width: 240
        onCompleted: function(text) { parent.completions += 1; parent.lastCompleted = text }
    }
}
)";

class TestLoginQml : public QObject {
    Q_OBJECT

    TestSupport::TempAppRoot m_appRoot;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<MerlowaveApp> m_app;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<SigninRig::Rig> m_rig;
    std::unique_ptr<AccountScreens> m_screens;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_root;

    QQuickItem *shown(const QString &name) const { return findShown(m_window->contentItem(), name); }
    QQuickItem *page() const { return shown(u"login-page"_s); }
    QPoint centreOf(QQuickItem *i) const
    {
        return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
    }
    void click(QQuickItem *i)
    {
        QVERIFY(i);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centreOf(i));
    }
    void key(Qt::Key k, Qt::KeyboardModifiers m = {}) { QTest::keyClick(m_window.get(), k, m); }
    void type(const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1(), {}, 5);
    }
    QString textOf(const QString &name) const
    {
        QQuickItem *i = shown(name);
        return i ? i->property("text").toString() : QString();
    }
    QString texts(const char *key) const
    {
        return LocalizationService::instance()->translate(QString::fromLatin1(key));
    }

    // The sign-in screens over this test's rig (and `social`), in a fresh engine: an engine keeps
    // the singleton it was first given.
    void open(QSize size, SocialAuthService *social = nullptr)
    {
        m_screens = m_rig->screens(LocalizationService::instance()->translator(), social);
        AccountScreens::install(m_screens.get());
        m_engine = std::make_unique<QQmlEngine>();
        m_app->registerWithQml(m_engine.get());
        m_app->metrics()->setSize(size);
        const QString opened = TestSupport::showInWindow(
            m_engine.get(), fixture, QUrl(u"qrc:/tests/LoginFixture.qml"_s), size, m_window, m_root);
        QVERIFY2(opened.isEmpty(), qPrintable(opened));
        m_root->forceActiveFocus();
    }
    // Waits until an item stops moving (a page sliding in, a sheet coming up).
    void settle(QQuickItem *item) { TestSupport::waitUntilStill(item); }
    // The gate, as every action that needs an account awaits it.
    std::shared_ptr<TestSupport::TaskResult<bool>> requireLogin()
    {
        auto gate = TestSupport::startTask(Gates::requireLogin());
        [&] { QTRY_VERIFY(page()); }();
        settle(page());
        return gate;
    }
    // Agrees in the consent popover, then drags the puzzle to its gap.
    void agreeAndSolve()
    {
        QTRY_VERIFY(shown(u"login-consent-agree"_s));
        settle(shown(u"login-consent-agree"_s));
        click(shown(u"login-consent-agree"_s));
        QTRY_VERIFY(!shown(u"login-consent-agree"_s));
        QVERIFY(SigninRig::solvePuzzle(m_window.get(), page()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(TestSupport::startQmlApp(m_appRoot.path(), this, m_store, m_app, m_engine));
        NoticeQueue::instance()->setAnimationMs(10);
    }
    void init()
    {
        m_rig = std::make_unique<SigninRig::Rig>();
        QVERIFY(m_rig->start(LocalizationService::instance()->translator()));
    }
    void cleanup()
    {
        AppNav::rootNavigator()->popToFirst();
        while (AppNav::rootNavigator()->depth() > 0)
            AppNav::rootNavigator()->pop();
        m_root.reset();
        m_window.reset();
        QTest::qWait(50);
        m_screens.reset();
        m_rig->stop();
        m_rig.reset();
    }

    // The number typed, the consent given, the puzzle solved, a wrong code, then the printed
    // one: the code page and the login page close, and the gate lets the action go on.
    void codeSignIn()
    {
        open({ 800, 900 });
        auto gate = requireLogin();
        QVERIFY(!findItem(m_window->contentItem(), u"login-provider-google"_s)); // no browser sign-in here
        click(shown(u"login-phone-button"_s));
        QTRY_VERIFY(shown(u"phone-login-phone"_s));
        settle(shown(u"phone-login-phone"_s));
        QTRY_VERIFY(shown(u"phone-login-phone"_s)->hasActiveFocus());
        QCOMPARE(textOf(u"phone-login-title"_s), texts("auth.phone.otpTitle"));
        type(u"138a0013-80001"_s); // a letter, a dash and a twelfth digit
        QCOMPARE(textOf(u"phone-login-phone"_s), u"138 0013 8000"_s);
        click(shown(u"phone-login-submit"_s));
        agreeAndSolve();

        QTRY_VERIFY_WITH_TIMEOUT(shown(u"otp-page"_s), 15000);
        QTRY_VERIFY(!shown(u"phone-login-phone"_s)); // the sheet closed
        QCOMPARE(textOf(u"otp-sent-to"_s), App_fill(texts("auth.otp.sentTo"), u"138 **** 8000"_s));
        const QString code = m_rig->lastCode();
        QCOMPARE(code.size(), 6);
        QCOMPARE(m_rig->backend.requests("POST", "/auth/v1/otp").back().json().value(u"phone"_s).toString(),
            u"+8613800138000"_s);
        QQuickItem *field = shown(u"zu-verification-code-field"_s);
        QTRY_VERIFY(field && field->hasActiveFocus());
        QCOMPARE(textOf(u"otp-resend-wait"_s), App_fill(texts("auth.otp.resendWaitLong"), u"60"_s));
        // At rest the page draws only the countdown's seconds (nothing turning in the closed
        // form beneath, which once redrew the window about 180 times a second).
        settle(shown(u"otp-page"_s));
        std::atomic<int> frames = 0; // swaps come on the render thread
        const auto counting = connect(
            m_window.get(), &QQuickWindow::frameSwapped, this, [&frames] { ++frames; }, Qt::DirectConnection);
        QTest::qWait(2000);
        disconnect(counting);
        QVERIFY2(frames.load() <= 3, qPrintable(u"%1 frames in 2 s"_s.arg(frames.load())));

        // Letters change nothing; a wrong code shows the text and empties the cells.
        type(u"ab"_s);
        QCOMPARE(field->property("text").toString(), QString());
        const QString wrong = code == u"000000"_s ? u"111111"_s : u"000000"_s;
        type(wrong);
        QTRY_COMPARE(textOf(u"otp-error"_s), u"Invalid or expired code"_s);
        QCOMPARE(field->property("text").toString(), QString());
        QVERIFY(shown(u"otp-page"_s));

        // The printed code verifies at its sixth digit, without pressing Verify.
        type(code);
        QTRY_VERIFY_WITH_TIMEOUT(gate->done, 15000);
        QVERIFY(*gate->value);
        QVERIFY(m_rig->controller->signedIn());
        QTRY_VERIFY(!shown(u"otp-page"_s));
        QVERIFY(!page());
    }

    // Wide: the sheet is a page over the login page; a wrong password first, then the demo's.
    void passwordSignIn()
    {
        open({ 1280, 800 });
        auto gate = requireLogin();
        click(shown(u"login-password-button"_s));
        QTRY_VERIFY(shown(u"phone-login-form-page"_s));
        settle(shown(u"phone-login-phone"_s));
        QTRY_VERIFY(shown(u"phone-login-phone"_s)->hasActiveFocus());
        QCOMPARE(textOf(u"phone-login-title"_s), texts("auth.password.login"));
        type(u"13800000000"_s);
        click(shown(u"phone-login-password"_s));
        type(u"wrong-one"_s);
        QQuickItem *password = shown(u"phone-login-password"_s);
        QCOMPARE(password->property("echoMode").toInt(), 2); // TextInput.Password
        click(shown(u"phone-login-password-toggle"_s));
        QCOMPARE(password->property("echoMode").toInt(), 0);
        password->forceActiveFocus();
        key(Qt::Key_Return); // Enter signs in when allowed
        QTRY_VERIFY(shown(u"login-consent-agree"_s));
        settle(shown(u"login-consent-agree"_s));
        click(shown(u"login-consent-agree"_s));
        // Escape over the puzzle closes the puzzle alone: no ticket, nothing sent.
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"slider-captcha-puzzle-piece"_s), 15000);
        QTest::qWait(150);
        key(Qt::Key_Escape);
        QTRY_COMPARE(textOf(u"phone-login-error"_s), texts("auth.error.captcha"));
        QVERIFY(!shown(u"slider-captcha-puzzle-piece"_s));
        QVERIFY(shown(u"phone-login-form-page"_s));
        QCOMPARE(m_rig->backend.requestCount("POST", "/auth/v1/token"), size_t(0));
        QVERIFY(!gate->done);
        password->forceActiveFocus();
        key(Qt::Key_Return);
        QVERIFY(SigninRig::solvePuzzle(m_window.get(), page()));
        QTRY_COMPARE_WITH_TIMEOUT(
            textOf(u"phone-login-error"_s), texts("auth.password.invalidCredentials"), 15000);
        QVERIFY(!gate->done);
        QVERIFY(shown(u"phone-login-form-page"_s)); // the sheet stays, both fields as they were
        QCOMPARE(password->property("text").toString(), u"wrong-one"_s);

        password->forceActiveFocus();
        key(Qt::Key_A, Qt::ControlModifier);
        type(u"merlowave-demo"_s);
        click(shown(u"phone-login-submit"_s));
        // The consent was given already: straight to the puzzle.
        QVERIFY(SigninRig::solvePuzzle(m_window.get(), page()));
        QTRY_VERIFY_WITH_TIMEOUT(gate->done, 15000);
        QVERIFY(*gate->value);
        QCOMPARE(m_rig->controller->userId(), u"demo-password-user"_s);
        QTRY_VERIFY(!page());
    }

    // Escape closes what is on top: the consent popover, then the sheet, then the page
    // (without a value, so the gate says no). The guest exits answer false.
    void escapeAndGuestExits()
    {
        open({ 800, 900 });
        auto gate = requireLogin();
        click(shown(u"login-phone-button"_s));
        QTRY_VERIFY(shown(u"phone-login-phone"_s) && shown(u"phone-login-phone"_s)->hasActiveFocus());
        settle(shown(u"phone-login-phone"_s));
        type(u"13800138000"_s);
        click(shown(u"phone-login-submit"_s));
        QTRY_VERIFY(shown(u"login-consent-agree"_s));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!shown(u"login-consent-agree"_s));
        QVERIFY(shown(u"phone-login-phone"_s));
        QCOMPARE(m_rig->backend.requestCount("POST", "/api/v1/captcha/slider/generate"), size_t(0));
        QVERIFY(findItem(m_window->contentItem(), u"agreement-footer-unchecked"_s));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!shown(u"phone-login-phone"_s));
        QVERIFY(page());
        QVERIFY(!gate->done);
        key(Qt::Key_Escape);
        QTRY_VERIFY(gate->done);
        QVERIFY(!*gate->value);

        for (const char *exit : { "login-guest-footer", "login-close" }) {
            auto again = requireLogin();
            click(shown(QString::fromLatin1(exit)));
            QTRY_VERIFY(again->done);
            QVERIFY(!*again->value);
            QTRY_VERIFY(!page());
        }
        QCOMPARE(m_rig->backend.requestCount("POST", "/auth/v1/otp"), size_t(0));
    }

    // The keyboard alone: Tab walks the page's buttons in order, each shows its focus ring, and
    // Enter or Space presses the one in focus (the password option opens its form).
    void keyboardStartsASignIn_data()
    {
        QTest::addColumn<int>("press");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void keyboardStartsASignIn()
    {
        QFETCH(int, press);
        open({ 1280, 800 });
        auto gate = requireLogin();
        QQuickItem *target = shown(u"login-password-button"_s);
        QVERIFY(target);
        QStringList order;
        for (int i = 0; i < 12 && !target->hasActiveFocus(); ++i) {
            key(Qt::Key_Tab);
            QQuickItem *now = m_window->activeFocusItem();
            order << (now ? now->objectName() : u"-"_s);
        }
        QVERIFY2(target->hasActiveFocus(), qPrintable(order.join(u", "_s)));
        // The phone option comes just before the password one.
        QVERIFY2(order.size() >= 2 && order.at(order.size() - 2) == u"login-phone-button"_s,
            qPrintable(order.join(u", "_s)));
        QQuickItem *ring = nullptr;
        for (QQuickItem *i : target->findChildren<QQuickItem *>())
            if (i->inherits("QQuickRectangle") && i->property("shown").toBool())
                ring = i;
        QVERIFY2(ring && ring->isVisible(), "no visible focus ring on the focused option");
        key(Qt::Key(press));
        QTRY_VERIFY(shown(u"phone-login-phone"_s));
        key(Qt::Key_Escape);
        QTRY_VERIFY(!shown(u"phone-login-phone"_s));
        key(Qt::Key_Escape);
        QTRY_VERIFY(gate->done);
    }

    // Browser sign-in: the wait dialog while the browser is open, Escape cancels it (the page
    // stays); the demo's refusal for Apple shows the conflict notice.
    void browserSignIn()
    {
        ChannelMessenger messenger;
        MethodChannel host(&messenger, ChannelNames::oauthWebAuth, ChannelSide::Host);
        MethodReply held;
        int cancels = 0;
        host.setMethodCallHandler([&](const QString &method, const QVariant &, const MethodReply &reply) {
            if (method == u"cancel"_s) {
                ++cancels;
                if (held)
                    std::exchange(held, {})(MethodResult::error(u"CANCELED"_s, u"Authorization ended"_s));
                reply(MethodResult::success());
                return;
            }
            held = reply;
        });
        SocialAuthService social(m_rig->client.get(), &messenger,
            { u"appleid.apple.test"_s, u"accounts.google.test"_s, u"open.wechat.test"_s },
            LocalizationService::instance()->translator());
        ServiceLocator::instance().put<SocialAuthService>(&social);
        auto redirect = FakeBackend::Reply::text("", 302, "text/html");
        redirect.withHeader("Location", "https://accounts.google.test/authorize?state=x");
        m_rig->backend.on(
            "GET", "/auth/v1/authorize", [redirect](const FakeBackend::Request &req) -> FakeBackend::Reply {
                if (req.param("provider") == "google")
                    return redirect;
                auto r = FakeBackend::Reply::json(QJsonObject { { u"code"_s, u"identity_already_exists"_s },
                                                      { u"msg"_s, u"linked elsewhere"_s } },
                    422);
                r.withHeader("x-supabase-api-version", "2024-01-01");
                return r;
            });

        open({ 1280, 800 }, &social);
        auto gate = requireLogin();
        QVERIFY(shown(u"login-provider-google"_s));
        // English: Google first.
        QVERIFY(centreOf(shown(u"login-provider-google"_s)).y()
            < centreOf(shown(u"login-provider-wechat"_s)).y());
        click(shown(u"login-provider-google"_s));
        agreeWithoutPuzzle();
        QTRY_VERIFY_WITH_TIMEOUT(shown(u"browser-auth-wait-cancel"_s), 15000);
        QTRY_VERIFY(held);
        key(Qt::Key_Escape);
        QTRY_VERIFY(!shown(u"browser-auth-wait-cancel"_s));
        QCOMPARE(cancels, 1);
        QVERIFY(page()); // a cancel says nothing and the page stays
        QVERIFY(!gate->done);

        QSignalSpy notices(NoticeQueue::instance(), &NoticeQueue::shown);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^\\[SocialAuth\\] failed provider=apple"_s));
        click(shown(u"login-provider-apple"_s));
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 15000);
        QCOMPARE(notices.first().at(1).toString(), texts("auth.social.conflict"));
        QVERIFY(page());
        QTRY_VERIFY(shown(u"login-provider-apple"_s)->isEnabled());
        click(shown(u"login-close"_s));
        QTRY_VERIFY(gate->done);
        ServiceLocator::instance().put<SocialAuthService>(nullptr);
    }

    // The code input alone: narrower than six cells of 46, digits only, six at most, and the
    // completion once per sixth digit.
    void codeInput()
    {
        m_app->metrics()->setSize(QSizeF(400, 200));
        const QString opened = TestSupport::showInWindow(m_engine.get(), codeInputFixture,
            QUrl(u"qrc:/tests/CodeInputFixture.qml"_s), { 400, 200 }, m_window, m_root);
        QVERIFY2(opened.isEmpty(), qPrintable(opened));
        auto *painter = qobject_cast<CodeCustomPainter *>(shown(u"zu-verification-code-painter"_s));
        QVERIFY(painter);
        QCOMPARE(painter->fittedCellWidth(), 40.0);
        QCOMPARE(painter->cellsLeft(), 0.0);
        QQuickItem *field = shown(u"zu-verification-code-field"_s);
        QTRY_VERIFY(field->hasActiveFocus()); // after its first frame
        QCOMPARE(painter->currentIndex(), 0);
        type(u"12a3-45"_s);
        QCOMPARE(field->property("text").toString(), u"12345"_s);
        QCOMPARE(painter->currentIndex(), 5);
        type(u"67"_s);
        QCOMPARE(field->property("text").toString(), u"123456"_s); // the seventh is refused
        QCOMPARE(painter->currentIndex(), -1);
        QCOMPARE(m_root->property("completions").toInt(), 1);
        QCOMPARE(m_root->property("lastCompleted").toString(), u"123456"_s);
        key(Qt::Key_Backspace);
        QCOMPARE(painter->currentIndex(), 5);
        type(u"6"_s);
        QCOMPARE(m_root->property("completions").toInt(), 2);
        // Focus away: no cell is highlighted; a tap between cells gives it back.
        m_root->forceActiveFocus();
        QCOMPARE(painter->currentIndex(), -1);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(20 + 80, 40));
        QTRY_VERIFY(field->hasActiveFocus());
    }

private:
    void agreeWithoutPuzzle()
    {
        QTRY_VERIFY(shown(u"login-consent-agree"_s));
        settle(shown(u"login-consent-agree"_s));
        click(shown(u"login-consent-agree"_s));
    }
    static QString App_fill(QString text, const QString &value)
    {
        const int at = int(text.indexOf(u'@'));
        if (at < 0)
            return text;
        int end = at + 1;
        while (end < text.size() && text.at(end).isLetter())
            ++end;
        return text.replace(at, end - at, value);
    }
};

QTEST_MAIN(TestLoginQml)
#include "tst_login_qml.moc"
