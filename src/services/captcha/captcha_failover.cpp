/*
 * Counts failures for one provider at a time: a failure of the other one, a completed run or an
 * issued token resets the count.
 */
#include "services/captcha/captcha_failover.h"

CaptchaFailover::CaptchaFailover(QObject *parent)
    : QObject(parent)
{ }

bool CaptchaFailover::recordFailure(CaptchaProvider provider)
{
    if (m_counted != provider) {
        m_counted = provider;
        m_failures = 0;
    }
    if (++m_failures < failuresToSwitch)
        return false;
    m_failures = 0;
    return true;
}

void CaptchaFailover::recordIssued(CaptchaProvider provider)
{
    m_failures = 0;
    m_lastIssued = provider;
}
