/*
 * Gives QML a thin, stateless front to the cover addresses, the level badge rules and the grid
 * measures. Addresses are passed on to CoverImages and measures come from ShowGridLayout.
 */
#include "catalog_elements.h"

#include "components/cover_images.h"
#include "utils/show_grid_layout.h"

using namespace Qt::StringLiterals;

CatalogElements::CatalogElements(QObject *parent)
    : QObject(parent)
{ }

QUrl CatalogElements::coverSource(const QString &coverUrl, double size, double radius,
    double devicePixelRatio, bool decodeAtDisplaySize) const
{
    return CoverImages::coverSource(coverUrl, size, radius, devicePixelRatio, decodeAtDisplaySize);
}

QUrl CatalogElements::placeholderSource(
    double size, double radius, double devicePixelRatio, const QColor &from, const QColor &to) const
{
    return CoverImages::placeholderSource(size, radius, devicePixelRatio, from, to);
}

QString CatalogElements::badgeText(const QString &level) const
{
    return level.trimmed().toUpper();
}

// Trims as badgeText does, so a level of only spaces counts as no level.
bool CatalogElements::hasLevel(const QString &level) const
{
    return !level.trimmed().isEmpty();
}

QVariantMap CatalogElements::gridLayout(double innerWidth, double titleHeight) const
{
    const ShowGridLayout l = ShowGridLayout::forWidth(innerWidth, titleHeight);
    // QML reads these entries by name, so a renamed key shows up there as undefined, not as a
    // build error. The cell sizes include the spacing; the tile sizes do not.
    return {
        { u"columns"_s, l.columns },
        { u"tileWidth"_s, l.tileWidth },
        { u"tileHeight"_s, l.tileHeight },
        { u"cellWidth"_s, l.tileWidth + ShowGridLayout::columnSpacing },
        { u"cellHeight"_s, l.tileHeight + ShowGridLayout::rowSpacing },
        { u"columnSpacing"_s, ShowGridLayout::columnSpacing },
        { u"rowSpacing"_s, ShowGridLayout::rowSpacing },
        { u"coverTitleGap"_s, ShowGridLayout::coverTitleGap },
        { u"coverRadius"_s, ShowGridLayout::coverRadius },
    };
}
