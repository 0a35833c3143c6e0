#pragma once

#include "services/queue/queue_sync_wire.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <functional>

class PlaybackStore;

// The backend exchange the service calls: sends the cursor and the dirty rows, answers the rows
// changed on the server since the cursor. Failures are thrown (the service logs them).
using QueueSyncCall
    = std::function<QCoro::Task<QueueSyncResult>(qint64 sinceMs, QList<PlaybackRecord> records)>;

// Keeps a signed-in user's playback rows in step with the backend: sends dirty rows and
// tombstones, merges the server's rows since the cursor ("sync_since"), and repeats while the
// server has more or local rows are still dirty, at most 20 exchanges a run. Only while the
// developer switch is on and a user is signed in.
class QueueSyncService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)
public:
    static constexpr int defaultDebounceMs = 5000;
    static constexpr int maxExchanges = 20;
    static constexpr int batchSize = 200;
    static constexpr const char *cursorKey = "sync_since";

    QueueSyncService(std::function<QString()> currentUserId, std::function<bool()> enabled,
        std::function<void()> changed, PlaybackStore *store, QueueSyncCall sync, QObject *parent = nullptr);
    ~QueueSyncService() override;

    bool syncing() const { return m_syncing; }
    int debounceMs() const { return m_debounce.interval(); }
    void setDebounceMs(int ms) { m_debounce.setInterval(ms); }
    bool debouncePending() const { return m_debounce.isActive(); }

    // One run; never fails to its caller.
    QCoro::Task<> syncNow();
    // Session or switch changed: drop a pending debounce and run at once.
    void onUserChanged();
    // A local change: (re)starts the debounce unless a run is going or nobody is signed in.
    void onLocalChanged();
    void handleApplicationState(Qt::ApplicationState state);

    // Registration: observe the app's lifecycle, then run. Shutdown: stop observing.
    void onInit();
    void onClose();

Q_SIGNALS:
    void syncingChanged();
    void runFinished(bool ok);

private:
    QCoro::Task<> run(QString userId);
    void setSyncing(bool on);

    std::function<QString()> m_currentUserId;
    std::function<bool()> m_enabled;
    std::function<void()> m_changed;
    PlaybackStore *m_store;
    QueueSyncCall m_sync;
    QTimer m_debounce;
    QMetaObject::Connection m_lifecycle;
    bool m_syncing = false;
};
