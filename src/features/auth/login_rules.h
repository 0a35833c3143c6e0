#pragma once

#include "auth_client/gotrue_client.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>
#include <optional>

// The sign-in screens' rules that need no screen: the order of the browser providers, the
// phone field's formatting and the messenger's QR frame address.
namespace LoginRules {

// WeChat, Apple, Google for Chinese of China or in simplified script; Google, Apple, WeChat
// for every other locale.
QList<OAuthProvider> providerOrder(const QLocale &locale);
// "google", "apple", "wechat"; the label key is "auth." + name + ".loginButton".
QString providerName(OAuthProvider provider);
std::optional<OAuthProvider> providerFromName(const QString &name);

// The phone field after an edit: its digits only, a leading "86" dropped from more than 11,
// then at most 11, grouped 3-4-4 with blanks ("138 0013 8000"). The caret goes to the end.
QString formatPhoneInput(const QString &text);

// The QR frame of the messenger's sign-in: the authorization address's scheme, host, path and
// query, with login_type=jssdk, self_redirect=false, style=black and, in English, lang=en.
QUrl wechatQrFrameUrl(const QUrl &authorizationUrl, bool english);
// English unless the UI language is Chinese; English too without a UI locale.
bool qrFrameInEnglish(const std::optional<QLocale> &uiLocale);

} // namespace LoginRules
