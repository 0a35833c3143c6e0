#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class Clock;

// Stops listening after a countdown of whole minutes (the player pauses) or at the end of the
// episode (the queue asks consumeEndOfEpisodeStop() at each completion). The countdown keeps
// an absolute end, so a sleeping machine still ends it on time; a wall-clock step is noticed
// against the monotonic clock and cannot stretch it.
class SleepTimerService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool countdownActive READ countdownActive NOTIFY remainingChanged)
    Q_PROPERTY(qint64 remainingMs READ remainingMsOrMinus NOTIFY remainingChanged)
    Q_PROPERTY(bool endOfEpisode READ endOfEpisode NOTIFY endOfEpisodeChanged)
public:
    static constexpr int maxMinutes = 120;

    // `pausePlayer` is the player service's pause (not waited for).
    SleepTimerService(std::function<void()> pausePlayer, Clock *clock, QObject *parent = nullptr);
    ~SleepTimerService() override;

    std::optional<qint64> remainingMs() const { return m_remainingMs; }
    qint64 remainingMsOrMinus() const { return m_remainingMs.value_or(-1); }
    bool countdownActive() const { return m_remainingMs.has_value(); }
    bool endOfEpisode() const { return m_endOfEpisode; }

    Q_INVOKABLE void startCountdown(int minutes);
    Q_INVOKABLE void startEndOfEpisode();
    Q_INVOKABLE void cancel();
    bool consumeEndOfEpisodeStop();

    // One tick of the 1 s ticker (the timer calls it; tests may too).
    void tick();

Q_SIGNALS:
    void remainingChanged();
    void endOfEpisodeChanged();

private:
    void setRemaining(std::optional<qint64> ms);
    void setEndOfEpisode(bool value);

    std::function<void()> m_pausePlayer;
    Clock *m_clock;
    QTimer m_ticker;
    std::optional<qint64> m_endWallMs;
    qint64 m_endMonotonicMs = 0;
    std::optional<qint64> m_remainingMs;
    bool m_endOfEpisode = false;
};
