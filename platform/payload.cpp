/*
 * Reads typed values out of channel maps by comparing the QVariant's stored type before taking it.
 * A missing key gives an invalid QVariant, which matches no expected type, so absent and mistyped
 * values both come back as nothing.
 */
#include "payload.h"

#include <limits>

namespace Payload {

QVariantMap asMap(const QVariant &value)
{
    // An empty map lets callers go on to the readers below, which then find no keys.
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap{};
}

std::optional<QString> string(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> boolean(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> integer(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    // The stored type depends on how the sender made the number, so the integer widths are listed
    // and brought to qint64.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return v.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
        // These unsigned types fit into qint64 whole, so no range check is needed.
        return qint64(v.toUInt());
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const quint64 u = v.toULongLong();
        // 9223372036854775807 is still accepted; 9223372036854775808 would turn negative in the
        // cast and gives nothing instead.
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> real(const QVariantMap &map, const QString &key)
{
    // A whole number stored as an integer is not taken: 3 gives nothing, 3.0 gives 3.0.
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float)
        return std::nullopt;
    return v.toDouble();
}

std::optional<QVariantList> list(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    // A QStringList has a type of its own and is therefore not accepted as a list.
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return v.toList();
}

std::optional<QVariantMap> map(const QVariantMap &m, const QString &key)
{
    const QVariant v = m.value(key);
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v.toMap();
}

std::optional<QByteArray> bytes(const QVariantMap &map, const QString &key)
{
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v.toByteArray();
}

} // namespace Payload
