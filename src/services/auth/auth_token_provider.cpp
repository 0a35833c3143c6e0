/*
 * Supplies access tokens from the client's session, in a lenient and a forced way. Both give an
 * empty string without a client or session, and log a failed refresh instead of throwing it.
 */
#include "services/auth/auth_token_provider.h"

#include "auth_client/gotrue_client.h"
#include "services/logger/log.h"
#include "utils/clock.h"

SupabaseAuthTokenProvider::SupabaseAuthTokenProvider(GoTrueClient *client, Clock *clock)
    : m_client(client)
    , m_clock(clock ? clock : Clock::system())
{ }

QCoro::Task<QString> SupabaseAuthTokenProvider::accessToken()
{
    if (!m_client || !m_client->currentSession())
        co_return QString();
    // A copy, so the old token is still at hand if the session changes during the refresh.
    const Session current = *m_client->currentSession();
    // `expiresAt` is in seconds and the clock in milliseconds: an expiry of 1000 triggers a
    // refresh after 940000. Without an expiry the token is returned as it is.
    if (current.expiresAt && m_clock->nowMs() > (*current.expiresAt - 60) * 1000) {
        try {
            const auto refreshed = co_await m_client->refreshSession();
            co_return refreshed ? refreshed->accessToken : current.accessToken;
        } catch (const std::exception &e) {
            Log::warning(QStringLiteral("Pre-request token refresh failed ") + QString::fromUtf8(e.what()));
            co_return current.accessToken;
        }
    }
    co_return current.accessToken;
}

QCoro::Task<QString> SupabaseAuthTokenProvider::refreshedAccessToken()
{
    if (!m_client || !m_client->currentSession())
        co_return QString();
    try {
        const auto refreshed = co_await m_client->refreshSession();
        co_return refreshed ? refreshed->accessToken : QString();
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("Forced token refresh failed ") + QString::fromUtf8(e.what()));
        co_return QString();
    }
}
