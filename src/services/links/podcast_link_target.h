#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>

// One inbound catalog link: a show, or an episode of a show by its RSS guid.
struct PodcastLinkTarget {
    enum class Kind { Show, Episode };
    Kind kind = Kind::Show;
    QString showId;
    QString rssGuid; // episodes only

    static PodcastLinkTarget show(QString showId) { return { Kind::Show, std::move(showId), {} }; }
    static PodcastLinkTarget episode(QString showId, QString guid)
    {
        return { Kind::Episode, std::move(showId), std::move(guid) };
    }
    bool isEpisode() const { return kind == Kind::Episode; }
    // "ShowLinkTarget(42)" / "EpisodeLinkTarget(42, abc)", for the log.
    QString toString() const;
    friend bool operator==(const PodcastLinkTarget &a, const PodcastLinkTarget &b)
    {
        return a.kind == b.kind && a.showId == b.showId && a.rssGuid == b.rssGuid;
    }
};

// The link grammar and the share links, both over one web link base ("https://<host>/merlowave").
namespace PodcastLinks {
inline constexpr int maxShowIdLength = 128;
inline constexpr int maxGuidLength = 1024;
inline constexpr int maxTitleUnits = 100;

// A merlowave: link or a web link on the base's host; none for anything else, and for ids and
// guids that could not be a show's (path separators, dot segments, control characters, too
// long), so nothing from a link can steer a request elsewhere.
std::optional<PodcastLinkTarget> tryParse(const QUrl &uri, const QUrl &webLinkBase);
bool isAcceptableShowId(const QString &id);
bool isAcceptableGuid(const QString &guid);

// Empty for an id or guid that tryParse would refuse: no link is made that cannot be read back.
QString buildShowLink(const QUrl &webLinkBase, const QString &showId);
QString buildEpisodeLink(const QUrl &webLinkBase, const QString &showId, const QString &rssGuid,
    const QString &title, std::optional<qint64> durationMs = std::nullopt,
    std::optional<QDateTime> publishedAt = std::nullopt);
// At most 100 UTF-16 units, never splitting a surrogate pair.
QString clipTitle(const QString &title);
QString universalLink(const QUrl &webLinkBase);
} // namespace PodcastLinks
