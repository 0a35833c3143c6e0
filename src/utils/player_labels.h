#pragma once

#include <QString>
#include <optional>

// The player chrome's small rules: clock texts, speed texts, the speed ruler's geometry, the
// sleep sheet's minutes and the volume pill's level. Pure functions, so the screens only draw.
namespace PlayerLabels {

// m:ss under an hour (0:05, 59:59), else h:mm:ss (1:00:00, 25:00:00). Negative counts as 0.
QString formatClock(qint64 durationMs);

// 1 and 2 without ".0", else the shortest decimal text (0.5, 1.2).
QString trimSpeedLabel(double speed);

// Minutes then two-digit seconds, the minutes neither padded nor split into hours (9:05,
// 120:00). Negative counts as 0.
QString formatRemaining(qint64 remainingMs);

// The icon sets carry ready-made skip glyphs for these numbers only.
bool skipGlyphHasNumberedIcon(int seconds);

// Volume pill: the percent of a 0..1 volume (halves away from zero), and its speaker level.
int volumePercent(double volume);
enum class VolumeLevel { Muted, Low, High };
VolumeLevel volumeLevel(int percent);

} // namespace PlayerLabels

// The speed ruler: 0.5x..2.0x along a track inset 16 px from each end.
namespace SpeedRuler {
inline constexpr double inset = 16;
inline constexpr double minSpeed = 0.5;
inline constexpr double maxSpeed = 2.0;
inline constexpr int tickCount = 16; // one per 0.1x

// The (unrounded) speed under a pointer at x.
double speedAt(double x, double width);
// Where speed v sits on the track.
double xOf(double speed, double width);
// Tick i (0..15); every fifth one is major.
double tickX(int index, double width);
inline bool isMajorTick(int index)
{
    return index % 5 == 0;
}
} // namespace SpeedRuler

// A row of labels under a slider: each gets a 44 px target centred on its track point.
namespace SliderTicks {
inline constexpr double targetSize = 44;
double targetLeft(double inset, double position, double width);
} // namespace SliderTicks

// The sleep sheet's minute slider.
namespace SleepMinutes {
inline constexpr int maxMinutes = 120;
inline constexpr int step = 5;
int clamp(int minutes);
// Whole seconds left, rounded up to minutes and clamped (0:30 -> 1, 119:59 -> 120); 0 when
// no countdown runs.
int fromRemaining(std::optional<qint64> remainingMs);
} // namespace SleepMinutes
