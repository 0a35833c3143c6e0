/*
 * Runs the queue sync as a coroutine that swaps dirty local rows for server rows until both sides
 * have nothing left. Start-up, app activation, a user change and the debounce timer all end in
 * `syncNow`, which checks the user and the switch before `run` does the exchanges. `m_syncing`
 * allows one run at a time.
 */
#include "services/queue/queue_sync_service.h"

#include "services/logger/log.h"
#include "services/queue/playback_store.h"

#include <QGuiApplication>
#include <QPointer>

QueueSyncService::QueueSyncService(std::function<QString()> currentUserId, std::function<bool()> enabled,
    std::function<void()> changed, PlaybackStore *store, QueueSyncCall sync, QObject *parent)
    : QObject(parent)
    , m_currentUserId(std::move(currentUserId))
    , m_enabled(std::move(enabled))
    , m_changed(std::move(changed))
    , m_store(store)
    , m_sync(std::move(sync))
{
    m_debounce.setSingleShot(true);
    m_debounce.setTimerType(Qt::PreciseTimer);
    m_debounce.setInterval(defaultDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] { syncNow(); });
}

QueueSyncService::~QueueSyncService()
{
    onClose();
}

void QueueSyncService::setSyncing(bool on)
{
    if (m_syncing == on)
        return;
    m_syncing = on;
    Q_EMIT syncingChanged();
}

QCoro::Task<> QueueSyncService::syncNow()
{
    const QString user = m_currentUserId ? m_currentUserId().trimmed() : QString();
    if (user.isEmpty() || !m_enabled || !m_enabled())
        co_return;
    // A request during a run is dropped, not queued.
    if (m_syncing)
        co_return;
    co_await run(user);
}

QCoro::Task<> QueueSyncService::run(QString user)
{
    // The service may be destroyed while the coroutine waits, so members are touched after a wait
    // only once this pointer has been checked.
    QPointer<QueueSyncService> self(this);
    setSyncing(true);
    bool received = false;
    bool ok = true;
    try {
        for (int exchanges = 0; exchanges < maxExchanges;) {
            const QList<PlaybackRecord> sent = m_store->dirtyRows(user, batchSize);
            bool parsed = false;
            qint64 cursor
                = m_store->readMeta(user, QLatin1String(cursorKey)).value_or(QString()).toLongLong(&parsed);
            if (!parsed)
                cursor = 0;
            const QueueSyncResult answer = co_await m_sync(cursor, sent);
            if (!self)
                co_return;
            // Merging comes before `clearDirty`: a newer local row wins only while it is still
            // dirty.
            for (const QueueSyncRow &row : answer.rows)
                m_store->applyServerRow(user, row.record, row.deleted);
            if (!answer.rows.isEmpty())
                received = true;
            // Only rows whose update time is still the one sent become clean, so a row restamped
            // during the wait goes out in the next exchange.
            m_store->clearDirty(user, sent);
            // Exact integer text: a cursor in exponent form would parse as 0 and restart the sync.
            m_store->writeMeta(user, QLatin1String(cursorKey), QString::number(answer.nextSinceMs));
            // Tombstones can go only after `clearDirty` has marked them clean.
            m_store->purgeConfirmedTombstones(user);
            if (!answer.hasMore && m_store->dirtyRows(user, 1).isEmpty())
                break;
            // Reaching the cap, at most 20 x 200 = 4000 sent rows, still counts as success.
            ++exchanges;
        }
    } catch (const std::exception &e) {
        ok = false;
        if (self)
            Log::warning(QStringLiteral("[QueueSync] Queue sync failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        ok = false;
        if (self)
            Log::warning(QStringLiteral("[QueueSync] Queue sync failed: unknown error"));
    }
    if (!self)
        co_return;
    if (ok && received && m_changed)
        m_changed();
    // The callback may have destroyed the service.
    if (!self)
        co_return;
    // Cleared before the signal, so a slot on `runFinished` can start another run.
    setSyncing(false);
    Q_EMIT runFinished(ok);
}

void QueueSyncService::onUserChanged()
{
    m_debounce.stop();
    syncNow();
}

void QueueSyncService::onLocalChanged()
{
    // `m_changed` also runs while this flag is set, so changes it makes do not start the timer.
    if (m_syncing)
        return;
    const QString user = m_currentUserId ? m_currentUserId().trimmed() : QString();
    if (user.isEmpty())
        return;
    m_debounce.start();
}

void QueueSyncService::handleApplicationState(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        syncNow();
}

void QueueSyncService::onInit()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()); app && !m_lifecycle)
        m_lifecycle = connect(
            app, &QGuiApplication::applicationStateChanged, this, &QueueSyncService::handleApplicationState);
    syncNow();
}

void QueueSyncService::onClose()
{
    if (m_lifecycle)
        disconnect(m_lifecycle);
    // Emptying the handle lets a later `onInit` connect again.
    m_lifecycle = {};
    m_debounce.stop();
}
