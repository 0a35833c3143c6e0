#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The one lenient reader of backend JSON, shared by every record and answer. None fails on
// content, and none casts a number outside the target's range: such a value reads as "no
// value". Integer literals stay exact up to 64 bits (ids above 2^53 included), so ids are
// compared as their text.
namespace JsonRead {

// A JSON number written without a fraction and within 64 bits (12 but not 12.0 or 1e300);
// large integers stay exact.
std::optional<qint64> exactInteger(const QJsonValue &v);
// A JSON number without a fraction (12 and 12.0 alike) within 64 bits; literals stay exact.
std::optional<qint64> wholeNumber(const QJsonValue &v);

// The text form: strings unchanged, integers exactly, other numbers shortest, booleans
// "true"/"false", objects and lists as compact JSON; null and absent give "".
QString text(const QJsonValue &v);
// Absent or null: none; else the text form as it is.
std::optional<QString> optionalText(const QJsonValue &v);
// Absent or null: none; else the text form trimmed, and an empty result gives none.
std::optional<QString> nullableText(const QJsonValue &v);
// The text form trimmed ("" for absent and null).
QString trimmedText(const QJsonValue &v);

// A decimal integer literal with an optional sign and surrounding blanks; none when it does
// not parse or does not fit 64 bits.
std::optional<qint64> parseDecimal(const QString &text);
// An exact JSON integer unchanged; anything else from its text form (so 12.0 gives none).
std::optional<qint64> nullableInt(const QJsonValue &v);
// A JSON number truncated toward zero when it fits 64 bits, else none; other kinds give none.
std::optional<qint64> truncatedNumber(const QJsonValue &v);
// truncatedNumber for numbers; anything else but null parsed from its text form.
std::optional<qint64> truncatedInt(const QJsonValue &v);
// An exact JSON integer unchanged, any other number rounded half away from zero, anything
// else parsed from its text form; none when out of range or unparsable.
std::optional<qint64> roundedInt(const QJsonValue &v);

// True only for the JSON boolean true.
bool flag(const QJsonValue &v);
// ISO 8601 from the text form, converted to UTC; none when empty or unparsable.
std::optional<QDateTime> time(const QJsonValue &v);

// The value as a list, empty when it is none; objects only (other entries skipped).
QList<QJsonObject> objects(const QJsonValue &v);

} // namespace JsonRead
