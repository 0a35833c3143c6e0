#pragma once

#include "models/rss_episode.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// Which subtitle files a download's folder holds. Stored as compact JSON in `subtitle_meta`.
struct SubtitleCacheMeta {
    std::optional<QString> episodeId;
    qint64 transcriptAudioDurationMs = 0;
    QStringList translations; // in the order they were saved
    QMap<QString, qint64> translationSources; // language -> source; absent means source 1
    bool fingerprint = false;

    // Keys in the order episode_id, transcript_audio_duration_ms, translations,
    // translation_sources, fingerprint, each only when set; "{}" when nothing is.
    QString encode() const;
    static std::optional<SubtitleCacheMeta> tryParse(const std::optional<QString> &text);
    static SubtitleCacheMeta fromJson(const QJsonObject &json);
    bool operator==(const SubtitleCacheMeta &) const = default;
};

// One episode download, shared by every user of the installation.
struct EpisodeDownloadRecord {
    QString showId;
    QString rssGuid;
    QString title;
    QString audioUrl; // as the feed gives it, before any proxy
    std::optional<QString> showTitle;
    std::optional<QString> coverUrl;
    std::optional<qint64> durationMs;
    bool isExplicit = false;
    bool done = false;
    QString audioPath; // relative to the downloads root: "<folder>/audio<ext>"
    qint64 audioBytes = 0;
    std::optional<QString> coverPath; // "<folder>/cover.img"
    std::optional<SubtitleCacheMeta> subtitleMeta;
    QDateTime createdAt;
    QDateTime updatedAt;

    // A copy with `updatedAt` replaced and each given value replaced; absent ones are kept, so
    // coverPath and subtitleMeta cannot be cleared here.
    EpisodeDownloadRecord copyWith(const QDateTime &updated, std::optional<bool> done = {},
        std::optional<qint64> audioBytes = {}, std::optional<QString> coverPath = {},
        std::optional<SubtitleCacheMeta> subtitleMeta = {}) const;
    // The record as a feed episode, for opening and playing a download: no publication time,
    // an empty description.
    RssEpisode toEpisode() const;
    bool sameEpisode(const QString &otherShowId, const QString &otherRssGuid) const
    {
        return showId == otherShowId && rssGuid == otherRssGuid;
    }
    bool operator==(const EpisodeDownloadRecord &) const = default;
};
