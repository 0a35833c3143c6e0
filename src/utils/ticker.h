#pragma once

#include <QTimer>
#include <functional>

// A repeating timer behind an interface, so periodic work runs on a fake clock in tests. The
// first tick comes one interval after start(); start() on a running ticker begins a new phase.
class Ticker {
public:
    virtual ~Ticker() = default;
    virtual void start(qint64 intervalMs, std::function<void()> onTick) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class QTimerTicker final : public Ticker {
public:
    QTimerTicker()
    {
        m_timer.setTimerType(Qt::CoarseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // A copy: the tick may stop or restart this ticker.
            if (auto onTick = m_onTick)
                onTick();
        });
    }
    void start(qint64 intervalMs, std::function<void()> onTick) override
    {
        m_onTick = std::move(onTick);
        m_timer.start(int(intervalMs));
    }
    void stop() override
    {
        m_timer.stop();
        m_onTick = {};
    }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_onTick;
};
