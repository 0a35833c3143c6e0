#pragma once

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

class KeyValueStore;
class QJsonValue;

// Where dialogs, popovers, notices and the shell's panes go. Pure functions: the QML side
// measures boxes and binds to these.
namespace LayoutGeometry {
inline constexpr double chromeMaxTextScale = 1.3;
inline constexpr double contentMaxWidth = 700;
inline constexpr double modalFrameMaxWidth = 560;
inline constexpr double modalFrameMaxHeight = 760;
inline constexpr double popoverMargin = 16;
inline constexpr double popoverGap = 12;
inline constexpr double wideSheetWidth = 560;
inline constexpr double noticeMaxWidth = 520;

double clampChromeTextScale(double scale);

// The content box of a page at most 700 wide, centred and at the top of `available`.
QRectF contentRect(const QRectF &available);

// The largest card the modal page frame may show on a wide window.
QSizeF modalFrameMaxSize(const QSizeF &window);
// The area the card is centred in: the window less the keyboard at the bottom.
QRectF modalFrameArea(const QSizeF &window, double keyboardInset);
QRectF modalFrameCard(const QSizeF &window, double keyboardInset, const QSizeF &content);

// The rectangle a pane dialog is centred in. Each candidate is a laid-out box in window
// coordinates, or nothing when the caller has none.
QRectF paneDialogRect(const QSizeF &window, const std::optional<QRectF> &callerBox,
    const std::optional<QRectF> &noticePane, const std::optional<QRectF> &navigatorBox);

struct PopoverPlacement {
    QRectF anchor;
    bool tall = false;
    bool below = false;
    QRectF container; // what a tall anchor's popover centres in
};
// `anchor`: the caller's box in window coordinates (none: the window's centre).
PopoverPlacement popoverPlacement(
    const QSizeF &window, const std::optional<QRectF> &anchor, const std::optional<QRectF> &navigatorBox);
// The card's rectangle for a measured card size (the width is the fixed one unless shrink-wrapped).
QRectF popoverCardRect(const QSizeF &window, const PopoverPlacement &placement, const QSizeF &card);
// The left edge of a card `width` wide centred on `anchorCenterX`, kept 16 from the window's edges.
double popoverLeft(double windowWidth, double anchorCenterX, double width);

// Largest card of the wide sheet.
QSizeF wideSheetMaxSize(const QSizeF &window);

// The outer margin that keeps a notice card inside its pane. `pane` is the nearest pane
// marker's window rectangle; without one, only wide windows confine (to the whole width).
QMarginsF noticeMargin(
    double windowWidth, bool wide, const std::optional<QRectF> &pane, const QMarginsF &margin);

// The segment width of a segmented control: `available` < 0 means unbounded.
double segmentWidth(int segments, double widestLabel, double available, bool expand);
// The emphasis of tab `index` at the fractional `page`, or by the selected index when there is none.
double pagedTabEmphasis(std::optional<double> page, int index, int selectedIndex);

// What sits at the bottom of the compact shell for the current tab's top route.
enum class BottomChrome { mergedMiniPlayer, searchBar, showSearchBar, nothing, miniPlayer, floatingTabBar };
BottomChrome compactBottomChrome(const QString &topRoute, bool sideRail);
QString bottomChromeName(BottomChrome chrome);
// The bottom chrome's box: across the window less the side rail, centred, at most 700 wide.
QRectF compactBottomChromeRect(double windowWidth, double sideRailWidth);
} // namespace LayoutGeometry

// The wide shell's left pane width, kept in the key-value store.
namespace WideLeftPane {
inline constexpr double defaultWidth = 400;
inline constexpr double minWidth = 320;
inline constexpr double maxWidth = 560;
inline constexpr double detailRoom = 560;
inline constexpr double handleWidth = 14;
inline constexpr const char *storeKey = "podcast_wide_left_pane_width.v1";

// A stored number, or text holding one, clamped; anything else 400.
double fromStored(const QJsonValue &value);
double read(const KeyValueStore *store);
void write(KeyValueStore *store, double width);
// The stored width as shown in a window `windowWidth` wide.
double effective(double stored, double windowWidth);
// The width after a drag by `distance` from `current`.
double dragged(double current, double distance, double windowWidth);
// The animated left section's width at slide factor t (0 shut, 1 open).
double sectionWidth(double paneWidth, double t);
} // namespace WideLeftPane
