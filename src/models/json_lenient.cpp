/*
 * Reads loosely typed JSON values through Qt's double view of numbers, reporting unusable content
 * by an absent value, an empty text or a fallback. The integer test guards the casts, and the text
 * form doubles as the input for parsing integers out of strings.
 */
#include "models/json_lenient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>
#include <limits>

namespace JsonLenient {

bool isInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The bound lies just under 2^63 (about 9.223e18), so a value that passes can be cast to
    // qint64 without overflow.
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18;
}

std::optional<qint64> integer(const QJsonValue &v)
{
    if (!isInteger(v))
        return std::nullopt;
    return static_cast<qint64>(v.toDouble());
}

QString text(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        if (isInteger(v))
            return QString::number(static_cast<qint64>(v.toDouble()));
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

std::optional<QString> optionalText(const QJsonValue &v)
{
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    return text(v);
}

qint64 toInt(const QJsonValue &v, qint64 fallback, bool *ok)
{
    if (ok)
        *ok = true;
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Truncation goes toward zero: 3.7 gives 3 and -3.7 gives -3. A number out of range skips
        // the text path and ends at the fallback.
        if (std::isfinite(d) && std::fabs(d) < 9.2e18)
            return static_cast<qint64>(std::trunc(d));
    } else if (!v.isNull() && !v.isUndefined()) {
        bool parsed = false;
        // The string " 42 " gives 42, but "3.7" and the boolean true do not parse and give the
        // fallback.
        const qint64 n = text(v).trimmed().toLongLong(&parsed, 10);
        if (parsed)
            return n;
    }
    if (ok)
        *ok = false;
    return fallback;
}

} // namespace JsonLenient
