#pragma once

// What a cold-start child prints at a frame, on one line of its standard output:
//   <TAG> <monotonic ms> <peak resident KiB> <libmpv mapped 0|1> <web engine mapped 0|1>
//   <Tesseract mapped 0|1> <GL driver mapped 0|1>
// FIRST_FRAME is the window's first frame; the app's child also prints HOME_FRAME, the first
// frame the home page is in (the bare window has no second one).
// MERLOWAVE_BENCH_MAPS=<file> also writes the libraries mapped at the frame the child exits on,
// one a line.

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

// The time main is entered, also written out ("MAIN <monotonic ms>"), so the bench can tell the
// time before main (loading and relocating the libraries, their static constructors) apart.
inline double enteredMain()
{
    const double at = monotonicMs();
    std::printf("MAIN %.3f\n", at);
    return at;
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

enum class Then { Exit, KeepRunning };

// Reports the next frame `window` swaps under `tag`. Stamped where the frame is swapped (the
// render thread under the threaded loop), so a busy main thread does not delay the figure.
inline void atNextFrame(QQuickWindow *window, double entered, const char *tag, Then then)
{
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [entered, tag, then] {
            const double at = monotonicMs();
            QFile maps(QStringLiteral("/proc/self/maps"));
            QSet<QByteArray> libraries;
            if (maps.open(QIODevice::ReadOnly))
                for (const QByteArray &line : maps.readAll().split('\n'))
                    if (const int slash = line.indexOf('/'); slash > 0 && line.contains(".so"))
                        libraries.insert(line.mid(slash));
            bool mpv = false;
            bool web = false;
            bool ocr = false;
            bool gl = false;
            for (const QByteArray &lib : std::as_const(libraries)) {
                mpv = mpv || lib.contains("/libmpv.so");
                web = web || lib.contains("/libQt6WebEngineCore.so");
                ocr = ocr || lib.contains("/libtesseract.so");
                gl = gl || lib.contains("/dri/") || lib.contains("/libGLX_mesa.so");
            }
            const QByteArray path = qgetenv("MERLOWAVE_BENCH_MAPS");
            if (!path.isEmpty() && then == Then::Exit) {
                QFile out(QString::fromLocal8Bit(path));
                if (out.open(QIODevice::WriteOnly))
                    for (const QByteArray &lib : std::as_const(libraries))
                        out.write(lib + '\n');
            }
            std::printf("%s %.3f %ld %d %d %d %d\n", tag, at, peakResidentKiB(), mpv ? 1 : 0, web ? 1 : 0,
                ocr ? 1 : 0, gl ? 1 : 0);
            std::fprintf(stderr, "phases: %s at %.1f ms after main, %zu libraries mapped\n", tag,
                at - entered, size_t(libraries.size()));
            std::fflush(stdout);
            if (then == Then::Exit)
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
}

inline void atFirstFrame(QQuickWindow *window, double entered, Then then = Then::Exit)
{
    atNextFrame(window, entered, "FIRST_FRAME", then);
}

// Reports the first frame drawn from the scene as it is now: the next frame after the next
// synchronisation (frames the render thread draws on its own, for animators while the main
// thread is busy, still show the scene before).
inline void atFrameOfCurrentScene(QQuickWindow *window, double entered, const char *tag, Then then)
{
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window,
        [window, entered, tag, then] { atNextFrame(window, entered, tag, then); },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
}

} // namespace ColdStartReport
