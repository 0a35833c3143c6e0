#pragma once

#include <QObject>
#include <QQuickItem>
#include <QUrl>

// What the card's QML (qrc:/host/qml/lookup/) needs from C++, under the import
// "MerlowaveHost.Lookup": the `LookupRules` singleton and the `ChipFlow` item.
void registerLookupCardTypes();

// The card's rules for its QML (see lookup_card_rules.h).
class LookupRulesObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE qreal bodyViewportHeight(qreal bodyHeight, qreal headerHeight) const;
    Q_INVOKABLE qreal cardHeight(qreal headerHeight, qreal bodyHeight, bool onlinePageOpen) const;
    Q_INVOKABLE qreal mdictPageHeight(qreal noteHeight, qreal headerHeight) const;
    // qrc address of a link's icon, or an empty URL (the button then shows the title).
    Q_INVOKABLE QUrl linkIcon(const QString &id) const;
    Q_INVOKABLE QString errorIcon(const QString &errorAction) const;
    Q_INVOKABLE bool errorButtonFilled(const QString &errorAction) const;
    // Thumbnails come from the web only; any other address shows nothing.
    Q_INVOKABLE bool showsThumbnail(const QString &url) const;
    // The web engine runs only beside a shared GL context (the host installs one); without it
    // (offscreen tools) the page places stay empty frames.
    Q_INVOKABLE bool webViewsAvailable() const;
};

// A chip row: places its visible children in rows of its own width by the chip flow rule and
// takes the height of the placed chips (with their gaps) as its implicit height.
class LookupChipFlow : public QQuickItem {
    Q_OBJECT
public:
    explicit LookupChipFlow(QQuickItem *parent = nullptr);

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;
};
