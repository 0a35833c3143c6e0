#pragma once

#include <QQuickItem>
#include <QString>
#include <QTest>

namespace TestSupport {
// The first item named `name` in the tree under `item` (depth first), or null.
inline QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// The same over visible items only: a hidden item's subtree is skipped (rows keep the names of
// their hidden parts, pages stay built under hidden tabs).
inline QQuickItem *findShown(QQuickItem *item, const QString &name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findShown(child, name))
            return found;
    return nullptr;
}

// Waits until an item stops moving (a sheet, dialog or page coming in), at most four seconds.
inline void waitUntilStill(QQuickItem *item)
{
    QPointF last(-1e9, -1e9);
    for (int i = 0; i < 100 && item; ++i) {
        QTest::qWait(40);
        const QPointF now = item->mapToScene(QPointF(0, 0));
        if (now == last)
            return;
        last = now;
    }
}
} // namespace TestSupport
