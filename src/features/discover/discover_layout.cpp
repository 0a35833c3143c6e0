/*
 * Pure arithmetic for the episode strip, the pager and the chip grid. chipCell and chipCellAt must
 * use the same pitch, cell plus gap, or taps and drags would hit the wrong chip.
 */
#include "features/discover/discover_layout.h"

#include <algorithm>
#include <cmath>

namespace DiscoverLayout {

double episodeRowHeight(double showTitleLine, double episodeTitleLine, double metaLine)
{
    const double text = showTitleLine + 2 + 2 * episodeTitleLine + 6 + metaLine;
    // Lines of 16, 20 and 14 give 16 + 2 + 40 + 6 + 14 = 78, more than the cover's 52, so the row
    // is 102 high.
    return std::max(coverSize, text) + 24;
}

int stripColumns(int episodes)
{
    // Rounds up: 7 episodes at 3 per column make (7 + 2) / 3 = 3 columns.
    return episodes <= 0 ? 0 : (episodes + cardsPerColumn - 1) / cardsPerColumn;
}

double stripHeight(int episodes, double rowHeight)
{
    return rowHeight * std::clamp(episodes, 0, cardsPerColumn);
}

int handOffTarget(double fractionalPage, double fingerVelocity, int pageCount)
{
    if (pageCount <= 0)
        return 0;
    int target = 0;
    // At page 1.8, a velocity of 400 settles on 1 and -400 on 2; a slow release rounds to 2.
    if (std::abs(fingerVelocity) > flingSpeed)
        target = int(fingerVelocity >= 0 ? std::floor(fractionalPage) : std::ceil(fractionalPage));
    else
        target = int(std::lround(fractionalPage));
    return std::clamp(target, 0, pageCount - 1);
}

double chipCellWidth(double width)
{
    // A width of 430 leaves 400 after three gaps, so each cell is 100 wide.
    return std::max(0.0, (width - (chipColumns - 1) * chipGapX) / chipColumns);
}

QRectF chipCell(int index, double width)
{
    const double w = chipCellWidth(width);
    const int row = index / chipColumns;
    const int column = index % chipColumns;
    return { column * (w + chipGapX), row * (chipHeight + chipGapY), w, chipHeight };
}

double chipGridHeight(int count, double width)
{
    Q_UNUSED(width)
    if (count <= 0)
        return 0;
    const int rows = (count + chipColumns - 1) / chipColumns;
    return rows * chipHeight + (rows - 1) * chipGapY;
}

int chipCellAt(QPointF point, double width, int count)
{
    const double w = chipCellWidth(width);
    if (point.x() < 0 || point.y() < 0 || w <= 0)
        return -1;
    const int column = int(point.x() / (w + chipGapX));
    const int row = int(point.y() / (chipHeight + chipGapY));
    if (column >= chipColumns)
        return -1;
    // With cells 100 wide and a pitch of 110, x = 105 falls in column 0 but past its cell, so it
    // hits the gap.
    if (point.x() - column * (w + chipGapX) > w || point.y() - row * (chipHeight + chipGapY) > chipHeight)
        return -1;
    const int index = row * chipColumns + column;
    return index < count ? index : -1;
}

} // namespace DiscoverLayout
