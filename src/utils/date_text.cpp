#include "date_text.h"

#include <QRegularExpression>

namespace DateText {
namespace {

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
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(qint64 z, qint64 &y, qint64 &m, qint64 &d)
{
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

QString pad(qint64 v, int width)
{
    return QString::number(v).rightJustified(width, QLatin1Char('0'));
}

} // namespace

qint64 utcMsecs(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, qint64 second, qint64 msec)
{
    const qint64 m0 = month - 1;
    const qint64 y = year + floorDiv(m0, 12);
    const qint64 m = m0 - floorDiv(m0, 12) * 12 + 1;
    const qint64 days = daysFromCivil(y, m, 1) + (day - 1);
    return ((days * 24 + hour) * 60 + minute) * 60'000 + second * 1000 + msec;
}

std::optional<QDateTime> parseIso8601(QStringView text)
{
    static const QRegularExpression re(
        QStringLiteral("^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"
                       "(?:[ T]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
                       "( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    const QString subject = text.toString();
    const auto m = re.match(subject);
    if (!m.hasMatch())
        return std::nullopt;
    auto num
        = [&](int group) { return m.capturedView(group).isEmpty() ? 0 : m.capturedView(group).toLongLong(); };
    qint64 msec = 0;
    const QStringView frac = m.capturedView(7);
    if (!frac.isEmpty())
        msec = frac.left(3).toString().leftJustified(3, QLatin1Char('0')).toLongLong();
    const qint64 naive = utcMsecs(num(1), num(2), num(3), num(4), num(5), num(6), msec);
    // Keep to what formatIsoUtc writes back, so a stored time reads the same.
    qint64 y, mo, d;
    civilFromDays(floorDiv(naive, 86'400'000), y, mo, d);
    if (y < -999'998 || y > 999'998)
        return std::nullopt;
    const QDateTime asUtc = QDateTime::fromMSecsSinceEpoch(naive, Qt::UTC);
    if (m.capturedView(8).isEmpty()) {
        // No zone: the wall-clock time of this device.
        const QDateTime local(asUtc.date(), asUtc.time(), Qt::LocalTime);
        if (!local.isValid())
            return std::nullopt;
        return local.toUTC();
    }
    qint64 offsetMin = 0;
    if (!m.capturedView(9).isEmpty()) {
        offsetMin = num(10) * 60 + num(11);
        if (m.capturedView(9) == u"-")
            offsetMin = -offsetMin;
    }
    return QDateTime::fromMSecsSinceEpoch(naive - offsetMin * 60'000, Qt::UTC);
}

QString formatIsoUtc(const QDateTime &time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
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
    if (y >= 0 && y <= 9999)
        year = pad(y, 4);
    else
        year = (y < 0 ? QStringLiteral("-") : QStringLiteral("+")) + pad(y < 0 ? -y : y, 6);
    return year + u'-' + pad(mo, 2) + u'-' + pad(d, 2) + u'T' + pad(h, 2) + u':' + pad(mi, 2) + u':'
        + pad(s, 2) + u'.' + pad(msec, 3) + u'Z';
}

} // namespace DateText
