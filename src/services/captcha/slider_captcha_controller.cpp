/*
 * Drives the puzzle through its states: load fetches a challenge, the drag methods collect timed
 * points, and onDragEnd sends them for checking. Results are stored before setState is called,
 * because it emits stateChanged and a directly connected listener must find them in place. Both
 * coroutines check through a QPointer that the controller still exists before they touch members
 * after a wait.
 */
#include "services/captcha/slider_captcha_controller.h"

#include <QTimer>

SliderCaptchaController::SliderCaptchaController(SliderCaptchaClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{ }

void SliderCaptchaController::setState(SliderCaptchaState state)
{
    m_state = state;
    ++m_serial;
    Q_EMIT stateChanged();
}

QCoro::Task<> SliderCaptchaController::load()
{
    QPointer<SliderCaptchaController> self(this);
    // If a second load starts while the first waits, the numbers are 1 and 2; the first one's
    // answer or failure is then dropped because 1 is no longer current.
    const quint64 generation = ++m_loadGeneration;
    setState(SliderCaptchaState::Loading);
    std::optional<SliderChallenge> next;
    QString failure;
    try {
        next = co_await m_client->generate(scene);
    } catch (const SliderCaptchaException &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // A later load (a second tap on the error area) wins.
    if (!self || generation != m_loadGeneration)
        co_return;
    if (!next) {
        m_error = failure;
        setState(SliderCaptchaState::Error);
        co_return;
    }
    m_challenge = std::move(next);
    m_trail.clear();
    m_stopwatch.invalidate();
    setState(SliderCaptchaState::Ready);
}

void SliderCaptchaController::onDragStart(int x, int y)
{
    m_stopwatch.start();
    m_trail.clear();
    m_trail.append({ 0, x, y });
}

void SliderCaptchaController::onDragUpdate(int x, int y)
{
    // The start point takes one of the 30 places, so 29 moves are kept and later ones dropped.
    if (!m_stopwatch.isValid() || m_trail.size() >= maxTrailPoints)
        return;
    m_trail.append({ elapsed(), x, y });
}

QCoro::Task<std::optional<SliderVerifyResult>> SliderCaptchaController::onDragEnd(int x, int y)
{
    if (!m_challenge)
        co_return std::nullopt;
    QPointer<SliderCaptchaController> self(this);
    // The end point always goes in: at most 30 moves plus this one.
    m_trail.append({ elapsed(), x, y });
    // Must follow the append above, since elapsed() returns 0 on an invalid stopwatch. From here
    // late moves are ignored.
    m_stopwatch.invalidate();
    const QString token = m_challenge->token;
    const QList<SliderTrailPoint> trail = m_trail;
    setState(SliderCaptchaState::Verifying);
    std::optional<SliderVerifyResult> result;
    QString failure;
    try {
        result = co_await m_client->verify(token, trail, x, y);
    } catch (const SliderCaptchaException &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return result;
    if (!result) {
        m_error = failure;
        setState(SliderCaptchaState::Error);
        // A failed call is not a wrong answer: the count stays and no reload is scheduled.
        co_return std::nullopt;
    }
    if (result->pass) {
        m_passed = result;
        setState(SliderCaptchaState::Passed);
        co_return result;
    }
    // Wrong answers one and two give Failed; the third gives FailedTooMany and restarts the count.
    if (++m_wrong >= maxAttempts) {
        m_wrong = 0;
        setState(SliderCaptchaState::FailedTooMany);
    } else {
        setState(SliderCaptchaState::Failed);
    }
    // With this as context, the timer does not fire after the controller is destroyed.
    QTimer::singleShot(m_reloadDelay, this, [this] { load(); });
    co_return result;
}
