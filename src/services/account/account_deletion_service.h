#pragma once

#include "models/provider_revocation_result.h"
#include "services/api/user_api.h"
#include "services/auth/auth_gateway.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

class AuthService;
class PreferencesStore;
class SecretStore;

// A deletion that could not start or finish on this device's side.
class AccountDeletionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Deletes the signed-in account on the server under a receipt kept on the device, so a crash,
// a lost connection or a restart resumes the same deletion with the same token. The receipt is
// two entries under the same key: the owner's user id in the preferences (which a full reset
// keeps) and the token in the secret store (never in a plain file, never logged). It is
// dropped only when the caller acknowledges the outcome.
class AccountDeletionService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *loginRequiredMessage = "Login required to delete account";
    static constexpr const char *persistFailedMessage = "Unable to persist account deletion receipt";
    static constexpr const char *acknowledgeFailedMessage = "Unable to acknowledge account deletion";
    static constexpr const char *foreignProfileMessage = "Reactivation profile belongs to another user";

    struct Receipt {
        QString userId;
        QString token;
    };

    // `preferences` or `secrets` missing: no receipt can be stored, so no deletion starts.
    AccountDeletionService(UserApi *api, AuthService *auth, PreferencesStore *preferences,
        SecretStore *secrets, QObject *parent = nullptr);
    AccountDeletionService(UserApi *api, AuthGateway *gateway, PreferencesStore *preferences,
        SecretStore *secrets, QObject *parent = nullptr);

    // The signed-in user asks to delete their account (`resume` false), or a stored receipt is
    // sent again (`resume` true, the start-up recovery). A receipt another user left is resolved
    // first when a new deletion starts, so it is never taken for this user's. Single flight:
    // a call while one runs shares its outcome.
    QCoro::Task<ProviderRevocationResult> deleteAccount(bool resume = false);
    QCoro::Task<bool> hasPendingDeletion();
    QCoro::Task<> acknowledgeDeletion();
    // True with nobody signed in, or when the receipt belongs to the signed-in user.
    QCoro::Task<bool> canResetCurrentAccount();
    QCoro::Task<UserApi::AccountStatus> accountStatus();
    QCoro::Task<> reactivateAccount(std::optional<ReactivationProfile> profile = std::nullopt);
    // Never fails.
    QCoro::Task<> healResidualDeletedMark();

    bool deletionRunning() const { return m_flight != nullptr; }
    QString storageKey() const;

    // 32 random bytes of the system's secure source, base64url without padding (43 chars).
    static QString newToken();
    // The stored receipt; none when absent. One that cannot be read is removed (logged) and
    // counts as absent, so it can never block the app.
    QCoro::Task<std::optional<Receipt>> readReceipt();

private:
    struct Flight;
    QCoro::Task<> runFlight(std::shared_ptr<Flight> flight, bool resume);
    QCoro::Task<ProviderRevocationResult> performDeletion(bool resume);
    QCoro::Task<ProviderRevocationResult> send(Receipt receipt, bool recovering);
    QCoro::Task<bool> writeReceipt(Receipt receipt);
    QCoro::Task<bool> removeReceipt();
    std::optional<QString> currentUserId() const;

    QPointer<UserApi> m_api;
    QPointer<AuthGateway> m_gateway;
    QPointer<PreferencesStore> m_preferences;
    QPointer<SecretStore> m_secrets;
    std::shared_ptr<Flight> m_flight;
};
