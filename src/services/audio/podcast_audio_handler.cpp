/*
 * Sits between the player and the desktop's media controls. Changes in the player are gathered
 * into two snapshots, a playback state and a media item, and a signal tells listeners to read them
 * again. Commands travel the other way as requests to the player, or to the queue callbacks for
 * next and previous, and their effect comes back through the player's signals. Stopping is a flag
 * kept here on top of a paused player, and held seeking is a repeating timer.
 */
#include "podcast_audio_handler.h"

#include "services/audio/audio_player_service.h"
#include "services/audio/mpris_service.h"
#include "services/logger/log.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

PodcastAudioHandler::PodcastAudioHandler(
    AudioPlayerService *player, Queue queue, LocalCoverFunction localCover, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_queue(std::move(queue))
    , m_localCover(std::move(localCover))
{
    m_fastForwardSeconds = m_player->skipForwardSeconds();
    m_rewindSeconds = m_player->skipBackSeconds();
    m_heldSeek.setInterval(heldSeekIntervalMs);
    connect(&m_heldSeek, &QTimer::timeout, this, &PodcastAudioHandler::heldSeekStep);

    connect(m_player, &AudioPlayerService::playingChanged, this, [this] {
        if (m_player->playing())
            m_stoppedBySession = false;
        publishState();
    });
    connect(m_player, &AudioPlayerService::bufferingChanged, this, &PodcastAudioHandler::publishState);
    connect(m_player, &AudioPlayerService::positionChanged, this, [this] {
        // The jump is measured against the previous update: 10,000 to 10,500 is playback, while
        // 10,000 to 40,000 or back to 5,000 is announced.
        const qint64 position = m_player->position();
        // Ordinary playback moves a little per update; anything else is a seek to announce.
        if (std::abs(position - m_lastPosition) > 2000)
            Q_EMIT positionJumped(position);
        m_lastPosition = position;
        publishState();
    });
    connect(m_player, &AudioPlayerService::speedChanged, this, &PodcastAudioHandler::publishState);
    connect(m_player, &AudioPlayerService::nowPlayingChanged, this, [this] {
        m_stoppedBySession = false;
        publishMediaItem();
    });
    connect(m_player, &AudioPlayerService::durationChanged, this, [this] {
        publishMediaItem();
        publishState();
    });
    connect(
        m_player, &AudioPlayerService::skipBackSecondsChanged, this, &PodcastAudioHandler::syncSkipIntervals);
    connect(m_player, &AudioPlayerService::skipForwardSecondsChanged, this,
        &PodcastAudioHandler::syncSkipIntervals);
    // Fills both snapshots at once, so a listener created later, such as MprisService, reads real
    // values before the first change.
    publishMediaItem();
    publishState();
}

bool PodcastAudioHandler::isShortEpisode() const
{
    const auto duration = m_player->duration();
    return duration && *duration < shortEpisodeMs;
}

void PodcastAudioHandler::publishState()
{
    PlaybackState next;
    const bool isShort = isShortEpisode();
    const QString playPause = m_player->playing() ? u"Pause"_s : u"Play"_s;
    next.controls = isShort ? QStringList { u"Previous"_s, playPause, u"Next"_s }
                            : QStringList { u"Rewind"_s, playPause, u"Fast Forward"_s };
    next.systemActions = isShort ? QStringList { u"seek"_s, u"skipToNext"_s, u"skipToPrevious"_s }
                                 : QStringList { u"seek"_s, u"seekForward"_s, u"seekBackward"_s };
    next.processing = m_stoppedBySession ? ProcessingState::Idle
        : m_player->buffering()          ? ProcessingState::Buffering
                                         : ProcessingState::Ready;
    next.playing = m_player->playing();
    next.positionMs = m_player->position();
    next.speed = m_player->speed();
    m_state = next;
    Q_EMIT playbackStateChanged();
}

void PodcastAudioHandler::publishMediaItem()
{
    std::optional<MediaItem> item;
    if (const auto &np = m_player->nowPlaying()) {
        MediaItem m;
        m.id = np->guid;
        m.title = np->title;
        m.album = np->showTitle.value_or(QString());
        m.artist = np->showTitle;
        m.durationMs = m_player->duration();
        std::optional<QString> local = m_localCover ? m_localCover(np->showId, np->guid) : std::nullopt;
        // A local cover counts only if the file exists; otherwise the episode's cover URL is
        // tried. One without a scheme, such as "covers/a.jpg", is dropped, because a client has no
        // base to resolve it against.
        if (local && QFileInfo(*local).isFile()) {
            m.artwork = QUrl::fromLocalFile(*local);
        } else if (np->coverUrl && !np->coverUrl->isEmpty()) {
            const QUrl url(*np->coverUrl, QUrl::StrictMode);
            if (url.isValid() && !url.scheme().isEmpty())
                m.artwork = url;
        }
        item = m;
    }
    // Both a new episode and a duration change lead here, so an unchanged item is not announced
    // again.
    if (item == m_mediaItem)
        return;
    m_mediaItem = item;
    Q_EMIT mediaItemChanged();
}

void PodcastAudioHandler::syncSkipIntervals()
{
    m_fastForwardSeconds = m_player->skipForwardSeconds();
    m_rewindSeconds = m_player->skipBackSeconds();
    Q_EMIT configurationChanged();
    // A short-lived state with only play/pause makes the session redraw its buttons.
    PlaybackState interim = m_state;
    interim.controls = QStringList { m_player->playing() ? u"Pause"_s : u"Play"_s };
    m_state = interim;
    Q_EMIT playbackStateChanged();
    // Restores the full set of controls; without it the state would keep the play/pause button
    // alone until the next change in the player.
    publishState();
}

void PodcastAudioHandler::play()
{
    m_player->requestResume();
}

void PodcastAudioHandler::pause()
{
    m_player->requestPause();
}

void PodcastAudioHandler::stop()
{
    // Pauses (with its save) and keeps the episode; the session shows it stopped.
    [](PodcastAudioHandler *self) -> QCoro::Task<> {
        // The handler may be destroyed while the pause is awaited, so self must not be used after
        // it until this guard is checked. It is a parameter, not a capture, because the coroutine
        // keeps its parameters but not the lambda object.
        QPointer<PodcastAudioHandler> guard(self);
        try {
            co_await self->m_player->pause();
        } catch (const std::exception &error) {
            Log::warning(u"[MediaControls] stop failed: "_s + QString::fromUtf8(error.what()));
        }
        if (!guard)
            co_return;
        // Reported as Idle, which MPRIS shows as Stopped, until playback starts or
        // nowPlayingChanged clears the flag.
        self->m_stoppedBySession = true;
        self->publishState();
    }(this);
}

void PodcastAudioHandler::seek(qint64 positionMs)
{
    m_player->requestSeek(std::max<qint64>(0, positionMs));
}

void PodcastAudioHandler::rewind()
{
    m_player->requestSkipBackward();
}

void PodcastAudioHandler::fastForward()
{
    m_player->requestSkipForward();
}

void PodcastAudioHandler::skipToNext()
{
    if (m_queue.skipToNext)
        m_queue.skipToNext();
}

void PodcastAudioHandler::skipToPrevious()
{
    if (m_queue.skipToPrevious)
        m_queue.skipToPrevious();
}

void PodcastAudioHandler::setSpeed(double speed)
{
    m_player->requestSetSpeed(speed);
}

void PodcastAudioHandler::seekForward(bool begin)
{
    // The direction is set before the first step, which would otherwise do nothing. That step runs
    // at once so that a short press has an effect, and the timer repeats it until a call with
    // begin false.
    m_heldDirection = begin ? 1 : 0;
    m_heldSeek.stop();
    if (begin) {
        heldSeekStep();
        m_heldSeek.start();
    }
}

void PodcastAudioHandler::seekBackward(bool begin)
{
    m_heldDirection = begin ? -1 : 0;
    m_heldSeek.stop();
    if (begin) {
        heldSeekStep();
        m_heldSeek.start();
    }
}

void PodcastAudioHandler::heldSeekStep()
{
    const auto duration = m_mediaItem ? m_mediaItem->durationMs : std::nullopt;
    if (!m_heldDirection || !duration) {
        m_heldSeek.stop();
        return;
    }
    // Each step starts from the player's position at that moment and stays within the episode: at
    // 3,000 ms, a backward step longer than that lands on 0.
    const qint64 target
        = std::clamp<qint64>(m_player->position() + m_heldDirection * heldSeekStepMs, 0, *duration);
    m_player->requestSeek(target);
}

// Builds both objects as children of the player, which then owns them. Because this is a
// coroutine, a failed registration reaches the caller when the task is awaited.
QCoro::Task<MediaControlsRegistration> initPodcastAudioService(AudioPlayerService *player,
    PodcastAudioHandler::Queue queue, PodcastAudioHandler::LocalCoverFunction cover)
{
    auto *handler = new PodcastAudioHandler(player, std::move(queue), std::move(cover), player);
    auto *mpris = new MprisService(handler, player);
    QString error;
    if (!mpris->registerOnSessionBus(&error)) {
        // The service holds a pointer to the handler, so it goes first.
        delete mpris;
        delete handler;
        throw std::runtime_error(error.toStdString());
    }
    co_return MediaControlsRegistration { handler, mpris };
}
