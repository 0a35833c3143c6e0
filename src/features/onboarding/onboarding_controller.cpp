/*
 * Holds the language picked on the page and finishes onboarding at most once. requestComplete()
 * starts complete(), which stores the language first and goes home second. A failure in either
 * step travels out of complete() and is logged by requestComplete(). Going home may delete the
 * controller, so both coroutines hold it through a QPointer.
 */
#include "onboarding_controller.h"

#include "services/language/language_settings_service.h"
#include "services/logger/log.h"

using namespace Qt::StringLiterals;

OnboardingController::OnboardingController(
    LanguageSettingsService *settings, std::function<void()> goHome, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_goHome(std::move(goHome))
{ }

QString OnboardingController::selectedNativeLang() const
{
    // Filled on the first read, from the settings or else with zh-Hans. Later changes in the
    // settings don't replace the pick.
    if (m_selected.isEmpty())
        m_selected = m_settings ? m_settings->nativeLang() : u"zh-Hans"_s;
    return m_selected;
}

void OnboardingController::selectNativeLang(const QString &lang)
{
    // An unsupported code, or the language already picked, changes nothing and sends no signal.
    if (!LanguageSettingsService::isSupported(lang) || lang == selectedNativeLang())
        return;
    m_selected = lang;
    Q_EMIT selectedNativeLangChanged();
}

void OnboardingController::setSubmitting(bool v)
{
    if (m_submitting == v)
        return;
    m_submitting = v;
    Q_EMIT submittingChanged();
}

QCoro::Task<> OnboardingController::complete()
{
    // Single entry: a tap while finishing, or after it (the page is leaving), does nothing.
    if (m_submitting || m_done)
        co_return;
    setSubmitting(true);
    QPointer<OnboardingController> self(this);
    std::exception_ptr error;
    try {
        if (!m_settings)
            throw std::runtime_error("language settings are not available");
        // If going home throws after this, the language stays stored but m_done stays false, so
        // another tap runs both steps again.
        m_settings->completeOnboarding(selectedNativeLang());
        if (m_goHome)
            m_goHome();
        if (self)
            m_done = true;
    } catch (...) {
        // Kept until submitting is reset, then rethrown, so a failure doesn't leave the page
        // locked.
        error = std::current_exception();
    }
    if (self) // going home may have taken the page, and this controller, with it
        setSubmitting(false);
    if (error)
        std::rethrow_exception(error);
}

void OnboardingController::requestComplete()
{
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine, while
    // this temporary lambda is gone once the statement ends.
    [](QPointer<OnboardingController> self) -> QCoro::Task<> {
        if (!self)
            co_return;
        try {
            co_await self->complete();
        } catch (const std::exception &e) {
            Log::warning(u"Onboarding completion failed: "_s + QString::fromUtf8(e.what()));
        }
    }(QPointer<OnboardingController>(this));
}
