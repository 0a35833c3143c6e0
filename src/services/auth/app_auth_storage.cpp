/*
 * Keeps the auth client's session text in the secret store, and flags about it in the preferences
 * store. Every lookup goes through read(), which retries and reports success apart from the value,
 * so a failing store is not mistaken for an empty one. The stored flag turns false only after the
 * secret store has answered that nothing is there or has confirmed a removal. Either store may go
 * away during an await, so the guarded pointers are tested again before their next use.
 */
#include "services/auth/app_auth_storage.h"

#include "services/logger/log.h"
#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"

#include <QFuture>
#include <QPromise>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {
QString contextKey(const QString &host)
{
    return QStringLiteral("auth.appContext.v1.") + host;
}

// The store answers through callbacks. Only the callback owns the promise: a store that drops
// the callback (it is going away) cancels the future instead of leaving the caller hanging.
struct SecretAnswer {
    bool answered = false;
    bool ok = false;
    std::optional<QString> value;
};

QCoro::Task<SecretAnswer> readSecret(SecretStore *store, QString key)
{
    auto answer = std::make_shared<SecretAnswer>();
    QFuture<void> future;
    {
        // The inner block drops this local reference at its end. If the coroutine kept it, a
        // dropped callback would not destroy the promise and the await below would not end.
        auto promise = std::make_shared<QPromise<void>>();
        future = promise->future();
        promise->start();
        store->read(key, [promise, answer](const SecretStore::ReadResult &r) {
            answer->answered = true;
            answer->ok = r.ok;
            answer->value = r.value;
            promise->finish();
        });
    }
    co_await future;
    SecretAnswer result = *answer;
    co_return result;
}

QCoro::Task<bool> writeSecret(SecretStore *store, QString key, std::optional<QString> value)
{
    auto answer = std::make_shared<SecretAnswer>();
    QFuture<void> future;
    {
        auto promise = std::make_shared<QPromise<void>>();
        future = promise->future();
        promise->start();
        auto done = [promise, answer](bool ok, const QString &) {
            answer->answered = true;
            answer->ok = ok;
            promise->finish();
        };
        // No value means remove the key; an empty string is still a value and is written.
        if (value)
            store->write(key, *value, done);
        else
            store->remove(key, done);
    }
    co_await future;
    // A dropped callback leaves answered false and so counts as a failed write.
    const bool ok = answer->answered && answer->ok;
    co_return ok;
}
} // namespace

QString authSessionKey(const QUrl &authOrigin)
{
    // A host whose first label is "abc" gives "sb-abc-auth-token". The later labels play no part,
    // while contextKey() uses the whole host.
    const QString host = authOrigin.host();
    return QStringLiteral("sb-") + host.section(u'.', 0, 0) + QStringLiteral("-auth-token");
}

AppAuthStorage::AppAuthStorage(
    SecretStore *secrets, PreferencesStore *preferences, QUrl authOrigin, QList<int> readRetryDelaysMs)
    : m_retryDelaysMs(std::move(readRetryDelaysMs))
    , m_secrets(secrets)
    , m_preferences(preferences)
    , m_host(authOrigin.host())
    , m_sessionKey(authSessionKey(authOrigin))
{ }

void AppAuthStorage::noteStored(bool stored)
{
    if (m_preferences)
        m_preferences->setValue(sessionStoredKey(), stored);
}

QCoro::Task<AppAuthStorage::Stored> AppAuthStorage::read()
{
    // Only a flag that is present and false skips the secret store; contains() keeps an absent
    // flag from being taken for false.
    if (m_preferences && m_preferences->contains(sessionStoredKey()) && !m_preferences->boolean(sessionStoredKey()))
        co_return Stored { true, std::nullopt };
    for (int attempt = 0;; ++attempt) {
        // Tested on each round, because the store may have gone during the sleep.
        if (!m_secrets)
            co_return Stored {};
        const SecretAnswer r = co_await readSecret(m_secrets, m_sessionKey);
        if (r.answered && r.ok) {
            // An answer of "nothing there" is noted as well, so the next read returns without
            // asking the secret store.
            noteStored(r.value.has_value());
            co_return Stored { true, r.value };
        }
        // With delays of 250, 1000 and 2500 ms there are four reads: attempts 0 to 2 sleep after
        // failing, attempt 3 gives up.
        if (attempt >= m_retryDelaysMs.size()) {
            Log::warning(QStringLiteral("[Auth] stored session unreadable"));
            co_return Stored {};
        }
        Log::warning(QStringLiteral("[Auth] stored session read failed; retrying"));
        co_await QCoro::sleepFor(std::chrono::milliseconds(m_retryDelaysMs.at(attempt)));
    }
}

QCoro::Task<> AppAuthStorage::initialize()
{
    if (!m_preferences || m_preferences->boolean(contextKey(m_host)))
        co_return;
    const Stored stored = co_await read();
    if (!m_preferences || !m_secrets)
        co_return;
    if (!stored.ok)
        co_return; // unknown: the check runs again at the next start
    if (stored.value) {
        // Set before the removal, so the login notice is not lost if the app stops while the
        // secret store is working.
        m_preferences->setValue(QString::fromLatin1(loginRequiredKey), true);
        const bool removed = co_await writeSecret(m_secrets, m_sessionKey, std::nullopt);
        if (!m_preferences)
            co_return;
        if (removed)
            noteStored(false);
    }
    // Written last: a start cut short before this point runs the whole check again.
    m_preferences->setValue(contextKey(m_host), true);
}

QCoro::Task<bool> AppAuthStorage::hasAccessToken()
{
    const Stored stored = co_await read();
    co_return stored.value.has_value();
}

QCoro::Task<std::optional<QString>> AppAuthStorage::accessToken()
{
    const Stored stored = co_await read();
    std::optional<QString> value = stored.value;
    co_return value;
}

QCoro::Task<> AppAuthStorage::persistSession(QString sessionText)
{
    if (!m_secrets)
        co_return;
    // Noted before the write: a write that fails or is cut short only costs a read next time.
    noteStored(true);
    const bool ok = co_await writeSecret(m_secrets, m_sessionKey, sessionText);
    if (!ok)
        Log::warning(QStringLiteral("[Auth] session could not be stored"));
}

QCoro::Task<> AppAuthStorage::removePersistedSession()
{
    if (!m_secrets)
        co_return;
    // A failed removal leaves the flag as it was, so a flag that is true still sends the next read
    // to the secret store.
    const bool ok = co_await writeSecret(m_secrets, m_sessionKey, std::nullopt);
    if (!ok)
        Log::warning(QStringLiteral("[Auth] stored session could not be removed"));
    else
        noteStored(false);
}

// The caller must pass a live store; the pointer is used without a test.
bool AppAuthStorage::consumeLoginRequired(PreferencesStore *preferences)
{
    const QString key = QString::fromLatin1(loginRequiredKey);
    if (!preferences->boolean(key))
        return false;
    preferences->remove(key);
    return true;
}
