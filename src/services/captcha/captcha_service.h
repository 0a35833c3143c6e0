#pragma once

#include "services/captcha/captcha_failover.h"
#include "services/captcha/captcha_provider.h"
#include "services/captcha/slider_captcha_client.h"
#include "services/captcha/turnstile.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class ApiClient;

enum class SliderCaptchaPresentation { Dialog, BottomSheet };

// The eight texts of the puzzle; the view shows title, cancel, networkError and dragHint.
struct SliderCaptchaLabels {
    QString title, tip, success, failure, refresh, cancel, networkError, dragHint;
    static SliderCaptchaLabels from(const Translator &translate);
};

// What the captcha frame needs of the screen that asked for a token.
class CaptchaScreen {
public:
    virtual ~CaptchaScreen() = default;
    // Whether the asking screen is still there.
    virtual bool isPresent() const = 0;
    // Shows the puzzle (dialog or sheet) and completes with its ticket, or none when closed.
    // `onError`, when given, gets each error message; true closes the puzzle with none.
    virtual QCoro::Task<std::optional<QString>> showSlider(SliderCaptchaPresentation presentation,
        SliderCaptchaLabels labels, std::function<bool(const QString &)> onError)
        = 0;
    virtual void showLoading(const QString &text) = 0;
    virtual void hideLoading() = 0;
    virtual void showNotice(const QString &title, const QString &text, int durationMs) = 0;
};

// Chooses the captcha provider, obtains a token, and switches to the other provider for one
// request after three failures in a row of the first (CaptchaFailover).
class CaptchaService : public QObject {
    Q_OBJECT
public:
    static inline const QString basePath = QStringLiteral("/api/v1/captcha");
    static constexpr int missingRuntimeNoticeMs = 5000;

    // `configuredProvider`: the developer override, else the runtime configuration's provider.
    CaptchaService(ApiClient *api, CaptchaFailover *failover,
        std::function<CaptchaProvider()> configuredProvider, TurnstileViewFactory *turnstile,
        TurnstileSettings turnstileSettings, Translator translate, QObject *parent = nullptr);
    ~CaptchaService() override;

    // Makes the slider client on the backend client.
    void init();
    SliderCaptchaClient *client() const { return m_client.get(); }
    // Tests put a scripted client in its place.
    void setClient(std::unique_ptr<SliderCaptchaClient> client) { m_client = std::move(client); }
    void setTurnstileTimeLimitForTests(int ms) { m_turnstileTimeoutMs = ms; }

    // The token to send, or none (closed, failed, or the screen went away). Never throws.
    QCoro::Task<std::optional<QString>> requestCaptchaTicket(
        std::shared_ptr<CaptchaScreen> screen, SliderCaptchaPresentation presentation);

private:
    QCoro::Task<std::optional<QString>> sliderFirst(
        std::shared_ptr<CaptchaScreen> screen, SliderCaptchaPresentation presentation);
    QCoro::Task<std::optional<QString>> turnstileFirst(
        std::shared_ptr<CaptchaScreen> screen, SliderCaptchaPresentation presentation);
    QCoro::Task<std::optional<QString>> sliderWithoutFailover(
        std::shared_ptr<CaptchaScreen> screen, SliderCaptchaPresentation presentation);
    QCoro::Task<std::optional<QString>> obtainTurnstileToken(std::shared_ptr<CaptchaScreen> screen);
    void showMissingRuntime(CaptchaScreen &screen);

    QPointer<ApiClient> m_api;
    QPointer<CaptchaFailover> m_failover;
    std::function<CaptchaProvider()> m_configuredProvider;
    TurnstileViewFactory *m_turnstile;
    TurnstileSettings m_turnstileSettings;
    Translator m_translate;
    std::unique_ptr<SliderCaptchaClient> m_client;
    int m_turnstileTimeoutMs = TurnstileUtils::timeLimitMs;
};
