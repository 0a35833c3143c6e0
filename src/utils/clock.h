#pragma once

#include <QDateTime>
#include <QElapsedTimer>

// Everything with dates or intervals takes a Clock, so tests can move time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;            // wall clock, UTC
    virtual qint64 monotonicMs() const = 0;       // for intervals only
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    static Clock *system();
};

class SystemClock final : public Clock {
public:
    SystemClock() { m_timer.start(); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 monotonicMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};

class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC))
        : m_now(start) {}
    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_mono; }
    void advanceMs(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_mono += ms;
    }
    // A wall-clock jump that the monotonic clock does not see.
    void jumpWallMs(qint64 ms) { m_now = m_now.addMSecs(ms); }
    void setNow(const QDateTime &t) { m_now = t; }

private:
    QDateTime m_now;
    qint64 m_mono = 0;
};
