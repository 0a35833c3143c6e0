#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// Ends a transfer that makes no real progress: `onStall` runs once when fewer than `minBytes`
// arrived within `windowMs`, counted from start() or from the last time `minBytes` had come
// together. An idle timer alone never fires for a host that sends a byte now and then.
class ProgressWatch {
public:
    ProgressWatch(int windowMs, qint64 minBytes, std::function<void()> onStall)
        : m_minBytes(minBytes)
        , m_onStall(std::move(onStall))
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(windowMs);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (m_onStall)
                m_onStall();
        });
    }
    ProgressWatch(const ProgressWatch &) = delete;
    ProgressWatch &operator=(const ProgressWatch &) = delete;

    void start()
    {
        m_bytes = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    bool isRunning() const { return m_timer.isActive(); }
    void add(qint64 bytes)
    {
        if (!m_timer.isActive())
            return;
        m_bytes += bytes;
        if (m_bytes >= m_minBytes)
            start();
    }

private:
    QTimer m_timer;
    qint64 m_minBytes;
    qint64 m_bytes = 0;
    std::function<void()> m_onStall;
};
