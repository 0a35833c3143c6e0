#pragma once

#include "features/app_version/app_version_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "services/window/window_close_service.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// QML reads the window-close service's properties through this registration.
struct WindowCloseServiceForeign {
    Q_GADGET
    QML_FOREIGN(WindowCloseService)
    QML_NAMED_ELEMENT(WindowCloseService)
    QML_UNCREATABLE("made by the service graph")
};

// What the first screens (the start page, onboarding, the force-upgrade page, the version
// prompt and the close dialog) get from the service graph. They are root pages with neither
// argument nor tab: the reduced form, create<Thing>(owner); the version controller and the
// close service are the graph's own, read as properties.
class StartScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(AppVersionController *versionController READ versionController CONSTANT)
    Q_PROPERTY(WindowCloseService *windowClose READ windowClose CONSTANT)
public:
    using QObject::QObject;
    static StartScreens *create(QQmlEngine *, QJSEngine *);

    AppVersionController *versionController() const;
    WindowCloseService *windowClose() const;
    // The start page's ("/") redirect, owned by the page.
    Q_INVOKABLE BootstrapController *createBootstrap(QObject *owner) const;
    // "/onboarding".
    Q_INVOKABLE OnboardingController *createOnboarding(QObject *owner) const;

    // The wiring's bindings for the controllers built in the service graph.
    static BootstrapController::Steps bootstrapSteps();
};
