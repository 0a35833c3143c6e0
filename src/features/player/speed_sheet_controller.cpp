/*
 * Holds the chosen speed and the ruler's drag position, and derives labels and button states from
 * them. Taps, drags, steps and direct choices all end in `setSpeed`, which compares old and new
 * state and emits only the signals that apply. `setDefaultSpeed` bypasses it, so opening the sheet
 * does not count as a choice.
 */
#include "speed_sheet_controller.h"

#include "services/audio/playback_preferences.h"
#include "utils/player_labels.h"

SpeedSheetController::SpeedSheetController(QObject *parent)
    : QObject(parent)
{ }

void SpeedSheetController::setDefaultSpeed(double speed)
{
    const double value = PlaybackPreferences::clampSpeed(speed).value_or(PlaybackPreferences::defaultSpeed);
    if (value == m_speed)
        return;
    m_speed = value;
    Q_EMIT speedChanged();
    Q_EMIT rulerChanged();
}

QString SpeedSheetController::speedText() const
{
    return PlayerLabels::trimSpeedLabel(m_speed) + u'x';
}

QString SpeedSheetController::fasterText() const
{
    return PlayerLabels::trimSpeedLabel(*PlaybackPreferences::clampSpeed(m_speed + 0.1)) + u'x';
}

QString SpeedSheetController::slowerText() const
{
    return PlayerLabels::trimSpeedLabel(*PlaybackPreferences::clampSpeed(m_speed - 0.1)) + u'x';
}

bool SpeedSheetController::canSlower() const
{
    return m_speed > SpeedRuler::minSpeed;
}

bool SpeedSheetController::canFaster() const
{
    return m_speed < SpeedRuler::maxSpeed;
}

void SpeedSheetController::setFocused(bool focused)
{
    if (m_focused == focused)
        return;
    m_focused = focused;
    Q_EMIT rulerChanged();
}

void SpeedSheetController::setSpeed(double speed, double dragPosition)
{
    const std::optional<double> next = PlaybackPreferences::clampSpeed(speed);
    // A speed the clamp rejects leaves both the speed and the drag position as they were.
    if (!next)
        return;
    // Taken before the members change, because `rulerValue` and `dragging` are computed from them.
    const double old = m_speed;
    const double oldRuler = rulerValue();
    const bool wasDragging = dragging();
    m_speed = *next;
    m_dragPosition = dragPosition;
    if (m_speed != old)
        Q_EMIT speedChanged();
    if (rulerValue() != oldRuler || dragging() != wasDragging)
        Q_EMIT rulerChanged();
    // Sent last, when both members are set and the property signals are out.
    if (m_speed != old)
        Q_EMIT speedChosen(m_speed);
}

void SpeedSheetController::tapAt(double x, double width)
{
    setSpeed(SpeedRuler::speedAt(x, width), -1);
}

void SpeedSheetController::dragTo(double x, double width)
{
    const double p = SpeedRuler::speedAt(x, width);
    // The thumb follows the raw position while the speed is clamped: at 1.234 the thumb stays
    // there and the speed is 1.2.
    setSpeed(p, p);
}

void SpeedSheetController::endDrag()
{
    // The speed stays the same, so only the ruler changes: the thumb snaps from 1.234 to 1.2 and
    // no choice is reported.
    setSpeed(m_speed, -1);
}

void SpeedSheetController::step(int direction)
{
    // Only the sign counts, so a direction of 3 is still one step.
    if (direction != 0)
        setSpeed(m_speed + (direction > 0 ? 0.1 : -0.1), -1);
}

void SpeedSheetController::choose(double speed)
{
    setSpeed(speed, -1);
}
