#include "features/captcha/captcha_screens.h"

#include "app/app_config.h"
#include "features/captcha/web_turnstile.h"

#include <QProcessEnvironment>

namespace CaptchaScreens {

TurnstileViewFactory *turnstileFactory()
{
    // Never destroyed: its engine must not outlive the application at exit.
    static auto *factory = new WebTurnstileViewFactory;
    return factory;
}

TurnstileSettings turnstileSettings()
{
    TurnstileSettings s;
    // A build setting (MERLOWAVE_TURNSTILE_SITE_KEY); the services keep the default for tests.
    s.siteKey = QStringLiteral(MERLOWAVE_TURNSTILE_SITE_KEY);
    const QUrl api = AppConfig::forEnv(AppEnv::Prod, QProcessEnvironment()).apiBaseUrl;
    s.pageBaseUrl = api.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return s;
}

} // namespace CaptchaScreens
