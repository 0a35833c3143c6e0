/*
 * Maps between configuration text, the provider enum and the text sent out.
 */
#include "services/captcha/captcha_provider.h"

namespace CaptchaProviders {

CaptchaProvider fromConfigValue(const QString &value)
{
    // " Turnstile " becomes "turnstile" and matches; an empty or unknown value falls through to
    // the slider, so reading the configuration has no error case.
    const QString normalized = value.trimmed().toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
    return normalized == QLatin1String("turnstile") ? CaptchaProvider::CloudflareTurnstile
                                                    : CaptchaProvider::ZuSliderCaptcha;
}

QString wireValue(CaptchaProvider provider)
{
    return provider == CaptchaProvider::CloudflareTurnstile ? QStringLiteral("turnstile")
                                                            : QStringLiteral("zu_slider_captcha");
}

} // namespace CaptchaProviders
