/*
 * Copies the playable essentials out of a feed episode and writes them as JSON with a stable key
 * order. The cover is settled when the snapshot is built, so serialization only asks whether each
 * optional value exists.
 */
#include "models/episode_snapshot.h"

using namespace Qt::StringLiterals;

EpisodeSnapshot EpisodeSnapshot::fromEpisode(const RssEpisode &episode, const QString &fallbackCover)
{
    EpisodeSnapshot s;
    s.title = episode.title;
    s.audioUrl = episode.audioUrl;
    s.durationMs = episode.durationMs;
    // An empty image URL counts as missing. If the fallback is empty too, coverUrl stays unset and
    // toJson leaves the key out.
    if (episode.imageUrl && !episode.imageUrl->isEmpty())
        s.coverUrl = episode.imageUrl;
    else if (!fallbackCover.isEmpty())
        s.coverUrl = fallbackCover;
    s.isExplicit = episode.isExplicit;
    return s;
}

OrderedJson EpisodeSnapshot::toJson() const
{
    OrderedJson o;
    o.add(u"title"_s, title);
    o.add(u"audio_url"_s, audioUrl);
    // Tests presence, not value: a known duration of 0 is still written.
    if (durationMs)
        o.add(u"duration_ms"_s, QJsonValue(*durationMs));
    if (coverUrl)
        o.add(u"cover_url"_s, *coverUrl);
    if (isExplicit)
        o.add(u"explicit"_s, true);
    return o;
}
