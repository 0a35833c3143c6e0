#include "services/auth/app_auth_storage.h"

#include "services/logger/log.h"
#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"

#include <QFuture>
#include <QPromise>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace {
QString contextKey(const QString &host)
{
    return QStringLiteral("auth.appContext.v1.") + host;
}

QFuture<SecretStore::ReadResult> readSecret(SecretStore *store, const QString &key)
{
    auto promise = std::make_shared<QPromise<SecretStore::ReadResult>>();
    promise->start();
    store->read(key, [promise](const SecretStore::ReadResult &r) {
        promise->addResult(r);
        promise->finish();
    });
    return promise->future();
}

QFuture<bool> writeSecret(SecretStore *store, const QString &key, const std::optional<QString> &value)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    auto done = [promise](bool ok, const QString &) {
        promise->addResult(ok);
        promise->finish();
    };
    if (value)
        store->write(key, *value, done);
    else
        store->remove(key, done);
    return promise->future();
}
} // namespace

QString authSessionKey(const QUrl &authOrigin)
{
    const QString host = authOrigin.host();
    return QStringLiteral("sb-") + host.section(u'.', 0, 0) + QStringLiteral("-auth-token");
}

AppAuthStorage::AppAuthStorage(SecretStore *secrets, PreferencesStore *preferences, QUrl authOrigin)
    : m_secrets(secrets), m_preferences(preferences), m_host(authOrigin.host()),
      m_sessionKey(authSessionKey(authOrigin))
{
}

QCoro::Task<std::optional<QString>> AppAuthStorage::read()
{
    const SecretStore::ReadResult r = co_await readSecret(m_secrets, m_sessionKey);
    if (!r.ok) {
        Log::warning(QStringLiteral("[Auth] stored session unreadable"));
        co_return std::nullopt;
    }
    std::optional<QString> value = r.value;
    co_return value;
}

QCoro::Task<> AppAuthStorage::initialize()
{
    if (m_preferences->boolean(contextKey(m_host)))
        co_return;
    const std::optional<QString> stored = co_await read();
    if (stored) {
        m_preferences->setValue(QString::fromLatin1(loginRequiredKey), true);
        const bool removed = co_await writeSecret(m_secrets, m_sessionKey, std::nullopt);
        Q_UNUSED(removed)
    }
    m_preferences->setValue(contextKey(m_host), true);
}

QCoro::Task<bool> AppAuthStorage::hasAccessToken()
{
    const std::optional<QString> stored = co_await read();
    co_return stored.has_value();
}

QCoro::Task<std::optional<QString>> AppAuthStorage::accessToken()
{
    std::optional<QString> stored = co_await read();
    co_return stored;
}

QCoro::Task<> AppAuthStorage::persistSession(QString sessionText)
{
    const bool ok = co_await writeSecret(m_secrets, m_sessionKey, sessionText);
    if (!ok)
        Log::warning(QStringLiteral("[Auth] session could not be stored"));
}

QCoro::Task<> AppAuthStorage::removePersistedSession()
{
    const bool ok = co_await writeSecret(m_secrets, m_sessionKey, std::nullopt);
    if (!ok)
        Log::warning(QStringLiteral("[Auth] stored session could not be removed"));
}

bool AppAuthStorage::consumeLoginRequired(PreferencesStore *preferences)
{
    const QString key = QString::fromLatin1(loginRequiredKey);
    if (!preferences->boolean(key))
        return false;
    preferences->remove(key);
    return true;
}
