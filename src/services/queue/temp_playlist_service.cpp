/*
 * Keeps one show's episodes playing in order outside the queue, with the current episode and
 * direction saved as JSON in the playback meta. Changes to the playlist go through store(), which
 * swaps in a new value, signals it, rebuilds the list in playing order and writes the meta.
 * Episodes are held newest first in m_canonical, and m_episodes is derived from that list and the
 * direction. When m_canonical is empty, ensureEpisodes() starts one feed load and callers wait on
 * loadSettled. resetLoad() must run before the playlist is replaced, so that a load in flight
 * cannot fill in the wrong episodes.
 */
#include "services/queue/temp_playlist_service.h"

#include "services/audio/audio_player_service.h"
#include "services/catalog/takedown_service.h"
#include "services/logger/log.h"
#include "services/podcast/podcast_feed_service.h"
#include "services/queue/playback_store.h"
#include "utils/clock.h"
#include "utils/user_id.h"

#include <QCoroSignal>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>

using namespace Qt::StringLiterals;

// An absent argument keeps the old value, so park() can change only the flag while the current
// guid and direction carry over.
TempPlaylist TempPlaylist::copyWith(
    std::optional<QString> guid, std::optional<bool> newest, std::optional<bool> isParked) const
{
    TempPlaylist t = *this;
    if (guid)
        t.currentGuid = *guid;
    if (newest)
        t.newestFirst = *newest;
    if (isParked)
        t.parked = *isParked;
    return t;
}

QString TempPlaylist::toJson() const
{
    QJsonObject o { { u"show_id"_s, showId }, { u"feed_url"_s, feedUrl }, { u"newest_first"_s, newestFirst },
        { u"current_guid"_s, currentGuid }, { u"parked"_s, parked } };
    // Unset optionals are left out rather than written empty, so fromJson gives them back as
    // unset.
    if (showTitle)
        o.insert(u"show_title"_s, *showTitle);
    if (coverUrl)
        o.insert(u"cover_url"_s, *coverUrl);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Numbers are accepted as text, so an id stored as 42 reads as "42". Null, arrays and objects give
// an empty string, which fromJson rejects for the required fields.
static QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? u"true"_s : u"false"_s;
    return {};
}

std::optional<TempPlaylist> TempPlaylist::fromJson(const QString &text)
{
    QJsonParseError err;
    const auto doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    TempPlaylist t;
    t.showId = textOf(o.value(u"show_id"));
    t.feedUrl = textOf(o.value(u"feed_url"));
    t.currentGuid = textOf(o.value(u"current_guid"));
    if (t.showId.isEmpty() || t.feedUrl.isEmpty() || t.currentGuid.isEmpty())
        return std::nullopt;
    if (o.contains(u"show_title") && !o.value(u"show_title").isNull())
        t.showTitle = textOf(o.value(u"show_title"));
    if (o.contains(u"cover_url") && !o.value(u"cover_url").isNull())
        t.coverUrl = textOf(o.value(u"cover_url"));
    const QJsonValue nf = o.value(u"newest_first");
    // Only a literal false turns this off: a missing key or the string "false" still means newest
    // first.
    t.newestFirst = !(nf.isBool() && nf.toBool() == false);
    const QJsonValue p = o.value(u"parked");
    t.parked = p.isBool() && p.toBool();
    return t;
}

TempPlaylistService::TempPlaylistService(AudioPlayerService *player, CurrentUserIdFn currentUserId,
    PodcastFeedService *feeds, PlaybackStore *store, const TakedownService *takedowns, QObject *parent,
    Clock *clock)
    : QObject(parent)
    , m_player(player)
    , m_currentUserId(std::move(currentUserId))
    , m_feeds(feeds)
    , m_takedowns(takedowns)
    , m_store(store)
    , m_clock(clock ? clock : Clock::system())
{ }

QString TempPlaylistService::userId() const
{
    return UserId::orEmpty(m_currentUserId);
}

// Answers for a parked playlist too, which is what resumeParked() relies on.
std::optional<PlaybackRecord> TempPlaylistService::currentRecord() const
{
    if (!m_active)
        return std::nullopt;
    return m_store->find(userId(), m_active->showId, m_active->currentGuid);
}

// The signal fires only when the list really differs, so store() can call this on every pointer
// move without disturbing listeners. With m_canonical [3, 2, 1] and newestFirst false the result
// is [1, 2, 3]; without a playlist it is empty.
void TempPlaylistService::rebuildEpisodes()
{
    QList<RssEpisode> next;
    if (m_active) {
        next = m_canonical;
        if (!m_active->newestFirst)
            std::reverse(next.begin(), next.end());
    }
    if (next != m_episodes) {
        m_episodes = std::move(next);
        Q_EMIT episodesChanged();
    }
}

void TempPlaylistService::store(std::optional<TempPlaylist> playlist)
{
    m_active = std::move(playlist);
    Q_EMIT activeChanged();
    rebuildEpisodes();
    // The list in memory is what plays; a store that fails to keep it loses only the restart.
    try {
        m_store->writeMeta(userId(), QString::fromLatin1(metaKey),
            m_active ? std::optional<QString>(m_active->toJson()) : std::nullopt);
    } catch (const std::exception &e) {
        Log::warning(u"[Queue] temporary playlist not saved: "_s + QString::fromUtf8(e.what()));
    }
}

void TempPlaylistService::setLoading(bool value)
{
    if (m_loading == value)
        return;
    m_loading = value;
    Q_EMIT loadingChanged();
}

// Does not touch m_episodes; callers rebuild it afterwards, directly or through store().
void TempPlaylistService::resetLoad(QList<RssEpisode> canonical)
{
    m_canonical = std::move(canonical);
    ++m_generation;
    // Remembered before the flag is cleared, and the flag is cleared before the signal, because
    // waiters in ensureEpisodes() test it again on waking and would otherwise keep waiting.
    const bool wasRunning = m_loadRunning;
    m_loadRunning = false;
    setLoading(false);
    if (wasRunning)
        Q_EMIT loadSettled(); // waiters see the new state rather than the overtaken load
}

QCoro::Task<> TempPlaylistService::enterAndPlay(QList<RssEpisode> episodes, QString feedUrl, bool newestFirst,
    std::optional<QString> coverUrl, QString showId, std::optional<QString> showTitle)
{
    if (episodes.isEmpty() || feedUrl.isEmpty())
        co_return;
    const RssEpisode first = episodes.first();
    // The episodes arrive in playing order, so an oldest-first [1, 2, 3] starts with 1 but is kept
    // as [3, 2, 1]. As the list is not empty, no feed load is needed.
    QList<RssEpisode> canonical = episodes;
    if (!newestFirst)
        std::reverse(canonical.begin(), canonical.end());
    resetLoad(std::move(canonical));
    store(TempPlaylist { showId, feedUrl, showTitle, coverUrl, newestFirst, first.guid, false });
    co_await m_player->playEpisode(first, coverUrl, showId, showTitle);
}

// Also unparks the playlist. The pointer is stored before playback is requested.
QCoro::Task<> TempPlaylistService::playEpisode(RssEpisode episode)
{
    if (!m_active)
        co_return;
    const TempPlaylist next = m_active->copyWith(episode.guid, std::nullopt, false);
    store(next);
    co_await m_player->playEpisode(episode, next.coverUrl, next.showId, next.showTitle);
}

// Keeps the playlist and its position but makes isActive() false, so nextAfterEnsured() offers
// nothing until playback resumes.
void TempPlaylistService::park()
{
    if (m_active && !m_active->parked)
        store(m_active->copyWith(std::nullopt, std::nullopt, true));
}

// Without a stored record for the current episode nothing happens and the playlist stays parked.
QCoro::Task<> TempPlaylistService::resumeParked()
{
    const auto record = currentRecord();
    if (!record)
        co_return;
    if (m_active && m_active->parked)
        store(m_active->copyWith(std::nullopt, std::nullopt, false));
    co_await m_player->playFromRecord(*record);
}

void TempPlaylistService::exit()
{
    m_active.reset();
    Q_EMIT activeChanged();
    resetLoad({});
    rebuildEpisodes();
    m_store->writeMeta(userId(), QString::fromLatin1(metaKey), std::nullopt);
}

// The current episode stays put and only its neighbours swap: in [3, 2, 1] at 2 the next is 1,
// after the flip it is 3.
void TempPlaylistService::setDirection(bool newestFirst)
{
    if (m_active && m_active->newestFirst != newestFirst)
        store(m_active->copyWith(std::nullopt, newestFirst, std::nullopt));
}

void TempPlaylistService::updatePointer(const NowPlaying &np)
{
    if (!m_active)
        return;
    store(m_active->copyWith(np.guid, std::nullopt, std::nullopt));
    const QString user = userId();
    // An existing record is left alone, so its saved progress is not overwritten by this fresh
    // one.
    if (m_store->find(user, np.showId, np.guid))
        return;
    PlaybackRecord r;
    r.showId = np.showId;
    r.rssGuid = np.guid;
    r.title = np.title;
    r.audioUrl = np.audioUrl;
    r.showTitle = np.showTitle;
    r.coverUrl = np.coverUrl;
    r.durationMs = np.durationMs;
    r.isExplicit = np.isExplicit;
    r.updatedAt = m_clock->now().toUTC();
    m_store->upsertProgress(user, r);
}

QCoro::Task<std::optional<RssEpisode>> TempPlaylistService::nextAfterEnsured(QString guid)
{
    if (!isActive())
        co_return std::nullopt;
    co_await ensureEpisodes();
    // The last episode and an unknown guid both yield nothing. The size is signed, so an empty
    // list skips the loop.
    for (qsizetype i = 0; i + 1 < m_episodes.size(); ++i) {
        if (m_episodes[i].guid == guid)
            co_return m_episodes[i + 1];
    }
    co_return std::nullopt;
}

QCoro::Task<> TempPlaylistService::ensureEpisodes()
{
    if (!m_canonical.isEmpty() || !m_active)
        co_return;
    // The task runs at once up to its first wait, so m_loadRunning is already set when the loop
    // below tests it, or cleared again if the load finished without waiting.
    if (!m_loadRunning)
        runLoad(); // settles through loadSettled
    QPointer<TempPlaylistService> self(this);
    // A loop, since a new load may have begun by the time this wakes. The guarded pointer ends it
    // if the service is destroyed meanwhile.
    while (self && m_loadRunning)
        co_await qCoro(this, &TempPlaylistService::loadSettled);
}

QCoro::Task<> TempPlaylistService::runLoad()
{
    if (!m_active)
        co_return;
    QPointer<TempPlaylistService> self(this);
    // Taken before the first wait, as both may change during it. If a load starts at generation 4
    // and a reset makes it 5, the result is dropped.
    const quint64 generation = m_generation;
    const TempPlaylist playlist = *m_active;
    m_loadRunning = true;
    setLoading(true);
    try {
        QFuture<QList<RssEpisode>> future = m_feeds->loadEpisodes(playlist.feedUrl);
        // Waited through a watcher: a feed service that went away cancels its futures without
        // a result, which QCoro's own wait would read.
        if (!future.isFinished()) {
            QFutureWatcher<QList<RssEpisode>> watcher;
            watcher.setFuture(future);
            co_await qCoro(&watcher, &QFutureWatcherBase::finished);
        }
        future.waitForFinished(); // rethrows the loader's failure
        // A cancelled future can finish with no result; that counts as an empty list.
        QList<RssEpisode> list = future.resultCount() > 0 ? future.result() : QList<RssEpisode> {};
        if (self)
            list = visibleRssEpisodes(m_takedowns.data(), playlist.showId, list);
        // An empty result is not kept, so the next ensureEpisodes() tries the feed again, as it
        // does after a failure.
        if (self && generation == m_generation && !list.isEmpty()) {
            m_canonical = std::move(list);
            rebuildEpisodes();
        }
    } catch (const PodcastFeedException &e) {
        Log::warning(u"Temp playlist feed load failed show="_s + playlist.showId + u": "_s + e.cause());
    } catch (const std::exception &e) {
        Log::warning(u"Temp playlist feed load failed show="_s + playlist.showId + u": "_s
            + QString::fromUtf8(e.what()));
    }
    // Reached after failures too, so waiters are always released. An overtaken load leaves the
    // flags alone: resetLoad() has already cleared them and they may now belong to a newer load.
    if (self && generation == m_generation) {
        m_loadRunning = false;
        setLoading(false);
        Q_EMIT loadSettled();
    }
}

bool TempPlaylistService::containsEpisode(const QString &showId, const QString &guid) const
{
    if (!m_active || m_active->showId != showId)
        return false;
    // Until the episodes are loaded membership cannot be checked, so every guid of this show is
    // accepted.
    if (m_canonical.isEmpty() || guid == m_active->currentGuid)
        return true;
    return std::any_of(
        m_canonical.begin(), m_canonical.end(), [&](const RssEpisode &e) { return e.guid == guid; });
}

QHash<QString, PlaybackRecord> TempPlaylistService::showRecordsByGuid() const
{
    QHash<QString, PlaybackRecord> out;
    if (!m_active)
        return out;
    for (const auto &r : m_store->showRecords(userId(), m_active->showId))
        out.insert(r.rssGuid, r);
    return out;
}

void TempPlaylistService::reload()
{
    // Empties the list before the meta is read, so the previous episodes are not shown under the
    // playlist read next.
    resetLoad({});
    rebuildEpisodes();
    std::optional<TempPlaylist> read;
    if (const auto text = m_store->readMeta(userId(), QString::fromLatin1(metaKey)))
        read = TempPlaylist::fromJson(*text);
    m_active = std::move(read);
    Q_EMIT activeChanged();
    rebuildEpisodes();
    // Not awaited: the feed load goes on by itself and reports through the signals.
    if (m_active)
        ensureEpisodes();
}
