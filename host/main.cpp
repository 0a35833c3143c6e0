#include "host_runner.h"

#include <QGuiApplication>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // The web view's sandbox cannot start as root (CI); users never run as root.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QGuiApplication::setOrganizationName(QStringLiteral("Merlowave"));
    QGuiApplication::setApplicationName(QStringLiteral("Merlowave"));
    QGuiApplication app(argc, argv);
    HostRunner runner;
    if (!runner.start())
        return 1;
    return app.exec();
}
