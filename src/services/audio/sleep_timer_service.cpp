/*
 * Runs one sleep timer at a time, either a countdown or an end-of-episode flag, since starting
 * either cancels the other. A countdown stores its end on both the wall and the monotonic clock,
 * and a one-second tick recomputes the time left from them, so late or missed ticks add no drift.
 * Signals go out only through the two setters, and only when a value changes.
 */
#include "sleep_timer_service.h"

#include "services/logger/log.h"
#include "utils/clock.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 jumpToleranceMs = 2000;
}

SleepTimerService::SleepTimerService(std::function<void()> pausePlayer, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_pausePlayer(std::move(pausePlayer))
    , m_clock(clock ? clock : Clock::system())
{
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &SleepTimerService::tick);
}

SleepTimerService::~SleepTimerService()
{
    m_ticker.stop();
}

void SleepTimerService::startCountdown(int minutes)
{
    cancel();
    if (minutes < 1)
        return;
    // Longer requests are capped: 200 minutes becomes 120, which is 7,200,000 ms.
    const qint64 lengthMs = qint64(std::min(minutes, maxMinutes)) * 60'000;
    m_endWallMs = m_clock->nowMs() + lengthMs;
    m_endMonotonicMs = m_clock->monotonicMs() + lengthMs;
    setRemaining(lengthMs);
    m_ticker.start();
}

void SleepTimerService::startEndOfEpisode()
{
    cancel();
    setEndOfEpisode(true);
}

void SleepTimerService::cancel()
{
    m_ticker.stop();
    m_endWallMs.reset();
    setRemaining(std::nullopt);
    setEndOfEpisode(false);
}

bool SleepTimerService::consumeEndOfEpisodeStop()
{
    if (!m_endOfEpisode)
        return false;
    setEndOfEpisode(false);
    return true;
}

void SleepTimerService::tick()
{
    if (!m_endWallMs)
        return;
    const qint64 nowWall = m_clock->nowMs();
    const qint64 nowMono = m_clock->monotonicMs();
    const qint64 wallLeft = *m_endWallMs - nowWall;
    const qint64 monoLeft = m_endMonotonicMs - nowMono;
    // Suspend moves only the wall clock, and must count; a clock set back must not stretch the
    // countdown. The smaller of the two is the time left.
    qint64 left = std::min(wallLeft, monoLeft);
    // Both ends are rebased on the smaller value, so one jump is logged once. With 600,000 ms
    // left, a 300,000 ms suspend gives wallLeft 300,000 and monoLeft 600,000; both become 300,000.
    if (std::abs(wallLeft - monoLeft) > jumpToleranceMs) {
        Log::info(u"[SleepTimer] clock jump of "_s + QString::number(monoLeft - wallLeft) + u" ms noticed"_s);
        m_endWallMs = nowWall + left;
        m_endMonotonicMs = nowMono + left;
    }
    if (left <= 0) {
        // Cleared before the callback, so a timer started from within it is not wiped afterwards.
        cancel();
        if (m_pausePlayer)
            m_pausePlayer();
        return;
    }
    setRemaining(left);
}

void SleepTimerService::setRemaining(std::optional<qint64> ms)
{
    if (m_remainingMs == ms)
        return;
    m_remainingMs = ms;
    Q_EMIT remainingChanged();
}

void SleepTimerService::setEndOfEpisode(bool value)
{
    if (m_endOfEpisode == value)
        return;
    m_endOfEpisode = value;
    Q_EMIT endOfEpisodeChanged();
}
