#pragma once

#include "services/api/access_token_source.h"

#include <QPointer>

class Clock;
class GoTrueClient;

// The API client's token source, registered as AuthTokenProvider.
class AuthTokenProvider : public AccessTokenSource { };

class SupabaseAuthTokenProvider : public AuthTokenProvider {
public:
    // A null client means auth is disabled: no token, ever.
    SupabaseAuthTokenProvider(GoTrueClient *client, Clock *clock = nullptr);

    // The current token; refreshed first when it expires within 60 s. The old token on failure.
    QCoro::Task<QString> accessToken() override;
    // A forced refresh; empty when there is no session or the refresh failed.
    QCoro::Task<QString> refreshedAccessToken() override;

private:
    QPointer<GoTrueClient> m_client;
    Clock *m_clock;
};
