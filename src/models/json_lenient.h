#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// Lenient readers for backend JSON: content never makes them fail.
namespace JsonLenient {

// A JSON number with no fraction (JSON has one number type; 1 and 1.0 read alike).
bool isInteger(const QJsonValue &v);
std::optional<qint64> integer(const QJsonValue &v);

// The value's text form: strings as they are, numbers without a needless fraction, booleans as
// "true"/"false", objects and lists as compact JSON; the empty text for null and absent.
QString text(const QJsonValue &v);
// Like text(), but absent for null and absent values.
std::optional<QString> optionalText(const QJsonValue &v);

// Integers read leniently: a JSON integer unchanged, another number truncated, anything else
// parsed from its text form as a decimal integer; `fallback` when that fails.
qint64 toInt(const QJsonValue &v, qint64 fallback = 0, bool *ok = nullptr);

} // namespace JsonLenient
