#pragma once

#include <QString>

class QQuickView;

// The player chrome for pictures: replaces the registered player and subtitle controller
// with ones on a scripted engine and a few local sentences, lays a stand-in episode page with
// the pane bar over the window and opens `sheet` ("bar", "speed", "sleep", "subtitles",
// "hud"). The episode page itself is built elsewhere.
namespace PlayerChromeShot {
bool show(QQuickView &view, const QString &sheet, bool expanded);
}
