/*
 * Links a phone number in two steps that share one submit action: the first sends a code, the
 * second verifies it and closes the page. m_codeSent decides which step runs, and while it is set
 * the number is locked. Failures in either step end up as an error key, and m_busy keeps a second
 * submit out while one runs.
 */
#include "features/auth/phone_link_controller.h"

#include <QPointer>

using namespace Qt::StringLiterals;

PhoneLinkController::PhoneLinkController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{ }

QString PhoneLinkController::digitsOnly(const QString &text, int maxLength)
{
    QString out;
    for (QChar c : text) {
        if (out.size() >= maxLength)
            break;
        if (c >= u'0' && c <= u'9')
            out.append(c);
    }
    return out;
}

void PhoneLinkController::setPhone(const QString &phone)
{
    // Once a code is sent the number is fixed, so the code is verified against the number it went
    // to; changeNumber() unlocks it.
    if (m_busy || m_codeSent)
        return;
    const QString clean = digitsOnly(phone, phoneMaxLength);
    // Both comparisons are needed: with "138" stored, typing "138a" cleans to the same "138", yet
    // the signal must still go out.
    if (clean == m_phone && clean == phone)
        return;
    m_phone = clean;
    // Also when the text was refused, so the field shows the clean value.
    Q_EMIT phoneChanged();
}

void PhoneLinkController::setCode(const QString &code)
{
    const QString clean = digitsOnly(code, codeLength);
    if (clean == m_code && clean == code)
        return;
    m_code = clean;
    Q_EMIT codeChanged();
}

void PhoneLinkController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void PhoneLinkController::setError(const QString &key)
{
    if (m_errorKey == key)
        return;
    m_errorKey = key;
    Q_EMIT errorChanged();
}

void PhoneLinkController::changeNumber()
{
    if (m_busy || !m_codeSent)
        return;
    m_codeSent = false;
    Q_EMIT codeSentChanged();
    // The typed code belonged to the previous number, so it goes too.
    setCode({});
}

void PhoneLinkController::leave()
{
    if (!m_busy && m_services.close)
        m_services.close();
}

void PhoneLinkController::submit()
{
    runSubmit();
}

QCoro::Task<> PhoneLinkController::runSubmit()
{
    if (m_busy)
        co_return;
    // A missing validator counts as an invalid number, so nothing is sent without one.
    if (!m_services.isValidPhone || !m_services.isValidPhone(m_phone)) {
        setError(u"auth.phone.invalid"_s);
        co_return;
    }
    const QString phone = m_services.formatPhone ? m_services.formatPhone(m_phone) : m_phone;
    if (m_codeSent && m_code.size() != codeLength) {
        setError(u"auth.otp.incomplete"_s);
        co_return;
    }
    QPointer<PhoneLinkController> self(this);
    setBusy(true);
    setError({});
    // A copy in the coroutine frame keeps the callbacks usable, errorKey included, if the
    // controller is destroyed during a wait.
    Services s = m_services;
    const bool verifying = m_codeSent;
    try {
        if (verifying) {
            // Throwing takes a missing service through the same catch as a failed request, so the
            // error is set and busy is cleared.
            if (!s.verify)
                throw std::runtime_error("no phone link");
            co_await s.verify(phone, m_code);
            if (self && s.close)
                s.close();
        } else {
            if (!s.sendCode)
                throw std::runtime_error("no phone link");
            co_await s.sendCode(phone);
            if (self) {
                m_codeSent = true;
                Q_EMIT codeSentChanged();
            }
        }
    } catch (...) {
        if (self)
            setError(s.errorKey ? s.errorKey(std::current_exception()) : u"auth.social.failed"_s);
    }
    // Checked once more, since the controller may be gone after the wait or after close().
    if (self)
        setBusy(false);
}
