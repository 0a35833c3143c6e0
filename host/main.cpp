#include "host_runner.h"
#include "single_instance.h"

#include <QGuiApplication>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // The web view's sandbox cannot start as root (CI); users never run as root.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The web engine loads with the first web page, long after the application exists; it needs
    // contexts shared from the start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication::setOrganizationName(QStringLiteral("Merlowave"));
    QGuiApplication::setApplicationName(QStringLiteral("Merlowave"));
    QGuiApplication::setDesktopFileName(QStringLiteral("merlowave"));
    QGuiApplication app(argc, argv);

    // A second start (the browser's sign-in callback, or the user again) hands over and exits.
    SingleInstance instance;
    const QStringList arguments = app.arguments().mid(1);
    if (instance.forwardToRunning(arguments, 1000))
        return 0;
    instance.listen();

    HostRunner runner;
    QObject::connect(
        &instance, &SingleInstance::argumentsReceived, &runner, &HostRunner::handleForwardedArguments);
    if (!runner.start())
        return 1;
    // A callback URL given to the very first start has no session to complete; ignore it.
    return app.exec();
}
