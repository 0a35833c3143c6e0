#pragma once

#include "features/app_version/app_version_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "services/window/window_close_service.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>
#include <functional>

class AccountDeletionService;
class LanguageSettingsService;
class PodcastLinkService;
class PreferencesStore;

// QML reads the window-close service's properties through this registration.
struct WindowCloseServiceForeign {
    Q_GADGET
    QML_FOREIGN(WindowCloseService)
    QML_NAMED_ELEMENT(WindowCloseService)
    QML_UNCREATABLE("made by the service graph")
};

// Everything the first screens use of the service graph. A missing service leaves its step out.
struct StartScreensInputs {
    PodcastLinkService *links = nullptr; // the links that arrived before the start page
    AccountDeletionService *accountDeletion = nullptr;
    // The deletion flow resumed at start while a receipt is pending.
    std::function<QCoro::Task<>()> resumeDeletion;
    AppVersionController *version = nullptr;
    WindowCloseService *windowClose = nullptr;
    LanguageSettingsService *language = nullptr; // the onboarding flag
    PreferencesStore *preferences = nullptr; // the login-required flag
    Translator translate;
};

// What the first screens (the start page, onboarding, the force-upgrade page, the version
// prompt and the close dialog) get from the service graph; QML's `StartScreens` singleton is the
// instance the graph built. They are root pages with neither argument nor tab: the reduced
// form, create<Thing>(owner); the version controller and the close service are the graph's own,
// read as properties.
class StartScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(AppVersionController *versionController READ versionController CONSTANT)
    Q_PROPERTY(WindowCloseService *windowClose READ windowClose CONSTANT)
public:
    using Inputs = StartScreensInputs;
    explicit StartScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static StartScreens *create(QQmlEngine *, QJSEngine *);
    static void install(StartScreens *screens);
    static StartScreens *installed();

    AppVersionController *versionController() const { return m_in.version; }
    WindowCloseService *windowClose() const { return m_in.windowClose; }
    // The start page's ("/") redirect, owned by the page.
    Q_INVOKABLE BootstrapController *createBootstrap(QObject *owner) const;
    // "/onboarding".
    Q_INVOKABLE OnboardingController *createOnboarding(QObject *owner) const;

    // The start page's steps over the inputs, for tests.
    BootstrapController::Steps bootstrapSteps() const;

private:
    Inputs m_in;
};
