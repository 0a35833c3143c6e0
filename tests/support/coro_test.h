#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

// Runs a task to its end on a nested event loop and hands back its value or rethrows its
// exception. QCoro::waitFor never returns when the task throws, so tests use this instead.
namespace TestSupport {

struct TaskTimeout : std::runtime_error {
    TaskTimeout()
        : std::runtime_error("task did not finish in time")
    { }
};

template<typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 60000)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto wrapper
        = [](QCoro::Task<T> t, std::optional<T> &r, std::exception_ptr &e, bool &d) -> QCoro::Task<> {
        try {
            r = co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    }(std::move(task), result, error, done);
    QDeadlineTimer deadline(timeoutMs);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!done)
        throw TaskTimeout();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void runTask(QCoro::Task<> task, int timeoutMs = 60000)
{
    std::exception_ptr error;
    bool done = false;
    auto wrapper = [](QCoro::Task<> t, std::exception_ptr &e, bool &d) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
    }(std::move(task), error, done);
    QDeadlineTimer deadline(timeoutMs);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!done)
        throw TaskTimeout();
    if (error)
        std::rethrow_exception(error);
}

} // namespace TestSupport
