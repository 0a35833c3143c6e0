/*
 * Reacts to what the server says about the signed-in account: deleted, being deleted, reactivated
 * elsewhere, or its session expired. Checks after login and at start fetch the account status,
 * while the response handlers act on a refusal already received; they lead to a dialog, a
 * sign-out, or a local wipe with a restart. A per-user watermark in the preferences decides
 * whether local data predates the last reactivation. Two process-wide flags, one for deleted
 * accounts and one for expired sessions, keep overlapping handlers from repeating a sign-out.
 * Services and screens must be set first, and are looked up again after waits because they may
 * have gone.
 */
#include "features/auth/account_guards.h"

#include "services/account/account_deletion_service.h"
#include "services/app_reset/app_reset_service.h"
#include "services/app_reset/app_restart.h"
#include "services/audio/audio_player_service.h"
#include "services/auth/auth_controller.h"
#include "services/logger/log.h"
#include "services/storage/preferences_store.h"
#include "utils/error_text.h"

#include <QFutureInterface>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Holds QPointers, so a destroyed service reads as null. Coroutines here test their pointers again
// after a co_await for that reason.
AccountGuardServices g_services;

// Set while a login check or a deleted-account notice runs. The start check reads it but does not
// set it until it has a notice to show.
bool g_busy = false;
// The start's account check, until its notice (if any) was answered.
QFutureInterface<void> g_startupCheck;
bool g_sessionBusy = false;

// A failed logout is logged and swallowed, so callers go on to their notice or to clearing their
// busy flag in either case.
QCoro::Task<> logoutLogged(QString failureMessage)
{
    QPointer<AuthController> auth(g_services.auth.data());
    if (!auth)
        co_return;
    try {
        co_await auth->logout();
    } catch (...) {
        Log::warning(failureMessage + u": "_s + ErrorText::of(std::current_exception()));
    }
}

// The session's user; empty for a guest or without the auth controller.
QString currentUserId()
{
    return g_services.auth ? g_services.auth->userId() : QString();
}

bool signedIn()
{
    return g_services.auth && g_services.auth->signedIn();
}

// The key is per user: for user 42 it is account.reactivationWipeFailures.v1.42, so one account's
// failures do not count for another.
QString failedWipesKey(const QString &userId)
{
    return u"account.reactivationWipeFailures.v1."_s + userId;
}

QCoro::Task<> notifyDeletedAndLogout()
{
    if (QPointer<AccountDeletionService> deletion = g_services.deletion.data()) {
        const bool pending = co_await deletion->hasPendingDeletion();
        if (pending)
            co_return; // the deletion flow owns the outcome
    }
    // Tested again because several responses can pass the caller's check and then wait above
    // together. No co_await lies between this test and the assignment, so the first to resume
    // takes the flag and the others leave.
    if (g_busy)
        co_return;
    g_busy = true;
    try {
        // The callback is copied into a local, which keeps its closure alive while the dialog is
        // open even if setUi() replaces the original.
        if (auto show = DeletedAccountGuard::ui().deletedNotice)
            co_await show();
        co_await logoutLogged(u"Logout after deleted-account notice failed"_s);
    } catch (...) {
        Log::warning(u"Deleted-account notice failed: "_s + ErrorText::of(std::current_exception()));
    }
    g_busy = false;
}

// Without a prompt callback the answer is no, and a refusal signs the user out. After a yes the
// account is reactivated on the server first and local data wiped second, so a failed request
// leaves local data untouched. True means the reactivation succeeded, even when the wipe after it
// was incomplete.
QCoro::Task<bool> promptReactivation(std::optional<ReactivationProfile> profile)
{
    bool accepted = false;
    if (auto prompt = DeletedAccountGuard::ui().promptReactivation)
        accepted = co_await prompt();
    if (!accepted) {
        co_await logoutLogged(u"Logout after deleted-account cancel failed"_s);
        co_return false;
    }
    QPointer<AccountDeletionService> deletion(g_services.deletion.data());
    bool reactivated = false;
    if (deletion) {
        try {
            co_await deletion->reactivateAccount(profile);
            reactivated = true;
        } catch (...) {
            Log::warning(u"Account reactivation failed: "_s + ErrorText::of(std::current_exception()));
        }
    }
    // Reached both when the request failed and when the deletion service is gone.
    if (!reactivated) {
        co_await logoutLogged(u"Logout after failed reactivation failed"_s);
        if (auto notice = DeletedAccountGuard::ui().notice)
            notice(u"account.deleted.reactivate"_s, u"account.reactivate.failed"_s);
        co_return false;
    }
    // Taken before the next wait, so the watermark and the failure count go to the user who
    // reactivated even if the session changes meanwhile.
    const QString userId = currentUserId();
    qint64 watermark = 0;
    try {
        if (deletion) {
            const UserApi::AccountStatus status = co_await deletion->accountStatus();
            watermark = status.reactivatedAtMs;
        }
    } catch (...) {
        // The wipe still goes ahead with a watermark of 0, which wipeLocalAndRestart() does not
        // store.
        Log::warning(
            u"Fetch watermark after reactivation failed: "_s + ErrorText::of(std::current_exception()));
    }
    co_await DeletedAccountGuard::wipeLocalAndRestart(watermark, userId);
    co_return true;
}

// A status that cannot be fetched leaves the session alone. Deletion in progress is tested before
// deleted, so it wins if both are set, and at start it shows nothing.
QCoro::Task<> startupCheck()
{
    QPointer<AccountDeletionService> deletion(g_services.deletion.data());
    if (!deletion)
        co_return;
    UserApi::AccountStatus status;
    try {
        status = co_await deletion->accountStatus();
    } catch (...) {
        co_return;
    }
    if (status.deletionInProgress)
        co_return;
    if (status.isDeleted) {
        co_await notifyDeletedAndLogout();
        co_return;
    }
    co_await DeletedAccountGuard::wipeIfStaleWatermark(status.reactivatedAtMs);
}

QCoro::Task<> reportedStartupCheck()
{
    try {
        co_await startupCheck();
    } catch (...) {
        Log::warning(u"Account check at start failed: "_s + ErrorText::of(std::current_exception()));
    }
    // Runs after success and failure alike; otherwise whoever waits on startupCheckDone() would
    // wait for ever.
    g_startupCheck.reportFinished();
}

QCoro::Task<> sessionExpired()
{
    if (QPointer<AccountDeletionService> deletion = g_services.deletion.data()) {
        const bool pending = co_await deletion->hasPendingDeletion();
        if (pending)
            co_return;
    }
    // As with the deleted-account notice, a burst can wait above together, and just the first to
    // resume signs out.
    if (g_sessionBusy)
        co_return;
    g_sessionBusy = true;
    Log::warning(u"Auth session expired, logging out"_s);
    co_await logoutLogged(u"Logout after session expiry failed"_s);
    if (auto notice = DeletedAccountGuard::ui().notice)
        notice(u"auth.sessionExpired.title"_s, u"auth.sessionExpired.message"_s);
    g_sessionBusy = false;
}

} // namespace

namespace ReactivationWatermarkStore {
QString key(const QString &userId)
{
    return u"account.reactivatedAtMs.v1."_s + userId;
}

// No store, no entry and a value that is not a number all give nullopt, which judgeWatermark()
// turns into `seed`, so an unreadable entry is overwritten rather than causing a wipe.
std::optional<qint64> read(PreferencesStore *preferences, const QString &userId)
{
    if (!preferences || !preferences->contains(key(userId)))
        return std::nullopt;
    bool ok = false;
    const qint64 v = preferences->value(key(userId)).toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// Returns what sync() reports, not merely that the value was set.
bool write(PreferencesStore *preferences, const QString &userId, qint64 value)
{
    if (!preferences)
        return false;
    preferences->setValue(key(userId), value);
    return preferences->sync();
}

int failedWipes(PreferencesStore *preferences, const QString &userId)
{
    return preferences ? preferences->value(failedWipesKey(userId), 0).toInt() : 0;
}
} // namespace ReactivationWatermarkStore

// Compares for equality, not order: stored 100 against server 200 is stale, and so is 200 against
// 100. With nothing stored there is nothing to contradict, so the server's value is just recorded.
WatermarkVerdict judgeWatermark(std::optional<qint64> stored, qint64 server)
{
    if (!stored)
        return WatermarkVerdict::seed;
    return *stored == server ? WatermarkVerdict::upToDate : WatermarkVerdict::stale;
}

namespace DeletedAccountGuard {

AccountGuardUi &ui()
{
    static AccountGuardUi value;
    return value;
}

void setUi(AccountGuardUi value)
{
    ui() = std::move(value);
}

void setServices(AccountGuardServices services)
{
    g_services = std::move(services);
}

const AccountGuardServices &services()
{
    return g_services;
}

bool busy()
{
    return g_busy;
}

void resetForTests()
{
    g_busy = false;
    // Releases anyone still waiting on the start check's future.
    if (g_startupCheck.isRunning())
        g_startupCheck.reportFinished();
    ui() = {};
    g_services = {};
}

// False means the caller must not go on with the login: a deletion is in progress, or reactivation
// was declined or failed. A failed status request lets the login through.
QCoro::Task<bool> ensureUsableAfterLogin(std::optional<ReactivationProfile> profile)
{
    QPointer<AccountDeletionService> deletion(g_services.deletion.data());
    if (!deletion)
        co_return true;
    // Held for the whole check, so a deleted-account response arriving meanwhile does not open a
    // second dialog.
    g_busy = true;
    bool usable = true;
    try {
        // Empty after a failed request, which keeps that case apart from a default status.
        std::optional<UserApi::AccountStatus> status;
        try {
            status = co_await deletion->accountStatus();
        } catch (...) {
            Log::warning(
                u"Account status check failed, allowing login: "_s + ErrorText::of(std::current_exception()));
        }
        if (!status) {
            usable = true;
        } else if (status->deletionInProgress) {
            // The new session stays: the user may retry on the device that started it.
            if (auto show = ui().deletionInProgress)
                co_await show();
            usable = false;
        } else if (status->isDeleted) {
            usable = co_await promptReactivation(profile);
        } else {
            // The service may have been destroyed while the status was awaited.
            if (deletion)
                deletion->healResidualDeletedMark(); // runs on by itself
            co_await wipeIfStaleWatermark(status->reactivatedAtMs);
            usable = true;
        }
    } catch (...) {
        g_busy = false;
        throw;
    }
    g_busy = false;
    co_return usable;
}

void checkAfterStartup()
{
    if (!g_services.deletion.data() || !g_services.auth.data() || !signedIn() || g_busy)
        return;
    if (g_startupCheck.isRunning())
        return;
    g_startupCheck = QFutureInterface<void>();
    // Must come before the coroutine starts: it runs at once up to its first wait and may already
    // report the end.
    g_startupCheck.reportStarted();
    reportedStartupCheck();
}

QFuture<void> startupCheckDone()
{
    if (!g_startupCheck.isRunning())
        return QtFuture::makeReadyFuture();
    return g_startupCheck.future();
}

void handleAccountDeletedResponse()
{
    if (g_busy || !g_services.auth.data() || !signedIn())
        return;
    // The task is not awaited; it runs on by itself.
    notifyDeletedAndLogout();
}

// On a device with no record, server value 200 is stored and nothing wiped; the next check finds
// 200 and does nothing; a later 300 wipes. Values of 0 or less and a missing user are skipped.
QCoro::Task<> wipeIfStaleWatermark(qint64 server)
{
    if (server <= 0)
        co_return;
    const QString userId = currentUserId();
    if (userId.isEmpty())
        co_return;
    try {
        auto *prefs = g_services.preferences.data();
        const std::optional<qint64> stored = ReactivationWatermarkStore::read(prefs, userId);
        switch (judgeWatermark(stored, server)) {
        case WatermarkVerdict::upToDate:
            break;
        case WatermarkVerdict::seed:
            if (!ReactivationWatermarkStore::write(prefs, userId, server))
                Log::warning(u"Write reactivation watermark failed"_s);
            break;
        case WatermarkVerdict::stale:
            Log::info(
                u"Reactivation watermark changed (local=%1 server=%2), wiping stale local data"_s.arg(*stored)
                    .arg(server));
            co_await wipeLocalAndRestart(server, userId);
            break;
        }
    } catch (...) {
        Log::warning(u"Reactivation watermark check failed (continuing): "_s
            + ErrorText::of(std::current_exception()));
    }
}

// Playback stops first, and a failure there does not hold up the wipe. The new watermark is
// written after a complete wipe and before the restart, so the next start finds it equal and does
// not wipe again.
QCoro::Task<> wipeLocalAndRestart(qint64 watermark, QString userId)
{
    if (QPointer<AudioPlayerService> player = g_services.player.data()) {
        try {
            co_await player->stop();
        } catch (...) {
            Log::warning(u"Stop playback before wipe failed: "_s + ErrorText::of(std::current_exception()));
        }
    }
    QPointer<AppResetService> reset(g_services.reset.data());
    // A missing reset service does not skip the wipe: a temporary one is made, owned by this
    // coroutine's frame for as long as it runs.
    std::unique_ptr<AppResetService> own;
    if (!reset) {
        own = std::make_unique<AppResetService>();
        reset = own.get();
    }
    const bool wiped = co_await reset->wipeLocalData();
    auto *prefs = g_services.preferences.data();
    // The watermark stays unwritten here, so a stale one is found stale again at the next check.
    // With 1 failure stored, this attempt saves 2; a complete wipe removes the count.
    if (!wiped) {
        // Restarting now would wipe and restart again at every start.
        const int failures = ReactivationWatermarkStore::failedWipes(prefs, userId) + 1;
        if (prefs && !userId.isEmpty()) {
            prefs->setValue(failedWipesKey(userId), failures);
            prefs->sync();
        }
        Log::warning(
            u"Local wipe after reactivation incomplete (attempt %1), not restarting"_s.arg(failures));
        if (auto notice = ui().notice)
            notice(QString(), u"account.reactivate.wipeIncomplete"_s);
        co_return;
    }
    if (prefs && !userId.isEmpty())
        prefs->remove(failedWipesKey(userId));
    if (watermark > 0 && !userId.isEmpty() && !ReactivationWatermarkStore::write(prefs, userId, watermark))
        Log::warning(u"Write reactivation watermark failed"_s);
    co_await restartOrFallback();
}

QCoro::Task<> restartOrFallback()
{
    bool restarted = false;
    if (auto restart = ui().restart)
        restarted = co_await restart();
    else
        restarted = co_await tryRestartApp();
    if (restarted)
        co_return;
    Log::warning(u"Restart unavailable, falling back to bootstrap route"_s);
    if (auto back = ui().toBootstrap)
        back();
}

} // namespace DeletedAccountGuard

namespace SessionExpiredGuard {
bool busy()
{
    return g_sessionBusy;
}

void resetForTests()
{
    g_sessionBusy = false;
}

// Ignored for guests, and while a sign-out is already running.
void handleSessionExpiredResponse()
{
    if (g_sessionBusy || !g_services.auth.data() || !signedIn())
        return;
    sessionExpired();
}
} // namespace SessionExpiredGuard
