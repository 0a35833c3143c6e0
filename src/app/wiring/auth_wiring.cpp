/*
 * Builds sign-in and then the backend client. buildAuth stacks gateway, service and controller on
 * the auth client; buildApi takes the token provider from that result, so it runs second. Values
 * that can change, such as the captcha provider, the locale and the user id, go in as functions
 * read when called, not as copies taken at start-up.
 */
#include "app/wiring/graph.h"
#include "auth_client/gotrue_client.h"
#include "features/auth/account_guards.h"
#include "services/api/api_client.h"
#include "services/app_info/app_info_service.h"
#include "services/auth/auth_controller.h"
#include "services/auth/auth_gateway.h"
#include "services/auth/auth_service.h"
#include "services/auth/auth_token_provider.h"
#include "services/captcha/captcha_failover.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "shell/localization/localization_service.h"

using namespace Qt::StringLiterals;

namespace Wiring {

Auth buildAuth(const Foundation &f, const Settings &settings)
{
    auto *tokens = new SupabaseAuthTokenProvider(f.authClient); // lives for the process
    // The provider that issued the last token, else the one configured.
    QPointer<CaptchaFailover> failover(settings.captchaFailover);
    QPointer<AppRuntimeConfigService> runtime(settings.runtimeConfig);
    // A failover that has issued nothing yet leaves the choice to the runtime configuration; with
    // neither service alive the answer is nullopt.
    auto captchaProvider = [failover, runtime]() -> std::optional<QString> {
        if (failover && failover->lastIssued())
            return CaptchaProviders::wireValue(*failover->lastIssued());
        if (runtime)
            return runtime->captchaProviderName();
        return std::nullopt;
    };
    auto *gateway = new SupabaseAuthGateway(f.authClient, captchaProvider, f.owner);
    auto *service = new AuthService(gateway, f.owner);
    QPointer<LocalizationService> localization(f.localization);
    auto translate
        = [localization](const QString &key) { return localization ? localization->tr(key, {}) : key; };
    auto *controller = new AuthController(service, translate, f.owner);
    QPointer<AuthController> auth(controller);
    // Gives nullopt once the controller is destroyed, the same answer as for a guest.
    auto currentUserId = [auth] { return auth ? auth->currentUserId() : std::nullopt; };
    return { tokens, gateway, service, controller, currentUserId };
}

ApiClient *buildApi(const Foundation &f, const Auth &auth)
{
    QPointer<LocalizationService> localization(f.localization);
    // The locale is read each time headers are asked for; without a localization service the value
    // is en-US.
    auto identityHeaders = [localization] {
        return AppInfoService::instance().buildRequestHeaders(
            localization ? localization->localeHeaderValue() : u"en-US"_s);
    };
    // "restricted" until the network state joins.
    auto *api = new ApiClient(f.config.apiBaseUrl, {}, identityHeaders, auth.tokens, f.owner);
    // The two hooks capture nothing and go straight to the guards, so they hold no pointer that
    // could expire.
    api->setAccountDeletedHook([] { DeletedAccountGuard::handleAccountDeletedResponse(); });
    api->setSessionExpiredHook([] { SessionExpiredGuard::handleSessionExpiredResponse(); });
    return api;
}

} // namespace Wiring
