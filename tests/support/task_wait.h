#pragma once

#include "coro_test.h"

#include <QCoroTask>
#include <QTest>
#include <exception>
#include <optional>

// Runs a task to its end on the event loop: rethrown by waitTask, returned by waitTaskError.
namespace TestSupport {

// Empty when the task ended normally; false from `finished` when it did not end in time.
inline std::exception_ptr waitTaskError(QCoro::Task<> task, int timeoutMs = 60'000, bool *finished = nullptr)
{
    auto result = startTask(std::move(task));
    const bool ok = QTest::qWaitFor([&] { return result->done; }, timeoutMs);
    if (finished)
        *finished = ok;
    return result->error;
}

template<typename T> T waitTask(QCoro::Task<T> task, int timeoutMs = 60'000)
{
    return runTask(std::move(task), timeoutMs);
}

} // namespace TestSupport
