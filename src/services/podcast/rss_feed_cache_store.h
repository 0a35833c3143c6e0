#pragma once

#include "models/rss_episode.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <list>
#include <optional>
#include <unordered_map>

class Clock;
class KeyValueStore;

// Per-show copies of the last fetched episode lists, so a show's episodes appear at once and
// without a network. A cache only: losing it costs a refetch. All calls from the UI thread.
class RssFeedCacheStore {
public:
    static constexpr int maxShows = 50;
    static constexpr const char *folderName = "rss_feed_cache";
    static constexpr const char *legacyKeyPrefix = "podcast_rss_feed_cache.v1.";

    virtual ~RssFeedCacheStore() = default;

    // The cached list, synchronously; empty when there is none or it can't be read.
    virtual QList<RssEpisode> read(const QString &showId) = 0;
    // Completes when the list is stored; never fails (failures are logged).
    virtual QFuture<void> write(const QString &showId, const QList<RssEpisode> &episodes) = 0;
    virtual QFuture<qint64> diskBytes() = 0;
    // Removes everything; the bytes freed.
    virtual QFuture<qint64> clear() = 0;

    // The trimmed id, none when empty: such an id has no cache entry.
    static std::optional<QString> normalizeShowId(const QString &showId);

    // Opens the file store in `cacheDir`/rss_feed_cache and drops the old key-value entries.
    // Never fails: without a usable folder it logs a warning and returns a memory store.
    // The caller owns the store (start-up keeps it for the life of the process).
    static QFuture<RssFeedCacheStore *> open(
        KeyValueStore *keyValues, const QString &cacheDir, Clock *clock = nullptr);
};

// One JSON file per show, named by the SHA-1 of its id, trimmed to the 50 most recently used.
class FileRssFeedCacheStore final : public RssFeedCacheStore {
public:
    FileRssFeedCacheStore(QString folder, int maxFiles = maxShows, Clock *clock = nullptr);
    ~FileRssFeedCacheStore() override; // waits for pending writes

    QList<RssEpisode> read(const QString &showId) override;
    QFuture<void> write(const QString &showId, const QList<RssEpisode> &episodes) override;
    QFuture<qint64> diskBytes() override;
    QFuture<qint64> clear() override;

    QString folder() const { return m_folder; }
    // Path of a show's file, "" for an id without a cache entry.
    QString fileFor(const QString &showId) const;

private:
    QString m_folder;
    int m_maxFiles;
    Clock *m_clock;
    // Writes run one at a time, in the order they were asked for, off the UI thread.
    QThreadPool m_writer;
};

// The same cache for one run only, least recently used shows dropped first.
class MemoryRssFeedCacheStore final : public RssFeedCacheStore {
public:
    explicit MemoryRssFeedCacheStore(int maxShows = RssFeedCacheStore::maxShows);

    QList<RssEpisode> read(const QString &showId) override;
    QFuture<void> write(const QString &showId, const QList<RssEpisode> &episodes) override;
    QFuture<qint64> diskBytes() override;
    QFuture<qint64> clear() override;
    int size() const { return int(m_order.size()); }

private:
    int m_max;
    std::list<QString> m_order; // oldest first
    std::unordered_map<QString, std::pair<QList<RssEpisode>, std::list<QString>::iterator>> m_entries;
};
