/*
 * Reads ISO 8601 text into UTC times and writes times back as text, with its own calendar
 * arithmetic on 64-bit counts. Reading turns text into fields, fields into milliseconds since
 * 1970, and then takes off the written offset or goes through the device's zone. Writing splits
 * the milliseconds into days and a remainder and turns the days into a date. Both ways use floor
 * division, so moments before 1970 fall on the right day.
 */
#include "date_text.h"

namespace DateText {
namespace {

// Rounds down where C++ rounds towards zero: -1 / 12 is 0 in C++ but -1 here. b must not be 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (astronomical years, month 1..12).
qint64 daysFromCivil(qint64 y, qint64 m, qint64 d)
{
    // Years are counted from March, which puts the leap day at the very end. 1970-01-01 becomes
    // year 1969, era 4, year 369 of the era and day 306 of the year; together that is day 719468,
    // and subtracting the same number gives 0.
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, through the same March-based years and 400-year eras of 146097
// days.
void civilFromDays(qint64 z, qint64 &y, qint64 &m, qint64 &d)
{
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // March is 0 here, so 0..9 are March to December and 10 and 11 are January and February, which
    // belong to the next calendar year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

// Pads but never shortens. Callers pass values of 0 or more, since a minus sign would end up
// behind the zeros.
QString pad(qint64 v, int width)
{
    return QString::number(v).rightJustified(width, QLatin1Char('0'));
}

} // namespace

// Fields beyond their range carry over. Month 14 of 2023 becomes February 2024, month 0 becomes
// December of the year before, and 30 February 2023 becomes 2 March.
qint64 utcMsecs(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, qint64 second, qint64 msec)
{
    const qint64 m0 = month - 1;
    const qint64 y = year + floorDiv(m0, 12);
    const qint64 m = m0 - floorDiv(m0, 12) * 12 + 1;
    const qint64 days = daysFromCivil(y, m, 1) + (day - 1);
    return ((days * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + msec;
}

namespace {

// The fields of an ISO 8601 date-time as written; absent parts are 0.
struct IsoFields {
    qint64 year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    bool zoned = false;
    qint64 offsetMin = 0;
};

// Only ASCII digits count, because the value is computed from the distance to '0'.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Reads `count` ASCII digits at `at`, moving past them.
bool digits(QStringView s, qsizetype &at, int count, qint64 &out)
{
    // On failure neither `at` nor `out` changes; the optional minutes and seconds below depend on
    // that.
    if (at + count > s.size())
        return false;
    qint64 v = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = s[at + i];
        if (!isDigit(c))
            return false;
        v = v * 10 + (c.unicode() - u'0');
    }
    at += count;
    out = v;
    return true;
}

bool takeIf(QStringView s, qsizetype &at, char16_t c)
{
    if (at < s.size() && s[at] == c) {
        ++at;
        return true;
    }
    return false;
}

// Everything after the year: "-MM-DD", then an optional "THH[:MM[:SS[.fff]]]" with a zone.
bool readAfterYear(QStringView s, qsizetype at, IsoFields &f)
{
    // The separators are optional, which lets the compact "20240131" through as well.
    takeIf(s, at, u'-');
    if (!digits(s, at, 2, f.month))
        return false;
    takeIf(s, at, u'-');
    if (!digits(s, at, 2, f.day))
        return false;
    if (at == s.size())
        return true;
    if (s[at] != u'T' && s[at] != u' ')
        return false;
    ++at;
    if (!digits(s, at, 2, f.hour))
        return false;
    // A trial position: `at` moves on only when two digits really follow. In "T10:" it stays on
    // the colon, and the zone check below then refuses the text.
    qsizetype next = at;
    takeIf(s, next, u':');
    if (digits(s, next, 2, f.minute)) {
        at = next;
        takeIf(s, next, u':');
        if (digits(s, next, 2, f.second)) {
            at = next;
            if (at < s.size() && (s[at] == u'.' || s[at] == u',') && at + 1 < s.size()
                && isDigit(s[at + 1])) {
                ++at;
                // Milliseconds: the first three digits, the rest cut off.
                int taken = 0;
                qint64 ms = 0;
                while (at < s.size() && isDigit(s[at])) {
                    if (taken < 3) {
                        ms = ms * 10 + (s[at].unicode() - u'0');
                        ++taken;
                    }
                    ++at;
                }
                // Fills up short fractions: ".5" is read as 5 and becomes 500, while ".123456" has
                // already stopped at 123.
                for (; taken < 3; ++taken)
                    ms *= 10;
                f.msec = ms;
            }
        }
    }
    if (at == s.size())
        return true;
    // One space may stand before the zone, but a space with nothing after it is refused.
    takeIf(s, at, u' ');
    if (at >= s.size())
        return false;
    if (s[at] == u'Z' || s[at] == u'z') {
        f.zoned = true;
        return at + 1 == s.size();
    }
    if (s[at] != u'+' && s[at] != u'-')
        return false;
    const bool negative = s[at] == u'-';
    ++at;
    qint64 oh = 0, om = 0;
    if (!digits(s, at, 2, oh))
        return false;
    // The hours alone are enough. "+05:30" gives 330 minutes and "-03" gives -180.
    if (at < s.size()) {
        takeIf(s, at, u':');
        if (!digits(s, at, 2, om) || at != s.size())
            return false;
    }
    f.zoned = true;
    f.offsetMin = (negative ? -1 : 1) * (oh * 60 + om);
    return true;
}

bool readIso(QStringView s, IsoFields &f)
{
    // A final line break is let through, as a regular expression's "$" does.
    if (s.endsWith(u'\n'))
        s.chop(1);
    qsizetype at = 0;
    bool negative = false;
    if (at < s.size() && (s[at] == u'+' || s[at] == u'-')) {
        negative = s[at] == u'-';
        ++at;
    }
    // The year has 4 to 6 digits; in the compact form the longest that leaves a valid rest wins.
    qsizetype run = 0;
    while (at + run < s.size() && run < 6 && isDigit(s[at + run]))
        ++run;
    // For "20240131" the years 202401 and 20240 leave too few digits for month and day, so 2024 is
    // taken. Each try starts with fresh fields, and f is written only on success.
    for (int len = int(run); len >= 4; --len) {
        IsoFields tried;
        qsizetype pos = at;
        digits(s, pos, len, tried.year);
        if (readAfterYear(s, pos, tried)) {
            if (negative)
                tried.year = -tried.year;
            f = tried;
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<QDateTime> parseIso8601(QStringView text)
{
    IsoFields f;
    if (!readIso(text, f))
        return std::nullopt;
    const qint64 naive = utcMsecs(f.year, f.month, f.day, f.hour, f.minute, f.second, f.msec);
    // Keep to what formatIsoUtc writes back, so a stored time reads the same.
    qint64 y, mo, d;
    civilFromDays(floorDiv(naive, 86'400'000), y, mo, d);
    // formatIsoUtc writes at most six year digits. Stopping one year short leaves room for the
    // zone shift below to cross into the next year.
    if (y < -999'998 || y > 999'998)
        return std::nullopt;
    if (!f.zoned) {
        // No zone: the wall-clock time of this device.
        const QDateTime asUtc = QDateTime::fromMSecsSinceEpoch(naive, Qt::UTC);
        const QDateTime local(asUtc.date(), asUtc.time(), Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt;
        return local.toUTC();
    }
    // The offset is what the written time is ahead of UTC, so it is subtracted: 12:00+05:30 is
    // 06:30 UTC.
    return QDateTime::fromMSecsSinceEpoch(naive - f.offsetMin * 60'000, Qt::UTC);
}

QString formatIsoUtc(const QDateTime &time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    // The remainder is then always 0..86399999: one millisecond before 1970 is day -1 with
    // 86399999 left, written as 1969-12-31T23:59:59.999Z.
    const qint64 days = floorDiv(ms, 86'400'000);
    qint64 rest = ms - days * 86'400'000;
    qint64 y, mo, d;
    civilFromDays(days, y, mo, d);
    const qint64 h = rest / 3'600'000;
    rest %= 3'600'000;
    const qint64 mi = rest / 60'000;
    rest %= 60'000;
    const qint64 s = rest / 1000;
    const qint64 msec = rest % 1000;
    QString year;
    // Four digits for years 0 to 9999, otherwise a sign and six digits, as in "+012345", which
    // readIso accepts again.
    if (y >= 0 && y <= 9999)
        year = pad(y, 4);
    else
        year = (y < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(y < 0 ? -y : y, 6);
    return year + u'-' + pad(mo, 2) + u'-' + pad(d, 2) + u'T' + pad(h, 2) + u':' + pad(mi, 2) + u':'
        + pad(s, 2) + u'.' + pad(msec, 3) + u'Z';
}

} // namespace DateText
