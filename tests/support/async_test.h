#pragma once

#include <QCoro/QCoroTask>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>

// Runs coroutines from test functions. Unlike QCoro::waitFor, a task that throws does not hang
// the test: the exception is kept in the result.
namespace TestSupport {

struct TaskResultBase {
    bool done = false;
    std::exception_ptr error;

    // The error rethrown as E, when it is one.
    template<typename E> std::optional<E> errorAs() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E &e) {
            return e;
        } catch (...) { }
        return std::nullopt;
    }
};

template<typename T> struct TaskResult : TaskResultBase {
    std::optional<T> value;
};
template<> struct TaskResult<void> : TaskResultBase { };

template<typename T> QCoro::Task<> captureTask(QCoro::Task<T> task, std::shared_ptr<TaskResult<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            out->value = co_await task;
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Starts the task; poll `->done` (QTRY_VERIFY) or use awaitTask().
template<typename T> std::shared_ptr<TaskResult<T>> startTask(QCoro::Task<T> task)
{
    auto out = std::make_shared<TaskResult<T>>();
    captureTask(std::move(task), out);
    return out;
}

// Waits (with the event loop running) until the task ends or the time is up.
template<typename T> TaskResult<T> awaitTask(QCoro::Task<T> task, int timeoutMs = 30000)
{
    auto out = startTask(std::move(task));
    QTest::qWaitFor([&] { return out->done; }, timeoutMs);
    return *out;
}

} // namespace TestSupport
