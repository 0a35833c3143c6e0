#pragma once

#include <QString>

class QQuickView;

// Pictures of the mini player, the queue sheet and the cache button with the demo shows:
// prepare() runs before the first frame (a scripted player over the app's store, the queue,
// a temporary list and the history seeded), show() after the route settled (shrinks the bar,
// opens the sheet on a tab, or lays the cache buttons over the window).
// What: parked, playing, shrunk, queue, temp, history, empty, cache, cellular.
namespace PlayerScreensShot {
bool prepare(const QString &what, const QString &apiBase);
bool show(QQuickView &view, const QString &what);
} // namespace PlayerScreensShot
