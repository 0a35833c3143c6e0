/*
 * Obtains one captcha token per request from the configured provider and, once its failures add
 * up, from the other one. requestCaptchaTicket picks sliderFirst or turnstileFirst; both work
 * through the caller's CaptchaScreen and report to the shared CaptchaFailover, whose count carries
 * over from one request to the next. The provider flows hold the screen by shared_ptr and check a
 * QPointer to the service after waiting, because the service can be destroyed meanwhile.
 */
#include "services/captcha/captcha_service.h"

#include "services/api/api_client.h"
#include "services/logger/log.h"

SliderCaptchaLabels SliderCaptchaLabels::from(const Translator &t)
{
    // Positional: the order must match the fields of SliderCaptchaLabels. They are all QString, so
    // a swapped pair would still compile and show the wrong text.
    return { t(QStringLiteral("captcha.title")), t(QStringLiteral("captcha.tip")),
        t(QStringLiteral("captcha.success")), t(QStringLiteral("captcha.failure")),
        t(QStringLiteral("captcha.refresh")), t(QStringLiteral("captcha.cancel")),
        t(QStringLiteral("captcha.networkError")), t(QStringLiteral("captcha.dragMe")) };
}

CaptchaService::CaptchaService(ApiClient *api, CaptchaFailover *failover,
    std::function<CaptchaProvider()> configuredProvider, TurnstileViewFactory *turnstile,
    TurnstileSettings turnstileSettings, Translator translate, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_failover(failover)
    , m_configuredProvider(std::move(configuredProvider))
    , m_turnstile(turnstile)
    , m_turnstileSettings(std::move(turnstileSettings))
    , m_translate(std::move(translate))
{ }

CaptchaService::~CaptchaService() = default;

void CaptchaService::init()
{
    // A client set earlier through setClient stays, and a repeated call changes nothing.
    if (!m_client)
        m_client = std::make_unique<HttpSliderCaptchaClient>(m_api.data(), basePath);
}

QCoro::Task<std::optional<QString>> CaptchaService::requestCaptchaTicket(
    std::shared_ptr<CaptchaScreen> screen, SliderCaptchaPresentation presentation)
{
    // Asked anew for each request, so a changed choice applies from the next one.
    const CaptchaProvider configured
        = m_configuredProvider ? m_configuredProvider() : CaptchaProvider::ZuSliderCaptcha;
    try {
        if (configured == CaptchaProvider::ZuSliderCaptcha)
            co_return co_await sliderFirst(screen, presentation);
        co_return co_await turnstileFirst(screen, presentation);
    } catch (const std::exception &e) {
        Log::error(QStringLiteral("[Captcha] request failed: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CaptchaService::sliderFirst(
    std::shared_ptr<CaptchaScreen> screen, SliderCaptchaPresentation presentation)
{
    QPointer<CaptchaService> self(this);
    // On the heap because the screen keeps the callback as a std::function, which may be copied;
    // every copy must set the flag read after the wait.
    auto switchToTurnstile = std::make_shared<bool>(false);
    QPointer<CaptchaFailover> failover = m_failover;
    // Captures the failover and the flag but not the service, so it can still run if the service
    // is destroyed while the puzzle is open. From a count of 0, two errors return false and leave
    // the puzzle open; the third sets the flag and closes it.
    auto onError = [failover, switchToTurnstile](const QString &) {
        if (failover && failover->recordFailure(CaptchaProvider::ZuSliderCaptcha)) {
            *switchToTurnstile = true;
            return true;
        }
        return false;
    };
    const std::optional<QString> ticket
        = co_await screen->showSlider(presentation, SliderCaptchaLabels::from(m_translate), onError);
    if (!self)
        co_return std::nullopt;
    if (ticket) {
        if (m_failover)
            m_failover->recordIssued(CaptchaProvider::ZuSliderCaptcha);
        co_return ticket;
    }
    // A puzzle closed by the user leaves the flag false and ends the request without trying
    // Turnstile.
    if (!*switchToTurnstile || !screen->isPresent())
        co_return std::nullopt;
    if (!m_turnstile || !m_turnstile->isWebViewRuntimeAvailable()) {
        showMissingRuntime(*screen);
        co_return std::nullopt;
    }
    // A failure here is not counted. The next request starts with the slider again.
    const std::optional<QString> token = co_await obtainTurnstileToken(screen);
    if (self && token && m_failover)
        m_failover->recordIssued(CaptchaProvider::CloudflareTurnstile);
    co_return token;
}

QCoro::Task<std::optional<QString>> CaptchaService::turnstileFirst(
    std::shared_ptr<CaptchaScreen> screen, SliderCaptchaPresentation presentation)
{
    QPointer<CaptchaService> self(this);
    // A missing runtime does not count as a failure: the notice appears and the slider takes over
    // in the same request.
    if (!m_turnstile || !m_turnstile->isWebViewRuntimeAvailable()) {
        if (!screen->isPresent())
            co_return std::nullopt;
        showMissingRuntime(*screen);
        co_return co_await sliderWithoutFailover(screen, presentation);
    }
    if (!screen->isPresent())
        co_return std::nullopt;
    const std::optional<QString> token = co_await obtainTurnstileToken(screen);
    if (!self)
        co_return std::nullopt;
    if (token) {
        if (m_failover)
            m_failover->recordIssued(CaptchaProvider::CloudflareTurnstile);
        co_return token;
    }
    // Tested before counting, so a token that is missing after the screen went away is not held
    // against Turnstile.
    if (!screen->isPresent())
        co_return std::nullopt;
    // The first two failures end their requests with none; the third continues with the slider at
    // once.
    if (m_failover && m_failover->recordFailure(CaptchaProvider::CloudflareTurnstile))
        co_return co_await sliderWithoutFailover(screen, presentation);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CaptchaService::sliderWithoutFailover(
    std::shared_ptr<CaptchaScreen> screen, SliderCaptchaPresentation presentation)
{
    QPointer<CaptchaService> self(this);
    // With an empty callback, slider errors are not counted and cannot trigger a switch back to
    // Turnstile.
    const std::optional<QString> ticket
        = co_await screen->showSlider(presentation, SliderCaptchaLabels::from(m_translate), {});
    if (self && ticket && m_failover)
        m_failover->recordIssued(CaptchaProvider::ZuSliderCaptcha);
    co_return ticket;
}

QCoro::Task<std::optional<QString>> CaptchaService::obtainTurnstileToken(
    std::shared_ptr<CaptchaScreen> screen)
{
    // The screen is used without a presence check, so callers must make one first.
    screen->showLoading(m_translate(QStringLiteral("captcha.turnstileChecking")));
    const std::optional<QString> token
        = co_await TurnstileUtils::getCaptchaToken(m_turnstile, m_turnstileSettings, m_turnstileTimeoutMs);
    // Runs after success and failure alike. No member is touched after the wait, so this needs no
    // check that the service still exists.
    if (screen->isPresent())
        screen->hideLoading();
    co_return token;
}

void CaptchaService::showMissingRuntime(CaptchaScreen &screen)
{
    screen.showNotice(m_translate(QStringLiteral("captcha.title")),
        m_translate(QStringLiteral("captcha.webView2Missing")), missingRuntimeNoticeMs);
}
