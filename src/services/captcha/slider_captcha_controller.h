#pragma once

#include "services/captcha/slider_captcha_client.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <optional>

enum class SliderCaptchaState { Idle, Loading, Ready, Verifying, Passed, Failed, FailedTooMany, Error };

// Runs one puzzle view's puzzles: load, drag trail, verify, three wrong answers in a row, the
// reload after a wrong answer. Every state change emits stateChanged, also a change to an equal
// state (a second error is a new error: `stateSerial` tells them apart).
class SliderCaptchaController : public QObject {
    Q_OBJECT
public:
    static constexpr int maxAttempts = 3;
    static constexpr int maxTrailPoints = 30;
    static constexpr int reloadDelayMs = 1200;
    static inline const QString scene = QStringLiteral("sms");

    explicit SliderCaptchaController(SliderCaptchaClient *client, QObject *parent = nullptr);

    SliderCaptchaState state() const { return m_state; }
    quint64 stateSerial() const { return m_serial; }
    const std::optional<SliderChallenge> &challenge() const { return m_challenge; }
    // Passed: the result; Error: the failure's text.
    const std::optional<SliderVerifyResult> &passedResult() const { return m_passed; }
    const QString &errorMessage() const { return m_error; }
    const QList<SliderTrailPoint> &trail() const { return m_trail; }
    int wrongAnswers() const { return m_wrong; }

    // Tests shorten the wait before the next puzzle.
    void setReloadDelayForTests(int ms) { m_reloadDelay = ms; }

    QCoro::Task<> load();
    void onDragStart(int x, int y);
    void onDragUpdate(int x, int y);
    // The verify result, or none (no puzzle, or the call failed). After a wrong answer the next
    // puzzle loads once the reload delay has passed.
    QCoro::Task<std::optional<SliderVerifyResult>> onDragEnd(int x, int y);

Q_SIGNALS:
    void stateChanged();

private:
    void setState(SliderCaptchaState state);
    qint64 elapsed() const { return m_stopwatch.isValid() ? m_stopwatch.elapsed() : 0; }

    SliderCaptchaClient *m_client;
    SliderCaptchaState m_state = SliderCaptchaState::Idle;
    quint64 m_serial = 0;
    quint64 m_loadGeneration = 0;
    std::optional<SliderChallenge> m_challenge;
    std::optional<SliderVerifyResult> m_passed;
    QString m_error;
    QList<SliderTrailPoint> m_trail;
    QElapsedTimer m_stopwatch;
    int m_wrong = 0;
    int m_reloadDelay = reloadDelayMs;
};
