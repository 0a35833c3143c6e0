/*
 * Derives one flag from the selected tab, the page address and a session check, and signals only
 * when it flips. Tab changes arrive by signal, while a session change needs someone to call
 * refresh.
 */
#include "features/discover/discover_detail_state.h"

#include "features/discover/discover_controller.h"

DiscoverDetailState::DiscoverDetailState(
    DiscoverController *controller, std::function<bool()> hasSession, QUrl followedShowsUrl, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_hasSession(std::move(hasSession))
    , m_url(std::move(followedShowsUrl))
{
    if (controller)
        connect(controller, &DiscoverController::selectedTabChanged, this, &DiscoverDetailState::refresh);
    refresh();
}

void DiscoverDetailState::refresh()
{
    const bool shows = m_controller && !m_url.isEmpty() && m_hasSession && m_hasSession()
        && m_controller->selectedTab() == 0;
    if (shows == m_shows)
        return;
    m_shows = shows;
    Q_EMIT changed();
}
