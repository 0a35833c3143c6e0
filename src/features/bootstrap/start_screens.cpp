/*
 * Binds the service graph's objects to the first screens and makes their controllers.
 * bootstrapSteps() turns the services that are present into callbacks for BootstrapController to
 * run later, and those hold guarded pointers because a service may be destroyed before its step
 * comes. The controllers are parented to the owner the page passes in.
 */
#include "features/bootstrap/start_screens.h"

#include "features/auth/account_guards.h"
#include "services/account/account_deletion_service.h"
#include "services/auth/app_auth_storage.h"
#include "services/language/language_settings_service.h"
#include "services/links/podcast_link_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/screens/built_screens.h"

#include <QPointer>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

StartScreens::StartScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

StartScreens *StartScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<StartScreens>::forEngine();
}

void StartScreens::install(StartScreens *screens)
{
    BuiltScreens<StartScreens>::install(screens);
}

StartScreens *StartScreens::installed()
{
    return BuiltScreens<StartScreens>::installed();
}

// No lambda here captures this, so a copy of the steps doesn't depend on this object staying
// alive.
BootstrapController::Steps StartScreens::bootstrapSteps() const
{
    BootstrapController::Steps s;
    if (m_in.links) {
        QPointer<PodcastLinkService> l(m_in.links);
        s.markBootstrapStarted = [l] {
            if (l)
                l->markBootstrapStarted();
        };
        s.scheduleConsumeAfterBootstrap = [l] {
            if (l)
                l->scheduleConsumeAfterBootstrap();
        };
    }
    if (m_in.accountDeletion) {
        QPointer<AccountDeletionService> d(m_in.accountDeletion);
        s.hasPendingDeletion = [d]() -> QCoro::Task<bool> {
            // A service that is gone answers false, and the start goes on without the deletion
            // flow.
            if (!d)
                co_return false;
            // After this wait only the local is read: captures live in the lambda object, not in
            // the coroutine's frame.
            const bool pending = co_await d->hasPendingDeletion();
            co_return pending;
        };
        s.runDeletionFlow = m_in.resumeDeletion;
    }
    if (m_in.version) {
        QPointer<AppVersionController> v(m_in.version);
        s.versionBootstrap = [v]() -> QCoro::Task<> {
            if (v)
                co_await v->bootstrap();
        };
    }
    s.currentRoute = &AppNav::currentRouteName;
    if (m_in.language) {
        QPointer<LanguageSettingsService> l(m_in.language);
        // A language service that has gone reads as not onboarded, which leads to "/onboarding".
        s.onboardingCompleted = [l] { return l && l->onboardingCompleted(); };
    }
    s.checkAfterStartup = [] { DeletedAccountGuard::checkAfterStartup(); };
    s.replaceStack = &AppNav::replaceRootStack;
    if (m_in.preferences) {
        QPointer<PreferencesStore> p(m_in.preferences);
        s.consumeLoginRequired = [p] { return p && AppAuthStorage::consumeLoginRequired(p); };
    }
    const Translator tr = m_in.translate;
    s.showLoginRequired = [tr] {
        NoticeQueue::instance()->show(
            nullptr, tr(u"auth.social.upgradeLogin"_s), { { u"closePrevious"_s, true } });
        AppNav::pushModal(u"/login"_s);
    };
    return s;
}

BootstrapController *StartScreens::createBootstrap(QObject *owner) const
{
    auto *c = new BootstrapController(bootstrapSteps(), owner);
    // QML's garbage collector may claim a parentless object returned from an invokable. Explicit
    // C++ ownership rules that out, so the owner deletes the controller, and with a null owner the
    // caller has to.
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    return c;
}

OnboardingController *StartScreens::createOnboarding(QObject *owner) const
{
    auto *c = new OnboardingController(
        m_in.language, [] { AppNav::replaceRootStack(u"/home"_s); }, owner);
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    return c;
}
