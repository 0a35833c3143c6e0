#pragma once

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

// The discover screens' geometry: the picked-episodes strip and the tab editor's chip grid.
namespace DiscoverLayout {
inline constexpr double coverSize = 52;
inline constexpr int cardsPerColumn = 3;
inline constexpr double columnShare = 0.68;

// One card: max(52, show line + 2 + two title lines + 6 + meta line) + 24 (its insets).
double episodeRowHeight(double showTitleLine, double episodeTitleLine, double metaLine);
int stripColumns(int episodes);
double stripHeight(int episodes, double rowHeight);

// Where the pager settles after a nested drag handed it the overscroll: past 300 px/s the page
// the finger moved towards (a finger moving right, velocity >= 0, goes back), else the nearest.
inline constexpr double flingSpeed = 300;
int handOffTarget(double fractionalPage, double fingerVelocity, int pageCount);

// Four cells a row, 10 apart, rows 14 apart, 44 high.
inline constexpr int chipColumns = 4;
inline constexpr double chipHeight = 44;
inline constexpr double chipGapX = 10;
inline constexpr double chipGapY = 14;
double chipCellWidth(double width);
QRectF chipCell(int index, double width);
double chipGridHeight(int count, double width);
// The cell under a point of the grid, -1 for none (gaps included).
int chipCellAt(QPointF point, double width, int count);
} // namespace DiscoverLayout

// The same rules for QML.
class DiscoverGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE double episodeRowHeight(double showLine, double titleLine, double metaLine) const
    {
        return DiscoverLayout::episodeRowHeight(showLine, titleLine, metaLine);
    }
    Q_INVOKABLE int stripColumns(int n) const { return DiscoverLayout::stripColumns(n); }
    Q_INVOKABLE double stripHeight(int n, double rowHeight) const
    {
        return DiscoverLayout::stripHeight(n, rowHeight);
    }
    Q_INVOKABLE int handOffTarget(double page, double fingerVelocity, int count) const
    {
        return DiscoverLayout::handOffTarget(page, fingerVelocity, count);
    }
    Q_INVOKABLE double chipCellWidth(double width) const { return DiscoverLayout::chipCellWidth(width); }
    Q_INVOKABLE QRectF chipCell(int index, double width) const
    {
        return DiscoverLayout::chipCell(index, width);
    }
    Q_INVOKABLE double chipGridHeight(int count, double width) const
    {
        return DiscoverLayout::chipGridHeight(count, width);
    }
    Q_INVOKABLE int chipCellAt(double x, double y, double width, int count) const
    {
        return DiscoverLayout::chipCellAt({ x, y }, width, count);
    }
};
