/*
 * Derives user keys, listening progress and stored times, giving unusable input a defined result
 * instead of an error.
 */
#include "services/queue/playback_record.h"

#include <algorithm>

namespace PlaybackUser {
QString key(const QString &userId)
{
    const QString trimmed = userId.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(guestKey) : trimmed;
}
} // namespace PlaybackUser

std::optional<double> PlaybackRecord::progress() const
{
    if (!durationMs || *durationMs <= 0)
        return std::nullopt;
    // 45 of 60 minutes gives 0.75; a position beyond the duration gives 1.
    return std::clamp(double(positionMs) / double(*durationMs), 0.0, 1.0);
}

bool PlaybackRecord::finished() const
{
    const auto p = progress();
    return p && *p >= finishedRatio;
}

namespace PlaybackTime {
qint64 toMs(const QDateTime &t)
{
    return t.isValid() ? t.toMSecsSinceEpoch() : 0;
}

QDateTime fromMs(qint64 ms)
{
    // Clamped first, so an absurd stored number still yields a representable date.
    return QDateTime::fromMSecsSinceEpoch(std::clamp<qint64>(ms, -maxMs, maxMs), Qt::UTC);
}
} // namespace PlaybackTime
