#pragma once

#include "services/queue/playback_record.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <optional>

// One row received from the queue sync: the server's record and whether it was removed.
struct QueueSyncRow {
    PlaybackRecord record;
    bool deleted = false;
};

struct QueueSyncResult {
    qint64 nextSinceMs = 0;
    QList<QueueSyncRow> rows;
    bool hasMore = false;
};

// The JSON form of POST /api/v1/podcast/queue/sync, both ways.
namespace QueueSyncWire {
inline constexpr const char *path = "/api/v1/podcast/queue/sync";

QJsonObject rowToJson(const PlaybackRecord &record);
QJsonObject requestBody(qint64 sinceMs, const QList<PlaybackRecord> &records);
// Nothing for a row without show id, guid or update time. Numbers are taken only when finite
// and in range; other optional values fall back to their defaults.
std::optional<QueueSyncRow> rowFromJson(const QJsonObject &json);
// `data` is the envelope's data; a missing or unusable next_since_ms keeps `sentSinceMs`.
QueueSyncResult resultFromData(const QJsonValue &data, qint64 sentSinceMs);
} // namespace QueueSyncWire
