/*
 * Runs the start page's steps in a fixed order, ending in one navigation. run() lets the first
 * call through and hands redirect() a guarded pointer and a copy of the steps. redirect() is
 * static, so it knows the controller only through that pointer, which it tests after each wait.
 */
#include "bootstrap_controller.h"

#include "services/logger/log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

BootstrapController::BootstrapController(Steps steps, QObject *parent)
    : QObject(parent)
    , m_steps(std::move(steps))
{ }

void BootstrapController::start()
{
    run();
}

QCoro::Task<> BootstrapController::run()
{
    // A repeated call gets a task that is already complete, so awaiting it doesn't wait for the
    // first run.
    if (m_started)
        return []() -> QCoro::Task<> { co_return; }();
    m_started = true;
    return redirect(QPointer<BootstrapController>(this), m_steps);
}

// `steps` is a copy: the last two steps run after the page (and this controller) are gone.
QCoro::Task<> BootstrapController::redirect(QPointer<BootstrapController> self, Steps steps)
{
    if (!self)
        co_return;
    if (steps.markBootstrapStarted)
        steps.markBootstrapStarted();
    if (steps.hasPendingDeletion) {
        const bool pending = co_await steps.hasPendingDeletion();
        if (pending) {
            if (!self)
                co_return;
            if (steps.runDeletionFlow)
                co_await steps.runDeletionFlow();
            if (!self)
                co_return;
        }
    }
    if (!self)
        co_return;
    if (steps.versionBootstrap)
        co_await steps.versionBootstrap();
    if (!self)
        co_return;
    // The version step may have navigated by itself; replacing the stack now would take the user
    // off the upgrade page.
    if (steps.currentRoute && steps.currentRoute() == u"/force-upgrade") {
        Log::info(u"Bootstrap intercepted by force upgrade"_s);
        co_return;
    }
    const bool onboarded = steps.onboardingCompleted && steps.onboardingCompleted();
    Log::info(u"Bootstrap redirect onboarded="_s + (onboarded ? u"true"_s : u"false"_s));
    if (steps.checkAfterStartup)
        steps.checkAfterStartup();
    if (steps.replaceStack)
        steps.replaceStack(onboarded ? u"/home"_s : u"/onboarding"_s);
    // From here on the page is gone; nothing below reads it.
    if (steps.consumeLoginRequired && steps.consumeLoginRequired() && steps.showLoginRequired) {
        // Shown on a later turn of the event loop. The application is the timer's context and show
        // is a copy, so neither this coroutine nor the controller has to live until then.
        auto show = steps.showLoginRequired;
        QTimer::singleShot(0, QCoreApplication::instance(), [show] { show(); });
    }
    if (steps.scheduleConsumeAfterBootstrap)
        steps.scheduleConsumeAfterBootstrap();
}
