/*
 * Reads and writes the player's settings, keeping each number within its range on both sides of
 * the store. Reads take a JSON value that may be missing, of the wrong type or out of range and
 * turn it into a usable one or the default. Writes use the same clamp functions. Without a store,
 * reads give defaults and writes do nothing.
 */
#include "playback_preferences.h"

#include "services/storage/key_value_store.h"

#include <algorithm>
#include <cmath>

std::optional<double> PlaybackPreferences::clampSpeed(double speed)
{
    // std::clamp passes NaN through, so it has to be caught first. For other input, 1.26 becomes
    // 12.6, then 13, then 1.3, and 5.0 becomes 2.0.
    if (std::isnan(speed))
        return std::nullopt;
    return std::round(std::clamp(speed, 0.5, 2.0) * 10.0) / 10.0;
}

int PlaybackPreferences::clampSkipSeconds(int seconds)
{
    return std::clamp(seconds, 5, 60);
}

std::optional<double> PlaybackPreferences::clampSubtitleSplit(double split)
{
    if (std::isnan(split))
        return std::nullopt;
    return std::clamp(split, 0.55, 0.75);
}

// Accepts a JSON number or a number written as text, so 1.5 and " 1.5 " read alike; other types,
// such as a bool, give none.
std::optional<double> PlaybackPreferences::readReal(const char *key) const
{
    if (!m_store)
        return std::nullopt;
    const QJsonValue value = m_store->value(QString::fromLatin1(key));
    double number = 0;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // "nan" and "inf" parse as text; neither may reach the player.
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

double PlaybackPreferences::readSpeed() const
{
    const auto stored = readReal(speedKey);
    return stored ? clampSpeed(*stored).value_or(defaultSpeed) : defaultSpeed;
}

void PlaybackPreferences::writeSpeed(double speed)
{
    // NaN gives no value, which leaves the stored speed as it was.
    const auto clamped = clampSpeed(speed);
    if (m_store && clamped)
        m_store->setValue(QString::fromLatin1(speedKey), *clamped);
}

int PlaybackPreferences::readSkipSeconds(const char *key, int fallback) const
{
    if (!m_store)
        return fallback;
    const QJsonValue value = m_store->value(QString::fromLatin1(key));
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return fallback;
        // Clamp before truncating: a stored 1e300 must not be cast to int.
        return clampSkipSeconds(int(std::trunc(std::clamp(number, -1e6, 1e6))));
    }
    if (value.isString()) {
        bool ok = false;
        // Text must be a whole number: "300" gives 60, but "12.9" fails to parse and gives the
        // fallback, while the JSON number 12.9 is cut to 12.
        const qlonglong parsed = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            return fallback;
        // Narrowed while still 64 bits wide, so that the cast to int cannot overflow; the real
        // range is applied after it.
        return clampSkipSeconds(int(std::clamp<qlonglong>(parsed, -1'000'000, 1'000'000)));
    }
    return fallback;
}

int PlaybackPreferences::readSkipBackSeconds() const
{
    return readSkipSeconds(skipBackKey, defaultSkipBackSeconds);
}

int PlaybackPreferences::readSkipForwardSeconds() const
{
    return readSkipSeconds(skipForwardKey, defaultSkipForwardSeconds);
}

void PlaybackPreferences::writeSkipSeconds(const char *key, int seconds)
{
    if (m_store)
        m_store->setValue(QString::fromLatin1(key), clampSkipSeconds(seconds));
}

void PlaybackPreferences::writeSkipBackSeconds(int seconds)
{
    writeSkipSeconds(skipBackKey, seconds);
}

void PlaybackPreferences::writeSkipForwardSeconds(int seconds)
{
    writeSkipSeconds(skipForwardKey, seconds);
}

double PlaybackPreferences::readSubtitleSplit() const
{
    const auto stored = readReal(subtitleSplitKey);
    return stored ? clampSubtitleSplit(*stored).value_or(defaultSubtitleSplit) : defaultSubtitleSplit;
}

void PlaybackPreferences::writeSubtitleSplit(double split)
{
    const auto clamped = clampSubtitleSplit(split);
    if (m_store && clamped)
        m_store->setValue(QString::fromLatin1(subtitleSplitKey), *clamped);
}

bool PlaybackPreferences::readPlayerOpenFullscreen() const
{
    if (!m_store)
        return false;
    const QJsonValue value = m_store->value(QString::fromLatin1(openFullscreenKey));
    // Only a real JSON true counts; text or a number reads as false.
    return value.isBool() && value.toBool();
}

void PlaybackPreferences::writePlayerOpenFullscreen(bool value)
{
    if (m_store)
        m_store->setValue(QString::fromLatin1(openFullscreenKey), value);
}
