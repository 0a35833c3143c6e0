#pragma once

#include <QVariant>
#include <QVariantMap>
#include <optional>

// Lenient readers of channel payloads: a value is taken only when it has exactly the
// expected type; otherwise the default (or nothing) is returned. Nothing is converted.
namespace Payload {

QVariantMap asMap(const QVariant &value);
std::optional<QString> string(const QVariantMap &map, const QString &key);
std::optional<bool> boolean(const QVariantMap &map, const QString &key);
// Accepts int, qlonglong (and their unsigned forms while they fit); never double or text.
std::optional<qint64> integer(const QVariantMap &map, const QString &key);
// Accepts double and float only.
std::optional<double> real(const QVariantMap &map, const QString &key);
std::optional<QVariantList> list(const QVariantMap &map, const QString &key);
std::optional<QVariantMap> map(const QVariantMap &map, const QString &key);
std::optional<QByteArray> bytes(const QVariantMap &map, const QString &key);

inline QString string(const QVariantMap &m, const QString &key, const QString &fallback)
{
    return string(m, key).value_or(fallback);
}
inline bool boolean(const QVariantMap &m, const QString &key, bool fallback)
{
    return boolean(m, key).value_or(fallback);
}
inline qint64 integer(const QVariantMap &m, const QString &key, qint64 fallback)
{
    return integer(m, key).value_or(fallback);
}
inline double real(const QVariantMap &m, const QString &key, double fallback)
{
    return real(m, key).value_or(fallback);
}

} // namespace Payload
