// --watch-frames <ms>: after every other step, counts the frames the window draws in that
// span and prints "watch-frames: N frames in MS ms" (a settled page should draw none).
#include "../scenario.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickView>
#include <QTextStream>

#include <atomic>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// The process's user and system time, all threads.
double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto s = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

double residentMb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

class WatchFramesScenario : public RouteShot::Scenario {
public:
    // Named to come last: its step runs after every other scenario's.
    WatchFramesScenario()
        : Scenario(u"watch-frames"_s)
    { }
    QList<QCommandLineOption> options() const override
    {
        return { { u"watch-frames"_s, u"count the frames drawn in this many ms before the picture"_s,
            u"ms"_s } };
    }

    void show(RouteShot::Run &run) override
    {
        if (!run.view)
            return;
        const int ms = std::clamp(run.value(u"watch-frames"_s).toInt(), 0, 60'000);
        auto frames = std::make_shared<std::atomic<int>>(0);
        // Swaps happen on the render thread.
        const auto c = QObject::connect(
            run.view, &QQuickWindow::frameSwapped, run.view, [frames] { ++*frames; }, Qt::DirectConnection);
        const double cpuBefore = cpuSeconds();
        RouteShot::settle(ms);
        const double cpu = cpuSeconds() - cpuBefore;
        QObject::disconnect(c);
        QTextStream out(stdout);
        out << "watch-frames: " << frames->load() << " frames in " << ms << " ms\n";
        out << "watch-cpu-s: " << cpu << "\nwatch-rss-mb: " << residentMb() << "\n";
        // What may be asking for them: everything with a running animation or timer.
        if (frames->load() > 0 && qEnvironmentVariableIsSet("MERLOWAVE_WATCH_RUNNING")) {
            for (QObject *o : run.view->contentItem()->findChildren<QObject *>()) {
                if (!o->property("running").toBool())
                    continue;
                QStringList chain;
                for (QObject *p = o; p && chain.size() < 8; p = p->parent())
                    chain << QString::fromLatin1(p->metaObject()->className()) + u':' + p->objectName();
                out << "  running: " << chain.join(u" < "_s) << "\n";
            }
        }
    }
};

const RouteShot::Registrar<WatchFramesScenario> registrar;

} // namespace
