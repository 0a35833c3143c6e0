#pragma once

#include "models/rss_episode.h"
#include "utils/ordered_json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// What is stored with a saved episode so that the saved list can show and play it without the
// feed: the backend returns it as the fave's "snapshot".
struct EpisodeSnapshot {
    QString title;
    QString audioUrl;
    std::optional<qint64> durationMs;
    std::optional<QString> coverUrl;
    bool isExplicit = false;

    // The episode's image, else `fallbackCover` (the show's cover) when that is not empty.
    static EpisodeSnapshot fromEpisode(const RssEpisode &episode, const QString &fallbackCover = {});

    // "title", "audio_url", then "duration_ms" and "cover_url" when known, "explicit" only true.
    OrderedJson toJson() const;

    friend bool operator==(const EpisodeSnapshot &, const EpisodeSnapshot &) = default;
};
