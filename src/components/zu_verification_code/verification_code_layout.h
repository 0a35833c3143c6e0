#pragma once

#include <QList>
#include <QRectF>

// Where the one-time code input draws its cells: a row of `codeLength` cells of the given width,
// shrunk to share the available width when they do not fit (or when the width is -1), centred.
namespace VerificationCodeLayout {

// The gap between two cells.
inline constexpr double codeItemSpace = 0;

struct Cells {
    double cellWidth = 0;
    double left = 0; // the first cell's left edge
    QList<QRectF> rects; // each cell, full height
};

Cells layout(int codeLength, double cellWidth, double availableWidth, double height);
// The cell waiting for the next character: the typed length, or -1 when every cell is filled
// or the input has no focus.
int currentCell(int typed, int codeLength, bool focused);

// Which outer corners of the frame the current cell's outline shares (the form style).
enum Corners { NoCorners = 0, LeftCorners = 1, RightCorners = 2 };
int cornersOf(int index, int codeLength);

} // namespace VerificationCodeLayout
