#pragma once

#include "screen_word_result.h"

#include <QPoint>
#include <functional>

// Reads the English word under a point of the screen in whatever application is there. The
// point is in global coordinates with the origin at the top left of the primary screen (the
// lookup controller converts once). One reader lives as long as the controller.
class ScreenWordReader {
public:
    virtual ~ScreenWordReader() = default;

    // Through the accessibility tree of the application under the point. Blocks, possibly for
    // seconds in a slow application: call it on the controller's reader thread, one call at a
    // time, never on the UI thread.
    virtual ScreenWordResult readAccessibility(QPoint point) = 0;

    // Through text recognition on a capture around the point, without this application's
    // windows. Call it on the UI thread; the completion runs there exactly once, later (never
    // inside this call), unless the reader is destroyed first. Never gives ownApp.
    virtual void readRecognizedText(QPoint point, std::function<void(ScreenWordResult)> completion) = 0;

    // Whether the accessibility tree can be reached at all (the permission report).
    virtual bool accessibilityAvailable() = 0;
    // Whether the screen can be captured in this session (X11: yes; Wayland: no).
    virtual bool screenCaptureAvailable() = 0;
};
