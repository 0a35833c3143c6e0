// The bare Qt Quick window bench_cold_start compares the app with: an ApplicationWindow with one
// Text, reporting its first frame the way the app's child does.
#include "../cold_start_report.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <cstdio>

int main(int argc, char *argv[])
{
    const double entered = ColdStartReport::enteredMain();
    QGuiApplication app(argc, argv);
    std::fprintf(stderr, "phases: application %.1f ms\n", ColdStartReport::monotonicMs() - entered);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/bare_window/main.qml")));
    auto *window = engine.rootObjects().isEmpty()
        ? nullptr
        : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 2;
    ColdStartReport::atFirstFrame(window, entered);
    return app.exec();
}
