/*
 * Turns byte counts, durations and timestamps into short display strings. Counts of minutes, hours
 * and days reach the translator as text through one shared helper, while byte sizes are built
 * without it. An age of seven days or more becomes a calendar date, found through a per-thread
 * cache of UTC offsets: an instant inside a remembered stretch is answered by integer arithmetic,
 * and any other goes through Qt's local-time conversion, after which its stretch is stored if the
 * checks pass.
 */
#include "labels.h"

#include "utils/clock.h"
#include "utils/translator.h"

#include <QTimeZone>
#include <QVariantMap>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <limits>

namespace Labels {

namespace {
constexpr qint64 kib = 1024;
constexpr qint64 mib = kib * 1024;
constexpr qint64 gib = mib * 1024;
constexpr qint64 minuteMs = 60'000;
constexpr qint64 maxMinutes = 2'147'483'648LL;

QString withCount(const Translator &tr, const QString &key, qint64 count)
{
    return tr(key, { { QStringLiteral("count"), QString::number(count) } });
}

// Local dates through the UTC offset of the stretch between two of the zone's transitions that
// holds the instant. A conversion to local time asks the C library, which reads the zone file
// again, while a list's rows ask for many dates that fall in the same few stretches.
class LocalDates {
public:
    QDate dateOf(qint64 ms)
    {
        // A new TZ applies at once, a zone changed in the system within a minute.
        const auto now = std::chrono::steady_clock::now();
        const char *tz = std::getenv("TZ");
        // Whether TZ is set is compared apart from its text, because unset and empty both leave
        // m_tz empty. Zeroing m_count is enough to forget the stretches, since the lookup reads
        // only that many entries.
        if (now - m_since > std::chrono::minutes(1) || (tz != nullptr) != m_tzSet || (tz && m_tz != tz)) {
            m_count = 0;
            m_next = 0;
            m_zoneRead = false;
            m_since = now;
            m_tzSet = tz != nullptr;
            m_tz = tz ? QByteArray(tz) : QByteArray();
        }
        for (int i = 0; i < m_count; ++i) {
            const Stretch &s = m_stretches[i];
            // The start belongs to the stretch and the end to the next one, so an instant exactly
            // at a transition takes the new offset.
            if (ms >= s.from && ms < s.to)
                return dateAt(ms, s.offsetMs);
        }
        const QDate date = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime().date();
        remember(ms, date);
        return date;
    }

private:
    struct Stretch {
        qint64 from;
        qint64 to;
        qint64 offsetMs;
    };

    static QDate dateAt(qint64 ms, qint64 offsetMs)
    {
        constexpr qint64 dayMs = 86'400'000;
        constexpr qint64 epochJulianDay = 2'440'588;
        const qint64 local = ms + offsetMs;
        // Division rounds down, also before 1970, where plain integer division would round towards
        // zero and give the day after. With local = -1 this is -(86,400,000 / 86,400,000) = -1, so
        // 31 December 1969.
        const qint64 days = local >= 0 ? local / dayMs : -((dayMs - 1 - local) / dayMs);
        return QDate::fromJulianDay(epochJulianDay + days);
    }

    // The offset is the local time's own at `ms`; the zone only says how far it holds.
    void remember(qint64 ms, const QDate &date)
    {
        if (!m_zoneRead) {
            m_zone = QTimeZone::systemTimeZone();
            m_zoneRead = true;
        }
        if (!m_zone.isValid())
            return;
        const qint64 offsetMs
            = qint64(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).offsetFromUtc()) * 1000;
        // The stretch is kept only if the offset arithmetic gives the same date as the full
        // conversion; otherwise later lookups would answer differently from the first one.
        if (dateAt(ms, offsetMs) != date)
            return;
        // The limits stand when the zone reports no transition on that side, so a zone without any
        // fills a single entry.
        Stretch s { std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), offsetMs };
        // previousTransition looks strictly before its argument, so the extra millisecond lets a
        // transition exactly at `ms` count as the start of its own stretch.
        const auto before = m_zone.previousTransition(QDateTime::fromMSecsSinceEpoch(ms + 1, Qt::UTC));
        if (before.atUtc.isValid())
            s.from = before.atUtc.toMSecsSinceEpoch();
        const auto after = m_zone.nextTransition(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        if (after.atUtc.isValid())
            s.to = after.atUtc.toMSecsSinceEpoch();
        if (ms < s.from || ms >= s.to)
            return;
        // The array works as a ring: once all eight entries are filled, the ninth stretch
        // overwrites the oldest, and m_count stays at 8.
        m_stretches[m_next] = s;
        m_next = (m_next + 1) % int(m_stretches.size());
        m_count = std::min(m_count + 1, int(m_stretches.size()));
    }

    std::array<Stretch, 8> m_stretches {};
    int m_count = 0;
    int m_next = 0;
    std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
    QByteArray m_tz;
    bool m_tzSet = false;
    QTimeZone m_zone;
    bool m_zoneRead = false;
};

QDate localDateOf(qint64 ms)
{
    // One cache for each thread, so the lookups and updates need no lock.
    thread_local LocalDates dates;
    return dates.dateOf(ms);
}
} // namespace

QString formatByteSize(qint64 bytes)
{
    if (bytes >= gib)
        return QString::number(double(bytes) / double(gib), 'f', 1) + QStringLiteral(" GB");
    if (bytes >= mib)
        return QString::number(double(bytes) / double(mib), 'f', 1) + QStringLiteral(" MB");
    if (bytes < kib)
        return QString::number(bytes) + QStringLiteral(" B");
    // Rounds to the nearest whole unit with halves up: 1,536 bytes give (1,536 + 512) / 1,024 = 2
    // KB.
    return QString::number((bytes + kib / 2) / kib) + QStringLiteral(" KB");
}

std::optional<QString> episodeDurationLabel(std::optional<qint64> durationMs, const Translator &tr)
{
    if (!durationMs || *durationMs <= 0)
        return std::nullopt;
    // Halves away from zero; the value is positive here. Avoid overflow near the top.
    const qint64 ms = *durationMs;
    // 90,000 ms is one minute with 30,000 left over, so 2; 20,000 ms rounds to 0 and is lifted to
    // 1.
    const qint64 minutes
        = std::clamp(ms / minuteMs + ((ms % minuteMs) >= minuteMs / 2 ? 1 : 0), qint64(1), maxMinutes);
    return withCount(tr, QStringLiteral("showDetail.minutes"), minutes);
}

QString formatRelativeTime(const QDateTime &time, const Clock &clock, const Translator &tr)
{
    // Ages need no local time; only a date does.
    const QDateTime now = clock.now();
    // A time ahead of the clock gives zero or a negative count and so reads as just now. Each unit
    // below is cut, not rounded: 119 minutes is 1 hour, and 6 days 23 hours is 6 days.
    const qint64 minutes = time.msecsTo(now) / minuteMs;
    if (minutes < 1)
        return tr(QStringLiteral("time.justNow"));
    if (minutes < 60)
        return withCount(tr, QStringLiteral("time.minutesAgo"), minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return withCount(tr, QStringLiteral("time.hoursAgo"), hours);
    const qint64 days = hours / 24;
    if (days < 7)
        return withCount(tr, QStringLiteral("time.daysAgo"), days);

    const QDate date = localDateOf(time.toMSecsSinceEpoch());
    // Both years are taken from local dates, so around New Year the year is left out or shown by
    // the user's calendar and not by UTC.
    const bool sameYear = date.year() == localDateOf(now.toMSecsSinceEpoch()).year();
    const bool english = tr.currentLocale().language() == QLocale::English;
    if (english) {
        static const QString months[] = { QStringLiteral("Jan "), QStringLiteral("Feb "),
            QStringLiteral("Mar "), QStringLiteral("Apr "), QStringLiteral("May "), QStringLiteral("Jun "),
            QStringLiteral("Jul "), QStringLiteral("Aug "), QStringLiteral("Sep "), QStringLiteral("Oct "),
            QStringLiteral("Nov "), QStringLiteral("Dec ") };
        QString label = months[date.month() - 1] + QString::number(date.day());
        if (!sameYear)
            label += QStringLiteral(", ") + QString::number(date.year());
        return label;
    }
    QString label = QString::number(date.month()) + QStringLiteral("月") + QString::number(date.day())
        + QStringLiteral("日");
    if (!sameYear)
        label = QString::number(date.year()) + QStringLiteral("年") + label;
    return label;
}

} // namespace Labels
