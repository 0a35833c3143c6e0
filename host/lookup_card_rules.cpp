/*
 * Works out the card's measures and picks its icons, keeping no state between calls. The heights
 * share one budget: what padding, gap and header leave of maxCardHeight, held between
 * minBodyHeight and maxBodyHeight. bodyViewportHeight() caps the body with it, mdictPageFit()
 * divides it between page and note, and cardHeight() adds the fixed parts back.
 */
#include "lookup_card_rules.h"

#include <QFileInfo>
#include <QImageReader>

using namespace Qt::StringLiterals;

namespace LookupCardRules {

ChipPlacement flowChips(const QList<QSizeF> &sizes, qreal width)
{
    ChipPlacement placement;
    placement.origins.reserve(sizes.size());
    qreal x = 0;
    qreal y = 0;
    // With a width of 100 and chips 40, 40 and 30 wide, all 20 high, the first two start at x 0
    // and 46. The third would end at 92 + 36 = 128, so it goes to (0, 26), and the height becomes
    // 52.
    for (const QSizeF &size : sizes) {
        const qreal w = size.width() + chipGap;
        const qreal h = size.height() + chipGap;
        // Only a row that holds a chip ends: a first chip wider than W stays on the top row.
        if (x > 0 && x + w > width) {
            x = 0;
            y += h;
        }
        placement.origins.append({ x, y });
        placement.height = qMax(placement.height, y + h);
        x += w;
    }
    return placement;
}

qreal bodyViewportHeight(qreal bodyHeight, qreal headerHeight)
{
    const qreal room = maxCardHeight - 2 * cardPadding - headerGap - headerHeight;
    // For a body of 500, a header of 20 leaves 418 and gives 384, a header of 100 gives 338, and a
    // header of 400 leaves 38 and gives 72. A shorter body keeps its own height.
    return qBound<qreal>(0, bodyHeight, qMin(maxBodyHeight, qMax(room, minBodyHeight)));
}

qreal mdictPageFit(qreal noteHeight, qreal headerHeight)
{
    if (noteHeight <= 0)
        return mdictPageHeight;
    const qreal room = maxCardHeight - 2 * cardPadding - headerGap - headerHeight;
    const qreal viewport = qMin(maxBodyHeight, qMax(room, minBodyHeight));
    // With a header of 20, a note of 30 leaves 384 - 8 - 30 = 346. With a header of 100, a note of
    // 250 leaves 80, which is raised to 120.
    return qBound(minMdictPageHeight, viewport - mdictNoteGap - noteHeight, mdictPageHeight);
}

qreal cardHeight(qreal headerHeight, qreal bodyHeight, bool onlinePageOpen)
{
    return 2 * cardPadding + headerHeight + headerGap
        + (onlinePageOpen ? onlinePageHeight : bodyViewportHeight(bodyHeight, headerHeight));
}

QString linkIconPath(const QString &id)
{
    // The id names a file: nothing but a plain lower-case name may reach the path.
    if (id.isEmpty() || id.size() > 64)
        return {};
    for (QChar c : id) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
        if (!plain)
            return {};
    }
    const QString path = u":/assets/icons/"_s + id + u".png"_s;
    if (!QFileInfo::exists(path))
        return {};
    // A file that exists may still not be an image Qt can read, and the caller needs an empty path
    // then.
    QImageReader reader(path);
    return reader.canRead() ? path : QString();
}

QString errorIcon(const QString &errorAction)
{
    if (errorAction == u"settings"_s)
        return u"arrow.down.circle"_s;
    if (errorAction == u"llm"_s)
        return u"magnifyingglass"_s;
    // Any other action, an empty one included, gets the general error symbol.
    return u"exclamationmark.circle"_s;
}

bool errorButtonFilled(const QString &errorAction)
{
    return errorAction != u"retry"_s;
}

} // namespace LookupCardRules
