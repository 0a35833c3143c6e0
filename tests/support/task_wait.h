#pragma once

#include <QCoroTask>
#include <QTest>
#include <exception>
#include <optional>

// Runs a task to its end on the event loop. Unlike QCoro::waitFor, an exception does not hang
// the loop: it is handed back (rethrown by waitTask, returned by waitTaskError).
namespace TestSupport {

namespace detail {
template<typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T> *out, std::exception_ptr *error, bool *done)
{
    try {
        *out = co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
inline QCoro::Task<> driveVoid(QCoro::Task<> task, std::exception_ptr *error, bool *done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
} // namespace detail

// Empty when the task ended normally; false from `finished` when it did not end in time.
inline std::exception_ptr waitTaskError(QCoro::Task<> task, int timeoutMs = 60'000, bool *finished = nullptr)
{
    std::exception_ptr error;
    bool done = false;
    auto driver = detail::driveVoid(std::move(task), &error, &done);
    const bool ok = QTest::qWaitFor([&] { return done; }, timeoutMs);
    if (finished)
        *finished = ok;
    return error;
}

inline void waitTask(QCoro::Task<> task, int timeoutMs = 60'000)
{
    bool finished = false;
    if (auto error = waitTaskError(std::move(task), timeoutMs, &finished))
        std::rethrow_exception(error);
    if (!finished)
        throw std::runtime_error("task did not finish in time");
}

template<typename T> T waitTask(QCoro::Task<T> task, int timeoutMs = 60'000)
{
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    auto driver = detail::drive(std::move(task), &out, &error, &done);
    if (!QTest::qWaitFor([&] { return done; }, timeoutMs))
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*out);
}

} // namespace TestSupport
