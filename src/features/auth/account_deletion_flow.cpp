/*
 * Runs an account deletion from the server request to the local reset, one run at a time. After
 * the server accepts, the flow wipes local data if the current account is the deleted one,
 * acknowledges the receipt and restarts. A failed user-started run ends with a notice, while a
 * recovering run loops through retries until it succeeds, is refused for good or the user leaves.
 * The services and the calling screen can vanish during any await, so both are tested again
 * afterwards.
 */
#include "features/auth/account_deletion_flow.h"

#include "features/auth/account_guards.h"
#include "services/account/account_deletion_service.h"
#include "services/api/api_exception.h"
#include "services/api/api_types.h"
#include "services/app_reset/app_reset_service.h"
#include "services/auth/auth_controller.h"
#include "services/logger/log.h"
#include "utils/error_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
bool g_running = false;

// Uses the parsed JSON when there is an object and otherwise parses the raw body. A missing or
// non-integer code gives -1, which cannot match 1003.
int bodyCode(const HttpFailure &f)
{
    QJsonValue json = f.json;
    if (!json.isObject())
        json = QJsonDocument::fromJson(f.body).object();
    return json.toObject().value(u"code"_s).toInt(-1);
}

// Clears the flag however the coroutine ends, by return or by exception, so a failed run never
// blocks the next.
struct RunningFlag {
    RunningFlag() { g_running = true; }
    ~RunningFlag() { g_running = false; }
};
} // namespace

namespace AccountDeletionFlow {

bool running()
{
    return g_running;
}

bool refusedWithLoginAgain(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure &f) {
        // Both parts must match: a 403 with another code is an ordinary failure.
        return f.status == 403 && bodyCode(f) == 1003;
    } catch (const ApiException &e) {
        return e.statusCode() == 403 && e.code() == 1003;
    } catch (...) { }
    return false;
}

bool retryable(std::exception_ptr error)
{
    // Only a malformed request is lasting: a time-out, "too many requests", an expired session
    // or a refusing envelope may all pass, and dropping the receipt would abandon the deletion.
    try {
        std::rethrow_exception(error);
    } catch (const HttpFailure &f) {
        return f.status != 400;
    } catch (const ApiException &e) {
        return e.statusCode() != 400;
    } catch (...) {
        return true; // a local step: the reset, the acknowledgement, the store
    }
}

QCoro::Task<> run(Ui ui, bool recovering)
{
    if (g_running)
        co_return;
    RunningFlag flag;
    // A caller that gives no mounted callback counts as present throughout.
    const auto mounted = [&ui] { return !ui.mounted || ui.mounted(); };
    QPointer<AccountDeletionService> deletion(DeletedAccountGuard::services().deletion.data());
    if (!deletion)
        co_return;
    int failures = 0;
    while (mounted()) {
        // Tells a failed request from a failed clean-up. Once true, the server has agreed, so a
        // later error gets its own message and is not taken for a refusal.
        bool accepted = false;
        std::exception_ptr error;
        try {
            const ProviderRevocationResult result = co_await deletion->deleteAccount(recovering);
            if (!mounted() || !deletion)
                co_return;
            accepted = true;
            if (ui.revocationDialog && !result.providers().isEmpty())
                co_await ui.revocationDialog(result, true);
            if (!mounted() || !deletion)
                co_return;
            const bool ours = co_await deletion->canResetCurrentAccount();
            if (ours) {
                QPointer<AppResetService> reset(DeletedAccountGuard::services().reset.data());
                // Keeps a stand-alone reset service alive across the awaits below when no shared
                // one exists.
                std::unique_ptr<AppResetService> own;
                if (!reset) {
                    own = std::make_unique<AppResetService>();
                    reset = own.get();
                }
                // The receipt is acknowledged only after the reset, so a reset that throws leaves
                // it in place for a later start to resume.
                co_await reset->resetAll(true);
                co_await deletion->acknowledgeDeletion();
                co_await DeletedAccountGuard::restartOrFallback();
            } else {
                co_await deletion->acknowledgeDeletion();
            }
            co_return;
        } catch (...) {
            // C++ forbids co_await inside a catch handler, so the exception is carried out and
            // dealt with below.
            error = std::current_exception();
        }
        Log::warning(u"Account deletion not completed: "_s + ErrorText::of(error));
        if (!mounted() || !deletion)
            co_return;
        // Must come before the retry logic: retryable() accepts any status but 400, so this 403
        // would be retried again and again.
        if (refusedWithLoginAgain(error)) {
            const bool ours = co_await deletion->canResetCurrentAccount();
            co_await deletion->acknowledgeDeletion();
            // If another account is signed in by now, it is not logged out.
            if (ours) {
                if (QPointer<AuthController> auth = DeletedAccountGuard::services().auth.data()) {
                    try {
                        co_await auth->logout();
                    } catch (...) {
                        Log::warning(u"Logout after refused deletion failed"_s);
                    }
                }
            }
            if (ui.globalNotice)
                ui.globalNotice(u"account.delete.loginAgain"_s);
            co_return;
        }
        if (!recovering) {
            if (ui.notice)
                ui.notice(accepted ? u"account.delete.cleanupFailed"_s : u"account.delete.failed"_s);
            co_return;
        }
        if (!accepted && !retryable(error)) {
            // A lasting refusal would block the app for good: the receipt is spent.
            Log::warning(u"Account deletion refused for good, receipt dropped"_s);
            co_await deletion->acknowledgeDeletion();
            if (ui.globalNotice)
                ui.globalNotice(u"account.delete.failed"_s);
            co_return;
        }
        // Counts this run's failures; the dialog is told to offer an exit once they reach
        // exitOfferedAfter.
        ++failures;
        bool retry = true;
        if (ui.retryDialog)
            retry = co_await ui.retryDialog(failures >= exitOfferedAfter);
        if (!retry)
            co_return; // the receipt stays: the next start resumes it
    }
}

} // namespace AccountDeletionFlow
