#pragma once

#include <functional>

// Mouse-downs and Escape presses in the whole session while running, whichever application
// they go to; they still reach it. Only what happened is reported: no key, position or window
// is kept or logged.
class ScreenLookupInputMonitor {
public:
    virtual ~ScreenLookupInputMonitor() = default;

    // False when the session offers no such events (Wayland, no X server).
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // A button press (not a wheel step), and an Escape key press; on the UI thread, queued.
    std::function<void()> onMouseDown;
    std::function<void()> onEscape;
};
