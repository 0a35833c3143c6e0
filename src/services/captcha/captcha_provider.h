#pragma once

#include <QString>

// The captcha sign-in tries first.
enum class CaptchaProvider { CloudflareTurnstile, ZuSliderCaptcha };

namespace CaptchaProviders {
// Trimmed, lower-cased, "-" as "_": "turnstile" is Turnstile, anything else the slider.
CaptchaProvider fromConfigValue(const QString &value);
// "turnstile" / "zu_slider_captcha".
QString wireValue(CaptchaProvider provider);
} // namespace CaptchaProviders
