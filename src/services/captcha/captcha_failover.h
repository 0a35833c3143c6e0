#pragma once

#include "services/captcha/captcha_provider.h"

#include <QObject>
#include <optional>

// Counts consecutive failures of one captcha provider (three in a row switch to the other for
// one request) and remembers which provider issued the last token, which sign-in sends along.
// In memory only: a restart forgets both.
class CaptchaFailover : public QObject {
    Q_OBJECT
public:
    static constexpr int failuresToSwitch = 3;

    explicit CaptchaFailover(QObject *parent = nullptr);

    // True when this is the third failure in a row of `provider`; the count then starts again.
    bool recordFailure(CaptchaProvider provider);
    void recordIssued(CaptchaProvider provider);

    std::optional<CaptchaProvider> countedProvider() const { return m_counted; }
    int failureCount() const { return m_failures; }
    std::optional<CaptchaProvider> lastIssued() const { return m_lastIssued; }

private:
    std::optional<CaptchaProvider> m_counted;
    int m_failures = 0;
    std::optional<CaptchaProvider> m_lastIssued;
};
