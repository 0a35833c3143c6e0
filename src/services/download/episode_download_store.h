#pragma once

#include "services/download/episode_download_record.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>

// The episode_downloads table. Calls are synchronous; SQLite failures throw PlaybackSqlError
// (a row of the wrong shape makes all() throw), and the download service decides what to do.
class EpisodeDownloadStore {
public:
    virtual ~EpisodeDownloadStore() = default;
    virtual QList<EpisodeDownloadRecord> all() = 0; // newest createdAt first
    virtual void upsert(const EpisodeDownloadRecord &record) = 0;
    virtual void remove(const QString &showId, const QString &rssGuid) = 0;
    virtual void wipe() = 0;
    // True when records really persist; orphan folders are swept only then.
    virtual bool isPersistent() const = 0;
};

class SqliteEpisodeDownloadStore final : public EpisodeDownloadStore {
public:
    explicit SqliteEpisodeDownloadStore(QSqlDatabase db);
    QList<EpisodeDownloadRecord> all() override;
    void upsert(const EpisodeDownloadRecord &record) override;
    void remove(const QString &showId, const QString &rssGuid) override;
    void wipe() override;
    bool isPersistent() const override { return true; }

private:
    QSqlQuery &statement(const QString &sql);
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_statements;
};

// Installed when the playback database did not open.
class UnavailableEpisodeDownloadStore final : public EpisodeDownloadStore {
public:
    QList<EpisodeDownloadRecord> all() override { return {}; }
    void upsert(const EpisodeDownloadRecord &) override { }
    void remove(const QString &, const QString &) override { }
    void wipe() override { }
    bool isPersistent() const override { return false; }
};
