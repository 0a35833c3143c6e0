#include "app/app_config.h"
#include "app/wiring/graph.h"
#include "features/captcha/web_turnstile.h"
#include "services/captcha/captcha_failover.h"
#include "services/captcha/captcha_service.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/language/language_settings_service.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/runtime_config/app_runtime_config_service.h"

#include "shell/localization/localization_service.h"

#include <QProcessEnvironment>

namespace {
// Site key, action "sms", and the production API origin as the page's base address.
TurnstileSettings turnstileSettings()
{
    TurnstileSettings s;
    // A build setting (MERLOWAVE_TURNSTILE_SITE_KEY); the services keep the default for tests.
    s.siteKey = QStringLiteral(MERLOWAVE_TURNSTILE_SITE_KEY);
    const QUrl api = AppConfig::forEnv(AppEnv::Prod, QProcessEnvironment()).apiBaseUrl;
    s.pageBaseUrl = api.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return s;
}

// Holds the web token factory as a child of the service that uses it.
class TurnstileFactoryHolder : public QObject {
public:
    WebTurnstileViewFactory factory;
};
} // namespace

namespace Wiring {

Settings buildSettings(const Foundation &f)
{
    QObject *o = f.owner;
    auto *devMode = new DevModeService(f.store, f.secrets, o);
    // The stored switches and the debug token, before anything reads them.
    devMode->init();
    auto *minorMode = new MinorModeService(f.store, MinorModeService::systemClock(), o);
    minorMode->onInit();
    return { new LanguageSettingsService(f.store, o), new CaptchaFailover(o), buildAppReset(f), minorMode,
        devMode, new AppRuntimeConfigService(f.store, o) };
}

CaptchaService *buildCaptcha(const Foundation &f, ApiClient *api, const Settings &settings)
{
    QPointer<AppRuntimeConfigService> runtime(settings.runtimeConfig);
    auto configured
        = [runtime] { return runtime ? runtime->captchaProvider() : CaptchaProvider::ZuSliderCaptcha; };
    // The web token factory (its web engine loads with the first view) lives as long as the
    // service that asks it, so each graph's goes with the graph's owner, before the application.
    auto *turnstile = new TurnstileFactoryHolder;
    auto *captcha = new CaptchaService(api, settings.captchaFailover, configured, &turnstile->factory,
        turnstileSettings(), f.localization->translator(), f.owner);
    turnstile->setParent(captcha);
    captcha->init();
    return captcha;
}

} // namespace Wiring
