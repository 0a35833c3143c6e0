#pragma once

#include <QPointF>
#include <QSizeF>

#include <optional>

struct FoldState;

// Where the dictionary card goes: an anchored popover beside the tapped word on wide windows,
// a bottom sheet otherwise. All values are logical pixels in window coordinates.
namespace DictionaryCardGeometry {

inline constexpr double cardMaxWidth = 400;
inline constexpr double sideMargin = 16;
inline constexpr double wideWidth = 1024;
inline constexpr double anchorGap = 18;
inline constexpr double heightReserve = 34;
inline constexpr double minHeight = 240;
inline constexpr double maxHeightShare = 0.66;
inline constexpr double halfWidth = 200;

struct Popover {
    double left = 0;
    double width = cardMaxWidth; // at most
    bool below = true;
    double maxHeight = 0;
    double top = 0; // below: the card's top edge
    double bottomInset = 0; // above: from the window's bottom to the card's bottom edge
    bool operator==(const Popover &) const = default;
};

// A hinge area or a half-open or open posture.
bool foldAllowsPopover(const FoldState &fold);

// The popover for a tap at `anchor`, or none when the window is too small for its margins
// (narrower than 432 or lower than about 364): the card then opens as a sheet.
std::optional<Popover> popover(QSizeF window, QPointF anchor);

// The popover when there is an anchor and the window is wide (at least 1024, or wider than
// tall with `foldOpen`) and the popover fits; none means the sheet.
std::optional<Popover> place(QSizeF window, std::optional<QPointF> anchor, bool foldOpen);

} // namespace DictionaryCardGeometry
