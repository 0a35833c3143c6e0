/*
 * Builds the argument set for opening the episode page and adjusts it later. The now-playing
 * factories funnel into forPlayer, so subtitle-opening is switched on in one place, while catalog
 * rows keep the struct's defaults. A later backfill works on a copy, leaving the original
 * arguments as they were.
 */
#include "models/episode_detail_arguments.h"

int EpisodeDetailArguments::openingSection() const
{
    // The stored section is a plain int, so the range check keeps an unknown value from reaching
    // the page: 2 opens Notes, while 3 or -1 falls back to Shownote.
    if (initialSection && *initialSection >= Shownote && *initialSection <= Notes)
        return *initialSection;
    return Shownote;
}

EpisodeDetailArguments EpisodeDetailArguments::forPlayer(const RssEpisode &episode, const QString &showId,
    std::optional<QString> showTitle, std::optional<QString> coverUrl, std::optional<QString> showAuthor,
    bool autoplay, std::optional<qint64> startAtMs)
{
    EpisodeDetailArguments a;
    a.episode = episode;
    a.showId = showId;
    a.showTitle = std::move(showTitle);
    a.showAuthor = std::move(showAuthor);
    a.coverUrl = std::move(coverUrl);
    a.openSubtitles = true;
    a.autoplay = autoplay;
    a.startAtMs = startAtMs;
    return a;
}

EpisodeDetailArguments EpisodeDetailArguments::forNowPlaying(const RssEpisode &episode, const QString &showId,
    std::optional<QString> showTitle, std::optional<QString> coverUrl, std::optional<QString> showAuthor)
{
    // The false must be passed explicitly, because forPlayer's autoplay defaults to true. The
    // start time stays absent.
    return forPlayer(
        episode, showId, std::move(showTitle), std::move(coverUrl), std::move(showAuthor), false);
}

EpisodeDetailArguments EpisodeDetailArguments::forCatalogRow(const RssEpisode &episode, const QString &showId,
    std::optional<QString> showTitle, std::optional<QString> showAuthor, std::optional<QString> coverUrl)
{
    EpisodeDetailArguments a;
    a.episode = episode;
    a.showId = showId;
    a.showTitle = std::move(showTitle);
    a.showAuthor = std::move(showAuthor);
    a.coverUrl = std::move(coverUrl);
    return a;
}

EpisodeDetailArguments EpisodeDetailArguments::followingNowPlaying(const RssEpisode &episode,
    const QString &showId, std::optional<QString> showTitle, std::optional<QString> coverUrl,
    std::optional<int> currentSection)
{
    EpisodeDetailArguments a = forNowPlaying(episode, showId, std::move(showTitle), std::move(coverUrl));
    a.initialSection = currentSection;
    return a;
}

EpisodeDetailArguments EpisodeDetailArguments::backfilled(
    const RssEpisode &feedEpisode, const Show &show) const
{
    EpisodeDetailArguments a = *this;
    a.episode = feedEpisode;
    // Only an absent field is filled. One that holds an empty string counts as given and is kept.
    if (!a.showTitle)
        a.showTitle = show.title;
    if (!a.showAuthor)
        a.showAuthor = show.author;
    if (!a.coverUrl)
        a.coverUrl = show.coverUrl;
    return a;
}
