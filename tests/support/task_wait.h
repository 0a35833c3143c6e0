#pragma once

#include <QCoro/QCoroTask>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

// The one way tests drive coroutines: the event loop runs until the task ends (or the time is
// up). Unlike QCoro::waitFor, a task that throws does not hang the test.
//   waitTask(task)   the value, or the task's exception rethrown (TaskTimeout when late)
//   awaitTask(task)  the outcome as a TaskResult, never throwing
//   startTask(task)  starts it; poll `->done` (QTRY_VERIFY) while doing other work
namespace TestSupport {

struct TaskTimeout : std::runtime_error {
    TaskTimeout()
        : std::runtime_error("task did not finish in time")
    { }
};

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

template<typename T> std::shared_ptr<TaskResult<T>> startTask(QCoro::Task<T> task)
{
    auto out = std::make_shared<TaskResult<T>>();
    captureTask(std::move(task), out);
    return out;
}

template<typename T> TaskResult<T> awaitTask(QCoro::Task<T> task, int timeoutMs = 60'000)
{
    auto out = startTask(std::move(task));
    if (!out->done)
        (void)QTest::qWaitFor([&] { return out->done; }, timeoutMs);
    return *out;
}

template<typename T> T waitTask(QCoro::Task<T> task, int timeoutMs = 60'000)
{
    TaskResult<T> result = awaitTask(std::move(task), timeoutMs);
    if (!result.done)
        throw TaskTimeout();
    if (result.error)
        std::rethrow_exception(result.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result.value);
}

} // namespace TestSupport
