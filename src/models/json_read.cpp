/*
 * Offers JSON readers of graded strictness, from integers held exactly to numbers that are
 * truncated or rounded. Most integer readers try exactInteger first, because a detour through
 * double would lose digits above 2^53. Values that are not numbers go through text() and
 * parseDecimal, which share one strict digit rule. Unusable content yields an absent value, false
 * or an empty result.
 */
#include "models/json_read.h"

#include "utils/date_text.h"
#include "utils/text_spaces.h"

#include <QJsonDocument>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace JsonRead {

namespace {

// Doubles in [-2^63, 2^63) convert to qint64 without overflow.
constexpr double kInt64Limit = 9223372036854775808.0;

bool fitsInt64(double d)
{
    // The upper bound is exclusive because 2^63 is one more than the largest qint64; -2^63 itself
    // fits.
    return std::isfinite(d) && d >= -kInt64Limit && d < kInt64Limit;
}

} // namespace

std::optional<qint64> exactInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    // Qt keeps integer literals that fit 64 bits as integers; 12.0 and 1e3 come as doubles.
    const QVariant var = v.toVariant();
    if (var.typeId() == QMetaType::LongLong)
        return var.toLongLong();
    return std::nullopt;
}

std::optional<qint64> wholeNumber(const QJsonValue &v)
{
    if (const auto n = exactInteger(v))
        return n;
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // A double holding 12.0 gives 12, while 12.5 gives none instead of being cut.
    if (!fitsInt64(d) || std::trunc(d) != d)
        return std::nullopt;
    return static_cast<qint64>(d);
}

QString text(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double:
        // Integers print from their 64-bit value: 9007199254740993 would come out ending in 2 if
        // read as a double.
        if (const auto n = exactInteger(v))
            return QString::number(*n);
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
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

std::optional<QString> nullableText(const QJsonValue &v)
{
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    // Trimming comes before the empty test, so a text of spaces alone counts as absent.
    QString t = TextSpaces::trimmed(text(v));
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

QString trimmedText(const QJsonValue &v)
{
    return TextSpaces::trimmed(text(v));
}

std::optional<qint64> parseDecimal(const QString &raw)
{
    const QString s = raw.trimmed();
    // Skips one optional sign. The size test below then rejects both an empty text and a lone "-".
    qsizetype i = (s.startsWith(u'-') || s.startsWith(u'+')) ? 1 : 0;
    if (i >= s.size())
        return std::nullopt;
    // Only ASCII digits may follow the sign: "+12" gives 12, while "1e3", "2.5" and "1 2" give
    // none.
    for (qsizetype j = i; j < s.size(); ++j)
        if (s[j] < u'0' || s[j] > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 n = s.toLongLong(&ok, 10); // fails on overflow
    if (!ok)
        return std::nullopt;
    return n;
}

std::optional<qint64> nullableInt(const QJsonValue &v)
{
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    if (const auto n = exactInteger(v))
        return n;
    // Nothing is rounded here. The number 2.5 becomes the text "2.5" and is refused at the point.
    return parseDecimal(text(v));
}

std::optional<qint64> truncatedNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    if (const auto n = exactInteger(v))
        return n;
    // Truncates before the range check, so the value tested is exactly the one cast.
    const double d = std::trunc(v.toDouble());
    if (!fitsInt64(d))
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<qint64> truncatedInt(const QJsonValue &v)
{
    // Numbers end here, even when out of range. Only other kinds are parsed as text, so 2.7 gives
    // 2 but the string "2.7" gives none.
    if (v.isDouble())
        return truncatedNumber(v);
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    return parseDecimal(text(v));
}

std::optional<qint64> roundedInt(const QJsonValue &v)
{
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    if (const auto n = exactInteger(v))
        return n;
    if (v.isDouble()) {
        // Here 2.5 gives 3 and -2.5 gives -3, where truncatedInt gives 2 and -2.
        const double d = std::round(v.toDouble()); // halves away from zero
        if (!fitsInt64(d))
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    return parseDecimal(text(v));
}

bool flag(const QJsonValue &v)
{
    // Only a JSON true counts; 1 and the string "true" read as false.
    return v.isBool() && v.toBool();
}

std::optional<QDateTime> time(const QJsonValue &v)
{
    // Null and absent values become empty text and stop at the next test, before the date parser.
    const QString t = text(v).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return DateText::parseIso8601(t);
}

QList<QJsonObject> objects(const QJsonValue &v)
{
    QList<QJsonObject> out;
    if (!v.isArray())
        return out;
    const QJsonArray list = v.toArray();
    // Elements of other kinds are dropped, so positions may shift: in [{}, 3, {}] the last object
    // moves from index 2 to 1.
    for (const QJsonValue &e : list)
        if (e.isObject())
            out.append(e.toObject());
    return out;
}

} // namespace JsonRead
