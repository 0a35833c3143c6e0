#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

// One episode of a show's RSS feed. Built by the feed loader and, from these values, by the
// screens that show saved or charted episodes. Identified everywhere by (show id, guid).
struct RssEpisode {
    QString guid; // trimmed item guid, or the audio URL when it had none
    bool guidIsFallback = false; // guid holds the audio URL
    QString title; // trimmed, "" when absent
    std::optional<QDateTime> publishedAt; // UTC
    std::optional<qint64> durationMs;
    QString audioUrl; // enclosure URL, trimmed, never empty in a feed list
    QString description; // raw HTML of the item, "" when absent
    std::optional<QString> imageUrl; // trimmed, never empty when present
    bool isExplicit = false;

    // The element of a show's file in the feed cache; a written record reads back equal.
    QJsonObject toCacheJson() const;
    static RssEpisode fromCacheJson(const QJsonObject &json);

    // All nine fields; times compare as instants.
    friend bool operator==(const RssEpisode &a, const RssEpisode &b);
    friend bool operator!=(const RssEpisode &a, const RssEpisode &b) { return !(a == b); }
};

size_t qHash(const RssEpisode &episode, size_t seed = 0);

Q_DECLARE_METATYPE(RssEpisode)
