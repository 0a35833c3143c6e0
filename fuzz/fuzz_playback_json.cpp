// Queue sync answers from the backend and stored subtitle package metadata.
#include "services/download/episode_download_record.h"
#include "services/queue/queue_sync_wire.h"

#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

// Feeds the same bytes to two separate parsers. Input that a parser rejects is a normal outcome;
// the run aborts when something accepted does not come back equal after being encoded and parsed
// again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // Bytes that are not a JSON object give an empty object here, so the sync parser runs on them
    // too.
    const QueueSyncResult result = QueueSyncWire::resultFromData(doc.object(), 42);
    for (const QueueSyncRow &row : result.rows) {
        // What we accept must survive our own encoding unchanged.
        PlaybackRecord sent = row.record;
        // The row keeps its own deleted flag, so it is copied into the record that gets encoded.
        sent.deleted = row.deleted;
        const auto again = QueueSyncWire::rowFromJson(QueueSyncWire::rowToJson(sent));
        if (!again || !(again->record == row.record) || again->deleted != row.deleted)
            std::abort();
    }
    if (const auto meta = SubtitleCacheMeta::tryParse(QString::fromUtf8(bytes))) {
        const auto back = SubtitleCacheMeta::tryParse(meta->encode());
        if (!back || !(*back == *meta))
            std::abort();
    }
    return 0;
}
