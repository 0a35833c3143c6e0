/*
 * Places the panel and the toast in a space whose y axis points up, and converts to and from Qt's
 * window space, where y points down. currentScreens() delivers the screens already converted,
 * visibleFrameAt() picks the frame for a point, and placeAbove() and position() work inside it. A
 * rectangle's y is therefore its lower edge, and converting a result back needs the same
 * primaryHeight.
 */
#include "lookup_panel_geometry.h"

#include <QGuiApplication>
#include <QScreen>

namespace LookupPanelGeometry {

bool pointerIn(QPointF p, const QRectF &r)
{
    // Left and top edges count, right and bottom edges do not, so a point on the border of two
    // adjacent screens belongs to one of them. The flip explains the y test: on a 1080 high
    // screen, window row 0 becomes 1080 and must be inside.
    return p.x() >= r.x() && p.x() < maxX(r) && p.y() > r.y() && p.y() <= maxY(r);
}

QRectF visibleFrameAt(QPointF point, const QList<Screen> &screens, int mainIndex)
{
    for (const Screen &screen : screens) {
        if (pointerIn(point, screen.frame))
            return screen.visibleFrame;
    }
    // A point outside all screens falls back to the main screen; an index out of range gives an
    // empty rectangle.
    if (mainIndex >= 0 && mainIndex < screens.size())
        return screens.at(mainIndex).visibleFrame;
    return {};
}

bool placeAbove(QPointF anchor, qreal height, const QRectF &visible)
{
    // True when a panel hung below the anchor would reach under the visible frame's lower edge.
    return visible.y() > anchor.y() - offsetY - height;
}

QRectF position(QPointF anchor, bool above, qreal height, const QRectF &v)
{
    qreal x = anchor.x() + offsetX;
    // No room on the right: the panel goes to the left of the anchor at the same distance.
    if (x + panelWidth > maxX(v))
        x = anchor.x() - offsetX - panelWidth;
    const qreal h = qMin(height, maxHeight);
    qreal y = above ? anchor.y() + offsetY : anchor.y() - offsetY - h;
    // The upper bounds come last, so they win on a frame too small for the panel.
    x = qMin(qMax(x, v.x() + margin), maxX(v) - panelWidth - margin);
    y = qMin(qMax(y, v.y() + margin), maxY(v) - h - margin);
    return { x, y, panelWidth, h };
}

QRectF toastFrame(QPointF anchor, QSizeF size)
{
    return { anchor.x() + offsetX, anchor.y() - offsetY - size.height(), size.width(), size.height() };
}

QRectF toWindowSpace(const QRectF &r, qreal primaryHeight)
{
    // With a height of 1080, a rectangle at y 100 and 200 high moves to 780, and a second pass
    // brings it back to 100. This is why fromWindowSpace() can use the same formula.
    return { r.x(), primaryHeight - r.y() - r.height(), r.width(), r.height() };
}

QRectF fromWindowSpace(const QRectF &r, qreal primaryHeight)
{
    return toWindowSpace(r, primaryHeight);
}

QPointF toWindowSpace(QPointF p, qreal primaryHeight)
{
    return { p.x(), primaryHeight - p.y() };
}

QPointF fromWindowSpace(QPointF p, qreal primaryHeight)
{
    return toWindowSpace(p, primaryHeight);
}

Screens currentScreens()
{
    Screens result;
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return result;
    result.primaryHeight = screens.first()->geometry().height();
    QScreen *primary = QGuiApplication::primaryScreen();
    for (QScreen *screen : screens) {
        // Taken before the append, so the current size is the index this screen is about to get.
        if (screen == primary)
            result.mainIndex = int(result.screens.size());
        result.screens.append({ fromWindowSpace(QRectF(screen->geometry()), result.primaryHeight),
            fromWindowSpace(QRectF(screen->availableGeometry()), result.primaryHeight) });
    }
    return result;
}

} // namespace LookupPanelGeometry
