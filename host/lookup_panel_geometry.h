#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Where the lookup panel and its toast go. Everything here is in the lookup's global space:
// origin at the bottom left of the primary screen, y growing upward, a rectangle given by its
// bottom-left corner (x, y) and its size. Qt's window space (origin top left, y downward) is
// reached only through `toWindowSpace` / `fromWindowSpace`, with the height of the first
// screen, once at the edge.
namespace LookupPanelGeometry {

inline constexpr qreal panelWidth = 400;
inline constexpr qreal firstHeight = 120; // the height assumed before any card was measured
inline constexpr qreal maxHeight = 480;
inline constexpr qreal margin = 4;
inline constexpr qreal offsetX = 12;
inline constexpr qreal offsetY = 16;

struct Screen {
    QRectF frame;
    QRectF visibleFrame;
};

inline qreal maxX(const QRectF &r)
{
    return r.x() + r.width();
}
inline qreal maxY(const QRectF &r)
{
    return r.y() + r.height();
}

// The pointer-in-rectangle test of a bottom-left space: x in [minX, maxX), y in (minY, maxY],
// so a point on the line between two stacked screens belongs to exactly one of them.
bool pointerIn(QPointF point, const QRectF &rect);

// The visible frame of the first screen that holds the point, else of the main screen, else
// an empty rectangle.
QRectF visibleFrameAt(QPointF point, const QList<Screen> &screens, int mainIndex);

// Whether a panel of height h (uncapped) would reach under the bottom of the visible frame
// when placed below the pointer.
bool placeAbove(QPointF anchor, qreal height, const QRectF &visible);

// The panel's frame for a content height: beside the anchor, capped at 480, kept 4 away from
// the visible frame's edges (the upper bounds win when the frame is too small).
QRectF position(QPointF anchor, bool above, qreal height, const QRectF &visible);

// Below and right of the pointer, not kept inside the screen.
QRectF toastFrame(QPointF anchor, QSizeF size);

// Between the lookup's space and Qt's window space (the same flip both ways).
QRectF toWindowSpace(const QRectF &rect, qreal primaryHeight);
QRectF fromWindowSpace(const QRectF &rect, qreal primaryHeight);
QPointF toWindowSpace(QPointF point, qreal primaryHeight);
QPointF fromWindowSpace(QPointF point, qreal primaryHeight);

// The system's screens in the lookup's space, the main (primary) one's index, and the height
// of the first screen, as Qt sees them now.
struct Screens {
    QList<Screen> screens;
    int mainIndex = -1;
    qreal primaryHeight = 0;
};
Screens currentScreens();

} // namespace LookupPanelGeometry
