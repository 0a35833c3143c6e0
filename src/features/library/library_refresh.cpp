/*
 * Awaits a reload and an optional status refresh, then reports the end to the owner.
 */
#include "features/library/library_refresh.h"

#include "services/logger/log.h"

#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace LibraryRefresh {

QCoro::Task<> run(QPointer<QObject> owner, QCoro::Task<> reload, std::function<QCoro::Task<>()> statuses,
    std::function<void()> finished)
{
    std::optional<QCoro::Task<>> statusTask;
    // Started before the first co_await, as QCoro tasks run eagerly; both refreshes therefore
    // overlap instead of running one after the other.
    if (statuses)
        statusTask.emplace(statuses());
    co_await reload;
    if (statusTask) {
        try {
            co_await *statusTask;
        } catch (const std::exception &e) {
            Log::warning(u"Transcript status refresh failed: "_s + QString::fromUtf8(e.what()));
        }
    }
    if (owner && finished)
        finished();
}

} // namespace LibraryRefresh
