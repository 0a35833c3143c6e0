#pragma once

#include "services/captcha/turnstile.h"

// The App side of the captcha frame: the web token factory and its settings.
namespace CaptchaScreens {
// The process's one web token factory (the web engine loads with its first view).
TurnstileViewFactory *turnstileFactory();
// Site key, action "sms", and the production API origin as the page's base address.
TurnstileSettings turnstileSettings();
} // namespace CaptchaScreens
