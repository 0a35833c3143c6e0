#pragma once

#include "services/queue/playback_store.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>

class Clock;

// PlaybackStore over the playback database's connection: one statement (or a short fixed
// sequence) per operation, run at the call.
class SqlitePlaybackStore final : public PlaybackStore {
public:
    // Largest queue key magnitude taken from rows; beyond it the queue is renumbered.
    static constexpr double maxSortKey = PlaybackRecord::maxSortKey;

    explicit SqlitePlaybackStore(QSqlDatabase db, Clock *clock = nullptr);
    ~SqlitePlaybackStore() override;

    QList<PlaybackRecord> pending(const QString &userId) override;
    std::optional<PlaybackRecord> find(
        const QString &userId, const QString &showId, const QString &rssGuid) override;
    QList<PlaybackRecord> showRecords(const QString &userId, const QString &showId) override;
    QList<PlaybackRecord> activity(const QString &userId) override;
    QList<PlaybackRecord> continueListening(const QString &userId) override;
    QList<PlaybackRecord> playedHistory(const QString &userId, int limit = 200) override;
    QList<PlaybackRecord> dirtyRows(const QString &userId, int limit) override;
    std::optional<QString> readMeta(const QString &userId, const QString &key) override;

    void upsertProgress(const QString &userId, const PlaybackRecord &record) override;
    void markPlayed(
        const QString &userId, const QString &showId, const QString &rssGuid, const QDateTime &at) override;
    void moveToHead(const QString &userId, const PlaybackRecord &record) override;
    void insertAfterHead(const QString &userId, const PlaybackRecord &record) override;
    void reorder(const QString &userId, int from, int to) override;
    void removeFromPending(const QString &userId, const QString &showId, const QString &rssGuid) override;
    void removeExplicitFromPending(const QString &userId) override;
    void clearDirty(const QString &userId, const QList<PlaybackRecord> &records) override;
    void applyServerRow(const QString &userId, const PlaybackRecord &record, bool deleted) override;
    void purgeConfirmedTombstones(const QString &userId) override;
    void writeMeta(const QString &userId, const QString &key, const std::optional<QString> &value) override;

    // Gives the queued rows the keys 0, 1024, 2048, ... (dirty, update time kept).
    void renumber(const QString &userKey);

    // A key strictly between two neighbours, when there is room for one.
    static std::optional<double> keyBetween(double before, double after);
    static std::optional<double> keyBefore(double head);
    static std::optional<double> keyAfter(double last);

private:
    struct QueuedKey {
        qint64 rowId;
        std::optional<double> sortKey; // absent when the stored key is unusable
    };
    // A stretch of the queue in order (limit -1: to the end), row ids and keys only.
    QList<QueuedKey> queuedKeys(const QString &userKey, int limit, int offset = 0);
    int queuedCount(const QString &userKey);
    std::optional<qint64> rowIdOf(const QString &userKey, const QString &showId, const QString &rssGuid);
    std::pair<QString, QString> idsOfRow(qint64 rowId);
    QSqlQuery &statement(const QString &sql);
    QList<PlaybackRecord> records(const QString &sql, const QVariantList &values);
    void insertQueued(const QString &userKey, const PlaybackRecord &record, double key);
    qint64 nowMs() const;

    QSqlDatabase m_db;
    Clock *m_clock;
    QHash<QString, QSqlQuery> m_statements;
};
