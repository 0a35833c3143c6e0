/*
 * Small calculations behind the player's texts, slider geometry and sleep minutes. They keep no
 * state, and out-of-range times, volumes and speeds are mostly clamped before use. The ruler's
 * functions share one track width, so pointer positions, speeds and ticks line up.
 */
#include "utils/player_labels.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace PlayerLabels {

static QString twoDigits(qint64 n)
{
    return QString::number(n).rightJustified(2, u'0');
}

QString formatClock(qint64 durationMs)
{
    const qint64 totalSeconds = std::max<qint64>(0, durationMs) / 1000;
    const qint64 h = totalSeconds / 3600;
    // Total minutes less those already in the hours: 3,725 s gives h = 1, m = 62 - 60 = 2, s = 5,
    // so 1:02:05.
    const qint64 m = totalSeconds / 60 - 60 * h;
    const qint64 s = totalSeconds % 60;
    if (h == 0)
        return QString::number(m) + u':' + twoDigits(s);
    return QString::number(h) + u':' + twoDigits(m) + u':' + twoDigits(s);
}

QString trimSpeedLabel(double speed)
{
    // Must come before the cast below, as converting NaN or infinity to an integer is undefined.
    if (!std::isfinite(speed))
        return QString::number(speed);
    if (speed == std::round(speed))
        return QString::number(qint64(std::round(speed)));
    // Shortest text that reads back as the same double.
    return QString::number(speed, 'g', QLocale::FloatingPointShortest);
}

QString formatRemaining(qint64 remainingMs)
{
    const qint64 totalSeconds = std::max<qint64>(0, remainingMs) / 1000;
    return QString::number(totalSeconds / 60) + u':' + twoDigits(totalSeconds % 60);
}

bool skipGlyphHasNumberedIcon(int seconds)
{
    return seconds == 10 || seconds == 15 || seconds == 30 || seconds == 45 || seconds == 60;
}

int volumePercent(double volume)
{
    // Clamping would let NaN through to the integer cast; infinity also ends as 0 here, not 100.
    if (!std::isfinite(volume))
        return 0;
    return int(std::round(std::clamp(volume, 0.0, 1.0) * 100)); // std::round: halves away from zero
}

VolumeLevel volumeLevel(int percent)
{
    if (percent <= 0)
        return VolumeLevel::Muted;
    return percent < 50 ? VolumeLevel::Low : VolumeLevel::High;
}

} // namespace PlayerLabels

namespace SpeedRuler {

static double track(double width)
{
    // The floor of 1 keeps the division in speedAt from meeting zero or a negative length when the
    // width is 32 or less.
    return std::max(1.0, width - 2 * inset);
}

double speedAt(double x, double width)
{
    // At width 232 the track is 200 long, so x = 116 gives t = 0.5 and speed 1.25; xOf turns 1.25
    // back into 116. A non-finite x counts as the left end.
    const double t = std::isfinite(x) ? std::clamp((x - inset) / track(width), 0.0, 1.0) : 0.0;
    return minSpeed + (maxSpeed - minSpeed) * t;
}

double xOf(double speed, double width)
{
    const double v = std::clamp(speed, minSpeed, maxSpeed);
    return inset + (v - minSpeed) / (maxSpeed - minSpeed) * track(width);
}

double tickX(int index, double width)
{
    // Sixteen ticks have fifteen gaps, so tick 5 sits a third of the way along, at speed 1.0.
    return inset + double(index) / (tickCount - 1) * track(width);
}

} // namespace SpeedRuler

namespace SliderTicks {

double targetLeft(double inset, double position, double width)
{
    return inset + position * (width - 2 * inset) - targetSize / 2;
}

} // namespace SliderTicks

namespace SleepMinutes {

int clamp(int minutes)
{
    return std::clamp(minutes, 0, maxMinutes);
}

int fromRemaining(std::optional<qint64> remainingMs)
{
    if (!remainingMs)
        return 0;
    const qint64 seconds = std::max<qint64>(0, *remainingMs) / 1000;
    // Adding 59 rounds up: 61 s gives 120 / 60 = 2. Less than a full second was already cut to 0
    // and stays 0.
    const qint64 minutes = (seconds + 59) / 60;
    // The limit is applied in 64 bits, before narrowing to int.
    return int(std::min<qint64>(minutes, maxMinutes));
}

} // namespace SleepMinutes
