#pragma once

#include "services/api/api_client.h"
#include "services/queue/queue_sync_wire.h"

#include <QObject>
#include <QPointer>

// Exchanges playback records with the server: the local changes go up, the server's changes
// since the cursor come back. `sync` fits QueueSyncCall.
class PodcastQueueApi : public QObject {
    Q_OBJECT
public:
    explicit PodcastQueueApi(ApiClient *client, QObject *parent = nullptr);

    QCoro::Task<QueueSyncResult> sync(qint64 sinceMs, QList<PlaybackRecord> records);

    // The request body with each record's keys in the wire order.
    static QByteArray requestBody(qint64 sinceMs, const QList<PlaybackRecord> &records);

private:
    QPointer<ApiClient> m_client;
};
