#pragma once

#include <QQuickItem>
#include <QString>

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
} // namespace TestSupport
