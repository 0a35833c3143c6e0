#pragma once

#include <QString>

class QQuickView;
struct RssEpisode;

// The subtitle stage for pictures, over a scripted engine and local demo lines translated into
// the UI language (Chinese for English). `state`: "bilingual", "original", "translation",
// "hint" (no translation), "login", "aligning", "request", "unsupported", "loading",
// "failed", "off".
namespace SubtitleStageShot {
bool show(QQuickView &view, const QString &state, const QString &uiLanguage);
// Only the scripted player and the demo subtitles, with `episode` of `showId` playing: for the
// episode page's own subtitle area.
void play(const QString &state, const QString &uiLanguage, const RssEpisode &episode, const QString &showId,
    const QString &showTitle);
} // namespace SubtitleStageShot
