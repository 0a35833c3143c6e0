/*
 * Reads three playback lists for the current user from the store, drops explicit rows when the
 * flag function says so, and announces the result with one revision bump and signal after all
 * three are replaced. A user change takes the same path.
 */
#include "services/queue/listening_history_controller.h"

#include "services/queue/playback_store.h"
#include "utils/user_id.h"

ListeningHistoryController::ListeningHistoryController(
    CurrentUserIdFn currentUserId, PlaybackStore *store, FlagFn hideExplicit, QObject *parent)
    : QObject(parent)
    , m_currentUserId(std::move(currentUserId))
    , m_store(store)
    , m_hideExplicit(std::move(hideExplicit))
{ }

void ListeningHistoryController::reload()
{
    const QString user = UserId::orEmpty(m_currentUserId);
    // An unset flag function counts as false, so nothing is hidden then.
    const bool hide = m_hideExplicit && m_hideExplicit();
    auto filtered = [hide](QList<PlaybackRecord> rows) {
        if (hide)
            rows.removeIf([](const PlaybackRecord &r) { return r.isExplicit; });
        return rows;
    };
    m_continue = filtered(m_store->continueListening(user));
    m_activity = filtered(m_store->activity(user));
    m_played = filtered(m_store->playedHistory(user));
    ++m_revision;
    Q_EMIT changed();
}

QCoro::Task<> ListeningHistoryController::onUserChanged()
{
    reload();
    co_return;
}
