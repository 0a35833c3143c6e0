#pragma once

#include "models/catalog_models.h"
#include "models/rss_episode.h"

#include <QMetaType>
#include <QString>
#include <optional>

// What opens the episode page ("/episode", tab 1): which episode, of which show, and how the
// page starts. An episode is (showId, episode.guid): guids alone repeat across shows.
struct EpisodeDetailArguments {
    Q_GADGET
    Q_PROPERTY(QString showId MEMBER showId)
    Q_PROPERTY(QString showTitle READ showTitleText)
    Q_PROPERTY(bool autoplay MEMBER autoplay)
    Q_PROPERTY(bool openSubtitles MEMBER openSubtitles)
    Q_PROPERTY(int openingSection READ openingSection)
public:
    enum Section { Shownote = 0, Subtitles = 1, Notes = 2 };

    RssEpisode episode;
    QString showId;
    std::optional<QString> showTitle;
    std::optional<QString> showAuthor;
    std::optional<QString> coverUrl; // the show's cover, used when the episode has no image
    bool openSubtitles = false;
    bool autoplay = false;
    std::optional<qint64> startAtMs; // none: the player's resume position
    std::optional<int> initialSection; // 0..2

    // The section the page opens on: initialSection wins over openSubtitles; without either,
    // the shownote.
    int openingSection() const;
    QString showTitleText() const { return showTitle.value_or(QString()); }
    // The page moves to the subtitles once they are ready (open-subtitles, no section given).
    bool waitsForSubtitles() const { return openSubtitles && !initialSection; }
    bool sameEpisode(const QString &otherShowId, const QString &guid) const
    {
        return showId == otherShowId && episode.guid == guid;
    }

    // Every entry point that plays (the player opener): subtitles on, autoplay as asked.
    static EpisodeDetailArguments forPlayer(const RssEpisode &episode, const QString &showId,
        std::optional<QString> showTitle, std::optional<QString> coverUrl,
        std::optional<QString> showAuthor = {}, bool autoplay = true, std::optional<qint64> startAtMs = {});
    // The now-playing episode from the mini player: subtitles on, nothing starts.
    static EpisodeDetailArguments forNowPlaying(const RssEpisode &episode, const QString &showId,
        std::optional<QString> showTitle, std::optional<QString> coverUrl,
        std::optional<QString> showAuthor = {});
    // Catalog rows that open the page without playing.
    static EpisodeDetailArguments forCatalogRow(const RssEpisode &episode, const QString &showId,
        std::optional<QString> showTitle = {}, std::optional<QString> showAuthor = {},
        std::optional<QString> coverUrl = {});
    // The page following the now-playing episode: on the current section, or none while it waits
    // for subtitles.
    static EpisodeDetailArguments followingNowPlaying(const RssEpisode &episode, const QString &showId,
        std::optional<QString> showTitle, std::optional<QString> coverUrl, std::optional<int> currentSection);
    // After a backfill: the feed's record replaces the episode; absent show fields come from the
    // show; the flags stay.
    EpisodeDetailArguments backfilled(const RssEpisode &feedEpisode, const Show &show) const;
};
