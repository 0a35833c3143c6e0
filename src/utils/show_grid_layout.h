#pragma once

// The layout of the show grids (followed shows, author pages): as many columns as tiles of at
// most 150 fit with 14 between them, and tiles as tall as a square cover, 8, and a title of
// up to two lines.
struct ShowGridLayout {
    static constexpr double maxTileExtent = 150;
    static constexpr double columnSpacing = 14;
    static constexpr double rowSpacing = 16;
    static constexpr double coverTitleGap = 8;
    static constexpr double coverRadius = 18;

    int columns = 1;
    double tileWidth = 0;
    double tileHeight = 0;

    // `innerWidth`: the grid's width without its own side insets; `titleHeight`: the height
    // of two title lines as laid out (it follows the text scale).
    static ShowGridLayout forWidth(double innerWidth, double titleHeight);
};
