/*
 * Computes positions, sizes and margins for the shell, dialogs, popovers and notices from
 * measurements passed in, without keeping any state. The WideLeftPane part handles a user-set pane
 * width: it is limited when stored and when read, and effective limits it again to what the
 * current window allows. The stored width can therefore be larger than the one shown.
 */
#include "layout_geometry.h"

#include "services/storage/key_value_store.h"

#include <QJsonValue>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace LayoutGeometry {

double clampChromeTextScale(double scale)
{
    // Only the upper end is limited; smaller scales pass unchanged.
    return std::min(scale, chromeMaxTextScale);
}

QRectF contentRect(const QRectF &available)
{
    const double w = std::min(available.width(), contentMaxWidth);
    // The surplus width is split evenly on both sides; an area within the limit keeps its full
    // width.
    return { available.left() + (available.width() - w) / 2, available.top(), w, available.height() };
}

QSizeF modalFrameMaxSize(const QSizeF &window)
{
    return { std::min(modalFrameMaxWidth, window.width()),
        std::min({ 0.85 * window.height(), modalFrameMaxHeight, window.height() }) };
}

QRectF modalFrameArea(const QSizeF &window, double keyboardInset)
{
    // A negative inset counts as 0, and one taller than the window leaves a height of 0.
    return { 0, 0, window.width(), std::max(0.0, window.height() - std::max(0.0, keyboardInset)) };
}

QRectF modalFrameCard(const QSizeF &window, double keyboardInset, const QSizeF &content)
{
    // The size limit comes from the whole window and only the centre from the area above the
    // keyboard. In a window 800 high, an inset of 300 moves the centre from 400 to 250.
    const QSizeF max = modalFrameMaxSize(window);
    const QSizeF size(std::min(content.width(), max.width()), std::min(content.height(), max.height()));
    const QRectF area = modalFrameArea(window, keyboardInset);
    return { area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
        size.height() };
}

QRectF paneDialogRect(const QSizeF &window, const std::optional<QRectF> &callerBox,
    const std::optional<QRectF> &noticePane, const std::optional<QRectF> &navigatorBox)
{
    // The caller's own box wins when it is tall enough: in a window 1000 high, from 400 up.
    if (callerBox && callerBox->height() >= 0.4 * window.height())
        return *callerBox;
    // A pane as wide as the window, give or take one unit, does not count as a pane. For a width
    // of 1000, 999 is passed over and 998 is used.
    const double narrower = window.width() - 1;
    if (noticePane && noticePane->width() < narrower)
        return *noticePane;
    if (navigatorBox && navigatorBox->width() < narrower)
        return *navigatorBox;
    return { QPointF(0, 0), window };
}

double popoverLeft(double windowWidth, double anchorCenterX, double width)
{
    // A card too wide for the window would put the upper bound below popoverMargin, and std::clamp
    // needs ordered bounds. The max pins such a card to the left margin.
    const double hi = std::max(popoverMargin, windowWidth - width - popoverMargin);
    return std::clamp(anchorCenterX - width / 2, popoverMargin, hi);
}

PopoverPlacement popoverPlacement(
    const QSizeF &window, const std::optional<QRectF> &anchor, const std::optional<QRectF> &navigatorBox)
{
    PopoverPlacement p;
    // A missing anchor becomes a point at the window's centre, which lies on the middle line and
    // so opens above.
    p.anchor = anchor.value_or(QRectF(window.width() / 2, window.height() / 2, 0, 0));
    // In a window 1000 high, an anchor of 601 is tall and one of 600 is not.
    p.tall = p.anchor.height() > 0.6 * window.height();
    p.container = p.tall ? navigatorBox.value_or(p.anchor) : p.anchor;
    // Exactly on the middle line opens above.
    p.below = p.anchor.center().y() < window.height() / 2;
    return p;
}

QRectF popoverCardRect(const QSizeF &window, const PopoverPlacement &p, const QSizeF &card)
{
    // A tall anchor leaves little room above or below it, so the card is centred in the container
    // and p.below is ignored.
    if (p.tall) {
        const QPointF c = p.container.center();
        return { c.x() - card.width() / 2, c.y() - card.height() / 2, card.width(), card.height() };
    }
    const double x = popoverLeft(window.width(), p.anchor.center().x(), card.width());
    const double y = p.below ? p.anchor.bottom() + popoverGap : p.anchor.top() - popoverGap - card.height();
    return { x, y, card.width(), card.height() };
}

QSizeF wideSheetMaxSize(const QSizeF &window)
{
    return { std::min(wideSheetWidth, window.width()), 0.8 * window.height() };
}

QMarginsF noticeMargin(
    double windowWidth, bool wide, const std::optional<QRectF> &pane, const QMarginsF &margin)
{
    // A compact window without a pane keeps the given margins, with no width limit applied here.
    if (!pane && !wide)
        return margin;
    const double w = windowWidth;
    const QRectF rect = pane.value_or(QRectF(0, 0, w, 0));
    double l = std::clamp(rect.left(), 0.0, w);
    double r = std::clamp(rect.right(), 0.0, w);
    // A pane too narrow to hold the margins is given up for the full window width.
    if (r - l - (margin.left() + margin.right()) <= 0) {
        l = 0;
        r = w;
    }
    double left = l + margin.left();
    // r is a position and the result a distance from the right edge. With a window of 1200, a pane
    // from 400 to 1200 and side margins of 16, left is 416, right is 16 and 768 remain.
    double right = (w - r) + margin.right();
    const double available = w - left - right;
    if (available > noticeMaxWidth) {
        // Half of the excess goes to each side, which keeps the notice centred in its pane.
        const double extra = (available - noticeMaxWidth) / 2;
        left += extra;
        right += extra;
    }
    return { left, margin.top(), right, margin.bottom() };
}

double segmentWidth(int segments, double widestLabel, double available, bool expand)
{
    if (segments <= 0)
        return 0;
    // A negative width means that there is no limit; expand then has nothing to fill and the
    // natural width is used.
    const bool bounded = available >= 0;
    if (expand && bounded)
        return available / segments;
    // A widest label of 51.2 gives 52 + 28 = 80. Three segments in 210 are then cut to 70 each.
    const double natural = std::ceil(widestLabel) + 28;
    return bounded ? std::min(natural, available / segments) : natural;
}

double pagedTabEmphasis(std::optional<double> page, int index, int selectedIndex)
{
    if (!page)
        return index == selectedIndex ? 1 : 0;
    // At page 1.25, tab 1 gets 0.75, tab 2 gets 0.25 and the others 0, so emphasis moves smoothly
    // during a swipe.
    return std::clamp(1 - std::abs(*page - index), 0.0, 1.0);
}

BottomChrome compactBottomChrome(const QString &topRoute, bool sideRail)
{
    // These three routes come before the rail check, so they keep their own bars with or without a
    // side rail.
    if (topRoute == u"/episode")
        return BottomChrome::mergedMiniPlayer;
    if (topRoute == u"/search")
        return BottomChrome::searchBar;
    if (topRoute == u"/show/episode-search")
        return BottomChrome::showSearchBar;
    if (sideRail)
        return topRoute == u"/review" ? BottomChrome::nothing : BottomChrome::miniPlayer;
    return BottomChrome::floatingTabBar;
}

QString bottomChromeName(BottomChrome chrome)
{
    switch (chrome) {
    case BottomChrome::mergedMiniPlayer:
        return u"mergedMiniPlayer"_s;
    case BottomChrome::searchBar:
        return u"searchBar"_s;
    case BottomChrome::showSearchBar:
        return u"showSearchBar"_s;
    case BottomChrome::nothing:
        return u"nothing"_s;
    case BottomChrome::miniPlayer:
        return u"miniPlayer"_s;
    case BottomChrome::floatingTabBar:
        // Leaves the switch for the final return, which also serves a value outside the enum.
        break;
    }
    return u"floatingTabBar"_s;
}

QRectF compactBottomChromeRect(double windowWidth, double sideRailWidth)
{
    // The rail is taken off the right, as the result is centred between 0 and the remaining span.
    // Only x and width carry meaning; y and height are 0.
    const double span = std::max(0.0, windowWidth - std::max(0.0, sideRailWidth));
    const double w = std::min(span, contentMaxWidth);
    return { (span - w) / 2, 0, w, 0 };
}

} // namespace LayoutGeometry

namespace WideLeftPane {

static double clampWidth(double w)
{
    return std::clamp(w, minWidth, maxWidth);
}

double fromStored(const QJsonValue &value)
{
    double w = defaultWidth;
    // Takes a number or numeric text, so 320 and " 320 " give the same width. Other types and
    // unreadable text keep the default.
    if (value.isDouble()) {
        w = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        if (ok)
            w = parsed;
    }
    // NaN and infinities come only from a damaged file; they must not reach a layout.
    if (!std::isfinite(w))
        return defaultWidth;
    return clampWidth(w);
}

double read(const KeyValueStore *store)
{
    if (!store)
        return defaultWidth;
    return fromStored(store->value(QString::fromLatin1(storeKey)));
}

void write(KeyValueStore *store, double width)
{
    // A width that is not finite is dropped, and the value stored earlier stays.
    if (!store || !std::isfinite(width))
        return;
    store->setValue(QString::fromLatin1(storeKey), clampWidth(width));
}

double effective(double stored, double windowWidth)
{
    // The upper bound is held at minWidth or above, so the clamp below gets ordered bounds. In a
    // window too narrow for both, the pane keeps minWidth and the detail side gets less than
    // detailRoom.
    const double upper = std::clamp(windowWidth - detailRoom, minWidth, maxWidth);
    const double w = std::isfinite(stored) ? stored : defaultWidth;
    return std::clamp(w, minWidth, upper);
}

double dragged(double current, double distance, double windowWidth)
{
    // Starts from the width on screen, not the stored one. With 500 stored but 400 allowed,
    // dragging by -20 gives 380 at once, if that is within the limits, with no dead stretch first.
    return effective(effective(current, windowWidth) + distance, windowWidth);
}

double sectionWidth(double paneWidth, double t)
{
    // The handle is scaled along with the pane, so t = 0 takes no room at all and t = 1 takes both
    // in full.
    return (paneWidth + handleWidth) * std::clamp(t, 0.0, 1.0);
}

} // namespace WideLeftPane
