/*
 * Turns a grid width and a title height into a column count and tile size, reading non-finite or
 * negative input as zero.
 */
#include "show_grid_layout.h"

#include <algorithm>
#include <cmath>

ShowGridLayout ShowGridLayout::forWidth(double innerWidth, double titleHeight)
{
    const double width = std::isfinite(innerWidth) ? std::max(0.0, innerWidth) : 0.0;
    const double title = std::isfinite(titleHeight) ? std::max(0.0, titleHeight) : 0.0;
    ShowGridLayout layout;
    // Width 360: 360 / 164 rounds up to 3 columns of (360 - 28) / 3, about 110.7.
    layout.columns = std::max(1, int(std::ceil(width / (maxTileExtent + columnSpacing))));
    layout.tileWidth = std::max(0.0, (width - (layout.columns - 1) * columnSpacing) / layout.columns);
    layout.tileHeight = layout.tileWidth + coverTitleGap + title;
    return layout;
}
