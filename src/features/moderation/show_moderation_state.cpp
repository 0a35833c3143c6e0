/*
 * Answers what the moderation buttons of one show or episode should look like by asking the two
 * services at each call, so no answer is stored. Changes in either service are passed on as one
 * signal that makes QML read all four properties again. A service that is missing or already
 * destroyed makes its answers false.
 */
#include "features/moderation/show_moderation_state.h"

#include "services/catalog/takedown_service.h"
#include "services/dev_mode/dev_mode_service.h"

ShowModerationState::ShowModerationState(
    DevModeService *devMode, TakedownService *takedowns, QString showId, QString rssGuid, QObject *parent)
    : QObject(parent)
    , m_devMode(devMode)
    , m_takedowns(takedowns)
    , m_showId(std::move(showId))
    , m_guid(std::move(rssGuid))
{
    if (devMode) {
        // The loop works because these signals share one signature; one with other parameters
        // needs its own connect.
        for (auto signal : { &DevModeService::enabledChanged, &DevModeService::debugTokenChanged,
                 &DevModeService::langTagEnabledChanged, &DevModeService::daiTagEnabledChanged })
            connect(devMode, signal, this, &ShowModerationState::changed);
    }
    if (takedowns)
        connect(takedowns, &TakedownService::listChanged, this, &ShowModerationState::changed);
}

bool ShowModerationState::langTagVisible() const
{
    return m_devMode && m_devMode->langTagEnabled();
}

bool ShowModerationState::daiTagVisible() const
{
    return m_devMode && m_devMode->daiTagEnabled();
}

bool ShowModerationState::takedownVisible() const
{
    return m_takedowns && m_takedowns->managing();
}

bool ShowModerationState::takenDown() const
{
    if (!m_takedowns)
        return false;
    if (m_guid.isEmpty())
        return m_takedowns->isShowTakenDown(m_showId);
    return m_takedowns->isEpisodeTakenDown(m_showId, m_guid);
}
