#pragma once

#include <QString>
#include <optional>

class KeyValueStore;

// Typed view of the player's keys in the key-value store. Every read brings the stored value
// into range (or answers the default); writes store the clamped value. Nothing here fails.
class PlaybackPreferences {
public:
    static constexpr const char *speedKey = "podcast_playback_speed.v1";
    static constexpr const char *skipBackKey = "podcast_skip_back_seconds.v1";
    static constexpr const char *skipForwardKey = "podcast_skip_forward_seconds.v1";
    static constexpr const char *subtitleSplitKey = "podcast_subtitle_split.v1";
    static constexpr const char *openFullscreenKey = "podcast_player_open_fullscreen.v1";

    static constexpr double defaultSpeed = 1.0;
    static constexpr int defaultSkipBackSeconds = 15;
    static constexpr int defaultSkipForwardSeconds = 30;
    static constexpr double defaultSubtitleSplit = 2.0 / 3.0;

    explicit PlaybackPreferences(KeyValueStore *store)
        : m_store(store)
    { }

    double readSpeed() const;
    void writeSpeed(double speed);
    int readSkipBackSeconds() const;
    int readSkipForwardSeconds() const;
    void writeSkipBackSeconds(int seconds);
    void writeSkipForwardSeconds(int seconds);
    double readSubtitleSplit() const;
    void writeSubtitleSplit(double split);
    bool readPlayerOpenFullscreen() const;
    void writePlayerOpenFullscreen(bool value);

    // 0.5..2.0 to the nearest tenth (halves away from zero); none for NaN.
    static std::optional<double> clampSpeed(double speed);
    static int clampSkipSeconds(int seconds);
    // 0.55..0.75; none for NaN.
    static std::optional<double> clampSubtitleSplit(double split);

private:
    std::optional<double> readReal(const char *key) const;
    int readSkipSeconds(const char *key, int fallback) const;
    void writeSkipSeconds(const char *key, int seconds);

    KeyValueStore *m_store;
};
