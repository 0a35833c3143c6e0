#pragma once

// What a cold-start child prints at its first frame, on one line of its standard output:
//   FIRST_FRAME <monotonic ms> <peak resident KiB> <libmpv mapped 0|1> <web engine mapped 0|1>
// MERLOWAVE_BENCH_MAPS=<file> also writes the libraries mapped at that moment, one a line.

#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <QSet>
#include <cstdio>
#include <time.h>

namespace ColdStartReport {

inline double monotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

inline long peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

inline void atFirstFrame(QQuickWindow *window, double entered)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [entered] {
            const double at = monotonicMs();
            QFile maps(QStringLiteral("/proc/self/maps"));
            QSet<QByteArray> libraries;
            if (maps.open(QIODevice::ReadOnly))
                for (const QByteArray &line : maps.readAll().split('\n'))
                    if (const int slash = line.indexOf('/'); slash > 0 && line.contains(".so"))
                        libraries.insert(line.mid(slash));
            bool mpv = false;
            bool web = false;
            for (const QByteArray &lib : std::as_const(libraries)) {
                mpv = mpv || lib.contains("/libmpv.so");
                web = web || lib.contains("/libQt6WebEngineCore.so");
            }
            if (const QByteArray path = qgetenv("MERLOWAVE_BENCH_MAPS"); !path.isEmpty()) {
                QFile out(QString::fromLocal8Bit(path));
                if (out.open(QIODevice::WriteOnly))
                    for (const QByteArray &lib : std::as_const(libraries))
                        out.write(lib + '\n');
            }
            std::printf("FIRST_FRAME %.3f %ld %d %d\n", at, peakResidentKiB(), mpv ? 1 : 0, web ? 1 : 0);
            std::fprintf(stderr, "phases: first frame at %.1f ms after main, %zu libraries mapped\n",
                at - entered, size_t(libraries.size()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        },
        Qt::SingleShotConnection);
}

} // namespace ColdStartReport
