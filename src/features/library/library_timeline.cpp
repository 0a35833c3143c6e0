#include "features/library/library_timeline.h"

#include <algorithm>
#include <vector>

namespace LibraryOrder {

QList<RssEpisode> keepNewest(QList<RssEpisode> episodes, qsizetype limit)
{
    // Keys are sorted, not episodes: an episode is nine fields and the list is often shared
    // with the feed cache.
    std::vector<std::pair<qint64, qsizetype>> keyed;
    keyed.reserve(size_t(episodes.size()));
    for (qsizetype i = 0; i < episodes.size(); ++i)
        keyed.emplace_back(sortKey(episodes.at(i).publishedAt), i);
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    const qsizetype kept = std::clamp<qsizetype>(limit, 0, episodes.size());
    bool unchanged = kept == episodes.size();
    for (qsizetype i = 0; unchanged && i < kept; ++i)
        unchanged = keyed[size_t(i)].second == i;
    if (unchanged)
        return episodes;
    QList<RssEpisode> out;
    out.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i)
        out.append(episodes.at(keyed[size_t(i)].second));
    return out;
}

QList<FaveItem> byCreatedAtDesc(QList<FaveItem> items)
{
    std::stable_sort(items.begin(), items.end(),
        [](const FaveItem &a, const FaveItem &b) { return newerFirst(a.createdAt, b.createdAt); });
    return items;
}

} // namespace LibraryOrder

TimelineEntry::TimelineEntry(RssEpisode episode, std::shared_ptr<const FaveItem> follow, int showTag)
    : m_sortKey(LibraryOrder::sortKey(episode.publishedAt))
    , m_showTag(showTag)
{
    d = std::make_shared<const Data>(Data { std::move(episode), std::move(follow) });
}

QString TimelineEntry::key() const
{
    return QStringLiteral("tl-") + d->follow->showId + QLatin1Char('-') + d->episode.guid;
}

namespace LibraryTimeline {

QList<TimelineEntry> replaceShow(
    QList<TimelineEntry> entries, int showTag, const QList<TimelineEntry> &showRows)
{
    // In place: the show's old rows leave, then the new ones are merged in from the back, so
    // only the entries after the show's newest row move (once each).
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                      [showTag](const TimelineEntry &e) { return e.showTag() == showTag; }),
        entries.end());
    if (showRows.isEmpty())
        return entries;
    qsizetype i = entries.size() - 1;
    entries.append(showRows); // room; every slot is written below
    TimelineEntry *out = entries.data();
    qsizetype k = entries.size() - 1;
    // An equal key keeps the present entry first.
    for (qsizetype j = showRows.size() - 1; j >= 0; --k) {
        if (i >= 0 && out[i].sortKey() < showRows[j].sortKey())
            out[k] = std::move(out[i--]);
        else
            out[k] = showRows[j--];
    }
    return entries;
}

} // namespace LibraryTimeline
