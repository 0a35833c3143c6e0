/*
 * Gives QML access to the card's rules and an item that lays out chips. The singleton is stateless
 * and mostly forwards to LookupCardRules. The chip flow never places children directly from a
 * change: added or removed children, their size or visibility and the item's own width only
 * request a polish, and updatePolish() then does one layout for however many changes came before
 * it.
 */
#include "lookup_card_items.h"

#include "lookup_card_rules.h"

#include <QOpenGLContext>

#include <QQmlEngine>
#include <mutex>

using namespace Qt::StringLiterals;

void registerLookupCardTypes()
{
    // The registration is process-wide, so repeated calls, even from several threads, must
    // register only once.
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterSingletonType<LookupRulesObject>("MerlowaveHost.Lookup", 1, 0, "LookupRules",
            [](QQmlEngine *, QJSEngine *) -> QObject * { return new LookupRulesObject; });
        qmlRegisterType<LookupChipFlow>("MerlowaveHost.Lookup", 1, 0, "ChipFlow");
    });
}

qreal LookupRulesObject::bodyViewportHeight(qreal bodyHeight, qreal headerHeight) const
{
    return LookupCardRules::bodyViewportHeight(bodyHeight, headerHeight);
}

qreal LookupRulesObject::cardHeight(qreal headerHeight, qreal bodyHeight, bool onlinePageOpen) const
{
    return LookupCardRules::cardHeight(headerHeight, bodyHeight, onlinePageOpen);
}

qreal LookupRulesObject::mdictPageHeight(qreal noteHeight, qreal headerHeight) const
{
    // The names differ: in LookupCardRules, mdictPageHeight is the constant upper limit and
    // mdictPageFit() does the calculation.
    return LookupCardRules::mdictPageFit(noteHeight, headerHeight);
}

QUrl LookupRulesObject::linkIcon(const QString &id) const
{
    const QString path = LookupCardRules::linkIconPath(id);
    // The path starts with ":/", so the prefix makes "qrc:/assets/...". An empty path must stay an
    // empty URL and not become a bare "qrc".
    return path.isEmpty() ? QUrl() : QUrl(u"qrc"_s + path);
}

QString LookupRulesObject::errorIcon(const QString &errorAction) const
{
    return LookupCardRules::errorIcon(errorAction);
}

bool LookupRulesObject::errorButtonFilled(const QString &errorAction) const
{
    return LookupCardRules::errorButtonFilled(errorAction);
}

bool LookupRulesObject::showsThumbnail(const QString &url) const
{
    const QUrl parsed(url);
    return parsed.isValid() && !parsed.host().isEmpty()
        && (parsed.scheme() == u"http"_s || parsed.scheme() == u"https"_s);
}

LookupChipFlow::LookupChipFlow(QQuickItem *parent)
    : QQuickItem(parent)
{ }

void LookupChipFlow::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemChildAddedChange) {
        QQuickItem *child = data.item;
        for (auto signal :
            { &QQuickItem::widthChanged, &QQuickItem::heightChanged, &QQuickItem::visibleChanged })
            connect(child, signal, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // Undoes all three connections at once; otherwise a child moved to another parent would go
        // on triggering layouts here.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void LookupChipFlow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Height is left out on purpose: rows depend on width alone, and the implicit height set in
    // updatePolish() can change the item's own height, which would request another pass.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void LookupChipFlow::updatePolish()
{
    // Items without a size (a Repeater among the chips) take no place in the flow.
    QList<QQuickItem *> chips;
    QList<QSizeF> sizes;
    for (QQuickItem *child : childItems()) {
        if (!child->isVisible() || (child->width() <= 0 && child->height() <= 0))
            continue;
        // Both lists grow together, so index i in the placement's origins belongs to chip i.
        chips.append(child);
        sizes.append(child->size());
    }
    const LookupCardRules::ChipPlacement placement = LookupCardRules::flowChips(sizes, width());
    // Moving a chip requests no new polish, as only size and visibility are connected.
    for (qsizetype i = 0; i < chips.size(); ++i)
        chips.at(i)->setPosition(placement.origins.at(i));
    setImplicitHeight(placement.height);
}

bool LookupRulesObject::webViewsAvailable() const
{
    return QOpenGLContext::globalShareContext() != nullptr;
}
