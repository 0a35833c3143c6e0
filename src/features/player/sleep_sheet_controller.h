#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "services/audio/sleep_timer_service.h"

// The sleep sheet's state over the sleep timer. `minutes` is read from the timer once, when the
// sheet opens, and afterwards only the sheet's controls move it, so the slider does not creep
// while a countdown runs (the remaining line does). Every choice applies at once and restarts
// the countdown from its full length.
class SleepSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PlayerScreens")
    Q_PROPERTY(int minutes READ minutes NOTIFY minutesChanged)
    Q_PROPERTY(bool canDecrease READ canDecrease NOTIFY minutesChanged)
    Q_PROPERTY(bool canIncrease READ canIncrease NOTIFY minutesChanged)
    Q_PROPERTY(bool endOfEpisode READ endOfEpisode NOTIFY timerChanged)
    Q_PROPERTY(bool hasRemaining READ hasRemaining NOTIFY timerChanged)
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY timerChanged)
    Q_PROPERTY(bool available READ available CONSTANT)
public:
    explicit SleepSheetController(SleepTimerService *timer, QObject *parent = nullptr);

    int minutes() const { return m_minutes; }
    bool canDecrease() const { return m_minutes >= 1; }
    bool canIncrease() const { return m_minutes <= 119; }
    bool endOfEpisode() const;
    bool hasRemaining() const;
    QString remainingText() const; // m:ss, minutes unpadded
    bool available() const { return m_timer != nullptr; }

    // Slider drag: display only while it moves; the release applies.
    Q_INVOKABLE void dragTo(double value);
    Q_INVOKABLE void endDrag(double value);
    // Tick labels and the chevrons.
    Q_INVOKABLE void select(int minutes);
    Q_INVOKABLE void decrease() { select(m_minutes - 5); }
    Q_INVOKABLE void increase() { select(m_minutes + 5); }
    Q_INVOKABLE void setEndOfEpisode(bool on);

Q_SIGNALS:
    void minutesChanged();
    void timerChanged();

private:
    void setMinutes(int minutes);
    void apply(int minutes);
    QPointer<SleepTimerService> m_timer;
    int m_minutes = 0;
};
