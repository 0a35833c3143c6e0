#pragma once

#include "services/queue/playback_record.h"

#include <QList>
#include <QString>
#include <optional>

// The one way in to playback rows and per-user meta values. Every call takes the raw user id
// (trimmed; empty means the guest). Queries answer at once. Changes are synchronous too: their
// SQL has run when the call returns, so a query right after a change sees it (the play queue
// relies on this). Failures of the SQLite store throw PlaybackSqlError from either kind.
class PlaybackStore {
public:
    virtual ~PlaybackStore() = default;

    static constexpr double keyStep = 1024;
    static constexpr double minKeyGap = 1e-9;

    // Queries
    virtual QList<PlaybackRecord> pending(const QString &userId) = 0;
    virtual std::optional<PlaybackRecord> find(
        const QString &userId, const QString &showId, const QString &rssGuid)
        = 0;
    virtual QList<PlaybackRecord> showRecords(const QString &userId, const QString &showId) = 0;
    virtual QList<PlaybackRecord> activity(const QString &userId) = 0;
    virtual QList<PlaybackRecord> continueListening(const QString &userId) = 0;
    virtual QList<PlaybackRecord> playedHistory(const QString &userId, int limit = 200) = 0;
    virtual QList<PlaybackRecord> dirtyRows(const QString &userId, int limit) = 0;
    virtual std::optional<QString> readMeta(const QString &userId, const QString &key) = 0;

    // Changes
    virtual void upsertProgress(const QString &userId, const PlaybackRecord &record) = 0;
    virtual void markPlayed(
        const QString &userId, const QString &showId, const QString &rssGuid, const QDateTime &at)
        = 0;
    virtual void moveToHead(const QString &userId, const PlaybackRecord &record) = 0;
    virtual void insertAfterHead(const QString &userId, const PlaybackRecord &record) = 0;
    virtual void reorder(const QString &userId, int from, int to) = 0;
    virtual void removeFromPending(const QString &userId, const QString &showId, const QString &rssGuid) = 0;
    virtual void removeExplicitFromPending(const QString &userId) = 0;
    virtual void clearDirty(const QString &userId, const QList<PlaybackRecord> &records) = 0;
    // Merges one server row: a dirty local row at least as new wins; otherwise a server delete
    // deletes and any other row replaces the local one as clean.
    virtual void applyServerRow(const QString &userId, const PlaybackRecord &record, bool deleted) = 0;
    virtual void purgeConfirmedTombstones(const QString &userId) = 0;
    virtual void writeMeta(const QString &userId, const QString &key, const std::optional<QString> &value)
        = 0;
};

// Installed when the database did not open: answers nothing, remembers nothing, never fails.
class UnavailablePlaybackStore final : public PlaybackStore {
public:
    QList<PlaybackRecord> pending(const QString &) override { return {}; }
    std::optional<PlaybackRecord> find(const QString &, const QString &, const QString &) override
    {
        return {};
    }
    QList<PlaybackRecord> showRecords(const QString &, const QString &) override { return {}; }
    QList<PlaybackRecord> activity(const QString &) override { return {}; }
    QList<PlaybackRecord> continueListening(const QString &) override { return {}; }
    QList<PlaybackRecord> playedHistory(const QString &, int) override { return {}; }
    QList<PlaybackRecord> dirtyRows(const QString &, int) override { return {}; }
    std::optional<QString> readMeta(const QString &, const QString &) override { return {}; }
    void upsertProgress(const QString &, const PlaybackRecord &) override { }
    void markPlayed(const QString &, const QString &, const QString &, const QDateTime &) override { }
    void moveToHead(const QString &, const PlaybackRecord &) override { }
    void insertAfterHead(const QString &, const PlaybackRecord &) override { }
    void reorder(const QString &, int, int) override { }
    void removeFromPending(const QString &, const QString &, const QString &) override { }
    void removeExplicitFromPending(const QString &) override { }
    void clearDirty(const QString &, const QList<PlaybackRecord> &) override { }
    void applyServerRow(const QString &, const PlaybackRecord &, bool) override { }
    void purgeConfirmedTombstones(const QString &) override { }
    void writeMeta(const QString &, const QString &, const std::optional<QString> &) override { }
};
