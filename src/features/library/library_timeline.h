#pragma once

#include "models/catalog_models.h"
#include "models/rss_episode.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <limits>
#include <memory>
#include <optional>

// The ordering rules of the library's lists: newest first, undated last, no second key.
namespace LibraryOrder {

// Milliseconds since the epoch, or the lowest value for no time: sorting this key descending
// puts dated items first, the later first, and undated ones last, all equal to each other.
inline qint64 sortKey(const std::optional<QDateTime> &time)
{
    return time && time->isValid() ? time->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// Whether `a` comes strictly before `b`.
inline bool newerFirst(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    return sortKey(a) > sortKey(b);
}

// Sorted by publication time, newest first (stable), cut to `limit`.
QList<RssEpisode> keepNewest(QList<RssEpisode> episodes, qsizetype limit);

// Sorted by their `createdAt`, newest first (stable).
QList<FaveItem> byCreatedAtDesc(QList<FaveItem> items);

} // namespace LibraryOrder

// One row of the merged timeline: an episode and the follow of its show. Made once, never
// changed; copies share one value, so the timeline can be rebuilt often.
class TimelineEntry {
public:
    TimelineEntry(RssEpisode episode, FaveItem follow);

    const RssEpisode &episode() const { return d->episode; }
    const FaveItem &follow() const { return d->follow; }
    const QString &showId() const { return d->follow.showId; }
    qint64 sortKey() const { return d->sortKey; }
    // "tl-" + show id + "-" + guid.
    QString key() const;

private:
    struct Data {
        RssEpisode episode;
        FaveItem follow;
        qint64 sortKey;
    };
    std::shared_ptr<const Data> d;
};

namespace LibraryTimeline {

// `entries` (sorted) without the rows of `showId`, with `showRows` (sorted) merged in, in
// one linear pass; the result is sorted newest first.
QList<TimelineEntry> replaceShow(
    QList<TimelineEntry> entries, const QString &showId, const QList<TimelineEntry> &showRows);

} // namespace LibraryTimeline
