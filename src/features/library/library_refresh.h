#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

namespace LibraryRefresh {

// Pull to refresh: awaits a list's reload and the transcript-status refresh, started together.
// A failed status refresh is only logged. `finished` runs afterwards while `owner` still exists.
QCoro::Task<> run(QPointer<QObject> owner, QCoro::Task<> reload, std::function<QCoro::Task<>()> statuses,
    std::function<void()> finished);

} // namespace LibraryRefresh
