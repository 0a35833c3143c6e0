#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

// The card's rules that do not need a screen: the chip row's flow, the card's height, the
// icons of the title row and the error block.
namespace LookupCardRules {

inline constexpr qreal cardPadding = 16;
inline constexpr qreal headerGap = 10;
inline constexpr qreal maxBodyHeight = 384;
inline constexpr qreal minBodyHeight = 72;
inline constexpr qreal maxCardHeight = 480; // the panel's cap
inline constexpr qreal onlinePageHeight = 390;
inline constexpr qreal mdictPageHeight = 360;
inline constexpr qreal minMdictPageHeight = 120;
inline constexpr qreal mdictNoteGap = 8;
inline constexpr qreal chipGap = 6;

struct ChipPlacement {
    QList<QPointF> origins; // top-left corner of each chip, in order
    qreal height = 0; // of the union of the chips' frames with their gaps
};

// Chips in rows of width W, each with a gap of 6 right of it and below it. A chip starts a new
// row when its right gap would end beyond W; a chip wider than W stands alone, unshrunk.
ChipPlacement flowChips(const QList<QSizeF> &sizes, qreal width);

// The scrolled body's height: the body's own height up to 384, then it scrolls. A header so tall
// that the card would pass the panel's 480 takes the excess from the body (down to 72), so the
// end of the body can always be scrolled into the panel.
qreal bodyViewportHeight(qreal bodyHeight, qreal headerHeight = 0);
// The MDict page's height: 360, less what the missing-resources note below it (and its gap of
// 8) needs so that the note ends inside the body's viewport without scrolling; never below
// 120 (a note taller than that scrolls).
qreal mdictPageFit(qreal noteHeight, qreal headerHeight);
// 16 + header + 10 + the body's viewport (or the 390 online page) + 16.
qreal cardHeight(qreal headerHeight, qreal bodyHeight, bool onlinePageOpen);

// A link's icon in the App's assets (":/assets/icons/<id>.png"), or empty when the id is not a
// plain name ([a-z0-9_-], at most 64) or no readable image has that name.
QString linkIconPath(const QString &id);

// The error block's symbol, and whether its action button is a filled capsule.
QString errorIcon(const QString &errorAction);
bool errorButtonFilled(const QString &errorAction);

} // namespace LookupCardRules
