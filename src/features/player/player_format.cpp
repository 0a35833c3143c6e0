/*
 * Offers QML stateless text and geometry functions, mostly by forwarding to the shared label,
 * slider and ruler helpers. The skip functions use PlaybackSettingsController's static rules, so
 * the sheet and the stored steps agree.
 */
#include "player_format.h"
#include "features/player/playback_settings_controller.h"

#include "utils/player_labels.h"

#include <algorithm>
#include <cmath>

static qint64 toMs(double ms)
{
    // QML numbers are doubles, and casting one outside the qint64 range is undefined; the bound
    // keeps the cast valid, and NaN or infinity becomes 0.
    return std::isfinite(ms) ? qint64(std::clamp(ms, -9.0e15, 9.0e15)) : 0;
}

QString PlayerFormat::formatClock(double durationMs) const
{
    return PlayerLabels::formatClock(toMs(durationMs));
}

QString PlayerFormat::speedText(double speed) const
{
    return PlayerLabels::trimSpeedLabel(speed) + u'x';
}

QString PlayerFormat::formatRemaining(double remainingMs) const
{
    return PlayerLabels::formatRemaining(toMs(remainingMs));
}

bool PlayerFormat::skipGlyphHasNumberedIcon(int seconds) const
{
    return PlayerLabels::skipGlyphHasNumberedIcon(seconds);
}

double PlayerFormat::tickTargetLeft(double inset, double position, double width) const
{
    return SliderTicks::targetLeft(inset, position, width);
}

double PlayerFormat::rulerX(double speed, double width) const
{
    return SpeedRuler::xOf(speed, width);
}

double PlayerFormat::rulerTickX(int index, double width) const
{
    return SpeedRuler::tickX(index, width);
}

double PlayerFormat::slotWidth(double available, int count) const
{
    // Guards the division against a zero count and treats a negative width as 0. For 4 slots, a
    // width of 600 gives 440 / 4 = 110, and 200 gives 50.
    return count > 0 ? std::min(std::max(0.0, available), 440.0) / count : 0;
}

int PlayerFormat::clampSkip(int seconds) const
{
    return PlaybackSettingsController::clampSkip(seconds);
}

int PlayerFormat::skipSliderSeconds(double position) const
{
    return PlaybackSettingsController::sliderSeconds(position);
}

bool PlayerFormat::skipTickDrawn(double offset, double trackWidth) const
{
    return PlaybackSettingsController::tickDrawn(offset, trackWidth);
}
