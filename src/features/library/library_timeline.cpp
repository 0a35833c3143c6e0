#include "features/library/library_timeline.h"

#include <algorithm>

namespace LibraryOrder {

QList<RssEpisode> keepNewest(QList<RssEpisode> episodes, qsizetype limit)
{
    std::stable_sort(episodes.begin(), episodes.end(),
        [](const RssEpisode &a, const RssEpisode &b) { return newerFirst(a.publishedAt, b.publishedAt); });
    if (episodes.size() > limit)
        episodes.resize(std::max<qsizetype>(0, limit));
    return episodes;
}

QList<FaveItem> byCreatedAtDesc(QList<FaveItem> items)
{
    std::stable_sort(items.begin(), items.end(),
        [](const FaveItem &a, const FaveItem &b) { return newerFirst(a.createdAt, b.createdAt); });
    return items;
}

} // namespace LibraryOrder

TimelineEntry::TimelineEntry(RssEpisode episode, FaveItem follow)
{
    const qint64 key = LibraryOrder::sortKey(episode.publishedAt);
    d = std::make_shared<const Data>(Data { std::move(episode), std::move(follow), key });
}

QString TimelineEntry::key() const
{
    return QStringLiteral("tl-") + d->follow.showId + QLatin1Char('-') + d->episode.guid;
}

namespace LibraryTimeline {

QList<TimelineEntry> replaceShow(
    QList<TimelineEntry> entries, const QString &showId, const QList<TimelineEntry> &showRows)
{
    QList<TimelineEntry> out;
    out.reserve(entries.size() + showRows.size());
    auto next = showRows.cbegin();
    for (auto &entry : entries) {
        if (entry.showId() == showId)
            continue;
        while (next != showRows.cend() && next->sortKey() > entry.sortKey())
            out.append(*next++);
        out.append(std::move(entry));
    }
    while (next != showRows.cend())
        out.append(*next++);
    return out;
}

} // namespace LibraryTimeline
