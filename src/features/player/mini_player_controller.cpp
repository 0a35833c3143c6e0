/*
 * Chooses what the mini player shows and turns its taps and drags into calls on the services. A
 * loaded episode is read straight from the player; when there is none, refresh() picks a parked
 * record from the playlist or the queue and keeps it in m_parked. Changes in the services lead
 * back to refresh() or to a narrower signal. Progress has its own path, so that playback doesn't
 * redraw a bar that is hidden or whose drawn length hasn't moved.
 */
#include "features/player/mini_player_controller.h"

#include "features/player/player_expansion.h"
#include "features/player/player_tasks.h"
#include "services/audio/audio_player_service.h"
#include "services/queue/play_queue_service.h"
#include "services/queue/temp_playlist_service.h"

#include <algorithm>
#include <cmath>

MiniPlayerController::MiniPlayerController(Services services, QObject *parent)
    : QObject(parent)
    , m_player(services.player)
    , m_queue(services.queue)
    , m_temp(services.tempPlaylist)
    , m_shrink(services.shrink)
    , m_openNowPlaying(std::move(services.openNowPlaying))
{
    if (m_player) {
        connect(m_player, &AudioPlayerService::nowPlayingChanged, this, &MiniPlayerController::refresh);
        // Saved progress changes the parked record's fraction.
        connect(
            m_player, &AudioPlayerService::progressWriteCountChanged, this, &MiniPlayerController::refresh);
        connect(m_player, &AudioPlayerService::playingChanged, this, &MiniPlayerController::playingChanged);
        // Every announcement redraws the window, hidden bars included: only a drawn pixel's move.
        connect(m_player, &AudioPlayerService::positionChanged, this, [this] {
            // m_drawn is tested first, so a hidden bar costs no progress calculation. setDrawn()
            // catches up when the bar returns.
            if (m_drawn && m_progressStep.moved(progress()))
                Q_EMIT progressChanged();
        });
        connect(
            m_player, &AudioPlayerService::durationChanged, this, &MiniPlayerController::announceProgress);
    }
    if (m_queue)
        connect(m_queue, &PlayQueueService::versionChanged, this, &MiniPlayerController::refresh);
    if (m_temp)
        connect(m_temp, &TempPlaylistService::activeChanged, this, &MiniPlayerController::refresh);
    if (m_shrink)
        connect(m_shrink, &MiniPlayerShrink::shrunkChanged, this, &MiniPlayerController::shrunkChanged);
    // Picks the parked item for the state the services are already in, as no signal has come yet.
    refresh();
}

// Picks the parked item anew. An active playlist without a record gives way to the queue head, and
// an idle playlist's record is still used when the queue is empty. With an episode loaded, or no
// player, both values stay empty and an earlier parked item is dropped.
void MiniPlayerController::refresh()
{
    std::optional<PlaybackRecord> parked;
    bool fromPlaylist = false;
    if (m_player && !m_player->nowPlaying()) {
        std::optional<PlaybackRecord> playlistRecord;
        if (m_temp)
            playlistRecord = m_temp->currentRecord();
        std::optional<PlaybackRecord> head;
        if (m_queue && !m_queue->items().isEmpty())
            head = m_queue->items().first();
        // The engaged playlist goes first; otherwise the queue does.
        const bool playlistFirst = m_temp && m_temp->isActive();
        if (playlistFirst) {
            fromPlaylist = playlistRecord.has_value();
            parked = playlistRecord ? playlistRecord : head;
        } else {
            fromPlaylist = !head && playlistRecord.has_value();
            parked = head ? head : playlistRecord;
        }
    }
    // Both members are set before the signals, since handlers read them back at once.
    m_parked = parked;
    m_parkedFromPlaylist = parked && fromPlaylist;
    Q_EMIT contentChanged();
    announceProgress();
    Q_EMIT playingChanged();
}

// For jumps such as new content, a new duration or a new bar length. It announces without asking
// whether a pixel moved, but still hands the step the new value, so later position changes are
// measured from here.
void MiniPlayerController::announceProgress()
{
    m_progressStep.moved(progress());
    if (m_drawn)
        Q_EMIT progressChanged();
}

void MiniPlayerController::setDrawn(bool drawn)
{
    if (m_drawn == drawn)
        return;
    m_drawn = drawn;
    Q_EMIT drawnChanged();
    // What it missed while hidden.
    if (m_drawn)
        announceProgress();
}

void MiniPlayerController::setProgressPixels(double pixels)
{
    // Anything not finite becomes 1000, and a bar of 0 pixels counts as 1. A NaN would pass
    // through the clamp and, never equal to itself, would signal on every call.
    pixels = std::isfinite(pixels) ? std::clamp(pixels, 1.0, 100'000.0) : 1000.0;
    if (m_progressPixels == pixels)
        return;
    m_progressPixels = pixels;
    m_progressStep.setSteps(pixels);
    Q_EMIT drawnChanged();
    announceProgress();
}

QString MiniPlayerController::mode() const
{
    if (!m_player)
        return {};
    if (m_player->nowPlaying()) {
        // The episode's own page is on top, so the bar shows nothing. It doesn't fall back to a
        // parked item, because an episode is loaded.
        if (!m_hiddenForGuid.isEmpty() && m_player->nowPlaying()->guid == m_hiddenForGuid)
            return {};
        return QStringLiteral("loaded");
    }
    return m_parked ? QStringLiteral("parked") : QString();
}

QString MiniPlayerController::title() const
{
    if (m_player && m_player->nowPlaying())
        return m_player->nowPlaying()->title;
    return m_parked ? m_parked->title : QString();
}

QString MiniPlayerController::showTitle() const
{
    if (m_player && m_player->nowPlaying())
        return m_player->nowPlaying()->showTitle.value_or(QString());
    return m_parked ? m_parked->showTitle.value_or(QString()) : QString();
}

QString MiniPlayerController::coverUrl() const
{
    if (m_player && m_player->nowPlaying())
        return m_player->nowPlaying()->coverUrl.value_or(QString());
    return m_parked ? m_parked->coverUrl.value_or(QString()) : QString();
}

QString MiniPlayerController::parkedSource() const
{
    // Asks mode() rather than m_parked, so a loaded episode wins even before refresh() has dropped
    // the parked record.
    if (mode() != u"parked")
        return {};
    return m_parkedFromPlaylist ? QStringLiteral("playlist") : QStringLiteral("queue");
}

bool MiniPlayerController::playing() const
{
    return m_player && m_player->nowPlaying() && m_player->playing();
}

double MiniPlayerController::fraction(qint64 positionMs, std::optional<qint64> durationMs)
{
    // 30,000 of 120,000 ms gives 0.25, and a position past the end gives 1. An unknown or zero
    // duration is caught here, before the division.
    if (!durationMs || *durationMs <= 0)
        return 0;
    return std::clamp(double(positionMs) / double(*durationMs), 0.0, 1.0);
}

double MiniPlayerController::progress() const
{
    if (m_player && m_player->nowPlaying())
        return fraction(m_player->position(), m_player->duration());
    return m_parked ? fraction(m_parked->positionMs, m_parked->durationMs) : 0;
}

bool MiniPlayerController::shrinkAvailable() const
{
    return m_shrink != nullptr;
}

bool MiniPlayerController::shrunk() const
{
    return m_shrink && m_shrink->shrunk();
}

// Starts the parked item through the service it came from. m_parked only tells that there is one:
// the playlist resumes its own record, and the queue plays whatever is at its head now.
void MiniPlayerController::start()
{
    if (!m_parked)
        return;
    // If the playlist service has gone since the last refresh, the queue head is tried instead.
    if (m_parkedFromPlaylist && m_temp)
        PlayerTasks::runLogged(m_temp->resumeParked(), QStringLiteral("Resume temp list failed"));
    else if (m_queue)
        PlayerTasks::runLogged(m_queue->playAt(0), QStringLiteral("Play queue head failed"));
}

void MiniPlayerController::setHiddenForGuid(const QString &guid)
{
    if (m_hiddenForGuid == guid)
        return;
    m_hiddenForGuid = guid;
    // mode() and shown() depend on this guid, so the bar must read them again.
    Q_EMIT contentChanged();
}

void MiniPlayerController::playPressed()
{
    if (!m_player)
        return;
    // Decided at the moment of the press. A loaded episode comes first, even if its bar is hidden
    // for its own page.
    if (m_player->nowPlaying())
        m_player->requestTogglePlayPause();
    else
        start();
}

void MiniPlayerController::barTapped()
{
    if (!m_player)
        return;
    if (m_player->nowPlaying()) {
        if (m_openNowPlaying)
            m_openNowPlaying();
    } else {
        start();
    }
}

void MiniPlayerController::shrink()
{
    if (m_shrink)
        m_shrink->shrink();
}

void MiniPlayerController::expand()
{
    if (m_shrink)
        m_shrink->expand();
}

void MiniPlayerController::dragStarted()
{
    // dragEnded() leaves the distance as it was, so each drag must begin here or it would add to
    // the one before.
    m_dragDistance = 0;
}

void MiniPlayerController::dragMoved(double dx)
{
    // One NaN would stay in the sum and fail the distance test for the rest of the drag. Moves to
    // the left subtract: 60 then -20 leaves 40, short of the 48 needed.
    if (std::isfinite(dx))
        m_dragDistance += dx;
}

bool MiniPlayerController::shouldShrink(double distance, double velocity)
{
    // An unusable velocity counts as 0, which leaves the decision to the distance. Either limit is
    // enough: 10 px at 400 px/s shrinks the bar, 40 px at 100 px/s doesn't.
    if (!std::isfinite(velocity))
        velocity = 0;
    return distance >= shrinkDistance || velocity >= shrinkVelocity;
}

bool MiniPlayerController::dragEnded(double velocity)
{
    // False also when there is no shrink gate or the bar is already shrunk, so true means that
    // this drag did it.
    if (!m_shrink || m_shrink->shrunk() || !shouldShrink(m_dragDistance, velocity))
        return false;
    m_shrink->shrink();
    return true;
}
