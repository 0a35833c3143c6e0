#pragma once

#include <QJSValue>
#include <QVariant>

namespace QmlArgument {
// A QML argument (a JavaScript object or array arrives as a QJSValue) as a plain QVariant.
inline QVariant plain(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}
} // namespace QmlArgument
