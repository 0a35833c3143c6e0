/*
 * Remembers one flag per show and fetches those it lacks in a coroutine. ensure() starts a fetch
 * only for a show neither known nor in flight, and fetch() hands its result to put(), which
 * announces the change.
 */
#include "services/subtitle/show_transcribable_store.h"

#include "services/logger/log.h"

#include <QPointer>

using namespace Qt::StringLiterals;

ShowTranscribableStore::ShowTranscribableStore(FetchShow fetchShow, QObject *parent)
    : QObject(parent)
    , m_fetchShow(std::move(fetchShow))
{ }

void ShowTranscribableStore::put(const QString &showId, bool transcribable)
{
    if (showId.isEmpty())
        return;
    m_flags.insert(showId, transcribable);
    ++m_revision;
    Q_EMIT flagsChanged();
}

void ShowTranscribableStore::ensure(const QString &showId)
{
    if (showId.isEmpty() || m_flags.contains(showId) || m_inFlight.contains(showId) || !m_fetchShow)
        return;
    // Marked before the call, as a fetch that finishes at once would otherwise leave its mark
    // behind.
    m_inFlight.insert(showId);
    fetch(showId); // runs on; nobody waits for it
}

QCoro::Task<> ShowTranscribableStore::fetch(QString showId)
{
    QPointer<ShowTranscribableStore> self(this);
    std::optional<bool> flag;
    QString failure;
    try {
        const Show show = co_await m_fetchShow(showId);
        flag = show.transcribable;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = u"unknown error"_s;
    }
    // The store may be destroyed during the await; no member may be touched then.
    if (!self)
        co_return;
    // Cleared after a failure too, so a later ensure() tries again.
    m_inFlight.remove(showId);
    if (flag)
        put(showId, *flag);
    else
        Log::warning(u"Fetch show transcribable failed showId="_s + showId + u": "_s + failure);
}
