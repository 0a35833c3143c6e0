#include "app/process_memory.h"
#include "app/render_choice.h"
#include "gl_share_context.h"
#include "host_runner.h"
#include "services/app_reset/app_restart.h"
#include "single_instance.h"

#include <QGuiApplication>
#include <QUrl>
#include <cstdio>
#include <unistd.h>

namespace {

void complain(const QString &text)
{
    std::fprintf(stderr, "merlowave: %s\n", qPrintable(text));
}

} // namespace

int main(int argc, char *argv[])
{
    ProcessMemory::limitMallocArenas();
    // The web view's sandbox cannot start as root (CI); users never run as root.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QGuiApplication::setOrganizationName(QStringLiteral("Merlowave"));
    QGuiApplication::setApplicationName(QStringLiteral("Merlowave"));
    QGuiApplication::setDesktopFileName(QStringLiteral("merlowave"));
    QGuiApplication app(argc, argv);

    // Checked before anything is sent or started: too much is refused outright.
    const SingleInstance::Arguments arguments = SingleInstance::checkArguments(app.arguments().mid(1));
    if (!arguments.error.isEmpty()) {
        complain(QStringLiteral("refused: %1").arg(arguments.error));
        return 2;
    }
    if (arguments.ignored > 0)
        complain(
            QStringLiteral("ignoring %1 argument(s) that are not Merlowave links").arg(arguments.ignored));

    // A second start (the browser's sign-in callback, a link, or the user again) hands over
    // and exits; it never runs beside a live first one.
    const SingleInstance::Location location = SingleInstance::defaultLocation();
    if (!location.error.isEmpty()) {
        complain(QStringLiteral("cannot keep to one running instance: %1").arg(location.error));
        return 1;
    }
    SingleInstance instance(location.directory);
    // A restart's new process starts while the old one is still quitting: it waits for it.
    if (AppRestart::takeMarker() > 0)
        instance.waitForPrevious(30000);
    switch (instance.claim(arguments.forward)) {
    case SingleInstance::Outcome::Forwarded:
        return 0;
    case SingleInstance::Outcome::Failed:
        complain(instance.errorString());
        return 1;
    case SingleInstance::Outcome::Running:
        break;
    }

    // Before the first window: without a GPU the scene graph draws in software.
    RenderChoice::applyForThisMachine();
    // The web engine (MDict pages, the web captcha) shares the scene graph's context; it is
    // made while the host starts (after the first pages when drawn in software), not in the
    // application's constructor.
    GlShareContext shareContext(GlShareContext::startForSceneGraph());
    HostRunner::Options options;
    options.shareContext = &shareContext;
    // Screen lookup's relaunch: the new process waits for this one (the marker above); the
    // lookup controller quits this one only once the new one has started.
    options.startNewInstance = [] {
        AppRestart::Launch launch;
        launch.quitAfterStart = false;
        return AppRestart::relaunch(launch).kind == RestartOutcome::Kind::Accepted;
    };
    // The last app link of the first start opens once the start-up screens are through.
    for (const QString &argument : arguments.forward) {
        if (SingleInstance::isAppLink(QUrl(argument, QUrl::StrictMode)))
            options.launchLink = argument;
    }
    HostRunner runner(options);
    QObject::connect(
        &instance, &SingleInstance::argumentsReceived, &runner, &HostRunner::handleForwardedArguments);
    if (!runner.start())
        return 1;
    // A sign-in callback given to the very first start has no session to complete; ignored.
    const int code = app.exec();
    return AppRestart::exitCode(code);
}
