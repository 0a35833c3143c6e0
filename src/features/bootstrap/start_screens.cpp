#include "features/bootstrap/start_screens.h"

#include "features/auth/account_guard_screens.h"

#include "app/service_locator.h"
#include "features/auth/account_guards.h"
#include "services/account/account_deletion_service.h"
#include "services/auth/app_auth_storage.h"
#include "services/language/language_settings_service.h"
#include "services/links/podcast_link_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {
template<typename T> T *found()
{
    return ServiceLocator::instance().find<T>();
}

void showNotice(const QString &titleKey, const QString &messageKey)
{
    QVariantMap options { { u"closePrevious"_s, true } };
    if (!titleKey.isEmpty())
        options.insert(u"title"_s, translate(titleKey));
    NoticeQueue::instance()->show(nullptr, translate(messageKey), options);
}
} // namespace

StartScreens *StartScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new StartScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

AppVersionController *StartScreens::versionController() const
{
    return found<AppVersionController>();
}

WindowCloseService *StartScreens::windowClose() const
{
    return found<WindowCloseService>();
}

BootstrapController::Steps StartScreens::bootstrapSteps()
{
    BootstrapController::Steps s;
    if (auto *links = found<PodcastLinkService>()) {
        QPointer<PodcastLinkService> l(links);
        s.markBootstrapStarted = [l] {
            if (l)
                l->markBootstrapStarted();
        };
        s.scheduleConsumeAfterBootstrap = [l] {
            if (l)
                l->scheduleConsumeAfterBootstrap();
        };
    }
    if (auto *deletion = found<AccountDeletionService>()) {
        QPointer<AccountDeletionService> d(deletion);
        s.hasPendingDeletion = [d]() -> QCoro::Task<bool> {
            if (!d)
                co_return false;
            const bool pending = co_await d->hasPendingDeletion();
            co_return pending;
        };
        s.runDeletionFlow = []() -> QCoro::Task<> {
            co_await AccountDeletionFlow::run(AccountGuardScreens::deletionFlowUi(), true);
        };
    }
    if (auto *version = found<AppVersionController>()) {
        QPointer<AppVersionController> v(version);
        s.versionBootstrap = [v]() -> QCoro::Task<> {
            if (v)
                co_await v->bootstrap();
        };
    }
    s.currentRoute = &AppNav::currentRouteName;
    if (auto *language = found<LanguageSettingsService>()) {
        QPointer<LanguageSettingsService> l(language);
        s.onboardingCompleted = [l] { return l && l->onboardingCompleted(); };
    }
    AccountGuardScreens::install();
    s.checkAfterStartup = [] { DeletedAccountGuard::checkAfterStartup(); };
    s.replaceStack = &AppNav::replaceRootStack;
    if (auto *prefs = found<PreferencesStore>()) {
        QPointer<PreferencesStore> p(prefs);
        s.consumeLoginRequired = [p] { return p && AppAuthStorage::consumeLoginRequired(p); };
    }
    s.showLoginRequired = [] {
        showNotice({}, u"auth.social.upgradeLogin"_s);
        AppNav::pushModal(u"/login"_s);
    };
    return s;
}

BootstrapController *StartScreens::createBootstrap(QObject *owner) const
{
    auto *c = new BootstrapController(bootstrapSteps(), owner);
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    return c;
}

OnboardingController *StartScreens::createOnboarding(QObject *owner) const
{
    auto *c = new OnboardingController(
        found<LanguageSettingsService>(), [] { AppNav::replaceRootStack(u"/home"_s); }, owner);
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    return c;
}
