#pragma once

#include "models/rss_episode.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class KeyValueStore;
struct NowPlaying;

// One transcription request the backend has not finished.
struct PendingTranscription {
    QString showId;
    QString rssGuid;
    QString title;
    QString audioUrl;
    QDateTime addedAt; // UTC, whole milliseconds
    std::optional<QString> showTitle;
    std::optional<QString> coverUrl;
    std::optional<qint64> durationMs;

    QJsonObject toJson() const;
    static PendingTranscription fromJson(const QJsonObject &json);
    static PendingTranscription fromNowPlaying(const NowPlaying &np, const QDateTime &at);
    // The episode the ready banner opens (no publication time, no description, not explicit).
    RssEpisode toEpisode() const;
    bool operator==(const PendingTranscription &) const = default;
};

// The per-user list of unfinished requests. A blank user id has no list.
class PendingTranscriptionStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Newest first.
    virtual QList<PendingTranscription> entries(const QString &userId) const = 0;
    // Replaces an entry of the same guid (which renews it); ignored without a guid.
    virtual void add(const QString &userId, const PendingTranscription &entry) = 0;
    virtual void remove(const QString &userId, const QString &rssGuid) = 0;
};

// One key-value entry per user: "podcast_pending_transcriptions.v1.<user>", a JSON object of
// guid -> entry, holding the 100 newest requests.
class KeyValuePendingTranscriptionStore final : public PendingTranscriptionStore {
    Q_OBJECT
public:
    static constexpr int maxEntries = 100;
    static inline const QString keyPrefix = QStringLiteral("podcast_pending_transcriptions.v1.");

    explicit KeyValuePendingTranscriptionStore(KeyValueStore *store, QObject *parent = nullptr);

    QList<PendingTranscription> entries(const QString &userId) const override;
    void add(const QString &userId, const PendingTranscription &entry) override;
    void remove(const QString &userId, const QString &rssGuid) override;

private:
    QHash<QString, PendingTranscription> readMap(const QString &key) const;
    void writeMap(const QString &key, const QHash<QString, PendingTranscription> &map);

    KeyValueStore *m_store;
};
