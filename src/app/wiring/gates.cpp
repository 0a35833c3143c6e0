/*
 * Answers app-wide questions from whatever service exists at the moment of the call. The session,
 * user id and minor mode checks look their service up in the locator each time and keep no
 * pointer, so they follow one registered later. The sign-in gate is given the same signedIn check
 * that other callers use.
 */
#include "app/wiring/gates.h"

#include "app/service_locator.h"
#include "services/auth/auth_controller.h"
#include "services/logger/log.h"
#include "services/minor_mode/minor_mode_service.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/login_gate.h"
#include "shell/navigation/qml_argument.h"

#include <QJSValue>

using namespace Qt::StringLiterals;

namespace Gates {

bool signedIn()
{
    auto *auth = ServiceLocator::instance().find<AuthController>();
    return auth && auth->signedIn();
}

QString currentUserId()
{
    auto *auth = ServiceLocator::instance().find<AuthController>();
    return auth ? auth->userId() : QString();
}

QCoro::Task<bool> requireLogin()
{
    try {
        const bool passed = co_await LoginGate::requireLogin({ &Gates::signedIn, {} });
        co_return passed;
    } catch (const std::exception &e) {
        // The page could not open (no navigator yet): the action does not go on.
        Log::warning(u"[Nav] sign-in page failed: "_s + QString::fromUtf8(e.what()));
    }
    // Reached only after an exception: a guest gets false, while a user with a session still
    // passes.
    co_return signedIn();
}

bool minorMode()
{
    auto *minor = ServiceLocator::instance().find<MinorModeService>();
    return minor && minor->isEnabled();
}

Translator translator()
{
    // The locale is asked for at each call, so a Translator made early reports the fallback first
    // and the current locale once the service exists.
    return { [](const QString &key, const QVariantMap &params) { return translateWith(key, params); },
        [] {
            auto *l = LocalizationService::instance();
            return l ? l->currentLocale() : LocalizationService::fallbackLocale();
        } };
}

QVariant unwrap(const QVariant &value)
{
    return QmlArgument::plain(value);
}

} // namespace Gates
