#pragma once

#include "auth_client/gotrue_client.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"

// "sb-" + the first label of the auth host + "-auth-token".
QString authSessionKey(const QUrl &authOrigin);

// The auth client's session store. The session text is a secret: it lives in the OS secret
// store under the session key; the first-start flags live in the preferences store, and so does
// whether a session is stored at all (`sessionStoredKey`), so that a guest's start does not wait
// on the secret service to learn there is nothing.
class AppAuthStorage : public SessionStore {
public:
    static constexpr const char *loginRequiredKey = "auth.appContext.loginRequired.v1";

    // A read the secret store fails is tried again after each of `readRetryDelaysMs`; only a
    // store that answers counts, so a failing store never reads as "signed out".
    AppAuthStorage(SecretStore *secrets, PreferencesStore *preferences, QUrl authOrigin,
        QList<int> readRetryDelaysMs = { 250, 1000, 2500 });

    QString sessionKey() const { return m_sessionKey; }
    // In the preferences store: false once this installation knows nothing is stored under the
    // session key (found none, or removed it); true from before a session is written. Absent
    // (an earlier version, a first start): the secret store is asked.
    QString sessionStoredKey() const { return QStringLiteral("auth.sessionStored.v1.") + m_sessionKey; }
    QString authHost() const { return m_host; }

    QCoro::Task<> initialize() override; // includes the first-start check
    QCoro::Task<bool> hasAccessToken() override;
    QCoro::Task<std::optional<QString>> accessToken() override;
    QCoro::Task<> persistSession(QString sessionText) override;
    QCoro::Task<> removePersistedSession() override;

    // True once after a stored session was dropped on a first start.
    static bool consumeLoginRequired(PreferencesStore *preferences);

private:
    struct Stored {
        bool ok = false; // false: the store kept failing, the value is unknown
        std::optional<QString> value;
    };
    QCoro::Task<Stored> read();
    void noteStored(bool stored);
    QList<int> m_retryDelaysMs;
    // Both may go away while a call is suspended (the owner shuts down).
    QPointer<SecretStore> m_secrets;
    QPointer<PreferencesStore> m_preferences;
    QString m_host;
    QString m_sessionKey;
};
