/*
 * Builds the rows of the sheet's three tabs from the queue, temporary playlist and history
 * services, and sends row actions back to them. Service signals trigger rebuilds that read the
 * service afresh, make complete rows and hand them to a list model, which decides between a reset
 * and single-row updates. Playback position takes its own path through liveProgress, so position
 * updates do not rebuild lists. The first queue item is kept apart as the head, which shifts
 * up-next rows by one against queue indexes.
 */
#include "features/player/play_queue_sheet_controller.h"

#include "features/player/player_tasks.h"
#include "models/rss_episode.h"
#include "services/audio/audio_player_service.h"
#include "services/logger/log.h"
#include "services/queue/listening_history_controller.h"
#include "services/queue/play_queue_service.h"
#include "services/queue/temp_playlist_service.h"
#include "utils/clock.h"
#include "utils/labels.h"

#include <algorithm>

using namespace Qt::StringLiterals;

int QueueSheetRows::rowCount(const QModelIndex &parent) const
{
    // The list is flat: Qt's model contract wants 0 children for a valid parent.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant QueueSheetRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const QueueSheetRow &r = m_rows.at(index.row());
    switch (role) {
    case KeyRole:
        return r.key;
    case ShowIdRole:
        return r.showId;
    case GuidRole:
        return r.guid;
    case TitleRole:
        return r.title;
    case SubtitleRole:
        return r.subtitle;
    case CoverUrlRole:
        return r.coverUrl;
    case StoredProgressRole:
        return r.storedProgress;
    case LiveRole:
        return r.live;
    case BadgeRole:
        return r.badge;
    case BadgeMutedRole:
        return r.badgeMuted;
    case DimmedRole:
        return r.dimmed;
    case CheckmarkRole:
        return r.checkmark;
    default:
        return {};
    }
}

QHash<int, QByteArray> QueueSheetRows::roleNames() const
{
    return { { KeyRole, "rowKey" }, { ShowIdRole, "showId" }, { GuidRole, "guid" }, { TitleRole, "title" },
        { SubtitleRole, "subtitle" }, { CoverUrlRole, "coverUrl" }, { StoredProgressRole, "storedProgress" },
        { LiveRole, "live" }, { BadgeRole, "badge" }, { BadgeMutedRole, "badgeMuted" },
        { DimmedRole, "dimmed" }, { CheckmarkRole, "checkmark" } };
}

// Keys are compared in order. If they all match, only rows with changed content are signalled; an
// insertion, removal or reorder resets the model. Going from a, b, c to a, c resets, while a new
// badge on b sends one dataChanged for row 1.
void QueueSheetRows::setRows(const QList<QueueSheetRow> &rows)
{
    bool sameKeys = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameKeys && i < rows.size(); ++i)
        sameKeys = rows.at(i).key == m_rows.at(i).key;
    if (!sameKeys) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        Q_EMIT countChanged();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The defaulted comparison covers each field, so a field added to QueueSheetRow is taken
        // into account here without further work.
        if (rows.at(i) == m_rows.at(i))
            continue;
        m_rows[i] = rows.at(i);
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

void QueueSheetRows::moveRow(int from, int to)
{
    if (from < 0 || from >= m_rows.size() || to < 0 || to >= m_rows.size() || from == to)
        return;
    // Qt wants the destination as the row to insert before, counted before the move, while
    // QList::move takes the final index. Moving 1 to 3 therefore passes 4 here; moving 3 to 1
    // passes 1. Passing the plain index on a downward move would tell the view a different order
    // from the one stored.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    m_rows.move(from, to);
    endMoveRows();
}

PlayQueueSheetController::PlayQueueSheetController(Services services, QObject *parent)
    : QObject(parent)
    , m_player(services.player)
    , m_queue(services.queue)
    , m_temp(services.tempPlaylist)
    , m_history(services.history)
    , m_tr(std::move(services.translate))
    , m_clock(services.clock ? services.clock : Clock::system())
    , m_upNext(new QueueSheetRows(this))
    , m_tempRows(new QueueSheetRows(this))
    , m_historyRows(new QueueSheetRows(this))
{
    // Chosen once. A temporary list that starts or ends later rebuilds its rows but does not
    // switch the tab.
    m_tab = initialTab(m_temp);
    if (m_player) {
        // Queue and temporary rows carry a live flag and a badge that depend on the loaded episode
        // and on whether it plays. History rows carry neither, so they are left alone.
        auto playerMoved = [this] {
            rebuildQueue();
            rebuildTemp();
            Q_EMIT playerChanged();
        };
        connect(m_player, &AudioPlayerService::nowPlayingChanged, this, playerMoved);
        connect(m_player, &AudioPlayerService::playingChanged, this, playerMoved);
        connect(m_player, &AudioPlayerService::progressWriteCountChanged, this, [this] {
            rebuildQueue();
            rebuildTemp();
        });
        connect(m_player, &AudioPlayerService::positionChanged, this, [this] {
            if (m_liveStep.moved(liveProgress()))
                Q_EMIT liveProgressChanged();
        });
        // A new duration rescales the fraction, so the signal goes out whatever moved() returns,
        // unlike for a position change.
        connect(m_player, &AudioPlayerService::durationChanged, this, [this] {
            m_liveStep.moved(liveProgress());
            Q_EMIT liveProgressChanged();
        });
    }
    if (m_queue)
        connect(m_queue, &PlayQueueService::versionChanged, this, [this] {
            rebuildQueue();
            rebuildTemp();
            rebuildHistory();
        });
    if (m_temp) {
        connect(m_temp, &TempPlaylistService::activeChanged, this, &PlayQueueSheetController::rebuildTemp);
        connect(m_temp, &TempPlaylistService::episodesChanged, this, &PlayQueueSheetController::rebuildTemp);
        connect(m_temp, &TempPlaylistService::loadingChanged, this, &PlayQueueSheetController::rebuildTemp);
    }
    if (m_history)
        connect(
            m_history, &ListeningHistoryController::changed, this, &PlayQueueSheetController::rebuildHistory);
    // The connections report only later changes, so the first contents have to be read here.
    rebuildQueue();
    rebuildTemp();
    rebuildHistory();
}

int PlayQueueSheetController::initialTab(const TempPlaylistService *temp)
{
    return temp && temp->isActive() ? 1 : 0;
}

void PlayQueueSheetController::setTab(int tab)
{
    // Values out of range land on the nearest tab: 7 becomes 2, the history.
    tab = std::clamp(tab, 0, 2);
    if (m_tab == tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

bool PlayQueueSheetController::isNowPlaying(const QString &showId, const QString &guid) const
{
    if (!m_player || !m_player->nowPlaying())
        return false;
    const NowPlaying &np = *m_player->nowPlaying();
    // Both ids must match, so equal guids in two different shows are not confused.
    return np.showId == showId && np.guid == guid;
}

bool PlayQueueSheetController::playing() const
{
    return m_player && m_player->nowPlaying() && m_player->playing();
}

QString PlayQueueSheetController::nowPlayingShowId() const
{
    return m_player && m_player->nowPlaying() ? m_player->nowPlaying()->showId : QString();
}

QString PlayQueueSheetController::nowPlayingGuid() const
{
    return m_player && m_player->nowPlaying() ? m_player->nowPlaying()->guid : QString();
}

double PlayQueueSheetController::liveProgress() const
{
    if (!m_player || !m_player->nowPlaying())
        return 0;
    const auto duration = m_player->duration();
    if (!duration || *duration <= 0)
        return 0;
    return std::clamp(double(m_player->position()) / double(*duration), 0.0, 1.0);
}

bool PlayQueueSheetController::rowIsPlaying(const QString &showId, const QString &guid) const
{
    // isNowPlaying() is true only with a player present, so it has to stay the first operand.
    return isNowPlaying(showId, guid) && m_player->playing();
}

QString PlayQueueSheetController::joinSubtitle(
    const std::optional<QString> &first, const std::optional<QString> &second) const
{
    // Missing and empty parts are skipped, so the separator appears only between two real texts.
    QStringList parts;
    if (first && !first->isEmpty())
        parts << *first;
    if (second && !second->isEmpty())
        parts << *second;
    return parts.join(QStringLiteral(" · "));
}

QueueSheetRow PlayQueueSheetController::rowOf(const PlaybackRecord &record, const QString &keyPrefix) const
{
    QueueSheetRow row;
    // The prefix keeps keys apart when one episode is in several lists: show s1 with guid e7 is
    // queue-s1-e7 in one and history-s1-e7 in the other. setRows() relies on these keys to
    // recognise a row.
    row.key = keyPrefix + record.showId + u'-' + record.rssGuid;
    row.showId = record.showId;
    row.guid = record.rssGuid;
    row.title = record.title;
    row.coverUrl = record.coverUrl.value_or(QString());
    // Unknown progress becomes -1, outside the range in which a progress line is drawn.
    row.storedProgress = record.progress().value_or(-1);
    return row;
}

void PlayQueueSheetController::rebuildQueue()
{
    const QList<PlaybackRecord> items = m_queue ? m_queue->items() : QList<PlaybackRecord>();
    QVariantMap head;
    QList<QueueSheetRow> rows;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const PlaybackRecord &r = items.at(i);
        QueueSheetRow row = rowOf(r, QStringLiteral("queue-"));
        row.subtitle = joinSubtitle(r.showTitle, Labels::episodeDurationLabel(r.durationMs, m_tr));
        // Item 0 becomes the head and never enters the up-next model, so model row i is queue item
        // i + 1. Its badge says now playing only while it is both loaded and playing; a loaded but
        // paused head counts as parked.
        if (i == 0) {
            row.live = isNowPlaying(r.showId, r.rssGuid);
            row.badge = row.live && m_player->playing() ? QStringLiteral("player.queue.nowPlaying")
                                                        : QStringLiteral("player.queue.parked");
            // The names repeat those in QueueSheetRows::roleNames(), so the head reads like a row;
            // a renamed role has to be renamed here too. The key is fixed and does not follow the
            // episode.
            head = { { u"rowKey"_s, QStringLiteral("queue-current") }, { u"showId"_s, row.showId },
                { u"guid"_s, row.guid }, { u"title"_s, row.title }, { u"subtitle"_s, row.subtitle },
                { u"coverUrl"_s, row.coverUrl }, { u"storedProgress"_s, row.storedProgress },
                { u"live"_s, row.live }, { u"badge"_s, row.badge }, { u"badgeMuted"_s, false },
                { u"dimmed"_s, false }, { u"checkmark"_s, false } };
            continue;
        }
        rows << row;
    }
    m_upNext->setRows(rows);
    // An empty queue leaves the map empty, which is what hasHead() tests. Comparing whole maps
    // avoids a signal when a rebuild changed nothing in the head.
    if (head != m_head) {
        m_head = head;
        Q_EMIT queueChanged();
    }
}

QString PlayQueueSheetController::tempState() const
{
    if (!m_temp || !m_temp->hasPlaylist())
        return QStringLiteral("none");
    // Episodes are tested before loading, so a list that already has rows stays visible during a
    // reload.
    if (!m_temp->episodes().isEmpty())
        return QStringLiteral("list");
    return m_temp->loading() ? QStringLiteral("loading") : QStringLiteral("error");
}

QString PlayQueueSheetController::tempShowTitle() const
{
    return m_temp && m_temp->active() ? m_temp->active()->showTitle.value_or(QString()) : QString();
}

bool PlayQueueSheetController::tempNewestFirst() const
{
    // Without an active playlist the answer is newest first.
    return !m_temp || !m_temp->active() || m_temp->active()->newestFirst;
}

bool PlayQueueSheetController::tempParked() const
{
    return m_temp && m_temp->active() && m_temp->active()->parked;
}

int PlayQueueSheetController::tempCurrentIndex() const
{
    if (!m_temp || !m_temp->active())
        return -1;
    const QString current = m_temp->active()->currentGuid;
    const auto &episodes = m_temp->episodes();
    for (qsizetype i = 0; i < episodes.size(); ++i)
        if (episodes.at(i).guid == current)
            return int(i);
    return -1;
}

void PlayQueueSheetController::rebuildTemp()
{
    QList<QueueSheetRow> rows;
    if (m_temp && m_temp->active()) {
        const TempPlaylist &list = *m_temp->active();
        QHash<QString, PlaybackRecord> records;
        // A failed lookup costs only the progress and the played marks; the rows are still built,
        // from an empty map.
        try {
            records = m_temp->showRecordsByGuid();
        } catch (const std::exception &e) {
            Log::warning(u"Temp list records failed: "_s + QString::fromUtf8(e.what()));
        }
        for (const RssEpisode &e : m_temp->episodes()) {
            QueueSheetRow row;
            row.key = u"temp-"_s + e.guid;
            row.showId = list.showId;
            row.guid = e.guid;
            row.title = e.title;
            row.subtitle = Labels::episodeDurationLabel(e.durationMs, m_tr).value_or(QString());
            // The episode's own image comes first, then the show's cover, then an empty string.
            row.coverUrl = e.imageUrl.value_or(list.coverUrl.value_or(QString()));
            const auto record = records.constFind(e.guid);
            if (record != records.constEnd())
                row.storedProgress = record->progress().value_or(-1);
            const bool current = e.guid == list.currentGuid;
            row.live = current && isNowPlaying(list.showId, e.guid);
            // For the current episode the list's parked flag outranks the player state, so a
            // parked list shows a muted badge even if that episode is playing. The dimmed look and
            // checkmark go only to other rows: a current episode already marked as played keeps
            // its badge and stays undimmed.
            if (current) {
                if (list.parked)
                    row.badge = QStringLiteral("player.queue.tempParked");
                else if (row.live && m_player->playing())
                    row.badge = QStringLiteral("player.queue.nowPlaying");
                else
                    row.badge = QStringLiteral("player.queue.parked");
                row.badgeMuted = list.parked;
            } else if (record != records.constEnd() && record->played) {
                row.dimmed = true;
                row.checkmark = true;
            }
            rows << row;
        }
    }
    m_tempRows->setRows(rows);
    // Sent on each rebuild, because state, title, direction and parked flag can change while the
    // rows stay equal.
    Q_EMIT tempChanged();
}

void PlayQueueSheetController::rebuildHistory()
{
    // The full records are kept because playHistory() needs more than a row holds. Rows are made
    // from them one for one, so a row number is valid in both lists.
    m_historyRecords = m_history ? m_history->playedHistory() : QList<PlaybackRecord>();
    QList<QueueSheetRow> rows;
    for (const PlaybackRecord &r : std::as_const(m_historyRecords)) {
        QueueSheetRow row = rowOf(r, QStringLiteral("history-"));
        row.storedProgress = -1; // no progress line here
        // A record without a played time is dated by its last update.
        const QDateTime when = r.playedAt.value_or(r.updatedAt);
        row.subtitle = joinSubtitle(r.showTitle, Labels::formatRelativeTime(when, *m_clock, m_tr));
        rows << row;
    }
    m_historyRows->setRows(rows);
    Q_EMIT historyChanged();
}

void PlayQueueSheetController::playQueueAt(int index)
{
    if (m_queue && index >= 0 && index < m_queue->items().size())
        PlayerTasks::runLogged(m_queue->playAt(index), QStringLiteral("Play queue row failed"));
}

void PlayQueueSheetController::removeUpNext(int row)
{
    // With 3 queue items the up-next rows are 0 and 1; row 2 would mean item 3 and is refused.
    if (!m_queue || row < 0 || row + 1 >= m_queue->items().size())
        return;
    try {
        m_queue->removeAt(row + 1);
    } catch (const std::exception &e) {
        Log::warning(u"Queue remove failed: "_s + QString::fromUtf8(e.what()));
        // Reads the queue again after a failure, so the rows show what it really holds.
        rebuildQueue();
    }
}

void PlayQueueSheetController::moveUpNext(int from, int to)
{
    const int count = m_upNext->rowCount();
    if (!m_queue || from < 0 || to < 0 || from >= count || to >= count || from == to)
        return;
    // The model moves first, so when the rebuild follows an accepted move the keys are already in
    // the new order and setRows() need not reset the list. A drop from row 0 to row 2 becomes
    // reorder(1, 3), since the head is item 0.
    m_upNext->moveRow(from, to);
    try {
        m_queue->reorder(from + 1, to + 1);
    } catch (const std::exception &e) {
        Log::warning(u"Queue reorder failed: "_s + QString::fromUtf8(e.what()));
    }
    // The list follows the store: a refused move goes back.
    rebuildQueue();
}

void PlayQueueSheetController::tempShown()
{
    if (m_tempLoadAsked || !m_temp)
        return;
    // Set before the load starts and not cleared on failure, so showing the tab again does not
    // load again. After an error retryTemp() is the way back, as it ignores this flag.
    m_tempLoadAsked = true;
    PlayerTasks::runLogged(m_temp->ensureEpisodes(), QStringLiteral("Temp list load failed"));
}

std::optional<RssEpisode> PlayQueueSheetController::tempEpisodeAt(int row) const
{
    // Temporary rows are built one per episode in the same order, so a row number indexes the
    // episodes directly. A stale or negative row gives nullopt, and playTemp() then does nothing.
    if (!m_temp || row < 0 || row >= m_temp->episodes().size())
        return std::nullopt;
    return m_temp->episodes().at(row);
}

void PlayQueueSheetController::playTemp(int row)
{
    if (const auto episode = tempEpisodeAt(row))
        PlayerTasks::runLogged(m_temp->playEpisode(*episode), QStringLiteral("Temp list play failed"));
}

void PlayQueueSheetController::toggleTempDirection()
{
    if (m_temp && m_temp->active())
        m_temp->setDirection(!m_temp->active()->newestFirst);
}

void PlayQueueSheetController::clearTemp()
{
    if (m_temp)
        m_temp->exit();
}

void PlayQueueSheetController::retryTemp()
{
    if (m_temp)
        PlayerTasks::runLogged(m_temp->ensureEpisodes(), QStringLiteral("Temp list load failed"));
}

void PlayQueueSheetController::playHistory(int row)
{
    // Plays the record kept by the last rebuild, the one the row was drawn from, rather than
    // asking the history service again.
    if (m_queue && row >= 0 && row < m_historyRecords.size())
        PlayerTasks::runLogged(
            m_queue->playRecord(m_historyRecords.at(row)), QStringLiteral("Play history row failed"));
}

void PlayQueueSheetController::rowPlayPressed(int tab, int row)
{
    QString showId;
    QString guid;
    // Here row 0 is the head, so the first up-next row must arrive as 1. The ids come from the
    // queue itself because m_upNext lacks the head.
    if (tab == 0 && m_queue && row >= 0 && row < m_queue->items().size()) {
        showId = m_queue->items().at(row).showId;
        guid = m_queue->items().at(row).rssGuid;
    } else if (tab == 1 && row >= 0 && row < m_tempRows->rowCount()) {
        showId = m_tempRows->rows().at(row).showId;
        guid = m_tempRows->rows().at(row).guid;
    } else if (tab == 2 && row >= 0 && row < m_historyRecords.size()) {
        showId = m_historyRecords.at(row).showId;
        guid = m_historyRecords.at(row).rssGuid;
    } else {
        // An unknown tab or a row out of range does nothing.
        return;
    }
    // The loaded episode is paused or resumed from whichever tab it is pressed in, without being
    // started again through the queue or the playlist. A match also proves that m_player is set.
    if (isNowPlaying(showId, guid)) {
        if (m_player->playing())
            m_player->requestPause();
        else
            m_player->requestResume();
        return;
    }
    if (tab == 0)
        playQueueAt(row);
    else if (tab == 1)
        playTemp(row);
    else
        playHistory(row);
}
