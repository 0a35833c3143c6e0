/*
 * Deletes an account under a stored receipt, so that the same token can be sent again until the
 * outcome is acknowledged. A call to deleteAccount joins or starts one shared flight, which reads
 * the receipt, settles one left by another user, stores a new one if none remains, and only then
 * calls the server. The secret store's callbacks are wrapped as coroutines, and since the service
 * may be destroyed during such a wait, a QPointer to itself is checked before its members are used
 * again. A successful deletion leaves the receipt in place; acknowledgeDeletion is the later step
 * that drops it.
 */
#include "services/account/account_deletion_service.h"

#include "services/api/api_types.h"
#include "services/auth/auth_service.h"
#include "services/logger/log.h"
#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"

#include <QFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QRandomGenerator>
#include <qcoro/qcorofuture.h>

using namespace Qt::StringLiterals;

// Held jointly by the runner and the callers that joined, so the outcome stays readable even if
// the service is destroyed while they wait.
struct AccountDeletionService::Flight {
    std::optional<ProviderRevocationResult> result;
    // Set instead of `result` when performDeletion throws.
    std::exception_ptr error;
    std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
    QFuture<void> future;
};

namespace {

// `ok` tells a store that failed from one that answered without a value: readReceipt keeps the
// entries in the first case and removes them in the second.
struct SecretRead {
    bool ok = false;
    std::optional<QString> value;
};

// The store answers through callbacks; a store going away cancels the future instead.
QCoro::Task<SecretRead> readSecret(SecretStore *store, QString key)
{
    auto answer = std::make_shared<SecretRead>();
    QFuture<void> future;
    {
        // The local pointer must die with this block. Kept in the coroutine frame across the
        // await, it would hold the promise alive after the store dropped its callback, and the
        // future would never be cancelled.
        auto promise = std::make_shared<QPromise<void>>();
        future = promise->future();
        promise->start();
        store->read(key, [promise, answer](const SecretStore::ReadResult &r) {
            answer->ok = r.ok;
            answer->value = r.value;
            promise->finish();
        });
    }
    co_await future;
    // If the callback never ran, the defaults are still here, so a cancelled wait reads as ok =
    // false, a store failure.
    SecretRead result = *answer;
    co_return result;
}

// A value is written, an empty optional removes the entry. The answer starts as false and turns
// true only when the store reports success, so a dropped callback counts as a failure.
QCoro::Task<bool> writeSecret(SecretStore *store, QString key, std::optional<QString> value)
{
    auto ok = std::make_shared<bool>(false);
    QFuture<void> future;
    {
        auto promise = std::make_shared<QPromise<void>>();
        future = promise->future();
        promise->start();
        auto done = [promise, ok](bool success, const QString &) {
            *ok = success;
            promise->finish();
        };
        if (value)
            store->write(key, *value, done);
        else
            store->remove(key, done);
    }
    co_await future;
    const bool result = *ok;
    co_return result;
}

} // namespace

// Takes only the gateway from the auth service; without one the service works as if nobody were
// signed in.
AccountDeletionService::AccountDeletionService(
    UserApi *api, AuthService *auth, PreferencesStore *preferences, SecretStore *secrets, QObject *parent)
    : AccountDeletionService(api, auth ? auth->gateway() : nullptr, preferences, secrets, parent)
{ }

AccountDeletionService::AccountDeletionService(
    UserApi *api, AuthGateway *gateway, PreferencesStore *preferences, SecretStore *secrets, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_gateway(gateway)
    , m_preferences(preferences)
    , m_secrets(secrets)
{ }

QString AccountDeletionService::storageKey() const
{
    // An empty key means the API object is gone; the receipt methods then treat storage as
    // unavailable.
    return m_api ? m_api->deletionStorageKey() : QString();
}

QString AccountDeletionService::newToken()
{
    // 32 bytes are filled as 8 values of 4 bytes. In base64 the first 30 bytes give 40 characters
    // and the last 2 give 3, hence 43 without the padding sign.
    QByteArray bytes(32, Qt::Uninitialized);
    // The system's source (getrandom), never a seeded generator.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 8);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QString> AccountDeletionService::currentUserId() const
{
    const AuthSessionPtr session = m_gateway ? m_gateway->currentSession() : nullptr;
    // A session without a user id counts as signed out, so an empty id is never stored as the
    // owner of a receipt.
    if (!session || session->userId.isEmpty())
        return std::nullopt;
    return session->userId;
}

QCoro::Task<std::optional<AccountDeletionService::Receipt>> AccountDeletionService::readReceipt()
{
    const QString key = storageKey();
    // The preferences entry decides whether a receipt exists. Without it the secret store is not
    // asked, even if a token is still there.
    if (!m_preferences || key.isEmpty() || !m_preferences->contains(key))
        co_return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(m_preferences->string(key).toUtf8());
    const QString userId = doc.object().value(u"user_id"_s).toString();
    std::optional<QString> token;
    bool storeFailed = false;
    if (m_secrets) {
        // Destruction of the service during the wait must be noticed before removeReceipt or any
        // member is used below.
        QPointer<AccountDeletionService> self(this);
        const SecretRead read = co_await readSecret(m_secrets, key);
        if (!self)
            co_return std::nullopt;
        storeFailed = !read.ok;
        token = read.value;
    }
    if (storeFailed) {
        // The keyring may come back: keep the entries, but let nothing wait on them now.
        Log::warning(u"Account deletion receipt unavailable (secret store failed)"_s);
        co_return std::nullopt;
    }
    // Reached only when the store did not report a failure, so a missing or empty token here is
    // really missing. An entry without both halves cannot be resent and is dropped.
    if (!doc.isObject() || userId.isEmpty() || !token || token->isEmpty()) {
        Log::warning(u"Account deletion receipt unreadable, removed"_s);
        co_await removeReceipt();
        co_return std::nullopt;
    }
    co_return Receipt { userId, *token };
}

QCoro::Task<bool> AccountDeletionService::writeReceipt(Receipt receipt)
{
    const QString key = storageKey();
    if (!m_preferences || !m_secrets || key.isEmpty())
        co_return false;
    QPointer<AccountDeletionService> self(this);
    // The token first: a receipt whose owner is stored always has its token.
    const bool tokenStored = co_await writeSecret(m_secrets, key, receipt.token);
    if (!self || !tokenStored)
        co_return false;
    m_preferences->setValue(key,
        QString::fromUtf8(
            QJsonDocument(QJsonObject { { u"user_id"_s, receipt.userId } }).toJson(QJsonDocument::Compact)));
    // The entry must have reached the disk before the request goes out, or a crash would lose the
    // token the server has seen. If syncing fails, both halves are taken back and no deletion
    // starts.
    if (!m_preferences->sync() || !m_preferences->contains(key)) {
        m_preferences->remove(key);
        co_await writeSecret(m_secrets, key, std::nullopt);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> AccountDeletionService::removeReceipt()
{
    // The owner entry goes first, because it alone makes a receipt count as present. The answer
    // therefore depends on the preferences; a token that could not be removed is only logged.
    const QString key = storageKey();
    if (!m_preferences || key.isEmpty())
        co_return false;
    m_preferences->remove(key);
    const bool prefsOk = m_preferences->sync() && !m_preferences->contains(key);
    bool secretOk = true;
    if (m_secrets) {
        QPointer<AccountDeletionService> self(this);
        secretOk = co_await writeSecret(m_secrets, key, std::nullopt);
        if (!self)
            co_return false;
    }
    // A token left behind without its owner entry is never read again.
    if (!secretOk)
        Log::warning(u"Account deletion token could not be removed from the secret store"_s);
    co_return prefsOk;
}

QCoro::Task<ProviderRevocationResult> AccountDeletionService::deleteAccount(bool resume)
{
    // The local copy keeps the flight alive across the wait; nothing after it touches a member. A
    // caller that joins shares the running flight, and its own `resume` value has no effect.
    std::shared_ptr<Flight> flight = m_flight;
    if (!flight) {
        flight = std::make_shared<Flight>();
        flight->future = flight->promise->future();
        flight->promise->start();
        // Must be set before runFlight, which starts running at once and may end without
        // suspending. Set afterwards, a finished flight would stay here and later calls would get
        // its old outcome.
        m_flight = flight;
        runFlight(flight, resume); // runs on; the flight's promise reports its end
    }
    // A flight that ended inside runFlight needs no wait.
    if (!flight->future.isFinished())
        co_await flight->future;
    if (flight->error)
        std::rethrow_exception(flight->error);
    ProviderRevocationResult result = flight->result.value_or(ProviderRevocationResult {});
    co_return result;
}

QCoro::Task<> AccountDeletionService::runFlight(std::shared_ptr<Flight> flight, bool resume)
{
    QPointer<AccountDeletionService> self(this);
    try {
        flight->result = co_await performDeletion(resume);
    } catch (...) {
        flight->error = std::current_exception();
    }
    // Cleared before the promise finishes, so a caller woken by it can start a new flight instead
    // of joining the finished one.
    if (self && self->m_flight == flight)
        self->m_flight.reset();
    flight->promise->finish();
}

QCoro::Task<ProviderRevocationResult> AccountDeletionService::performDeletion(bool resume)
{
    QPointer<AccountDeletionService> self(this);
    std::optional<Receipt> receipt = co_await readReceipt();
    if (!self)
        throw AccountDeletionError(persistFailedMessage);
    // Taken after the receipt was read, so a session that changed during that wait is seen.
    const std::optional<QString> user = currentUserId();

    // Another user's receipt: send it as it stands (no bearer), drop it once answered, then
    // start this user's own deletion. Never re-sent as if it were this user's.
    if (!resume && receipt && user && receipt->userId != *user) {
        Log::info(u"Account deletion resolving another user's receipt first"_s);
        try {
            co_await send(*receipt, true);
        } catch (const HttpFailure &failure) {
            // 403 with 1003: the server will never take that token; the receipt is spent.
            if (!(failure.status == 403 && failure.json.toObject().value(u"code"_s).toInt() == 1003))
                throw;
        }
        if (!self)
            throw AccountDeletionError(persistFailedMessage);
        // If the old receipt cannot be dropped the new deletion stops here, before the single
        // storage key is written for this user.
        if (!co_await removeReceipt())
            throw AccountDeletionError(acknowledgeFailedMessage);
        if (!self)
            throw AccountDeletionError(persistFailedMessage);
        receipt.reset();
    }

    // A receipt still held here is sent again with its stored token: one of the same user, or
    // whatever was stored when resuming.
    const bool recovering = receipt.has_value();
    if (!receipt) {
        if (!user)
            throw AccountDeletionError(loginRequiredMessage);
        // Stored before anything is sent, so an interrupted request can be repeated with this
        // token.
        Receipt fresh { *user, newToken() };
        const bool stored = co_await writeReceipt(fresh);
        if (!self || !stored)
            throw AccountDeletionError(persistFailedMessage);
        receipt = fresh;
    }
    // A failure passes through to the caller with the receipt still stored, ready for another
    // attempt.
    ProviderRevocationResult result = co_await send(*receipt, recovering);
    co_return result;
}

QCoro::Task<ProviderRevocationResult> AccountDeletionService::send(Receipt receipt, bool recovering)
{
    if (!m_api)
        throw AccountDeletionError(persistFailedMessage);
    const AuthSessionPtr session = m_gateway ? m_gateway->currentSession() : nullptr;
    // The access token goes along only if the session belongs to the receipt's owner. For another
    // user's receipt, or with nobody signed in, the receipt token stands alone.
    const bool sameUser = session && session->userId == receipt.userId;
    std::optional<QString> bearer;
    if (sameUser && !session->accessToken.isEmpty())
        bearer = session->accessToken;
    // Only yes-or-no facts are logged, neither token nor user id.
    Log::info(u"Account deletion request recovering=%1 has_session=%2 same_user=%3 has_bearer=%4"_s.arg(
        recovering ? u"true"_s : u"false"_s, session ? u"true"_s : u"false"_s,
        sameUser ? u"true"_s : u"false"_s, bearer ? u"true"_s : u"false"_s));
    ProviderRevocationResult result = co_await m_api->softDeleteAccount(bearer, receipt.token);
    co_return result;
}

QCoro::Task<bool> AccountDeletionService::hasPendingDeletion()
{
    // Counts a receipt of any user, and as a side effect of reading removes one that is
    // incomplete.
    const std::optional<Receipt> receipt = co_await readReceipt();
    co_return receipt.has_value();
}

QCoro::Task<> AccountDeletionService::acknowledgeDeletion()
{
    const bool removed = co_await removeReceipt();
    if (!removed)
        throw AccountDeletionError(acknowledgeFailedMessage);
}

QCoro::Task<bool> AccountDeletionService::canResetCurrentAccount()
{
    const std::optional<QString> user = currentUserId();
    if (!user)
        co_return true;
    // A signed-in user without a receipt gets false, as does one facing another user's receipt.
    const std::optional<Receipt> receipt = co_await readReceipt();
    co_return receipt && receipt->userId == *user;
}

QCoro::Task<UserApi::AccountStatus> AccountDeletionService::accountStatus()
{
    if (!m_api)
        throw AccountDeletionError("No user API");
    const UserApi::AccountStatus status = co_await m_api->fetchAccountStatus();
    co_return status;
}

QCoro::Task<> AccountDeletionService::reactivateAccount(std::optional<ReactivationProfile> profile)
{
    // Checked before the server is called, so a profile of another user changes nothing. With
    // nobody signed in, only a profile with an empty id would match.
    if (profile && profile->userId != currentUserId().value_or(QString()))
        throw AccountDeletionError(foreignProfileMessage);
    if (!m_api)
        throw AccountDeletionError("No user API");
    QPointer<AccountDeletionService> self(this);
    // A server failure reaches the caller. Once it has succeeded, the local mark below is best
    // effort, since the account is already active again.
    co_await m_api->reactivateAccount();
    if (!self || !m_gateway)
        co_return;
    try {
        co_await m_gateway->markAppAccountReactivated(profile);
    } catch (const std::exception &e) {
        Log::warning(
            u"Mark app account reactivated failed (continuing): %1"_s.arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> AccountDeletionService::healResidualDeletedMark()
{
    if (!m_gateway)
        co_return;
    try {
        co_await m_gateway->clearAppAccountStatus();
    } catch (const std::exception &e) {
        Log::warning(
            u"Clear residual account status failed (continuing): %1"_s.arg(QString::fromUtf8(e.what())));
    }
}
