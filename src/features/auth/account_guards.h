#pragma once

#include "services/auth/auth_gateway.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class AccountDeletionService;
class AppResetService;
class AudioPlayerService;
class AuthController;
class PreferencesStore;

// What the server last said about this user's reactivation, per user, in the preferences.
namespace ReactivationWatermarkStore {
QString key(const QString &userId);
std::optional<qint64> read(PreferencesStore *preferences, const QString &userId);
bool write(PreferencesStore *preferences, const QString &userId, qint64 value);
// How many wipes for a changed watermark did not complete, in a row.
int failedWipes(PreferencesStore *preferences, const QString &userId);
} // namespace ReactivationWatermarkStore

enum class WatermarkVerdict { upToDate, seed, stale };
WatermarkVerdict judgeWatermark(std::optional<qint64> stored, qint64 server);

// The screens these guards show; each missing part is skipped (dialogs answer "cancel").
struct AccountGuardUi {
    std::function<QCoro::Task<>()> deletionInProgress; // blocking notice, OK only
    std::function<QCoro::Task<bool>()> promptReactivation; // true: start fresh
    std::function<QCoro::Task<>()> deletedNotice;
    // A notice for 3 s replacing any on screen (translation keys).
    std::function<void(const QString &titleKey, const QString &messageKey)> notice;
    std::function<QCoro::Task<bool>()> restart; // default: tryRestartApp
    std::function<void()> toBootstrap; // the whole stack replaced by "/"
};

// What the guards and the deletion flow act on, handed in by the composition root once the
// service graph is built (tests hand in their own). Where one is missing its step is skipped.
struct AccountGuardServices {
    QPointer<AuthController> auth;
    QPointer<AccountDeletionService> deletion;
    QPointer<AppResetService> reset;
    QPointer<PreferencesStore> preferences;
    QPointer<AudioPlayerService> player; // stopped before a wipe
};

// Keeps a signed-in user out of an account the server deleted or is deleting. The three entry
// points share one busy flag, so a burst of 403/1001 answers gives one notice and one sign-out.
// Without the services it needs a guard does nothing.
namespace DeletedAccountGuard {
void setServices(AccountGuardServices services);
const AccountGuardServices &services();
void setUi(AccountGuardUi ui);
AccountGuardUi &ui();
QCoro::Task<bool> ensureUsableAfterLogin(std::optional<ReactivationProfile> profile = std::nullopt);
void checkAfterStartup();
// Finishes when the check started by checkAfterStartup ended, its notice answered; ready when
// none runs. Other modals of the start wait for it: one at a time.
QFuture<void> startupCheckDone();
void handleAccountDeletedResponse();
bool busy();
// The wipe and restart after a reactivation; a wipe that did not complete restarts nothing
// (it would run again at every start), counts the attempt and tells the user.
QCoro::Task<> wipeLocalAndRestart(qint64 watermark, QString userId);
QCoro::Task<> wipeIfStaleWatermark(qint64 server);
QCoro::Task<> restartOrFallback();
void resetForTests();
} // namespace DeletedAccountGuard

// Signs out once with a notice when a 401 could not be cured by a token refresh.
namespace SessionExpiredGuard {
void handleSessionExpiredResponse();
bool busy();
void resetForTests();
} // namespace SessionExpiredGuard
