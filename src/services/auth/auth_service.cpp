/*
 * Turns typed phone numbers into "+" and digits, checks and masks them, and passes sign-in and
 * profile calls on to the gateway. The formatter feeds the checker, and the checker feeds the
 * mask, so the three agree on what a number is. The forwarding calls format the phone with the
 * default country +86 or trim the text; a gateway failure reaches the caller through the awaited
 * task.
 */
#include "services/auth/auth_service.h"

#include <QRegularExpression>

namespace {
const QRegularExpression *nationalPattern(const QString &code)
{
    static const QRegularExpression cn(QRegularExpression::anchoredPattern(QStringLiteral("1[3-9][0-9]{9}")));
    static const QRegularExpression jp(QRegularExpression::anchoredPattern(QStringLiteral("[789]0[0-9]{8}")));
    if (code == QLatin1String("+86"))
        return &cn;
    if (code == QLatin1String("+81"))
        return &jp;
    return nullptr;
}

// Keeps ASCII digits alone, so spaces, dashes and full-width digits drop out.
QString digitsOf(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            out += c;
    return out;
}
} // namespace

AuthService::AuthService(AuthGateway *gateway, QObject *parent)
    : QObject(parent)
    , m_gateway(gateway)
{ }

QString AuthService::formatPhoneNumber(const QString &phone, const QString &countryCode)
{
    const QString t = phone.trimmed();
    if (t.isEmpty())
        return {};
    const QString digits = digitsOf(t.startsWith(u'+') ? t.mid(1) : t);
    if (digits.isEmpty())
        return {};
    // A typed "+" means the country code is already there, so `countryCode` is ignored.
    if (t.startsWith(u'+'))
        return u'+' + digits;
    const QString codeDigits = digitsOf(countryCode);
    const QRegularExpression *pattern = nationalPattern(countryCode);
    // A country code typed without "+" counts only before a complete national number: with +86,
    // "8613812345678" gives "+8613812345678", but "86138" gives "+8686138".
    if (pattern && digits.startsWith(codeDigits) && pattern->match(digits.mid(codeDigits.size())).hasMatch())
        return u'+' + digits;
    QString national = digits;
    // The Japanese trunk zero has no place after +81: "090-1234-5678" becomes "+819012345678".
    if (countryCode == QLatin1String("+81") && national.startsWith(u'0'))
        national.remove(0, 1);
    return countryCode + national;
}

bool AuthService::isValidPhoneNumber(const QString &phone, const QString &countryCode)
{
    // Countries without a pattern are never valid, so maskPhoneNumber returns their numbers
    // unchanged.
    const QRegularExpression *pattern = nationalPattern(countryCode);
    if (!pattern)
        return false;
    const QString formatted = formatPhoneNumber(phone, countryCode);
    return formatted.startsWith(countryCode) && pattern->match(formatted.mid(countryCode.size())).hasMatch();
}

QString AuthService::maskPhoneNumber(const QString &phone, const QString &countryCode)
{
    if (!isValidPhoneNumber(phone, countryCode))
        return phone;
    const QString formatted = formatPhoneNumber(phone, countryCode);
    const QString national = formatted.mid(countryCode.size());
    if (national.size() < 7)
        return formatted;
    // "13812345678" shows as "138 **** 5678".
    return national.left(3) + QStringLiteral(" **** ") + national.right(4);
}

QCoro::Task<> AuthService::sendOtp(QString captchaToken, QString phone)
{
    co_await m_gateway->sendOtp(captchaToken, formatPhoneNumber(phone));
}

QCoro::Task<AuthSessionPtr> AuthService::verifyOtp(QString phone, QString code)
{
    co_return co_await m_gateway->verifyOtp(formatPhoneNumber(phone), code.trimmed());
}

QCoro::Task<AuthSessionPtr> AuthService::signInWithPassword(
    QString captchaToken, QString password, QString phone)
{
    co_return co_await m_gateway->signInWithPassword(captchaToken, password, formatPhoneNumber(phone));
}

QCoro::Task<AuthSessionPtr> AuthService::updateNickname(QString nickname)
{
    co_return co_await m_gateway->updateNickname(nickname.trimmed());
}

QCoro::Task<AuthSessionPtr> AuthService::updateAvatarUrl(QString url)
{
    co_return co_await m_gateway->updateAvatarUrl(url.trimmed());
}
