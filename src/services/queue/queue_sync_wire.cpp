/*
 * Translates playback records to the sync request's JSON and the answer back into rows. Outgoing
 * rows leave out unset optionals and false flags, and the reader takes a missing field as unset or
 * false, so both directions agree. Incoming data is checked field by field: a bad identity or
 * update time drops that row, a bad optional value drops only the value.
 */
#include "services/queue/queue_sync_wire.h"

#include <QJsonArray>
#include <cmath>
#include <limits>

namespace {

constexpr qint64 maxCount = 9007199254740992LL; // 2^53

// A JSON number made an integer (truncated toward zero) when finite and inside [lo, hi].
std::optional<qint64> integer(const QJsonValue &v, qint64 lo, qint64 hi)
{
    if (!v.isDouble())
        return std::nullopt;
    constexpr qint64 notInteger = std::numeric_limits<qint64>::min();
    // `toInteger` gives the fallback for a number with a fraction, so the lowest qint64 serves as
    // the "not whole" mark. Whole numbers skip the double path and keep their exact digits. 1500.9
    // takes the second path and becomes 1500; with `lo` 0, -0.5 is truncated first and gives 0,
    // while -1 gives nothing.
    qint64 n = v.toInteger(notInteger);
    if (n == notInteger) {
        const double d = std::trunc(v.toDouble());
        if (!std::isfinite(d) || d < double(lo) || d > double(hi))
            return std::nullopt;
        n = qint64(d);
    }
    if (n < lo || n > hi)
        return std::nullopt;
    return n;
}

// Text that is only white space counts as absent, so an optional title or cover is either unset or
// has visible content.
std::optional<QString> trimmedText(const QJsonValue &v)
{
    if (!v.isString())
        return std::nullopt;
    const QString t = v.toString().trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

} // namespace

namespace QueueSyncWire {

QJsonObject rowToJson(const PlaybackRecord &r)
{
    QJsonObject o;
    o.insert(QLatin1String("show_id"), r.showId);
    o.insert(QLatin1String("rss_guid"), r.rssGuid);
    o.insert(QLatin1String("title"), r.title);
    o.insert(QLatin1String("audio_url"), r.audioUrl);
    if (r.showTitle)
        o.insert(QLatin1String("show_title"), *r.showTitle);
    if (r.coverUrl)
        o.insert(QLatin1String("cover_url"), *r.coverUrl);
    if (r.durationMs)
        o.insert(QLatin1String("duration_ms"), *r.durationMs);
    if (r.isExplicit)
        o.insert(QLatin1String("explicit"), true);
    if (r.sortKey)
        o.insert(QLatin1String("sort_key"), *r.sortKey);
    o.insert(QLatin1String("position_ms"), r.positionMs);
    if (r.played)
        o.insert(QLatin1String("played"), true);
    if (r.playedAt)
        o.insert(QLatin1String("played_at_ms"), PlaybackTime::toMs(*r.playedAt));
    // Sent for each row, because the merge compares update times and `rowFromJson` refuses a row
    // without one.
    o.insert(QLatin1String("client_updated_at_ms"), PlaybackTime::toMs(r.updatedAt));
    if (r.deleted)
        o.insert(QLatin1String("deleted"), true);
    return o;
}

QJsonObject requestBody(qint64 sinceMs, const QList<PlaybackRecord> &records)
{
    QJsonArray rows;
    for (const auto &r : records)
        rows.append(rowToJson(r));
    return QJsonObject { { QLatin1String("since_ms"), sinceMs }, { QLatin1String("records"), rows } };
}

std::optional<QueueSyncRow> rowFromJson(const QJsonObject &o)
{
    const QJsonValue show = o.value(QLatin1String("show_id"));
    const QJsonValue guid = o.value(QLatin1String("rss_guid"));
    // The ids are tested but not trimmed: they are the key that finds the local row, so they must
    // stay exactly as received.
    if (!show.isString() || show.toString().isEmpty() || !guid.isString() || guid.toString().isEmpty())
        return std::nullopt;
    const auto updated = integer(o.value(QLatin1String("client_updated_at_ms")), 0, PlaybackTime::maxMs);
    if (!updated)
        return std::nullopt;

    QueueSyncRow row;
    PlaybackRecord &r = row.record;
    r.showId = show.toString();
    r.rssGuid = guid.toString();
    r.title = o.value(QLatin1String("title")).toString();
    r.audioUrl = o.value(QLatin1String("audio_url")).toString();
    r.showTitle = trimmedText(o.value(QLatin1String("show_title")));
    r.coverUrl = trimmedText(o.value(QLatin1String("cover_url")));
    r.durationMs = integer(o.value(QLatin1String("duration_ms")), 0, maxCount);
    // Only a JSON `true` counts; 1 or "true" reads as false.
    r.isExplicit = o.value(QLatin1String("explicit")) == QJsonValue(true);
    const QJsonValue key = o.value(QLatin1String("sort_key"));
    // A key out of range leaves `sortKey` unset. The row is still accepted, but the store then
    // writes a NULL key and the episode is not in the queue.
    if (key.isDouble() && std::isfinite(key.toDouble())
        && std::abs(key.toDouble()) <= PlaybackRecord::maxSortKey)
        r.sortKey = key.toDouble();
    // A negative or missing position becomes 0.
    r.positionMs = integer(o.value(QLatin1String("position_ms")), 0, maxCount).value_or(0);
    r.played = o.value(QLatin1String("played")) == QJsonValue(true);
    if (const auto at = integer(o.value(QLatin1String("played_at_ms")), 0, PlaybackTime::maxMs))
        r.playedAt = PlaybackTime::fromMs(*at);
    r.updatedAt = PlaybackTime::fromMs(*updated);
    r.deleted = false;
    // The removal mark travels beside the record, and `applyServerRow` receives it as its own
    // argument.
    row.deleted = o.value(QLatin1String("deleted")) == QJsonValue(true);
    return row;
}

QueueSyncResult resultFromData(const QJsonValue &data, qint64 sentSinceMs)
{
    // Data that is not an object reads as an empty one: no rows, no more to come, and the cursor
    // stays at `sentSinceMs`.
    const QJsonObject o = data.toObject();
    QueueSyncResult result;
    result.nextSinceMs
        = integer(o.value(QLatin1String("next_since_ms")), 0, std::numeric_limits<qint64>::max())
              .value_or(sentSinceMs);
    result.hasMore = o.value(QLatin1String("has_more")) == QJsonValue(true);
    const QJsonValue records = o.value(QLatin1String("records"));
    if (records.isArray()) {
        for (const QJsonValue &v : records.toArray()) {
            if (!v.isObject())
                continue;
            // An unusable row is skipped alone; the rest of the batch is kept.
            if (auto row = rowFromJson(v.toObject()))
                result.rows.append(std::move(*row));
        }
    }
    return result;
}

} // namespace QueueSyncWire
