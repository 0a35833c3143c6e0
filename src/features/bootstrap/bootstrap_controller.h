#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The start page's redirect, once per page: a pending account deletion is resumed, the
// start-up version check runs (a forced upgrade ends it), then the stack is replaced with the
// shell or the onboarding, the login-required notice follows, and early deep links go through.
// The page owns the controller: when the page goes, the steps that wait end silently.
class BootstrapController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by StartScreens")
public:
    // Each step as the wiring binds it; a missing one is skipped (its service is not registered).
    struct Steps {
        std::function<void()> markBootstrapStarted;
        std::function<QCoro::Task<bool>()> hasPendingDeletion;
        std::function<QCoro::Task<>()> runDeletionFlow; // recovering mode, for this page
        std::function<QCoro::Task<>()> versionBootstrap;
        std::function<QString()> currentRoute;
        std::function<bool()> onboardingCompleted;
        std::function<void()> checkAfterStartup;
        std::function<void(const QString &)> replaceStack;
        std::function<bool()> consumeLoginRequired;
        std::function<void()> showLoginRequired; // the notice, then "/login" as a modal route
        std::function<void()> scheduleConsumeAfterBootstrap;
    };

    explicit BootstrapController(Steps steps, QObject *parent = nullptr);

    // After the page's first frame; a second call does nothing.
    Q_INVOKABLE void start();
    QCoro::Task<> run();
    bool started() const { return m_started; }

private:
    static QCoro::Task<> redirect(QPointer<BootstrapController> self, Steps steps);
    Steps m_steps;
    bool m_started = false;
};
