/*
 * Keeps playback rows and the play queue in SQLite through cached prepared statements on one
 * connection. An episode is queued while it has a sort key and is neither played nor deleted, and
 * ascending keys give the order. Spaced keys let a move rewrite one row; when no usable key fits,
 * the queue is renumbered and the move tried once more. Local record changes set `dirty`, which
 * the sync reads, merges against and clears. Public methods turn the user id into a key first, and
 * the private helpers expect that key.
 */
#include "services/queue/sqlite_playback_store.h"

#include "services/queue/sql_support.h"
#include "utils/clock.h"

#include <QSqlRecord>
#include <algorithm>
#include <cmath>
#include <limits>

using namespace SqlSupport;

namespace {

constexpr qint64 maxCount = 9007199254740992LL; // 2^53: beyond it a number is not a count

// On an existing row this leaves `sort_key`, `played` and `played_at` alone, so saving progress
// neither moves a queued episode nor undoes its played mark. A new row starts outside the queue.
// Setting `deleted` to 0 revives a tombstone, which stays unqueued because removal cleared its
// key.
const QString kInsertProgress = QStringLiteral(
    "INSERT INTO playback_records (user_id, show_id, rss_guid, title, audio_url, show_title, cover_url, "
    "duration_ms, explicit, sort_key, position_ms, played, played_at, updated_at, dirty, deleted) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, 0, NULL, ?, 1, 0) "
    "ON CONFLICT (user_id, show_id, rss_guid) DO UPDATE SET title = excluded.title, "
    "audio_url = excluded.audio_url, show_title = excluded.show_title, cover_url = excluded.cover_url, "
    "duration_ms = excluded.duration_ms, explicit = excluded.explicit, position_ms = excluded.position_ms, "
    "updated_at = excluded.updated_at, dirty = 1, deleted = 0");

// On an existing row the stored `position_ms` is kept, so queuing a half-heard episode again does
// not lose the place; the record's position counts only for a new row. Queuing a played episode
// makes it unplayed.
const QString kInsertQueued = QStringLiteral(
    "INSERT INTO playback_records (user_id, show_id, rss_guid, title, audio_url, show_title, cover_url, "
    "duration_ms, explicit, sort_key, position_ms, played, played_at, updated_at, dirty, deleted) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, NULL, ?, 1, 0) "
    "ON CONFLICT (user_id, show_id, rss_guid) DO UPDATE SET title = excluded.title, "
    "audio_url = excluded.audio_url, show_title = excluded.show_title, cover_url = excluded.cover_url, "
    "duration_ms = excluded.duration_ms, explicit = excluded.explicit, sort_key = excluded.sort_key, "
    "updated_at = excluded.updated_at, dirty = 1, deleted = 0, played = 0, played_at = NULL");

// Takes over the server's values, position and queue key included, and leaves the row clean so
// that it is not sent straight back.
const QString kInsertServer = QStringLiteral(
    "INSERT INTO playback_records (user_id, show_id, rss_guid, title, audio_url, show_title, cover_url, "
    "duration_ms, explicit, sort_key, position_ms, played, played_at, updated_at, dirty, deleted) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0) "
    "ON CONFLICT (user_id, show_id, rss_guid) DO UPDATE SET title = excluded.title, "
    "audio_url = excluded.audio_url, show_title = excluded.show_title, cover_url = excluded.cover_url, "
    "duration_ms = excluded.duration_ms, explicit = excluded.explicit, sort_key = excluded.sort_key, "
    "position_ms = excluded.position_ms, played = excluded.played, played_at = excluded.played_at, "
    "updated_at = excluded.updated_at, dirty = 0, deleted = 0");

// `queuedKeys`, `queuedCount` and `renumber` repeat this filter and, where rows are listed, this
// order. They must change together, or the indexes given to `reorder` would point at different
// rows.
const QString kPending
    = QStringLiteral("SELECT * FROM playback_records WHERE user_id = ? AND sort_key IS NOT NULL "
                     "AND played = 0 AND deleted = 0 ORDER BY sort_key ASC");

// The null helpers return a null that still has the column's type, and it is bound as SQL NULL.
QVariant text(const std::optional<QString> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<QString>());
}

QVariant integerOrNull(const std::optional<qint64> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<qint64>());
}

QVariant realOrNull(const std::optional<double> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
}

QVariant timeOrNull(const std::optional<QDateTime> &t)
{
    return t ? QVariant(PlaybackTime::toMs(*t)) : QVariant(QMetaType::fromType<qint64>());
}

} // namespace

namespace {

// Column positions of a "SELECT *" result, looked up once per statement run.
struct Columns {
    explicit Columns(const QSqlRecord &rec)
        : showId(rec.indexOf(QLatin1String("show_id")))
        , rssGuid(rec.indexOf(QLatin1String("rss_guid")))
        , title(rec.indexOf(QLatin1String("title")))
        , audioUrl(rec.indexOf(QLatin1String("audio_url")))
        , showTitle(rec.indexOf(QLatin1String("show_title")))
        , coverUrl(rec.indexOf(QLatin1String("cover_url")))
        , durationMs(rec.indexOf(QLatin1String("duration_ms")))
        , isExplicit(rec.indexOf(QLatin1String("explicit")))
        , sortKey(rec.indexOf(QLatin1String("sort_key")))
        , positionMs(rec.indexOf(QLatin1String("position_ms")))
        , played(rec.indexOf(QLatin1String("played")))
        , playedAt(rec.indexOf(QLatin1String("played_at")))
        , updatedAt(rec.indexOf(QLatin1String("updated_at")))
        , deleted(rec.indexOf(QLatin1String("deleted")))
    { }
    int showId, rssGuid, title, audioUrl, showTitle, coverUrl, durationMs, isExplicit, sortKey, positionMs,
        played, playedAt, updatedAt, deleted;
};

// Rebuilds a record without trusting the column types. An unusable duration, key or played time
// becomes unset, an unusable position becomes 0, and an unusable update time becomes 0 ms, so one
// odd value does not hide the whole row.
PlaybackRecord fromRow(const QSqlQuery &q, const Columns &c)
{
    PlaybackRecord r;
    r.showId = q.value(c.showId).toString();
    r.rssGuid = q.value(c.rssGuid).toString();
    r.title = q.value(c.title).toString();
    r.audioUrl = q.value(c.audioUrl).toString();
    r.showTitle = optionalText(q.value(c.showTitle));
    r.coverUrl = optionalText(q.value(c.coverUrl));
    r.durationMs = integer(q.value(c.durationMs), 0, maxCount);
    r.isExplicit = flag(q.value(c.isExplicit));
    // A queued row whose key is outside the limits still comes back, with `sortKey` unset.
    r.sortKey = real(q.value(c.sortKey), -SqlitePlaybackStore::maxSortKey, SqlitePlaybackStore::maxSortKey);
    r.positionMs = integer(q.value(c.positionMs), -maxCount, maxCount).value_or(0);
    r.played = flag(q.value(c.played));
    if (const auto at = integer(q.value(c.playedAt), -PlaybackTime::maxMs, PlaybackTime::maxMs))
        r.playedAt = PlaybackTime::fromMs(*at);
    r.updatedAt = PlaybackTime::fromMs(
        integer(q.value(c.updatedAt), -PlaybackTime::maxMs, PlaybackTime::maxMs).value_or(0));
    // `indexOf` gives -1 for a column the result lacks, which reads as not deleted.
    r.deleted = c.deleted >= 0 && flag(q.value(c.deleted));
    return r;
}

} // namespace

SqlitePlaybackStore::SqlitePlaybackStore(QSqlDatabase db, Clock *clock)
    : m_db(std::move(db))
    , m_clock(clock ? clock : Clock::system())
{ }

SqlitePlaybackStore::~SqlitePlaybackStore() = default;

// Stamps the changes that carry no time of their own: reordering and removal. The other changes
// use the time passed in by the caller.
qint64 SqlitePlaybackStore::nowMs() const
{
    return m_clock->nowMs();
}

// Statements are cached by their full SQL text, so the same text shares one query object and its
// result. Callers are done with one result before they ask for the next statement.
QSqlQuery &SqlitePlaybackStore::statement(const QString &sql)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery q(m_db);
        // Has to be set before the statement runs. Rows can then be read only once, front to back,
        // and Qt need not cache them.
        q.setForwardOnly(true);
        // Throws before the insert below, so a statement that failed to prepare is not cached.
        prepare(q, sql);
        it = m_statements.insert(sql, q);
    }
    return it.value();
}

// Copies the whole result before returning, so the cached query is free for reuse and callers hold
// no database state.
QList<PlaybackRecord> SqlitePlaybackStore::records(const QString &sql, const QVariantList &values)
{
    QSqlQuery &q = statement(sql);
    run(q, values);
    QList<PlaybackRecord> out;
    const Columns columns(q.record());
    while (q.next())
        out.append(fromRow(q, columns));
    q.finish();
    return out;
}

// Queries

QList<PlaybackRecord> SqlitePlaybackStore::pending(const QString &userId)
{
    return records(kPending, { PlaybackUser::key(userId) });
}

std::optional<PlaybackRecord> SqlitePlaybackStore::find(
    const QString &userId, const QString &showId, const QString &rssGuid)
{
    if (showId.isEmpty() || rssGuid.isEmpty())
        return std::nullopt;
    const auto rows
        = records(QStringLiteral("SELECT * FROM playback_records WHERE user_id = ? AND show_id = ? "
                                 "AND rss_guid = ? AND deleted = 0"),
            { PlaybackUser::key(userId), showId, rssGuid });
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QList<PlaybackRecord> SqlitePlaybackStore::showRecords(const QString &userId, const QString &showId)
{
    // There is no ORDER BY in this query, so callers cannot count on the order of the rows.
    if (showId.isEmpty())
        return {};
    return records(
        QStringLiteral("SELECT * FROM playback_records WHERE user_id = ? AND show_id = ? AND deleted = 0"),
        { PlaybackUser::key(userId), showId });
}

QList<PlaybackRecord> SqlitePlaybackStore::activity(const QString &userId)
{
    // Covers started and finished episodes alike, the 200 most recently updated.
    return records(QStringLiteral("SELECT * FROM playback_records WHERE user_id = ? AND (position_ms > 0 OR "
                                  "played = 1) AND deleted = 0 ORDER BY updated_at DESC LIMIT ?"),
        { PlaybackUser::key(userId), 200 });
}

QList<PlaybackRecord> SqlitePlaybackStore::continueListening(const QString &userId)
{
    // The progress test runs in C++, so twice the 200 wanted rows are read to allow for those it
    // rejects. If 250 of the newest 400 fall outside 0.05 to 0.95, 150 come back and older rows
    // are not looked at.
    const auto rows = records(
        QStringLiteral(
            "SELECT * FROM playback_records WHERE user_id = ? AND played = 0 AND position_ms > 0 AND "
            "deleted = 0 AND duration_ms IS NOT NULL AND duration_ms > 0 ORDER BY updated_at DESC LIMIT ?"),
        { PlaybackUser::key(userId), 400 });
    QList<PlaybackRecord> out;
    for (const auto &r : rows) {
        const auto p = r.progress();
        if (p && *p >= 0.05 && *p <= 0.95)
            out.append(r);
        if (out.size() == 200)
            break;
    }
    return out;
}

QList<PlaybackRecord> SqlitePlaybackStore::playedHistory(const QString &userId, int limit)
{
    // SQLite sorts NULL lowest, so rows without a played time come last. A negative limit means no
    // limit to SQLite.
    return records(
        QStringLiteral("SELECT * FROM playback_records WHERE user_id = ? AND played = 1 AND deleted = 0 "
                       "ORDER BY played_at DESC, updated_at DESC LIMIT ?"),
        { PlaybackUser::key(userId), limit });
}

QList<PlaybackRecord> SqlitePlaybackStore::dirtyRows(const QString &userId, int limit)
{
    // The missing `deleted` test is deliberate in effect: tombstones must reach the server too.
    // Oldest changes go first, so a small limit does not starve them.
    return records(QStringLiteral("SELECT * FROM playback_records WHERE user_id = ? AND dirty = 1 "
                                  "ORDER BY updated_at ASC LIMIT ?"),
        { PlaybackUser::key(userId), limit });
}

std::optional<QString> SqlitePlaybackStore::readMeta(const QString &userId, const QString &key)
{
    QSqlQuery &q = statement(QStringLiteral("SELECT value FROM playback_meta WHERE user_id = ? AND key = ?"));
    run(q, { PlaybackUser::key(userId), key });
    std::optional<QString> out;
    // A missing row and a stored NULL both give nothing.
    if (q.next())
        out = optionalText(q.value(0));
    // Only one row was stepped to, so the cached SELECT could still be active; `finish` ends it
    // and releases its read lock. The other single-row reads below do the same.
    q.finish();
    return out;
}

// Changes

void SqlitePlaybackStore::upsertProgress(const QString &userId, const PlaybackRecord &r)
{
    if (r.rssGuid.isEmpty() || r.showId.isEmpty())
        return;
    run(statement(kInsertProgress),
        { PlaybackUser::key(userId), r.showId, r.rssGuid, r.title, r.audioUrl, text(r.showTitle),
            text(r.coverUrl), integerOrNull(r.durationMs), r.isExplicit ? 1 : 0, r.positionMs,
            PlaybackTime::toMs(r.updatedAt) });
}

// Only updates: an episode without a row is left unrecorded. Clearing the sort key takes it out of
// the queue, and the position is kept.
void SqlitePlaybackStore::markPlayed(
    const QString &userId, const QString &showId, const QString &rssGuid, const QDateTime &at)
{
    const qint64 ms = PlaybackTime::toMs(at);
    run(statement(
            QStringLiteral("UPDATE playback_records SET played = 1, played_at = ?, sort_key = NULL, "
                           "updated_at = ?, dirty = 1 WHERE user_id = ? AND show_id = ? AND rss_guid = ?")),
        { ms, ms, PlaybackUser::key(userId), showId, rssGuid });
}

// Does not check the ids or the key; callers have already rejected empty ids and picked a usable
// key.
void SqlitePlaybackStore::insertQueued(const QString &userKey, const PlaybackRecord &r, double key)
{
    run(statement(kInsertQueued),
        { userKey, r.showId, r.rssGuid, r.title, r.audioUrl, text(r.showTitle), text(r.coverUrl),
            integerOrNull(r.durationMs), r.isExplicit ? 1 : 0, key, r.positionMs,
            PlaybackTime::toMs(r.updatedAt) });
}

std::optional<double> SqlitePlaybackStore::keyBetween(double before, double after)
{
    // Written as a negated `>=`, so equal or reversed keys give nothing, like a gap that is too
    // small. Between 0 and 1024 the midpoint is 512, then 256 and so on; about 40 inserts at the
    // same spot fit before the gap drops below 1e-9.
    if (!std::isfinite(before) || !std::isfinite(after) || !(after - before >= minKeyGap))
        return std::nullopt;
    // Halving each side first keeps the sum from overflowing.
    const double mid = before / 2 + after / 2;
    // Near the limits of a double the midpoint can round onto a neighbour.
    if (!(mid > before && mid < after))
        return std::nullopt;
    return mid;
}

std::optional<double> SqlitePlaybackStore::keyBefore(double head)
{
    const double key = head - keyStep;
    // A head of 0 gives -1024, the next one -2048. For a huge key the step can be lost in rounding
    // and leave the value unchanged, which the `key < head` test catches.
    if (!std::isfinite(key) || !(key < head) || key < -maxSortKey)
        return std::nullopt;
    return key;
}

// The mirror of `keyBefore` for the end of the queue: a last key of 3072 gives 4096.
std::optional<double> SqlitePlaybackStore::keyAfter(double last)
{
    const double key = last + keyStep;
    if (!std::isfinite(key) || !(key > last) || key > maxSortKey)
        return std::nullopt;
    return key;
}

QList<SqlitePlaybackStore::QueuedKey> SqlitePlaybackStore::queuedKeys(
    const QString &userKey, int limit, int offset)
{
    // Row ids and keys only: the texts are fetched for the one row that moves.
    QSqlQuery &q = statement(QStringLiteral("SELECT rowid, sort_key FROM playback_records WHERE user_id = ? "
                                            "AND sort_key IS NOT NULL AND played = 0 AND deleted = 0 "
                                            "ORDER BY sort_key ASC LIMIT ? OFFSET ?"));
    run(q, { userKey, limit, offset });
    QList<QueuedKey> out;
    // A row with an unusable key stays in the list with an empty `sortKey`. Positions therefore
    // still count it, and the caller sees that it must renumber.
    while (q.next())
        out.append({ q.value(0).toLongLong(), real(q.value(1), -maxSortKey, maxSortKey) });
    q.finish();
    return out;
}

int SqlitePlaybackStore::queuedCount(const QString &userKey)
{
    QSqlQuery &q = statement(QStringLiteral("SELECT COUNT(*) FROM playback_records WHERE user_id = ? "
                                            "AND sort_key IS NOT NULL AND played = 0 AND deleted = 0"));
    run(q, { userKey });
    const int n = q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return n;
}

// Finds the row in any state, tombstones and unqueued episodes included, because it only serves to
// recognise the episode.
std::optional<qint64> SqlitePlaybackStore::rowIdOf(
    const QString &userKey, const QString &showId, const QString &rssGuid)
{
    QSqlQuery &q
        = statement(QStringLiteral("SELECT rowid FROM playback_records WHERE user_id = ? AND show_id = ? "
                                   "AND rss_guid = ?"));
    run(q, { userKey, showId, rssGuid });
    std::optional<qint64> id;
    if (q.next())
        id = q.value(0).toLongLong();
    q.finish();
    return id;
}

// Both ids are empty when the row no longer exists.
std::pair<QString, QString> SqlitePlaybackStore::idsOfRow(qint64 rowId)
{
    QSqlQuery &q
        = statement(QStringLiteral("SELECT show_id, rss_guid FROM playback_records WHERE rowid = ?"));
    run(q, { rowId });
    std::pair<QString, QString> ids;
    if (q.next())
        ids = { q.value(0).toString(), q.value(1).toString() };
    q.finish();
    return ids;
}

// Rewrites the queue's keys as 0, 1024, 2048 and so on in their present order. The rows become
// dirty so the new keys are sent, but `updated_at` stays, since respacing is not a change by the
// listener and should not outrank a later server row. It opens its own transaction, so callers
// must not have one open.
void SqlitePlaybackStore::renumber(const QString &userKey)
{
    Transaction tx(m_db);
    QSqlQuery &select
        = statement(QStringLiteral("SELECT show_id, rss_guid FROM playback_records WHERE user_id = ? "
                                   "AND sort_key IS NOT NULL AND played = 0 AND deleted = 0 "
                                   "ORDER BY sort_key ASC"));
    run(select, { userKey });
    QList<std::pair<QString, QString>> ids;
    // The ids are collected before the first update, because changing `sort_key` during the walk
    // could disturb the order being read.
    while (select.next())
        ids.append({ select.value(0).toString(), select.value(1).toString() });
    select.finish();
    QSqlQuery &update = statement(QStringLiteral("UPDATE playback_records SET sort_key = ?, dirty = 1 "
                                                 "WHERE user_id = ? AND show_id = ? AND rss_guid = ?"));
    double key = 0;
    for (const auto &[showId, guid] : ids) {
        run(update, { key, userKey, showId, guid });
        key += keyStep;
    }
    tx.commit();
}

// Gives the episode a key one step below the smallest one. With a head at 0 it gets -1024, and the
// other rows stay untouched. An episode that is already the head simply moves one step lower.
void SqlitePlaybackStore::moveToHead(const QString &userId, const PlaybackRecord &record)
{
    if (record.rssGuid.isEmpty() || record.showId.isEmpty())
        return;
    const QString user = PlaybackUser::key(userId);
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlQuery &q = statement(QStringLiteral("SELECT MIN(sort_key) AS head FROM playback_records "
                                                "WHERE user_id = ? AND sort_key IS NOT NULL AND played = 0"));
        run(q, { user });
        const QVariant head = q.next() ? q.value(0) : QVariant();
        q.finish();
        // MIN over no rows yields NULL, so the first episode of an empty queue gets key 0.
        if (head.isNull()) {
            insertQueued(user, record, 0);
            return;
        }
        if (const auto h = real(head, -maxSortKey, maxSortKey)) {
            if (const auto key = keyBefore(*h)) {
                insertQueued(user, record, *key);
                return;
            }
        }
        // Reached when the head key is unusable or has no room below it. After renumbering the
        // head is 0, so the second pass can use -1024.
        renumber(user);
    }
    throw PlaybackSqlError(QStringLiteral("queue keys stay unusable after renumbering"));
}

// Places the episode between the first two other rows: keys 0 and 1024 give 512, a single other
// row at 0 gives 1024, and an empty queue gives 0. If the episode is itself the head of 0, 1024,
// 2048, the others start at 1024, so it lands at 1536, behind the new head.
void SqlitePlaybackStore::insertAfterHead(const QString &userId, const PlaybackRecord &record)
{
    if (record.rssGuid.isEmpty() || record.showId.isEmpty())
        return;
    const QString user = PlaybackUser::key(userId);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first two rows other than this episode are all the rule needs.
        QList<QueuedKey> others = queuedKeys(user, 3);
        // Three rows are read because one of them may be this episode; dropping it still leaves
        // two when the queue has them.
        if (const auto self = rowIdOf(user, record.showId, record.rssGuid))
            others.removeIf([&](const QueuedKey &r) { return r.rowId == *self; });
        std::optional<double> key;
        if (others.isEmpty())
            key = 0.0;
        else if (others.size() == 1)
            key = others[0].sortKey ? keyAfter(*others[0].sortKey) : std::nullopt;
        else if (others[0].sortKey && others[1].sortKey)
            key = keyBetween(*others[0].sortKey, *others[1].sortKey);
        if (key) {
            insertQueued(user, record, *key);
            return;
        }
        // No key was found: the gap is used up, the end is out of range or a neighbour's key is
        // unusable.
        renumber(user);
    }
    throw PlaybackSqlError(QStringLiteral("queue keys stay unusable after renumbering"));
}

// Moves one row by giving it a key between its new neighbours. With keys 0, 1024, 2048, 3072,
// 4096, moving 3 to 1 gives 512, moving 1 to 3 gives 3584, and moving 1 to 9 is clamped to index 4
// and gives 5120.
void SqlitePlaybackStore::reorder(const QString &userId, int from, int to)
{
    const QString user = PlaybackUser::key(userId);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int length = queuedCount(user);
        // Index 0 is the head, which this method neither moves nor displaces. Passing this test
        // also means at least two rows, so the clamp bounds below are in order.
        if (from <= 0 || from >= length)
            return;
        const int target = std::clamp(to, 1, length - 1);
        if (target == from)
            return;
        // Only the moved row and its new neighbours are read. Moving up, they are the rows now at
        // target - 1 and target; moving down, the rows at target and target + 1 (none when last).
        const QList<QueuedKey> moved = queuedKeys(user, 1, from);
        const QList<QueuedKey> around = queuedKeys(user, 2, target < from ? target - 1 : target);
        if (moved.size() != 1 || around.isEmpty())
            return;
        const bool last = target == length - 1 && target > from;
        std::optional<double> key;
        const auto &prev = around[0].sortKey;
        if (last)
            key = prev ? keyAfter(*prev) : std::nullopt;
        else if (around.size() == 2 && prev && around[1].sortKey)
            key = keyBetween(*prev, *around[1].sortKey);
        if (key) {
            const auto ids = idsOfRow(moved[0].rowId);
            // The fresh `updated_at` lets the move win over an older server row in
            // `applyServerRow`.
            run(statement(
                    QStringLiteral("UPDATE playback_records SET sort_key = ?, dirty = 1, updated_at = ? "
                                   "WHERE user_id = ? AND show_id = ? AND rss_guid = ?")),
                { *key, nowMs(), user, ids.first, ids.second });
            return;
        }
        // Renumbering follows the current order, so `from` and `to` still hold when the loop
        // counts and reads again.
        renumber(user);
    }
    throw PlaybackSqlError(QStringLiteral("queue keys stay unusable after renumbering"));
}

// An episode that was never started becomes a tombstone, so the server learns of the removal; one
// with progress or a played mark only leaves the queue and keeps its history. Position 0 is marked
// deleted, position 90000 just loses its key. The transaction makes both statements take effect
// together or not at all.
void SqlitePlaybackStore::removeFromPending(
    const QString &userId, const QString &showId, const QString &rssGuid)
{
    const QString user = PlaybackUser::key(userId);
    const qint64 now = nowMs();
    Transaction tx(m_db);
    run(statement(QStringLiteral(
            "UPDATE playback_records SET deleted = 1, dirty = 1, sort_key = NULL, updated_at = ? "
            "WHERE user_id = ? AND show_id = ? AND rss_guid = ? AND position_ms <= 0 "
            "AND played = 0")),
        { now, user, showId, rssGuid });
    // Runs second and skips deleted rows, so it touches only what the first statement left alone.
    run(statement(QStringLiteral("UPDATE playback_records SET sort_key = NULL, dirty = 1, updated_at = ? "
                                 "WHERE user_id = ? AND show_id = ? AND rss_guid = ? AND deleted = 0 "
                                 "AND sort_key IS NOT NULL")),
        { now, user, showId, rssGuid });
    tx.commit();
}

// Applies the same split to all queued explicit episodes. The first statement clears the keys of
// the rows it deletes, so the second no longer matches them.
void SqlitePlaybackStore::removeExplicitFromPending(const QString &userId)
{
    const QString user = PlaybackUser::key(userId);
    const qint64 now = nowMs();
    Transaction tx(m_db);
    run(statement(QStringLiteral(
            "UPDATE playback_records SET deleted = 1, dirty = 1, sort_key = NULL, updated_at = ? "
            "WHERE user_id = ? AND sort_key IS NOT NULL AND explicit = 1 AND position_ms <= 0 "
            "AND played = 0")),
        { now, user });
    run(statement(
            QStringLiteral("UPDATE playback_records SET sort_key = NULL, dirty = 1, updated_at = ? "
                           "WHERE user_id = ? AND sort_key IS NOT NULL AND explicit = 1 AND deleted = 0")),
        { now, user });
    tx.commit();
}

// Compares `updated_at` with the time that was sent. A row sent at 1000 and changed at 1500 does
// not match and stays dirty, so the newer change is still to be sent.
void SqlitePlaybackStore::clearDirty(const QString &userId, const QList<PlaybackRecord> &rows)
{
    if (rows.isEmpty())
        return;
    const QString user = PlaybackUser::key(userId);
    // One transaction for the batch, so the rows do not each pay for a commit of their own.
    Transaction tx(m_db);
    QSqlQuery &q
        = statement(QStringLiteral("UPDATE playback_records SET dirty = 0 WHERE user_id = ? AND show_id = ? "
                                   "AND rss_guid = ? AND updated_at = ?"));
    for (const auto &r : rows)
        run(q, { user, r.showId, r.rssGuid, PlaybackTime::toMs(r.updatedAt) });
    tx.commit();
}

// A local row dirty at 2000 beats a server row of 2000 but loses to 2001; a clean local row loses
// whatever its time. The lookup includes tombstones, so a removal not yet sent is not undone by an
// older server row.
void SqlitePlaybackStore::applyServerRow(const QString &userId, const PlaybackRecord &r, bool deleted)
{
    const QString user = PlaybackUser::key(userId);
    const qint64 serverMs = PlaybackTime::toMs(r.updatedAt);
    QSqlQuery &q
        = statement(QStringLiteral("SELECT updated_at, dirty FROM playback_records WHERE user_id = ? "
                                   "AND show_id = ? AND rss_guid = ?"));
    run(q, { user, r.showId, r.rssGuid });
    bool localWins = false;
    if (q.next()) {
        // The full range is accepted because the value is only compared. A local time that is no
        // number counts as older.
        const auto local
            = integer(q.value(0), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
        localWins = flag(q.value(1)) && local && *local >= serverMs;
    }
    // Ends the read before the same table is written.
    q.finish();
    if (localWins)
        return;
    if (deleted) {
        // Deletes the row outright: the server already knows of the removal, so no tombstone is
        // needed.
        run(statement(QStringLiteral(
                "DELETE FROM playback_records WHERE user_id = ? AND show_id = ? AND rss_guid = ?")),
            { user, r.showId, r.rssGuid });
        return;
    }
    run(statement(kInsertServer),
        { user, r.showId, r.rssGuid, r.title, r.audioUrl, text(r.showTitle), text(r.coverUrl),
            integerOrNull(r.durationMs), r.isExplicit ? 1 : 0, realOrNull(r.sortKey), r.positionMs,
            r.played ? 1 : 0, timeOrNull(r.playedAt), serverMs });
}

// A tombstone that is still dirty has to be sent first, so only clean ones go. In a sync this
// follows `clearDirty`.
void SqlitePlaybackStore::purgeConfirmedTombstones(const QString &userId)
{
    run(statement(
            QStringLiteral("DELETE FROM playback_records WHERE user_id = ? AND deleted = 1 AND dirty = 0")),
        { PlaybackUser::key(userId) });
}

void SqlitePlaybackStore::writeMeta(
    const QString &userId, const QString &key, const std::optional<QString> &value)
{
    const QString user = PlaybackUser::key(userId);
    // No value removes the row, so a later `readMeta` gives nothing instead of an empty text.
    if (!value) {
        run(statement(QStringLiteral("DELETE FROM playback_meta WHERE user_id = ? AND key = ?")),
            { user, key });
        return;
    }
    run(statement(
            QStringLiteral("INSERT OR REPLACE INTO playback_meta (user_id, key, value) VALUES (?, ?, ?)")),
        { user, key, *value });
}
