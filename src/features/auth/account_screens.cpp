#include "features/auth/account_screens.h"

#include "app/app_config.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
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
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"

#include <QCoroFuture>
#include <QDesktopServices>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace {

NavRoute *routeOf(QObject *page)
{
    return page ? qobject_cast<NavRoute *>(page->property("route").value<QObject *>()) : nullptr;
}

// The navigator that holds a route: the root's or one of the shell's tabs.
Navigator *navigatorHolding(NavRoute *route)
{
    if (!route)
        return nullptr;
    if (Navigator *root = AppNav::rootNavigator(); root && root->routes().contains(route))
        return root;
    for (int id = NavIds::discover; id <= NavIds::settings; ++id)
        if (Navigator *tab = NestedNavigatorRegistry::find(id); tab && tab->routes().contains(route))
            return tab;
    return nullptr;
}

QCoro::Task<bool> authenticateWith(QPointer<SocialAuthService> social, OAuthProvider provider,
    std::function<bool()> isActive, SocialAuthOptions options)
{
    if (!social)
        co_return false;
    const bool signedIn = co_await social->authenticate(provider, isActive, options);
    co_return signedIn;
}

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
    QFuture<QVariant> future = route->resultFuture();
    const QVariant result = co_await future;
    co_return result;
}

void notifyOn(QPointer<QQuickItem> page, const QString &message, int durationMs)
{
    NoticeQueue::instance()->show(page, message, { { u"duration"_s, durationMs } });
}

void openPrivacyPolicy()
{
    auto *localization = LocalizationService::instance();
    const QUrl base = AppConfig::resolved().privacyPolicyUrl;
    const QUrl url = localization ? localization->localizedPrivacyPolicyUrl(base) : base;
    if (url.scheme() != u"https")
        return;
    // The in-app web page once it has landed; the system browser until then.
    if (PageUrls::resolve(u"features/webview/ZuWebViewPage.qml"_s) != PageUrls::placeholder()) {
        AppNav::openWebView(translateWith(u"auth.agreement.title"_s, {}), url);
        return;
    }
    QDesktopServices::openUrl(url);
}

template<typename T> T *owned(T *object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

} // namespace

AccountScreens *AccountScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new AccountScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

void AccountScreens::closePageRoute(QObject *page, const QVariant &result)
{
    NavRoute *route = routeOf(page);
    if (Navigator *nav = navigatorHolding(route))
        nav->close(route, result);
}

QCoro::Task<std::optional<QString>> AccountScreens::captchaFor(QPointer<QQuickItem> page)
{
    auto *service = ServiceLocator::instance().find<CaptchaService>();
    if (!service || !page)
        co_return std::nullopt;
    const QSizeF window = page->window() ? QSizeF(page->window()->size()) : QSizeF();
    const auto presentation = AdaptiveLayout::isWideLayout(window) ? SliderCaptchaPresentation::Dialog
                                                                   : SliderCaptchaPresentation::BottomSheet;
    auto screen = std::make_shared<QmlCaptchaScreen>(page.data(), service);
    const std::optional<QString> token = co_await service->requestCaptchaTicket(screen, presentation);
    co_return token;
}

LoginPageController::Services AccountScreens::loginServices(QQuickItem *pageItem)
{
    auto &locator = ServiceLocator::instance();
    QPointer<QQuickItem> page(pageItem);
    LoginPageController::Services s;
    s.auth = locator.find<AuthController>();
    if (auto *social = locator.find<SocialAuthService>()) {
        QPointer<SocialAuthService> service(social);
        s.authenticate = [service](OAuthProvider p, std::function<bool()> isActive, SocialAuthOptions o) {
            return authenticateWith(service, p, std::move(isActive), std::move(o));
        };
        s.supportsProvider = [service](OAuthProvider p) { return service && service->supportsProvider(p); };
        s.socialAuthError = [service](std::exception_ptr e) {
            return service ? service->socialAuthError(e)
                           : translateWith(SocialAuthService::socialAuthErrorKey(e), {});
        };
    }
    if (auto *runtime = locator.find<AppRuntimeConfigService>()) {
        QPointer<AppRuntimeConfigService> config(runtime);
        s.toggleCaptchaProvider = [config] {
            return config ? config->toggleCaptchaProviderOverride() : CaptchaProvider::ZuSliderCaptcha;
        };
    }
    s.requestCaptcha = [page] { return captchaFor(page); };
    s.openOtpPage = [](QString phone) { return openOtpPage(std::move(phone)); };
    s.ensureUsable = [](std::optional<ReactivationProfile> profile) {
        return DeletedAccountGuard::ensureUsableAfterLogin(std::move(profile));
    };
    s.notify = [page](const QString &message, int durationMs) { notifyOn(page, message, durationMs); };
    s.openPrivacyPolicy = &openPrivacyPolicy;
    s.close = [page](const QVariant &result) { closePageRoute(page, result); };
    s.canPopPage = [page] {
        Navigator *nav = navigatorHolding(routeOf(page));
        return nav && nav->canPop();
    };
    s.replaceWithRoot = [] {
        Navigator *root = AppNav::rootNavigator();
        if (!root)
            return;
        root->popToFirst();
        if (NavRoute *r = AppPages::build(u"/"_s, {}))
            root->replaceTop(r);
    };
    s.wide = &AppNav::isWide;
    s.translate = Gates::translator();
    return s;
}

OtpPageController::Services AccountScreens::otpServices(QQuickItem *pageItem)
{
    QPointer<QQuickItem> page(pageItem);
    OtpPageController::Services s;
    s.auth = ServiceLocator::instance().find<AuthController>();
    s.requestCaptcha = [page] { return captchaFor(page); };
    s.ensureUsable = [](std::optional<ReactivationProfile> profile) {
        return DeletedAccountGuard::ensureUsableAfterLogin(std::move(profile));
    };
    s.close = [page](const QVariant &result) { closePageRoute(page, result); };
    s.translate = Gates::translator();
    return s;
}

LoginPageController *AccountScreens::createLoginPage(const QVariant &, const QVariant &, QObject *owner) const
{
    auto *c = new LoginPageController(loginServices(qobject_cast<QQuickItem *>(owner)), owner);
    if (auto *localization = LocalizationService::instance())
        connect(localization, &LocalizationService::currentLocaleChanged, c,
            &LoginPageController::providersChanged);
    return owned(c);
}

OtpPageController *AccountScreens::createOtpPage(
    const QVariant &routeArgument, const QVariant &, QObject *owner) const
{
    QVariant args = Gates::unwrap(routeArgument);
    // Without a number in the arguments, the current route's own arguments.
    if (OtpPageController::readPhoneNumber(args).isEmpty())
        if (NavRoute *route = routeOf(owner))
            args = route->arguments();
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
    const std::optional<QLocale> ui
        = localization ? std::optional(localization->currentLocale()) : std::nullopt;
    return LoginRules::wechatQrFrameUrl(authorizationUrl, LoginRules::qrFrameInEnglish(ui));
}
