/*
 * Stateless rules for the sign-in screens: the order of the provider buttons, the look of a typed
 * phone number and the address of the QR frame. Provider names are written and looked up through
 * the same wireName, so both directions agree. Each function works from its arguments alone.
 */
#include "features/auth/login_rules.h"

#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace LoginRules {

QList<OAuthProvider> providerOrder(const QLocale &locale)
{
    const bool chineseFirst = locale.language() == QLocale::Chinese
        && (locale.territory() == QLocale::China || locale.script() == QLocale::SimplifiedChineseScript);
    if (chineseFirst)
        return { OAuthProvider::wechat, OAuthProvider::apple, OAuthProvider::google };
    return { OAuthProvider::google, OAuthProvider::apple, OAuthProvider::wechat };
}

QString providerName(OAuthProvider provider)
{
    return wireName(provider);
}

std::optional<OAuthProvider> providerFromName(const QString &name)
{
    for (OAuthProvider p : { OAuthProvider::google, OAuthProvider::apple, OAuthProvider::wechat })
        if (wireName(p) == name)
            return p;
    return std::nullopt;
}

QString formatPhoneInput(const QString &text)
{
    QString digits;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    // The prefix goes only when there are more than 11 digits, so an 11-digit number that itself
    // begins with 86 stays whole. "+86 13800138000" gives 13 digits, loses two and comes out as
    // "138 0013 8000".
    if (digits.size() > 11 && digits.startsWith(u"86"_s))
        digits.remove(0, 2);
    if (digits.size() > 11)
        digits.truncate(11);
    if (digits.size() <= 3)
        return digits;
    if (digits.size() <= 7)
        return digits.left(3) + u' ' + digits.mid(3);
    return digits.left(3) + u' ' + digits.mid(3, 4) + u' ' + digits.mid(7);
}

QUrl wechatQrFrameUrl(const QUrl &authorizationUrl, bool english)
{
    QList<QPair<QString, QString>> items = QUrlQuery(authorizationUrl).queryItems(QUrl::FullyDecoded);
    // Overwrites the first item with this key where it stands, erases later duplicates and appends
    // the pair when the key is absent, so each key set here ends up in the query exactly once.
    const auto set = [&items](const QString &key, const QString &value) {
        bool placed = false;
        for (auto it = items.begin(); it != items.end();) {
            if (it->first != key) {
                ++it;
            } else if (!placed) {
                it->second = value;
                placed = true;
                ++it;
            } else {
                it = items.erase(it);
            }
        }
        if (!placed)
            items.append({ key, value });
    };
    set(u"login_type"_s, u"jssdk"_s);
    set(u"self_redirect"_s, u"false"_s);
    set(u"style"_s, u"black"_s);
    if (english)
        set(u"lang"_s, u"en"_s);
    QUrl frame;
    frame.setScheme(authorizationUrl.scheme());
    frame.setHost(authorizationUrl.host());
    frame.setPath(authorizationUrl.path());
    QUrlQuery query;
    // The items were read fully decoded, so keys and values are percent-encoded again here;
    // otherwise an "&" or "=" inside a value, such as a nested redirect address, would split it.
    for (const auto &[k, v] : std::as_const(items))
        query.addQueryItem(
            QString::fromUtf8(QUrl::toPercentEncoding(k)), QString::fromUtf8(QUrl::toPercentEncoding(v)));
    frame.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return frame;
}

bool qrFrameInEnglish(const std::optional<QLocale> &uiLocale)
{
    return !uiLocale || uiLocale->language() != QLocale::Chinese;
}

} // namespace LoginRules
