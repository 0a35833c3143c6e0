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
// changed; copies share one value and the rows of a show share its follow, so the timeline
// can be rebuilt often. The sort key and a small number naming the show sit beside the
// shared value: a merge walks the whole timeline and must not reach behind every pointer.
class TimelineEntry {
public:
    // `showTag`: the same number for every row of one show within one timeline.
    TimelineEntry(RssEpisode episode, std::shared_ptr<const FaveItem> follow, int showTag);

    const RssEpisode &episode() const { return d->episode; }
    const FaveItem &follow() const { return *d->follow; }
    const QString &showId() const { return d->follow->showId; }
    qint64 sortKey() const { return m_sortKey; }
    int showTag() const { return m_showTag; }
    // "tl-" + show id + "-" + guid.
    QString key() const;

private:
    struct Data {
        RssEpisode episode;
        std::shared_ptr<const FaveItem> follow;
    };
    std::shared_ptr<const Data> d;
    qint64 m_sortKey;
    int m_showTag;
};
// Two pointers and two numbers: the merge may move entries as bytes.
Q_DECLARE_TYPEINFO(TimelineEntry, Q_RELOCATABLE_TYPE);

namespace LibraryTimeline {

// `entries` (sorted) without the rows tagged `showTag`, with `showRows` (sorted) merged in, in
// one linear pass; the result is sorted newest first.
QList<TimelineEntry> replaceShow(
    QList<TimelineEntry> entries, int showTag, const QList<TimelineEntry> &showRows);

} // namespace LibraryTimeline
