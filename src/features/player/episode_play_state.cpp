/*
 * Tells whether one guid is the player's current episode and whether it is playing. It stores no
 * answer but asks the player on each read, so the player's signals are simply passed on as
 * stateChanged.
 */
#include "episode_play_state.h"

#include "services/audio/audio_player_service.h"

EpisodePlayState::EpisodePlayState(AudioPlayerService *player, QString guid, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_guid(std::move(guid))
{
    if (m_player) {
        connect(m_player, &AudioPlayerService::nowPlayingChanged, this, &EpisodePlayState::stateChanged);
        connect(m_player, &AudioPlayerService::playingChanged, this, &EpisodePlayState::stateChanged);
    }
}

void EpisodePlayState::setGuid(const QString &guid)
{
    if (m_guid == guid)
        return;
    m_guid = guid;
    Q_EMIT stateChanged();
}

bool EpisodePlayState::current() const
{
    // An empty guid is never current, whatever the player holds.
    return m_player && !m_guid.isEmpty() && m_player->isCurrent(m_guid);
}

bool EpisodePlayState::playing() const
{
    // current() goes first because it also checks that the player still exists.
    return current() && m_player->playing();
}

void EpisodePlayState::activate()
{
    if (current())
        m_player->requestTogglePlayPause();
    else
        Q_EMIT playRequested();
}
