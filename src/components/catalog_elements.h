#pragma once

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The rules behind the catalog's list elements (ShowCover, DiscoverShowRow, CefrBadge,
// DiscoverSectionHeader, ShowGrid), so that their QML only draws.
class CatalogElements : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit CatalogElements(QObject *parent = nullptr);

    // See CoverImages::coverSource / placeholderSource.
    Q_INVOKABLE QUrl coverSource(const QString &coverUrl, double size, double radius, double devicePixelRatio,
        bool decodeAtDisplaySize) const;
    Q_INVOKABLE QUrl placeholderSource(
        double size, double radius, double devicePixelRatio, const QColor &from, const QColor &to) const;
    // The badge's text: the level as sent, in upper case.
    Q_INVOKABLE QString badgeText(const QString &level) const;
    // A row shows a badge only for a level with text.
    Q_INVOKABLE bool hasLevel(const QString &level) const;
    // ShowGridLayout for a grid's inner width and the height of two title lines:
    // {columns, tileWidth, tileHeight, cellWidth, cellHeight, columnSpacing, rowSpacing,
    //  coverTitleGap, coverRadius}; a cell is a tile with the gaps after it.
    Q_INVOKABLE QVariantMap gridLayout(double innerWidth, double titleHeight) const;
};
