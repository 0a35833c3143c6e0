/*
 * Reads the children of a root window, bottom to top, with the frame of each, whether it is drawn
 * and whether it is ours. topLevels() first takes our windows up to the root's child through
 * ancestry(), because a window manager may have put them inside frames, and then matches the
 * children against that set. A failure that affects the whole list gives no result, while a single
 * vanished window is just left out.
 */
#include "x11_stacking.h"

#include <QSet>
#include <cstdlib>
#include <memory>

namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they are released with free
// on every return path.
struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template<typename T> using Reply = std::unique_ptr<T, FreeReply>;

// Bounds the climb in ancestry(), where each level costs a round trip.
constexpr int maxNesting = 16;

} // namespace

namespace X11Stacking {

std::optional<Ancestry> ancestry(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_window_t current = window;
    for (int depth = 0; depth < maxNesting; ++depth) {
        const Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr));
        if (!tree)
            return std::nullopt;
        // For a client C in a frame F below root R, the first reply names F as parent and the
        // second R, which gives { R, F }. The root itself has no parent and comes back as its own
        // top level.
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return Ancestry { tree->root, current };
        current = tree->parent;
    }
    return std::nullopt;
}

std::optional<QList<ScreenTextRecognition::StackedWindow>> topLevels(
    xcb_connection_t *connection, xcb_window_t root, const QList<xcb_window_t> &own)
{
    if (!connection || xcb_connection_has_error(connection))
        return std::nullopt;
    QSet<xcb_window_t> ours;
    for (xcb_window_t window : own) {
        // Windows that are gone or belong to another root are skipped.
        if (const std::optional<Ancestry> a = ancestry(connection, window); a && a->root == root)
            ours.insert(a->topLevel);
    }
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
    if (!tree)
        return std::nullopt;
    const int count = xcb_query_tree_children_length(tree.get());
    if (count > maxTopLevels)
        return std::nullopt;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    // All questions first, then the answers: one round trip for the whole screen.
    QList<xcb_get_window_attributes_cookie_t> attributes;
    QList<xcb_get_geometry_cookie_t> geometries;
    attributes.reserve(count);
    geometries.reserve(count);
    for (int i = 0; i < count; ++i) {
        attributes.append(xcb_get_window_attributes(connection, children[i]));
        geometries.append(xcb_get_geometry(connection, children[i]));
    }
    QList<ScreenTextRecognition::StackedWindow> result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Both replies are collected before either is tested, so skipping a window leaves no
        // answer waiting in xcb.
        const Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(connection, attributes.at(i), nullptr));
        const Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(connection, geometries.at(i), nullptr));
        // A window gone in between draws nothing.
        if (!a || !g)
            continue;
        const int border = g->border_width;
        ScreenTextRecognition::StackedWindow w;
        // X gives the size without the border but the position of the border's outer corner: a
        // width of 100 with a border of 2 covers 104 pixels.
        w.frame = QRect(g->x, g->y, g->width + 2 * border, g->height + 2 * border);
        // Viewable means that the window and all its ancestors are mapped. An input-only window is
        // never painted, even when mapped.
        w.drawn = a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
        w.own = ours.contains(children[i]);
        result.append(w);
    }
    return result;
}

} // namespace X11Stacking
