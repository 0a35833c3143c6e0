#pragma once

#include "services/download/episode_download_record.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class EpisodeDownloadStore;

// The downloads folder and its records: the root "<support>/episode_downloads", one folder per
// episode in it, and the download store's rows mirrored in memory in the order they came.
// Synchronous and without signals: the download service publishes what changes.
class EpisodeDownloadRecords {
public:
    explicit EpisodeDownloadRecords(EpisodeDownloadStore *store);

    // Makes the root; false (downloads stay off) when it cannot be made.
    bool openRoot(const QString &supportDir);
    const std::optional<QString> &root() const { return m_root; }

    // Loads the rows. False, with nothing loaded, when they cannot be read.
    bool load();
    bool isPersistent() const;
    // Deletes folders named like an episode's (32 hex digits) that no record names; links and
    // files are never touched.
    void sweepOrphanDirs() const;

    const EpisodeDownloadRecord *find(const QString &key) const;
    bool contains(const QString &key) const { return m_records.contains(key); }
    const QList<QString> &keys() const { return m_order; }
    QList<EpisodeDownloadRecord> unfinishedOldestFirst() const;
    QList<EpisodeDownloadRecord> doneNewestFirst(const QList<QString> &except) const;
    qint64 totalAudioBytes() const;

    // In memory only: a new download before its row is stored.
    void insert(const EpisodeDownloadRecord &record);
    // The row; throws what the store throws.
    void storeRow(const EpisodeDownloadRecord &record);
    // The row first, then memory: a record done in memory but not in the table would be lost at
    // the next start. Throws what the store throws, with memory unchanged.
    void save(const EpisodeDownloadRecord &record);
    // Drops the record, its row and its folder (failures are logged); the record that was.
    std::optional<EpisodeDownloadRecord> remove(const QString &key);
    // Empties memory, the table and the root; false when the table or the root resisted.
    bool wipe();

    // "<root>/<episodeDirName>", whether or not it exists; none without a root.
    std::optional<QString> episodeDir(const QString &showId, const QString &rssGuid) const;
    // A done download's own folder (a real folder inside the root).
    std::optional<QString> doneEpisodeDir(const QString &showId, const QString &rssGuid) const;
    // A record's audio path resolved inside the root.
    std::optional<QString> audioFile(const EpisodeDownloadRecord &record) const;
    // The episode's saved cover when the file is there.
    std::optional<QString> coverFile(const QString &showId, const QString &rssGuid) const;
    // A real folder inside the root.
    bool isOwnFolder(const QString &folder) const;
    bool isLocalPath(const QString &path) const;
    // Writes "cover.img" into an episode's folder; the path relative to the root.
    std::optional<QString> writeCover(const QString &folder, const QByteArray &bytes) const;

private:
    void deleteEpisodeDir(const EpisodeDownloadRecord &record) const;

    EpisodeDownloadStore *m_store;
    std::optional<QString> m_root;
    QList<QString> m_order; // insertion order of m_records
    QHash<QString, EpisodeDownloadRecord> m_records;
};
