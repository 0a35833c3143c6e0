#pragma once

#include "screen_text_recognition.h"

#include <QList>
#include <optional>
#include <xcb/xcb.h>

// The top-level windows of the X screen in stacking order, for painting out of a capture only
// what of our windows is really on the screen.
namespace X11Stacking {

// At most this many top-level windows are looked at; a screen with more is not read.
constexpr int maxTopLevels = 4096;

// The root's children from the bottom up, in root coordinates (native pixels). A child counts
// as ours when it is one of `own` or holds one (a window manager's frame around ours). None
// when the server cannot be asked or there are more than `maxTopLevels`.
std::optional<QList<ScreenTextRecognition::StackedWindow>> topLevels(
    xcb_connection_t *connection, xcb_window_t root, const QList<xcb_window_t> &own);

// The root window that holds the window, and the root's child on the way there (the window
// itself when it is one); none when the server does not know the window.
struct Ancestry {
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t topLevel = XCB_WINDOW_NONE;
};
std::optional<Ancestry> ancestry(xcb_connection_t *connection, xcb_window_t window);

} // namespace X11Stacking
