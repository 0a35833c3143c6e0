/*
 * Opens the sign-in page through the app's own gate and then brings it into one named state for a
 * picture. LoginShot::show() finds the page in the item tree by object name, takes the controller
 * from its property and drives that controller, the navigation or the auth service. The waits keep
 * the event loop running, so pages can load and animate between steps. LoginScenario passes the
 * command-line value on and lets the result settle, even when nothing could be shown.
 */
#include "scenarios/login.h"
#include "scenario.h"

#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/auth/login_page_controller.h"
#include "features/auth/login_rules.h"
#include "services/auth/auth_controller.h"
#include "services/auth/social_auth_service.h"
#include "shell/navigation/app_nav.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickView>

using namespace Qt::StringLiterals;

namespace {

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Depth first, returning the first match. isVisible() also counts hidden ancestors, so an item
// inside a hidden page does not match.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// Searches at least once, then again after each round of events for up to 8 seconds; null means it
// never showed.
QQuickItem *waitForItem(QQuickView &view, const QString &name)
{
    QElapsedTimer t;
    t.start();
    QQuickItem *found = nullptr;
    while (!(found = findItem(view.contentItem(), name)) && t.elapsed() < 8000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return found;
}

} // namespace

namespace LoginShot {

bool show(QQuickView &view, const QString &what)
{
    // The gate opens the page, as an action that needs an account does.
    Gates::requireLogin();
    QQuickItem *page = waitForItem(view, u"login-page"_s);
    if (!page)
        return false;
    auto *controller = page->property("controller").value<LoginPageController *>();
    auto *auth = ServiceLocator::instance().find<AuthController>();
    if (!controller)
        return false;
    settle(400);
    if (what == u"consent") {
        controller->confirmAgreement();
    } else if (what == u"sheet" || what == u"password") {
        // Both states share the sheet; only the password one also accepts the agreement and sets
        // an error.
        const bool password = what == u"password";
        controller->openPhoneLogin(password);
        controller->setPhoneInput(u"13800138000"_s);
        if (password) {
            controller->toggleAgreement();
            controller->setPasswordInput(u"merlowave"_s);
            if (auth)
                auth->setErrorKey(u"auth.password.invalidCredentials"_s);
        }
    } else if (what == u"code" || what == u"code-error") {
        controller->toggleAgreement();
        AppNav::pushModal(u"/otp-verification"_s, QVariantMap { { u"phoneNumber"_s, u"+8613800138000"_s } });
        QQuickItem *field = waitForItem(view, u"zu-verification-code-field"_s);
        if (!field)
            return false;
        settle(300);
        if (what == u"code")
            field->setProperty("text", u"204"_s);
        else if (auth)
            auth->setErrorKey(u"auth.error.verify"_s);
    } else if (what == u"wait") {
        controller->toggleAgreement();
        // A wait that never ends: the picture is taken while it is up.
        auto *wait = new BrowserSignInWait([] {}, page);
        Q_EMIT controller->browserWaitStarted(wait);
    } else if (what == u"qr") {
        const QUrl frame = LoginRules::wechatQrFrameUrl(
            QUrl(u"https://open.weixin.qq.com/connect/qrconnect?appid=demo"_s), false);
        // Called by name with a QVariant, the argument type QML functions take through the
        // meta-object system.
        QMetaObject::invokeMethod(page, "showWechatQr", Q_ARG(QVariant, QVariant(frame)));
    } else if (what != u"page") {
        // An unknown name is noticed only here, after the page has already opened.
        return false;
    }
    return true;
}

} // namespace LoginShot

namespace {

using namespace Qt::StringLiterals;

// --login WHAT: the sign-in screens (see login.h).
class LoginScenario : public RouteShot::Scenario {
public:
    LoginScenario()
        : Scenario(u"login"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"login"_s,
            u"the sign-in screens: page, consent, sheet, password, code, code-error, wait or qr"_s,
            u"what"_s } };
    }

    void show(RouteShot::Run &run) override
    {
        if (!LoginShot::show(*run.view, run.value(u"login"_s)))
            qWarning("login: nothing to show");
        RouteShot::settle(1100);
    }
};

const RouteShot::Registrar<LoginScenario> registrar;

} // namespace
