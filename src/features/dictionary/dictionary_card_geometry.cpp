/*
 * Decides whether the card opens as a popover beside a tapped point and computes its position and
 * height limit. place filters on anchor, window width and fold posture, then popover does the
 * arithmetic and may still decline; an empty result means the sheet.
 */
#include "features/dictionary/dictionary_card_geometry.h"

#include "shell/fold/fold_state.h"

#include <algorithm>

namespace DictionaryCardGeometry {

bool foldAllowsPopover(const FoldState &fold)
{
    return fold.hinge.has_value() || fold.status == HingeStatus::partiallyOpen
        || fold.status == HingeStatus::fullyOpen;
}

std::optional<Popover> popover(QSizeF window, QPointF anchor)
{
    const double w = window.width();
    const double h = window.height();
    const double leftMax = w - cardMaxWidth - sideMargin;
    const double heightMax = maxHeightShare * h;
    // std::clamp with its bounds crossed is undefined; such a window gets the sheet.
    if (!(leftMax >= sideMargin) || !(heightMax >= minHeight))
        return std::nullopt;
    Popover p;
    // The card is centred on the tap and then kept inside the margins: in a 1200 wide window a tap
    // at x 600 gives left 400, and one at x 100 gives 16.
    p.left = std::clamp(anchor.x() - halfWidth, sideMargin, leftMax);
    // y < 0.55 H without 0.55 rounding up (0.55 * 800 is 440.00000000000006).
    p.below = anchor.y() * 20 < h * 11;
    // In an 800 high window a tap at y 300 opens below with 800 - 300 - 34 = 466 of room. A tap at
    // y 600 opens above, where 566 is cut to the 528 share.
    const double room = p.below ? h - anchor.y() - heightReserve : anchor.y() - heightReserve;
    p.maxHeight = std::clamp(room, minHeight, heightMax);
    if (p.below)
        p.top = anchor.y() + anchorGap;
    else
        p.bottomInset = h - anchor.y() + anchorGap;
    return p;
}

std::optional<Popover> place(QSizeF window, std::optional<QPointF> anchor, bool foldOpen)
{
    if (!anchor)
        return std::nullopt;
    const bool wide = window.width() >= wideWidth || (window.width() > window.height() && foldOpen);
    if (!wide)
        return std::nullopt;
    return popover(window, *anchor);
}

} // namespace DictionaryCardGeometry
