#pragma once

#include "services/subtitle/fingerprint_matcher.h"

#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QString>
#include <optional>

class KeyValueStore;

// A full round's alignment of one episode, kept for the next time it is played.
struct CachedSubtitleAlignment {
    QString fingerprintUrl; // the status's fingerprint URL (or local path) it was made against
    qint64 transcriptMs = 0;
    qint64 playerMs = 0; // 0 when the engine duration was unknown
    std::optional<qint64> audioBytes;
    FingerprintAlignment alignment;
    QDateTime savedAt;

    QJsonObject toJson() const;
    // Strict: any member of the wrong shape makes the entry unreadable.
    static std::optional<CachedSubtitleAlignment> fromJson(const QJsonObject &json);
    friend bool operator==(const CachedSubtitleAlignment &, const CachedSubtitleAlignment &) = default;
};

class SubtitleAlignmentCache {
public:
    virtual ~SubtitleAlignmentCache() = default;
    virtual std::optional<CachedSubtitleAlignment> read(
        const QString &showId, const QString &rssGuid) const = 0;
    // Completes after the store's write; never fails.
    virtual QFuture<void> write(
        const QString &showId, const QString &rssGuid, const CachedSubtitleAlignment &entry)
        = 0;
};

// All entries live in one object under one key of the key-value store, at most 200 of
// them; the oldest by "saved_at" are dropped first.
class KeyValueSubtitleAlignmentCache : public SubtitleAlignmentCache {
public:
    static constexpr const char *storeKey = "subtitle_alignment_cache.v1";
    static constexpr qsizetype maxEntries = 200;

    explicit KeyValueSubtitleAlignmentCache(KeyValueStore *store)
        : m_store(store)
    { }

    std::optional<CachedSubtitleAlignment> read(const QString &showId, const QString &rssGuid) const override;
    QFuture<void> write(
        const QString &showId, const QString &rssGuid, const CachedSubtitleAlignment &entry) override;

    // show id and guid joined by U+0000, so no two episodes share a key.
    static QString entryKey(const QString &showId, const QString &rssGuid);

private:
    QJsonObject readMap() const;
    KeyValueStore *m_store;
};
