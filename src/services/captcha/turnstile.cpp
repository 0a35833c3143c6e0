/*
 * Runs one Turnstile view for one token: creates it, starts it from the event loop and waits for
 * its finished signal or the time limit. Failures are logged and give none. The coroutine owns the
 * view, so it is destroyed on every way out.
 */
#include "services/captcha/turnstile.h"

#include "services/logger/log.h"

#include <QCoro/QCoroSignal>
#include <QTimer>
#include <chrono>

namespace TurnstileUtils {

QCoro::Task<std::optional<QString>> getCaptchaToken(
    TurnstileViewFactory *factory, TurnstileSettings settings, int timeoutMs)
{
    std::unique_ptr<TurnstileView> view;
    try {
        // A null factory and a throwing create() both leave the view empty and share the error
        // below.
        view = factory ? factory->create() : nullptr;
    } catch (...) { }
    if (!view) {
        Log::error(QStringLiteral("getCaptchaToken error"));
        co_return std::nullopt;
    }
    TurnstileView *raw = view.get();
    // Started once the wait is set up, so a view that answers at once is not missed.
    QTimer::singleShot(0, raw, [raw, settings] { raw->start(settings); });
    const auto answer = co_await qCoro(raw, &TurnstileView::finished, std::chrono::milliseconds(timeoutMs));
    if (!answer) {
        Log::error(QStringLiteral("getCaptchaToken turnstile timeout after %1s").arg(timeoutMs / 1000.0));
        co_return std::nullopt;
    }
    const auto &[token, error] = *answer;
    // Checked before the token, so an answer carrying both counts as a failure.
    if (!error.isEmpty()) {
        Log::error(QStringLiteral("getCaptchaToken turnstile error"));
        co_return std::nullopt;
    }
    if (token.isEmpty()) {
        Log::error(QStringLiteral("getCaptchaToken error: empty turnstile token"));
        co_return std::nullopt;
    }
    QString result = token;
    co_return result;
}

} // namespace TurnstileUtils
