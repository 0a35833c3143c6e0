#pragma once

#include <QString>

struct RssEpisode;

// The subtitle stage's demo: a scripted engine and local demo lines translated into the UI
// language (Chinese for English). `state`: "bilingual", "original", "translation", "hint" (no
// translation), "login", "aligning", "request", "unsupported", "loading", "failed", "off".
namespace SubtitleStageShot {
// Only the scripted player and the demo subtitles, with `episode` of `showId` playing: for the
// episode page's own subtitle area (--episode-playing).
void play(const QString &state, const QString &uiLanguage, const RssEpisode &episode, const QString &showId,
    const QString &showTitle);
} // namespace SubtitleStageShot
