#include "labels.h"

#include "utils/clock.h"
#include "utils/translator.h"

#include <QVariantMap>
#include <algorithm>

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
} // namespace

QString formatByteSize(qint64 bytes)
{
    if (bytes >= gib)
        return QString::number(double(bytes) / double(gib), 'f', 1) + QStringLiteral(" GB");
    if (bytes >= mib)
        return QString::number(double(bytes) / double(mib), 'f', 1) + QStringLiteral(" MB");
    if (bytes < kib)
        return QString::number(bytes) + QStringLiteral(" B");
    return QString::number((bytes + kib / 2) / kib) + QStringLiteral(" KB");
}

std::optional<QString> episodeDurationLabel(std::optional<qint64> durationMs, const Translator &tr)
{
    if (!durationMs || *durationMs <= 0)
        return std::nullopt;
    // Halves away from zero; the value is positive here. Avoid overflow near the top.
    const qint64 ms = *durationMs;
    const qint64 minutes
        = std::clamp(ms / minuteMs + ((ms % minuteMs) >= minuteMs / 2 ? 1 : 0), qint64(1), maxMinutes);
    return withCount(tr, QStringLiteral("showDetail.minutes"), minutes);
}

QString formatRelativeTime(const QDateTime &time, const Clock &clock, const Translator &tr)
{
    const QDateTime now = clock.now().toLocalTime();
    const QDateTime t = time.toLocalTime();
    const qint64 d = t.msecsTo(now);
    const qint64 minutes = d / minuteMs;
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

    const QDate date = t.date();
    const bool sameYear = date.year() == now.date().year();
    const bool english = tr.currentLocale().language() == QLocale::English;
    if (english) {
        static const char *const months[]
            = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
        QString label
            = QString::fromLatin1(months[date.month() - 1]) + QLatin1Char(' ') + QString::number(date.day());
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
