#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The user key of every per-user playback row: the trimmed id, "__guest__" when absent or empty.
namespace PlaybackUser {
inline constexpr const char *guestKey = "__guest__";
QString key(const QString &userId);
} // namespace PlaybackUser

// One user's remembered state for one episode (a row of playback_records without the user key
// and the dirty flag).
struct PlaybackRecord {
    QString showId;
    QString rssGuid;
    QString title;
    QString audioUrl;
    std::optional<QString> showTitle;
    std::optional<QString> coverUrl;
    std::optional<qint64> durationMs;
    bool isExplicit = false;
    std::optional<double> sortKey; // set only while queued
    qint64 positionMs = 0;
    bool played = false;
    std::optional<QDateTime> playedAt;
    QDateTime updatedAt; // UTC
    bool deleted = false;

    static constexpr double finishedRatio = 0.95;
    // Largest queue key magnitude taken from rows or answers (2^53).
    static constexpr double maxSortKey = 9007199254740992.0;

    // positionMs / durationMs clamped to 0..1; absent without a positive duration.
    std::optional<double> progress() const;
    bool finished() const;
    bool sameEpisode(const QString &otherShowId, const QString &otherRssGuid) const
    {
        return showId == otherShowId && rssGuid == otherRssGuid;
    }
    bool operator==(const PlaybackRecord &) const = default;
};

// Times are stored as whole milliseconds since the epoch (UTC).
namespace PlaybackTime {
qint64 toMs(const QDateTime &t);
QDateTime fromMs(qint64 ms);
// Largest millisecond value accepted from rows or answers (year 9999).
inline constexpr qint64 maxMs = 253'402'300'799'999;
} // namespace PlaybackTime
