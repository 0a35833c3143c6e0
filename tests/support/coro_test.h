#pragma once

#include "async_test.h"

#include <QTest>
#include <exception>
#include <stdexcept>
#include <type_traits>

// Runs a task to its end on the event loop and hands back its value or rethrows its
// exception (QCoro::waitFor never returns when the task throws).
namespace TestSupport {

struct TaskTimeout : std::runtime_error {
    TaskTimeout() : std::runtime_error("task did not finish in time") {}
};

template<typename T> T runTask(QCoro::Task<T> task, int timeoutMs = 60000)
{
    auto result = startTask(std::move(task));
    QTest::qWaitFor([&] { return result->done; }, timeoutMs);
    if (!result->done)
        throw TaskTimeout();
    if (result->error)
        std::rethrow_exception(result->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result->value);
}

} // namespace TestSupport
