/*
 * Holds the pane's expanded flag and subtitle share and the mini player's shrunk flag, signalling
 * only real changes.
 */
#include "player_expansion.h"

#include "services/storage/key_value_store.h"

PlayerExpansion::PlayerExpansion(KeyValueStore *store, QObject *parent)
    : QObject(parent)
    , m_preferences(store)
    , m_subtitleSplit(m_preferences.readSubtitleSplit())
{ }

void PlayerExpansion::setSubtitleSplit(double split, bool persist)
{
    const std::optional<double> clamped = PlaybackPreferences::clampSubtitleSplit(split);
    if (!clamped)
        return;
    if (*clamped != m_subtitleSplit) {
        m_subtitleSplit = *clamped;
        Q_EMIT subtitleSplitChanged();
    }
    // Outside the change test on purpose: a drag's final value often equals the one already held
    // and must still be stored.
    if (persist)
        m_preferences.writeSubtitleSplit(*clamped);
}

void PlayerExpansion::setExpanded(bool e)
{
    if (m_expanded == e)
        return;
    m_expanded = e;
    Q_EMIT expandedChanged();
}

void MiniPlayerShrink::setShrunk(bool s)
{
    if (m_shrunk == s)
        return;
    m_shrunk = s;
    Q_EMIT shrunkChanged();
    // Runs after the signal, in the order added.
    for (const auto &l : m_listeners)
        l(s);
}
