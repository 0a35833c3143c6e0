/*
 * Loads the user's follows, reads their feeds through a small pool of coroutines and keeps one
 * merged list of episodes, from which two row models are filled. A load replaces the follows,
 * empties the episode lists and starts the workers; each result then passes through merge, which
 * updates the per-show lists, the timeline and the order of the follows, and schedules one redraw.
 * Each load and each change of user raises the generation number, and code resumed after a wait
 * compares its own copy before it touches shared state. The setters only store and signal, so
 * callers redraw the rows themselves after changing a filter or a count.
 */
#include "features/library/mine_timeline_controller.h"

#include "features/library/library_refresh.h"
#include "services/catalog/takedown_service.h"
#include "services/logger/log.h"
#include "services/podcast/podcast_feed_service.h"
#include "utils/clock.h"
#include "utils/labels.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <numeric>
#include <vector>

using namespace Qt::StringLiterals;

// One load's work list, shared by its workers. A worker tests and advances `next` without
// suspending in between, so two workers cannot take the same follow.
struct MineTimelineController::FeedQueue {
    QList<FaveItem> items;
    qsizetype next = 0;
    quint64 generation = 0;
};

MineTimelineController::MineTimelineController(LibraryServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_followRows(new ShowListModel(this))
    , m_timelineRows(new LibraryRowsModel(this))
{
    // The strip and timeline states are computed from several fields, so a change to one of these
    // re-announces both. The models' row counts matter too; refreshTimelineRows signals for those.
    auto viewState = [this] { Q_EMIT viewStateChanged(); };
    for (auto signal : { &MineTimelineController::followsChanged, &MineTimelineController::entriesChanged,
             &MineTimelineController::isLoadingChanged, &MineTimelineController::errorTextChanged,
             &MineTimelineController::pendingFeedsChanged, &MineTimelineController::showFilterChanged,
             &MineTimelineController::hideExplicitChanged })
        connect(this, signal, this, viewState);
}

MineTimelineController::~MineTimelineController() = default;

QCoro::Task<> MineTimelineController::load(bool force)
{
    // Set even when the call returns early below: setUserId reads it to decide whether the next
    // user's follows are fetched at once.
    m_used = true;
    if (m_isLoading)
        co_return;
    // A remembered error lets an unforced call through, so a failed reload is tried again even
    // after an earlier load succeeded.
    if (m_loadedOnce && !force && !m_errorText)
        co_return;
    setIsLoading(true);
    setErrorText(std::nullopt);
    // The local copy identifies this load. While it runs other loads return at the top, so only a
    // change of user can raise the number in the meantime.
    const quint64 generation = ++m_generation;
    QPointer<MineTimelineController> self(this);
    try {
        if (!m_services.listFaves)
            throw std::runtime_error("no favourites API");
        QList<FaveItem> fetched = co_await m_services.listFaves(FaveTargetType::Show);
        // isLoading is left alone here: setUserId has already reset it, and a load for the new
        // user may have set it again.
        if (!self || m_generation != generation)
            co_return;
        // Cleared only once the fetch has succeeded, so a failed reload leaves the old timeline
        // standing. The tags may restart at 0 because rebuildAll replaces the entries that carried
        // the old ones.
        m_episodesByShow.clear();
        m_showOrder.clear();
        m_showTags.clear();
        m_follows = fetched;
        m_followIndex.clear();
        for (const FaveItem &f : std::as_const(m_follows))
            m_followIndex.insert(f.showId, f);
        // A filter on a show no longer followed would match no row and leave the timeline blank.
        if (m_showFilter && !m_followIndex.contains(*m_showFilter))
            setShowFilter(std::nullopt);
        setVisibleCount(pageSize);
        rebuildAll();
        m_loadedOnce = true;
        Log::info(u"Mine follows loaded count="_s + QString::number(fetched.size()));
        // Not awaited: the task runs at once up to its first suspension and carries on by itself,
        // so load can end while feeds are still being read.
        runFeedQueue(fetched, generation);
        // Cached feeds have merged by now: draw them before the caller looks.
        flushViewRefresh();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        Log::warning(u"Load mine follows failed: "_s + QString::fromUtf8(e.what()));
        // An outdated load is logged but must not put its error over the state of the load that
        // replaced it.
        if (m_generation == generation)
            setErrorText(m_services.translate(u"discover.mine.followsError"_s));
    }
    if (self && m_generation == generation)
        setIsLoading(false);
}

void MineTimelineController::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    Q_EMIT refreshingChanged();
    std::function<void()> finished = [this] {
        m_refreshing = false;
        Q_EMIT refreshingChanged();
    };
    // load(true) starts while the arguments are evaluated, before run is entered.
    LibraryRefresh::run(this, load(true), m_services.refreshStatuses, std::move(finished));
}

QCoro::Task<> MineTimelineController::runFeedQueue(QList<FaveItem> follows, quint64 generation)
{
    auto queue = std::make_shared<FeedQueue>();
    queue->generation = generation;
    // With no feed service the queue stays empty, the pending count becomes 0 and the workers end
    // at once.
    if (m_services.feeds) {
        for (const FaveItem &f : follows)
            if (f.feedUrl && !f.feedUrl->isEmpty())
                queue->items.append(f);
    }
    // Set before the workers start, because they count down from it.
    setPendingFeeds(int(queue->items.size()));
    std::vector<QCoro::Task<>> workers;
    workers.reserve(feedWorkers);
    // Each worker starts as it is created, so awaiting them one after another below does not make
    // them run in turn. With ten feeds that all have to wait, the four take items 0 to 3 and the
    // first to finish takes item 4.
    for (int i = 0; i < feedWorkers; ++i)
        workers.push_back(feedWorker(queue));
    for (auto &worker : workers)
        co_await worker;
}

QCoro::Task<> MineTimelineController::feedWorker(std::shared_ptr<FeedQueue> queue)
{
    QPointer<MineTimelineController> self(this);
    const quint64 generation = queue->generation;
    // `self` is tested first because the other tests read members through `this`, which may be
    // gone after a wait.
    while (self && queue->next < queue->items.size() && m_generation == generation) {
        const FaveItem follow = queue->items.at(queue->next++);
        try {
            const QString showId = follow.showId;
            // The callback can outlive this load or the controller, so it holds a guarded pointer
            // and its own copies of the id and the generation; merge drops outdated results.
            auto onEpisodes = [self, showId, generation](const QList<RssEpisode> &episodes) {
                if (self)
                    self->merge(showId, episodes, generation);
            };
            SwrFeedRead read = m_services.feeds->readEpisodes(showId, *follow.feedUrl, onEpisodes);
            if (!read.cached.isEmpty())
                merge(showId, read.cached, generation);
            QFuture<void> revalidation = read.revalidation;
            // The worker holds its place until the revalidation ends, which limits one queue to
            // four feeds at a time.
            co_await revalidation;
            if (!self)
                co_return;
            // After a newer load or a change of user the count belongs to other work and must not
            // be lowered from here.
            if (m_generation == generation)
                setPendingFeeds(m_pendingFeeds - 1);
        } catch (const std::exception &e) {
            if (!self)
                co_return;
            Log::warning(u"Mine feed worker stopped: "_s + QString::fromUtf8(e.what()));
            if (m_generation == generation)
                setPendingFeeds(m_pendingFeeds - 1);
            co_return;
        }
    }
}

// Replaces everything held for one show, so it can run twice for a feed, first with the cached
// episodes and then with fresh ones, without doubling rows.
void MineTimelineController::merge(
    const QString &showId, const QList<RssEpisode> &episodes, quint64 generation)
{
    if (generation != m_generation)
        return;
    // Filtering comes before the cut, so a dropped episode uses none of the 100 places: of 120
    // episodes with 30 dropped, the other 90 are all kept.
    const QList<RssEpisode> kept
        = LibraryOrder::keepNewest(visibleRssEpisodes(m_services.takedowns, showId, episodes), perShowLimit);
    if (!m_episodesByShow.contains(showId))
        m_showOrder.append(showId);
    m_episodesByShow.insert(showId, kept);
    // A show merged before gets its old tag back, which is how replaceShow finds the rows to
    // remove.
    const int tag = showTag(showId);
    QList<TimelineEntry> rows;
    const auto follow = m_followIndex.constFind(showId);
    // Without a follow `rows` stays empty, and replaceShow then only takes the show's old rows
    // out.
    if (follow != m_followIndex.cend()) {
        const auto shared = std::make_shared<const FaveItem>(*follow);
        rows.reserve(kept.size());
        for (const RssEpisode &e : kept)
            rows.append(TimelineEntry(e, shared, tag));
    }
    m_entries = LibraryTimeline::replaceShow(std::move(m_entries), tag, rows);
    // Must follow the insert into m_episodesByShow, since the show's new key is read from there.
    reorderFollows(&showId);
    Q_EMIT entriesChanged();
    scheduleViewRefresh();
}

int MineTimelineController::showTag(const QString &showId)
{
    const auto it = m_showTags.constFind(showId);
    if (it != m_showTags.cend())
        return *it;
    // The map's size is a free number because tags are never removed singly, only all at once: the
    // first show gets 0, the second 1.
    const int tag = int(m_showTags.size());
    m_showTags.insert(showId, tag);
    return tag;
}

void MineTimelineController::rebuildAll()
{
    QList<TimelineEntry> all;
    // Walks the insertion order rather than the hash, so that with the stable sort below, rows of
    // equal time come out in a fixed order.
    for (const QString &showId : std::as_const(m_showOrder)) {
        const auto follow = m_followIndex.constFind(showId);
        if (follow == m_followIndex.cend())
            continue;
        const int tag = showTag(showId);
        const auto shared = std::make_shared<const FaveItem>(*follow);
        for (const RssEpisode &e : m_episodesByShow.value(showId))
            all.append(TimelineEntry(e, shared, tag));
    }
    std::stable_sort(all.begin(), all.end(),
        [](const TimelineEntry &a, const TimelineEntry &b) { return a.sortKey() > b.sortKey(); });
    m_entries = all;
    reorderFollows();
    Q_EMIT entriesChanged();
    scheduleViewRefresh();
}

qint64 MineTimelineController::followKey(const FaveItem &follow) const
{
    const std::optional<QDateTime> *time = &follow.createdAt;
    const auto kept = m_episodesByShow.constFind(follow.showId);
    // The kept list is sorted newest first with undated episodes last, so if its first episode has
    // no time, none has a usable one and the follow's own creation time counts.
    if (kept != m_episodesByShow.cend() && !kept->isEmpty() && kept->first().publishedAt)
        time = &kept->first().publishedAt;
    return LibraryOrder::sortKey(*time);
}

void MineTimelineController::reorderFollows(const QString *mergedShow)
{
    // Runs after every merge, which changes one show's key: the others are kept.
    const auto n = size_t(m_follows.size());
    // Keys are matched to follows by position, so a differing size means they belong to another
    // list and all are computed anew.
    if (!mergedShow || m_followKeys.size() != n) {
        m_followKeys.clear();
        for (const FaveItem &f : std::as_const(m_follows))
            m_followKeys.push_back(followKey(f));
    } else {
        for (size_t i = 0; i < n; ++i)
            if (m_follows.at(qsizetype(i)).showId == *mergedShow)
                m_followKeys[i] = followKey(m_follows.at(qsizetype(i)));
    }
    // Sorting positions lets follows and keys be moved by the same permutation: keys 5, 9, 7 give
    // the order 1, 2, 0.
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(
        order.begin(), order.end(), [this](size_t a, size_t b) { return m_followKeys[a] > m_followKeys[b]; });
    // Positions still ascending mean that nothing moved, and both lists are left as they are.
    if (!std::is_sorted(order.begin(), order.end())) {
        QList<FaveItem> follows;
        std::vector<qint64> keys;
        follows.reserve(qsizetype(n));
        keys.reserve(n);
        for (size_t i : order) {
            follows.append(std::move(m_follows[qsizetype(i)]));
            keys.push_back(m_followKeys[i]);
        }
        m_follows = std::move(follows);
        m_followKeys = std::move(keys);
    }
    Q_EMIT followsChanged();
}

QList<TimelineEntry> MineTimelineController::filteredTimeline() const
{
    if (!m_showFilter)
        return m_entries;
    QList<TimelineEntry> out;
    for (const TimelineEntry &e : m_entries)
        if (e.showId() == *m_showFilter)
            out.append(e);
    return out;
}

std::optional<QDateTime> MineTimelineController::lastUpdatedAt(const QString &showId) const
{
    const auto it = m_episodesByShow.constFind(showId);
    if (it == m_episodesByShow.cend() || it->isEmpty())
        return std::nullopt;
    return it->first().publishedAt;
}

void MineTimelineController::toggleShowFilter(const QString &showId)
{
    // Choosing the filtered show again clears the filter; choosing another one switches to it.
    setShowFilter(m_showFilter == showId ? std::nullopt : std::optional<QString>(showId));
    setVisibleCount(pageSize);
    refreshTimelineRows();
}

void MineTimelineController::showMore()
{
    // The count grows by whole pages and may pass the end: with 45 entries it goes from 30 to 60,
    // and the next call does nothing.
    const qsizetype n = m_showFilter ? filteredTimeline().size() : m_entries.size();
    if (m_visibleCount < n) {
        setVisibleCount(m_visibleCount + pageSize);
        refreshTimelineRows();
    }
}

void MineTimelineController::selectSubTab(int index)
{
    if (index < 0 || index > 2 || index == m_subTab)
        return;
    m_subTab = index;
    Q_EMIT subTabChanged();
}

bool MineTimelineController::isDimmed(const QString &showId) const
{
    return m_showFilter && *m_showFilter != showId;
}

void MineTimelineController::setHideExplicit(bool hide)
{
    if (hide == m_hideExplicit)
        return;
    m_hideExplicit = hide;
    // Redrawn before the signal, so its receivers find the models already filtered.
    refreshView();
    Q_EMIT hideExplicitChanged();
}

QList<FaveItem> MineTimelineController::shownFollows() const
{
    if (!m_hideExplicit)
        return m_follows;
    QList<FaveItem> out;
    for (const FaveItem &f : m_follows)
        if (!f.isExplicit())
            out.append(f);
    return out;
}

int MineTimelineController::stripState() const
{
    // Rows win over loading and errors, so a reload, even a failed one, does not blank a strip
    // that has something to show.
    if (m_followRows->count() > 0)
        return StripList;
    if (m_isLoading)
        return StripLoading;
    return m_errorText ? StripError : StripNothing;
}

int MineTimelineController::timelineState() const
{
    if (m_timelineRows->count() > 0)
        return TimelineList;
    // With no follows and no load running, an error leaves the timeline blank, as the strip
    // reports it; otherwise the user simply follows nothing.
    if (m_follows.isEmpty() && !m_isLoading)
        return m_errorText ? TimelineNothing : TimelineFollowsEmpty;
    // Feeds are still read after isLoading has gone false, so the pending count keeps the loading
    // view up until the first row appears.
    if (m_pendingFeeds >= 1 || m_isLoading)
        return TimelineLoading;
    return TimelineEmpty;
}

void MineTimelineController::setUserId(const QString &userId)
{
    if (userId == m_userId)
        return;
    m_userId = userId;
    // Whatever runs belongs to the previous user: its results must not land.
    ++m_generation;
    // Read before it is reset: the new user's load at the end depends on whether the lists were in
    // use under the previous one.
    const bool used = m_used;
    m_used = false;
    m_follows.clear();
    m_followKeys.clear();
    m_followIndex.clear();
    m_entries.clear();
    m_episodesByShow.clear();
    m_showOrder.clear();
    m_showTags.clear();
    m_loadedOnce = false;
    setShowFilter(std::nullopt);
    setVisibleCount(0);
    setPendingFeeds(0);
    setErrorText(std::nullopt);
    // Also needed by the load below, which would return at once if isLoading were still set from
    // the previous user's.
    setIsLoading(false);
    refreshView();
    Q_EMIT followsChanged();
    Q_EMIT entriesChanged();
    if (used && !userId.isEmpty())
        load(true);
}

const LibraryRow *MineTimelineController::rowAt(int row) const
{
    return m_timelineRows->row(row);
}

void MineTimelineController::openRow(int row)
{
    // A row may be missing, may carry no target, and the callback may be unset; in each case the
    // call does nothing.
    if (const LibraryRow *r = rowAt(row); r && r->target && m_services.openEpisode)
        m_services.openEpisode(*r->target);
}

void MineTimelineController::playRow(int row)
{
    if (const LibraryRow *r = rowAt(row); r && r->target && m_services.playEpisode)
        m_services.playEpisode(*r->target);
}

void MineTimelineController::openShow(const QString &showId)
{
    if (!showId.isEmpty() && m_services.openShow)
        m_services.openShow(showId);
}

void MineTimelineController::openFollowedShows()
{
    if (m_services.openFollowedShows)
        m_services.openFollowedShows();
}

void MineTimelineController::requestStatus(int row)
{
    if (const LibraryRow *r = rowAt(row); r && m_services.requestStatus)
        m_services.requestStatus(r->showId, r->guid);
}

void MineTimelineController::setIsLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void MineTimelineController::setErrorText(std::optional<QString> text)
{
    if (text == m_errorText)
        return;
    m_errorText = std::move(text);
    Q_EMIT errorTextChanged();
}

void MineTimelineController::setPendingFeeds(int count)
{
    count = std::max(0, count);
    if (count == m_pendingFeeds)
        return;
    m_pendingFeeds = count;
    Q_EMIT pendingFeedsChanged();
}

void MineTimelineController::setVisibleCount(int count)
{
    if (count == m_visibleCount)
        return;
    m_visibleCount = count;
    Q_EMIT visibleCountChanged();
}

void MineTimelineController::setShowFilter(std::optional<QString> showId)
{
    if (showId == m_showFilter)
        return;
    m_showFilter = std::move(showId);
    Q_EMIT showFilterChanged();
}

void MineTimelineController::scheduleViewRefresh()
{
    // Two flags, because load may flush early while the queued call is still on its way: that call
    // then finds nothing dirty and draws nothing.
    m_viewDirty = true;
    if (m_viewRefreshPosted)
        return;
    m_viewRefreshPosted = true;
    // Passing `this` as the context makes Qt drop the queued call if the controller is destroyed
    // first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before the flush, so a merge set off by the redraw can post a new call.
            m_viewRefreshPosted = false;
            flushViewRefresh();
        },
        Qt::QueuedConnection);
}

void MineTimelineController::flushViewRefresh()
{
    if (m_viewDirty)
        refreshView();
}

void MineTimelineController::refreshView()
{
    m_viewDirty = false;
    refreshFollowRows(); // an equal list changes nothing
    refreshTimelineRows();
}

void MineTimelineController::refreshFollowRows()
{
    QList<ShowListEntry> rows;
    for (const FaveItem &f : shownFollows())
        rows.append({ f.showId, f.title, f.author, f.coverUrl, QString(), f.isExplicit() });
    m_followRows->setEntries(rows);
}

bool MineTimelineController::hidden(const TimelineEntry &entry) const
{
    return m_hideExplicit && (entry.follow().isExplicit() || entry.episode().isExplicit);
}

void MineTimelineController::refreshTimelineRows()
{
    const Clock *clock = m_services.clock ? m_services.clock : Clock::system();
    QList<LibraryRow> rows;
    for (const TimelineEntry &entry : m_entries) {
        // Counts rows built, not entries walked, so entries skipped below take no place on the
        // page. The walk stops as soon as the page is full.
        if (rows.size() >= m_visibleCount)
            break;
        if ((m_showFilter && entry.showId() != *m_showFilter) || hidden(entry))
            continue;
        const RssEpisode &e = entry.episode();
        const FaveItem &f = entry.follow();
        LibraryRow row;
        row.key = entry.key();
        row.showId = f.showId;
        row.guid = e.guid;
        row.title = e.title;
        // An episode without its own image shows the cover of its show.
        row.coverUrl = e.imageUrl && !e.imageUrl->isEmpty() ? *e.imageUrl : f.coverUrl;
        if (e.publishedAt)
            row.metaTime = Labels::formatRelativeTime(*e.publishedAt, *clock, m_services.translate);
        row.showTitle = f.title;
        row.infoLine = Labels::episodeDurationLabel(e.durationMs, m_services.translate).value_or(QString());
        row.transcriptBadge = true;
        // The target marks a missing author or cover by an unset value, whereas the follow holds
        // an empty string.
        auto given = [](const QString &s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
        row.target = LibraryEpisodeTarget { e, f.showId, f.title, given(f.author), given(f.coverUrl) };
        rows.append(std::move(row));
    }
    m_timelineRows->setRows(std::move(rows));
    // Sent with every redraw because the row counts of both models decide the strip and timeline
    // states.
    Q_EMIT viewStateChanged();
}
