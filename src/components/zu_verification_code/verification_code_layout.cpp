/*
 * Pure arithmetic for the code row: it fits and centres the cells and answers which one is current
 * and which frame corners it touches, with no state kept.
 */
#include "components/zu_verification_code/verification_code_layout.h"

#include <algorithm>

namespace VerificationCodeLayout {

Cells layout(int codeLength, double cellWidth, double availableWidth, double height)
{
    Cells out;
    if (codeLength <= 0)
        return out;
    const double gaps = (codeLength - 1) * codeItemSpace;
    double width = cellWidth;
    // Six cells of 46 need 276: in 300 they keep their width and start at 12, in 240 they shrink
    // to 40 and start at 0.
    if (width == -1 || codeLength * width + gaps > availableWidth)
        width = std::max(0.0, (availableWidth - gaps) / codeLength);
    out.cellWidth = width;
    out.left = (availableWidth - (codeLength * width + gaps)) / 2;
    for (int i = 0; i < codeLength; ++i)
        out.rects.append(QRectF(out.left + i * width + i * codeItemSpace, 0, width, height));
    return out;
}

int currentCell(int typed, int codeLength, bool focused)
{
    if (!focused || typed < 0 || typed >= codeLength)
        return -1;
    return typed;
}

int cornersOf(int index, int codeLength)
{
    // A one-cell code matches both tests and gets all four corners.
    int corners = NoCorners;
    if (index == 0)
        corners |= LeftCorners;
    if (index == codeLength - 1)
        corners |= RightCorners;
    return corners;
}

} // namespace VerificationCodeLayout
