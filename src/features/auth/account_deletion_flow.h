#pragma once

#include "models/provider_revocation_result.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <functional>

// Drives a deletion from the request to the wiped, restarted app: normally once from the
// profile editor, or at start-up in recovering mode while a receipt is pending. One flow runs
// at a time in the process; a second run returns at once.
namespace AccountDeletionFlow {

// After this many failed rounds in recovering mode the retry dialog also offers to go on
// without finishing (the receipt stays and the next start resumes it).
constexpr int exitOfferedAfter = 3;

struct Ui {
    std::function<bool()> mounted; // the starting page still exists; none: always
    std::function<QCoro::Task<>(ProviderRevocationResult result, bool deleted)> revocationDialog;
    // Blocking; true: retry, false: go on without finishing (only offered with `offerExit`).
    std::function<QCoro::Task<bool>(bool offerExit)> retryDialog;
    std::function<void(const QString &messageKey)> notice; // in the starting page
    std::function<void(const QString &messageKey)> globalNotice; // over the whole app
};

QCoro::Task<> run(Ui ui, bool recovering = false);
bool running();

// Whether a failure may go away by asking again: everything but a 400 (a time-out, 429, 401,
// a 5xx, a refusing envelope, no answer at all, a local step such as the reset).
bool retryable(std::exception_ptr error);
// 403 whose body code is 1003: the server will not take this receipt.
bool refusedWithLoginAgain(std::exception_ptr error);

} // namespace AccountDeletionFlow
