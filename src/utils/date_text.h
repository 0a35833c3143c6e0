#pragma once

#include <QDateTime>
#include <QStringView>
#include <optional>

// ISO 8601 date-times as records and caches store them. Dates are built by calendar
// arithmetic, so out-of-range fields carry (month 13 is January of the next year).
namespace DateText {

// Reads "2003-06-10", "2003-06-10T04:00:00Z", "2003-06-10 04:00:00+02:00",
// "20030610T040000.123Z" and the like; a time without a zone is local time. Returns UTC.
std::optional<QDateTime> parseIso8601(QStringView text);

// "2003-06-10T04:00:00.000Z"; years outside 0..9999 as "+010000" / "-000001".
QString formatIsoUtc(const QDateTime &time);

// Milliseconds since the epoch of a UTC calendar date and time; fields carry.
qint64 utcMsecs(
    qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, qint64 second, qint64 msec = 0);

} // namespace DateText
