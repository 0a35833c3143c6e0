/*
 * Keeps the player moving through a stored queue. Starting an episode moves it to the head of the
 * store's pending rows, and a completion marks it played and starts what follows, unless the sleep
 * timer asks for a stop. An active temporary playlist comes first: its own episodes advance inside
 * it and leave the queue order alone, and it is parked when playback leaves it. Edits go to the
 * store and then through reload, which refreshes the cached rows and raises the version. onInit
 * must run before completions are noticed, and onClose ends that.
 */
#include "services/queue/play_queue_service.h"

#include "services/audio/audio_player_service.h"
#include "services/audio/sleep_timer_service.h"
#include "services/logger/log.h"
#include "services/queue/playback_store.h"
#include "services/queue/temp_playlist_service.h"
#include "utils/clock.h"
#include "utils/user_id.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
// Bookkeeping on the way to the next episode: a failing store is logged, and playing goes on.
template<typename F> void bestEffort(const char *what, F &&write)
{
    try {
        write();
    } catch (const std::exception &e) {
        Log::warning(
            u"[Queue] "_s + QString::fromLatin1(what) + u" failed: "_s + QString::fromUtf8(e.what()));
    }
}
} // namespace

PlayQueueService::PlayQueueService(AudioPlayerService *player, SleepTimerService *sleep,
    CurrentUserIdFn currentUserId, FlagFn minorModeEnabled, PlaybackStore *store, TempPlaylistService *temp,
    QObject *parent, Clock *clock)
    : QObject(parent)
    , m_player(player)
    , m_sleep(sleep)
    , m_currentUserId(std::move(currentUserId))
    , m_minorModeEnabled(std::move(minorModeEnabled))
    , m_store(store)
    , m_temp(temp)
    , m_clock(clock ? clock : Clock::system())
{ }

QString PlayQueueService::userId() const
{
    return UserId::orEmpty(m_currentUserId);
}

void PlayQueueService::onInit()
{
    reload();
    // The inner lambda takes the service as a parameter because a coroutine copies its parameters
    // into its own frame, while captures would be gone with the temporary lambda at the first
    // suspension.
    m_completion = connect(m_player, &AudioPlayerService::completionCountChanged, this, [this] {
        // A broken store must not stop the player; the queue just keeps what it had.
        [](QPointer<PlayQueueService> self) -> QCoro::Task<> {
            try {
                co_await self->handleCompleted();
            } catch (const std::exception &e) {
                Log::warning(u"Play queue completion failed: "_s + QString::fromUtf8(e.what()));
            }
        }(this);
    });
}

void PlayQueueService::onClose()
{
    disconnect(m_completion);
}

void PlayQueueService::bumpVersion()
{
    ++m_version;
    Q_EMIT versionChanged();
}

void PlayQueueService::reload()
{
    // If the store throws here, the old rows and version stay, and handleCompleted can still pick
    // the next row from them.
    m_items = m_store->pending(userId());
    bumpVersion();
}

std::optional<PlaybackRecord> PlayQueueService::head() const
{
    // Read from the store rather than from m_items, so the answer holds even after a failed
    // reload.
    const auto rows = m_store->pending(userId());
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QCoro::Task<bool> PlayQueueService::playNext(PlaybackRecord record)
{
    if (record.rssGuid.isEmpty() || record.audioUrl.isEmpty())
        co_return false;
    const auto &np = m_player->nowPlaying();
    if (np && record.sameEpisode(np->showId, np->guid))
        co_return false;
    m_store->insertAfterHead(userId(), record);
    reload();
    co_return true;
}

QCoro::Task<> PlayQueueService::playAt(int index)
{
    if (index < 0 || index >= m_items.size())
        co_return;
    co_await playRecord(m_items.at(index));
}

QCoro::Task<> PlayQueueService::playRecord(PlaybackRecord record)
{
    // Without parking first, a start of an episode that is also in the active temporary playlist
    // would only move that playlist's pointer in handleEpisodeStarted, not the queue head.
    m_temp->park();
    co_await m_player->playFromRecord(std::move(record));
}

void PlayQueueService::reorder(int from, int to)
{
    m_store->reorder(userId(), from, to);
    reload();
}

void PlayQueueService::removeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    const PlaybackRecord row = m_items.at(index);
    // The head stays while its episode is the current one; a head that waits behind other playback
    // can be removed.
    if (index == 0 && m_player->isCurrent(row.rssGuid))
        return;
    m_store->removeFromPending(userId(), row.showId, row.rssGuid);
    reload();
}

void PlayQueueService::removeExplicit()
{
    m_store->removeExplicitFromPending(userId());
    reload();
}

void PlayQueueService::handleEpisodeStarted(const NowPlaying &np)
{
    if (m_temp->isActive()) {
        // The queue is untouched here, but the version still rises so that listeners refresh.
        if (m_temp->containsEpisode(np.showId, np.guid)) {
            m_temp->updatePointer(np);
            bumpVersion();
            return;
        }
        m_temp->park();
    }
    const QString user = userId();
    const QDateTime now = m_clock->now().toUTC();
    // Must run before moveToHead, while the outgoing episode is still the head. It counts as
    // played from a ratio of 0.95: left at 57 of 60 minutes it is marked, at 56 it stays pending.
    if (const auto h = head(); h && !h->sameEpisode(np.showId, np.guid) && h->finished())
        m_store->markPlayed(user, h->showId, h->rssGuid, now);
    PlaybackRecord r;
    r.showId = np.showId;
    r.rssGuid = np.guid;
    r.title = np.title;
    r.audioUrl = np.audioUrl;
    r.showTitle = np.showTitle;
    r.coverUrl = np.coverUrl;
    r.durationMs = np.durationMs;
    r.isExplicit = np.isExplicit;
    r.updatedAt = now;
    m_store->moveToHead(user, r);
    reload();
}

bool PlayQueueService::consumeSleepStop()
{
    // Without a sleep timer no stop is ever requested.
    return m_sleep && m_sleep->consumeEndOfEpisodeStop();
}

QCoro::Task<> PlayQueueService::handleCompleted()
{
    const QString user = userId();
    // A copy, so that a later change in the player cannot alter which episode is being completed.
    const std::optional<NowPlaying> np = m_player->nowPlaying();
    const QDateTime now = m_clock->now().toUTC();
    if (m_temp->isActive() && np && m_temp->containsEpisode(np->showId, np->guid)) {
        // Marked before the sleep timer is asked, so an episode that ends in a stop is still
        // recorded as played.
        bestEffort("mark played", [&] { m_store->markPlayed(user, np->showId, np->guid, now); });
        bestEffort("reload", [&] { reload(); });
        if (!consumeSleepStop())
            co_await advanceTemp(np->guid);
        co_return;
    }
    if (const auto h = head(); h && np && h->sameEpisode(np->showId, np->guid)) {
        bestEffort("mark played", [&] { m_store->markPlayed(user, h->showId, h->rssGuid, now); });
        bestEffort("reload", [&] { reload(); });
    }
    if (consumeSleepStop())
        co_return;
    // The head after a failed mark is still the finished episode: the one after it plays.
    std::optional<PlaybackRecord> next = head();
    // With A and B queued and A finished, a successful mark leaves B as head. After a failed one A
    // is still in front and row 1, B, is taken; if A was alone, nothing plays. A head other than
    // the finished episode plays as it is.
    if (next && np && next->sameEpisode(np->showId, np->guid))
        next = m_items.size() > 1 ? std::optional(m_items.at(1)) : std::nullopt;
    if (next)
        co_await m_player->playFromRecord(*next);
}

QCoro::Task<> PlayQueueService::advanceTemp(QString finishedGuid)
{
    // Held as a copy across the await, since the cover and show values are needed after it.
    const std::optional<TempPlaylist> playlist = m_temp->active();
    std::optional<RssEpisode> next;
    if (playlist)
        next = co_await m_temp->nextAfterEnsured(finishedGuid);
    if (!next || !playlist) {
        // With no further episode the temporary playlist gives way and the queue's head resumes.
        m_temp->park();
        if (const auto h = head())
            co_await m_player->playFromRecord(*h);
        co_return;
    }
    co_await m_player->playEpisode(*next, playlist->coverUrl, playlist->showId, playlist->showTitle);
}

QCoro::Task<> PlayQueueService::playTempNeighbour(int offset)
{
    const auto playlist = m_temp->active();
    if (!playlist)
        co_return;
    const auto &np = m_player->nowPlaying();
    // With nothing loaded in the player, the playlist's own pointer tells where to step from.
    const QString guid = np ? np->guid : playlist->currentGuid;
    const auto &list = m_temp->episodes();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].guid != guid)
            continue;
        const qsizetype target = i + offset;
        // Stepping past either end does nothing: from index 0 an offset of -1 gives -1, which is
        // out of range.
        if (target >= 0 && target < list.size())
            co_await m_temp->playEpisode(list[target]);
        co_return;
    }
}

QCoro::Task<> PlayQueueService::skipToNext()
{
    if (m_temp->isActive()) {
        co_await playTempNeighbour(1);
        co_return;
    }
    // Row 0 is the current or parked episode, so the next one is row 1.
    if (m_items.size() > 1)
        co_await playAt(1);
}

QCoro::Task<> PlayQueueService::skipToPrevious()
{
    if (m_temp->isActive()) {
        co_await playTempNeighbour(-1);
        co_return;
    }
    if (const auto prev = previousPlayed())
        co_await playRecord(*prev);
}

std::optional<PlaybackRecord> PlayQueueService::previousPlayed() const
{
    const auto &np = m_player->nowPlaying();
    const bool hideExplicit = m_minorModeEnabled && m_minorModeEnabled();
    QList<PlaybackRecord> history;
    // A failed read leaves the list empty, so the caller finds no previous episode.
    bestEffort("read history", [&] { history = m_store->playedHistory(userId(), previousLookback); });
    for (const auto &r : std::as_const(history)) {
        if (np && r.sameEpisode(np->showId, np->guid))
            continue;
        if (hideExplicit && r.isExplicit)
            continue;
        return r;
    }
    return std::nullopt;
}
