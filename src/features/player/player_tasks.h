#pragma once

#include "services/logger/log.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>

namespace PlayerTasks {
// Runs a user action's task to its end; a failure is logged with `what`, never thrown.
inline QCoro::Task<> runLogged(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        Log::warning(what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    }
}
} // namespace PlayerTasks
