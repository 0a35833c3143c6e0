#pragma once

#include "utils/clock.h"
#include "utils/ticker.h"

// A Ticker on a FakeClock: advance() moves the clock and runs every tick that falls due on the
// way, each at its own time.
class FakeTicker final : public Ticker {
public:
    explicit FakeTicker(FakeClock *clock)
        : m_clock(clock)
    { }

    void start(qint64 intervalMs, std::function<void()> onTick) override
    {
        m_intervalMs = intervalMs;
        m_dueMs = m_clock->monotonicMs() + intervalMs;
        m_onTick = std::move(onTick);
        m_active = true;
        ++starts;
    }
    void stop() override
    {
        m_active = false;
        m_onTick = {};
    }
    bool isActive() const override { return m_active; }
    qint64 intervalMs() const { return m_active ? m_intervalMs : 0; }

    void advance(qint64 ms)
    {
        const qint64 target = m_clock->monotonicMs() + ms;
        while (m_active && m_dueMs <= target) {
            m_clock->advanceMs(m_dueMs - m_clock->monotonicMs());
            m_dueMs += m_intervalMs;
            ++ticks;
            if (auto onTick = m_onTick) // the tick may stop or restart the ticker
                onTick();
        }
        m_clock->advanceMs(target - m_clock->monotonicMs());
    }

    int starts = 0; // each start() is a new phase
    int ticks = 0;

private:
    FakeClock *m_clock;
    std::function<void()> m_onTick;
    qint64 m_intervalMs = 0;
    qint64 m_dueMs = 0;
    bool m_active = false;
};
