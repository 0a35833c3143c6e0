/*
 * Shows and sets the sleep timer from a slider, ticks and an end-of-episode switch. User choices
 * go through `setMinutes` for the display and `apply` for the timer, while the timer's own signals
 * refresh only the remaining text and the switch.
 */
#include "sleep_sheet_controller.h"

#include "services/audio/sleep_timer_service.h"
#include "utils/player_labels.h"

#include <algorithm>
#include <cmath>

SleepSheetController::SleepSheetController(SleepTimerService *timer, QObject *parent)
    : QObject(parent)
    , m_timer(timer)
{
    if (!m_timer)
        return;
    m_minutes = SleepMinutes::fromRemaining(m_timer->remainingMs());
    connect(m_timer, &SleepTimerService::remainingChanged, this, &SleepSheetController::timerChanged);
    connect(m_timer, &SleepTimerService::endOfEpisodeChanged, this, &SleepSheetController::timerChanged);
}

bool SleepSheetController::endOfEpisode() const
{
    return m_timer && m_timer->endOfEpisode();
}

bool SleepSheetController::hasRemaining() const
{
    return m_timer && m_timer->remainingMs().has_value();
}

QString SleepSheetController::remainingText() const
{
    return hasRemaining() ? PlayerLabels::formatRemaining(*m_timer->remainingMs()) : QString();
}

static int rounded(double value)
{
    // Clamped before rounding so that a huge value still fits an int; NaN and infinity become 0.
    // 47.6 gives 48 ahead of the final `SleepMinutes::clamp`.
    return std::isfinite(value) ? SleepMinutes::clamp(int(std::lround(std::clamp(value, -1.0, 1000.0)))) : 0;
}

void SleepSheetController::dragTo(double value)
{
    setMinutes(rounded(value));
}

void SleepSheetController::endDrag(double value)
{
    const int minutes = rounded(value);
    setMinutes(minutes);
    apply(minutes);
}

void SleepSheetController::select(int minutes)
{
    // The chevrons pass unchecked sums, such as -2 from 3 minutes, so the range is enforced here.
    const int m = SleepMinutes::clamp(minutes);
    setMinutes(m);
    apply(m);
}

void SleepSheetController::setEndOfEpisode(bool on)
{
    if (!m_timer)
        return;
    if (on) {
        m_timer->startEndOfEpisode();
        // Moves only the slider: going through `apply(0)` would cancel the timer just started.
        setMinutes(0);
    } else {
        m_timer->cancel();
    }
}

void SleepSheetController::setMinutes(int minutes)
{
    if (m_minutes == minutes)
        return;
    m_minutes = minutes;
    Q_EMIT minutesChanged();
}

void SleepSheetController::apply(int minutes)
{
    if (!m_timer)
        return;
    if (minutes > 0)
        m_timer->startCountdown(minutes);
    else
        m_timer->cancel();
}
