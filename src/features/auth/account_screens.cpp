/*
 * Connects the sign-in page controllers to the application's services. For each page it fills a
 * struct of callbacks, passes it to a new controller parented to the page item, and forwards
 * language changes to that controller. The callbacks hold services and page items through
 * QPointer, so one that runs after its target has gone returns a fallback instead of using a
 * deleted object. Coroutine helpers take their arguments by value, because they outlive the call
 * that started them.
 */
#include "features/auth/account_screens.h"

#include "features/auth/account_guards.h"
#include "features/auth/login_rules.h"
#include "features/captcha/qml_captcha_screen.h"
#include "services/auth/auth_controller.h"
#include "services/auth/auth_gateway.h"
#include "services/auth/social_auth_service.h"
#include "services/captcha/captcha_service.h"
#include "services/logger/log.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "shell/layout/adaptive_layout.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/page_route.h"
#include "shell/navigation/qml_argument.h"
#include "shell/navigation/route_tables.h"
#include "shell/screens/built_screens.h"

#include <QCoroFuture>
#include <QDesktopServices>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace {

// A free function rather than a coroutine lambda: parameters are copied into the coroutine frame,
// whereas a lambda's captures would die with the closure object. A service that has gone counts as
// not signed in.
QCoro::Task<bool> authenticateWith(QPointer<SocialAuthService> social, OAuthProvider provider,
    std::function<bool()> isActive, SocialAuthOptions options)
{
    if (!social)
        co_return false;
    const bool signedIn = co_await social->authenticate(provider, isActive, options);
    co_return signedIn;
}

// Completes when the pushed code page delivers its result. A push that throws or gives no route
// yields an invalid QVariant, which the login controller does not take for a sign-in.
QCoro::Task<QVariant> openOtpPage(QString phone)
{
    QPointer<NavRoute> route;
    try {
        route = AppNav::pushModal(u"/otp-verification"_s, QVariantMap { { u"phoneNumber"_s, phone } });
    } catch (const std::exception &e) {
        Log::warning(u"[Nav] code page failed: "_s + QString::fromUtf8(e.what()));
    }
    if (!route)
        co_return QVariant();
    // The future has its own shared state, so the wait does not depend on the route object staying
    // alive.
    QFuture<QVariant> future = route->resultFuture();
    const QVariant result = co_await future;
    co_return result;
}

// A captcha token for a page: the puzzle as a dialog on wide windows, a sheet otherwise.
QCoro::Task<std::optional<QString>> captchaFor(QPointer<CaptchaService> service, QPointer<QQuickItem> page)
{
    // No token is the answer when the service or the page is missing; the login controller treats
    // it like an unsolved puzzle.
    if (!service || !page)
        co_return std::nullopt;
    // Measures the whole window, not the page item, which can be narrower than the window.
    const QSizeF window = page->window() ? QSizeF(page->window()->size()) : QSizeF();
    const auto presentation = AdaptiveLayout::isWideLayout(window) ? SliderCaptchaPresentation::Dialog
                                                                   : SliderCaptchaPresentation::BottomSheet;
    // Shared ownership keeps the puzzle screen alive in this frame until the request has
    // completed.
    auto screen = std::make_shared<QmlCaptchaScreen>(page.data(), service.data());
    const std::optional<QString> token = co_await service->requestCaptchaTicket(screen, presentation);
    co_return token;
}

void notifyOn(QPointer<QQuickItem> page, const QString &message, int durationMs)
{
    NoticeQueue::instance()->show(page, message, { { u"duration"_s, durationMs } });
}

void openPrivacyPolicy(const QUrl &base, const QString &title)
{
    auto *localization = LocalizationService::instance();
    const QUrl url = localization ? localization->localizedPrivacyPolicyUrl(base) : base;
    // Checked after localization, so a localized address with another scheme is dropped as well.
    // An empty address has no scheme and opens nothing.
    if (url.scheme() != u"https")
        return;
    // The in-app web page once it has landed; the system browser until then.
    if (PageUrls::resolve(u"features/webview/ZuWebViewPage.qml"_s) != PageUrls::placeholder()) {
        AppNav::openWebView(title, url);
        return;
    }
    QDesktopServices::openUrl(url);
}

// QML may take ownership of an object returned from an invokable method and garbage-collect it.
// Marking it as C++ owned leaves its deletion to the parent given at construction.
template<typename T> T *owned(T *object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

} // namespace

AccountScreens::AccountScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

AccountScreens *AccountScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<AccountScreens>::forEngine();
}

void AccountScreens::install(AccountScreens *screens)
{
    BuiltScreens<AccountScreens>::install(screens);
}

AccountScreens *AccountScreens::installed()
{
    return BuiltScreens<AccountScreens>::installed();
}

LoginPageController::Services AccountScreens::loginServices(QQuickItem *pageItem) const
{
    QPointer<QQuickItem> page(pageItem);
    const Translator tr = m_in.translate;
    LoginPageController::Services s;
    s.auth = m_in.auth;
    // Set only when the service exists, because LoginPageController reads an empty authenticate
    // callback as "no provider buttons".
    if (m_in.social) {
        QPointer<SocialAuthService> service(m_in.social);
        s.authenticate = [service](OAuthProvider p, std::function<bool()> isActive, SocialAuthOptions o) {
            return authenticateWith(service, p, std::move(isActive), std::move(o));
        };
        s.supportsProvider = [service](OAuthProvider p) { return service && service->supportsProvider(p); };
        // If the service has gone by the time a failure is reported, the static key lookup and the
        // translator still produce a text.
        s.socialAuthError = [service, tr](std::exception_ptr e) {
            return service ? service->socialAuthError(e) : tr(SocialAuthService::socialAuthErrorKey(e));
        };
    }
    if (m_in.runtimeConfig) {
        QPointer<AppRuntimeConfigService> config(m_in.runtimeConfig);
        // Once the configuration has gone nothing is toggled, and the slider captcha is reported
        // as the current provider.
        s.toggleCaptchaProvider = [config] {
            return config ? config->toggleCaptchaProviderOverride() : CaptchaProvider::ZuSliderCaptcha;
        };
    }
    // Unlike the two callbacks above, this one is set even without a captcha service; it then
    // yields no token and the controller shows its captcha error.
    QPointer<CaptchaService> captcha(m_in.captcha);
    s.requestCaptcha = [captcha, page] { return captchaFor(captcha, page); };
    s.openOtpPage = [](QString phone) { return openOtpPage(std::move(phone)); };
    s.ensureUsable = [](std::optional<ReactivationProfile> profile) {
        return DeletedAccountGuard::ensureUsableAfterLogin(std::move(profile));
    };
    s.notify = [page](const QString &message, int durationMs) { notifyOn(page, message, durationMs); };
    const QUrl policy = m_in.privacyPolicyUrl;
    // The title is translated when the policy is opened, not when the services are built.
    s.openPrivacyPolicy = [policy, tr] { openPrivacyPolicy(policy, tr(u"auth.agreement.title"_s)); };
    s.close = [page](const QVariant &result) { PageRoute::close(page, result); };
    // Asks the navigator that holds this page, which need not be the root one. Without a navigator
    // the answer is false, which sends exitAsGuest() to replaceWithRoot.
    s.canPopPage = [page] {
        Navigator *nav = PageRoute::navigatorHolding(PageRoute::of(page));
        return nav && nav->canPop();
    };
    s.replaceWithRoot = [] {
        Navigator *root = AppNav::rootNavigator();
        if (!root)
            return;
        // Popping leaves the first page, which may be the login page itself, so that page is then
        // replaced by a new "/". If "/" cannot be built, the first page stays.
        root->popToFirst();
        if (NavRoute *r = AppPages::build(u"/"_s, {}))
            root->replaceTop(r);
    };
    s.wide = &AppNav::isWide;
    s.translate = tr;
    return s;
}

OtpPageController::Services AccountScreens::otpServices(QQuickItem *pageItem) const
{
    QPointer<QQuickItem> page(pageItem);
    OtpPageController::Services s;
    s.auth = m_in.auth;
    QPointer<CaptchaService> captcha(m_in.captcha);
    s.requestCaptcha = [captcha, page] { return captchaFor(captcha, page); };
    s.ensureUsable = [](std::optional<ReactivationProfile> profile) {
        return DeletedAccountGuard::ensureUsableAfterLogin(std::move(profile));
    };
    s.close = [page](const QVariant &result) { PageRoute::close(page, result); };
    s.translate = m_in.translate;
    return s;
}

LoginPageController *AccountScreens::createLoginPage(const QVariant &, const QVariant &, QObject *owner) const
{
    // The owner is the controller's parent in any case, but it serves as the page only if it is a
    // QQuickItem; otherwise the callbacks get a null page.
    auto *c = new LoginPageController(loginServices(qobject_cast<QQuickItem *>(owner)), owner);
    // The order of the provider buttons depends on the locale, so the list has to be read again
    // after a language change. Using the controller as the receiver ends the connection when it is
    // deleted.
    if (auto *localization = LocalizationService::instance())
        connect(localization, &LocalizationService::currentLocaleChanged, c,
            &LoginPageController::providersChanged);
    return owned(c);
}

OtpPageController *AccountScreens::createOtpPage(
    const QVariant &routeArgument, const QVariant &, QObject *owner) const
{
    QVariant args = QmlArgument::plain(routeArgument);
    // Without a number in the arguments, the current route's own arguments.
    if (OtpPageController::readPhoneNumber(args).isEmpty())
        if (NavRoute *route = PageRoute::of(owner))
            args = route->arguments();
    // The number is read again because args may have been replaced by the route's own arguments
    // just above.
    auto *c = new OtpPageController(
        otpServices(qobject_cast<QQuickItem *>(owner)), OtpPageController::readPhoneNumber(args), owner);
    if (auto *localization = LocalizationService::instance())
        connect(
            localization, &LocalizationService::currentLocaleChanged, c, &OtpPageController::languageChanged);
    return owned(c);
}

QUrl AccountScreens::wechatQrFrameUrl(const QUrl &authorizationUrl) const
{
    auto *localization = LocalizationService::instance();
    // Without the localization service the language is passed on as unknown and LoginRules
    // decides. The locale is read on each call, so an address obtained earlier keeps its old
    // language.
    const std::optional<QLocale> ui
        = localization ? std::optional(localization->currentLocale()) : std::nullopt;
    return LoginRules::wechatQrFrameUrl(authorizationUrl, LoginRules::qrFrameInEnglish(ui));
}
