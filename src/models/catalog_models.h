#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QPair>
#include <QString>

#include <optional>

// The backend's catalog records. All readers are lenient: a missing or mistyped key gives the
// field's default, never an error.

// The backend's show record.
struct Show {
    QString id;
    QString title;
    QString author;
    QString coverUrl;
    QString summary;
    QString feedUrl;
    std::optional<QString> cefrLevel;
    bool isFaved = false;
    bool transcribable = true; // false only for the JSON boolean false
    qint64 reachability = 0; // a bit set; see needsOpenNetwork()

    // The show is reachable only from an open network (the show page warns when restricted).
    bool needsOpenNetwork() const { return (reachability & 2) != 0; }
    static Show fromJson(const QJsonObject &json);
};

struct ChartItem {
    QString showId;
    QString title;
    QString author;
    QString coverUrl;
    std::optional<QString> cefrLevel;
    std::optional<QString> explicitness;

    bool isExplicit() const { return explicitness == QStringLiteral("explicit"); }
    static ChartItem fromJson(const QJsonObject &json);
};

struct CategoryEpisodeItem {
    QString showId;
    QString rssGuid;
    QString title;
    QString audioUrl;
    QString showTitle;
    QString author;
    QString coverUrl;
    std::optional<qint64> durationMs;
    std::optional<QDateTime> publishedAt; // UTC
    std::optional<QString> explicitness;
    std::optional<QString> cefrLevel;

    bool isExplicit() const { return explicitness == QStringLiteral("explicit"); }
    static CategoryEpisodeItem fromJson(const QJsonObject &json);
};

// A show found by search, from the backend or from the public podcast directory.
struct SearchShowItem {
    QString showId; // empty for a directory hit until it is resolved
    QString title;
    QString author;
    QString coverUrl;
    std::optional<QString> cefrLevel;
    std::optional<QString> explicitness;
    std::optional<qint64> appleCollectionId;
    std::optional<QString> storefront;

    bool isExplicit() const { return explicitness == QStringLiteral("explicit"); }
    static SearchShowItem fromJson(const QJsonObject &json);
    // One result object of the directory's search; none when it has no positive integer
    // collection id or no feed URL.
    static std::optional<SearchShowItem> fromApple(const QJsonObject &json, const QString &storefront);
};

struct AuthorShowItem {
    QString showId;
    QString title;
    QString coverUrl;
    std::optional<QString> explicitness;

    bool isExplicit() const { return explicitness == QStringLiteral("explicit"); }
    static AuthorShowItem fromJson(const QJsonObject &json);
};

enum class FaveTargetType { Show, Episode };

namespace FaveTargetTypes {
QString wireValue(FaveTargetType type);
// "episode" gives Episode; anything else Show.
FaveTargetType parse(const QJsonValue &value);
} // namespace FaveTargetTypes

// The result of saving an episode from a show page.
enum class EpisodeFaveResult { Success, NeedsLogin, Failed };

// One saved show or episode. Episode values fall back to the snapshot stored with the fave.
struct FaveItem {
    QString showId;
    QString rssGuid;
    QString title;
    QString author;
    QString coverUrl;
    std::optional<QString> feedUrl;
    std::optional<QString> showTitle;
    std::optional<qint64> durationMs; // the snapshot's value wins
    std::optional<QString> audioUrl;
    std::optional<QDateTime> createdAt; // UTC
    std::optional<QString> explicitness;
    bool snapshotExplicit = false;

    bool isExplicit() const { return explicitness == QStringLiteral("explicit") || snapshotExplicit; }
    static FaveItem fromJson(const QJsonObject &json);
};

// Where show search goes.
enum class PodcastSearchSource { Apple, Server };

namespace PodcastSearchSources {
// Server when extras["podcast"]["search_source"] is exactly "server".
PodcastSearchSource fromRuntimeExtras(const QJsonObject &extras);
} // namespace PodcastSearchSources

// A top-level category of the discover tab.
struct PodcastCategory {
    QString genreId;
    QList<QPair<QString, QString>> names; // language key -> name, in the answer's order

    // The name for the locale: "zh-Hans", "ja" or "en" by language, then "en", then the first.
    QString localizedName(const QLocale &locale) const;
    // The list from the runtime configuration's extras; none unless every element is usable.
    static std::optional<QList<PodcastCategory>> parseRemote(const QJsonObject &extras);

    friend bool operator==(const PodcastCategory &a, const PodcastCategory &b)
    {
        return a.genreId == b.genreId && a.names == b.names;
    }
};
