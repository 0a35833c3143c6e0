/*
 * Gathers requests for episode transcript statuses, fetches them in batches and publishes the
 * answers to bindings. A request waits in a queue until a posted flush() hands the whole queue to
 * fetchStatuses(), which claims refs in m_fetched before its first await and releases them again
 * if their chunk fails. put() writes to the same maps from outside, and refreshAll() sends the
 * known refs back through the same fetch path. Published changes end in bump(), so a binding needs
 * to follow just one revision number.
 */
#include "services/subtitle/transcript_status_store.h"

#include "services/logger/log.h"

#include <QPointer>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

TranscriptStatusStore::TranscriptStatusStore(FetchBatch fetchBatch, OnStatus onStatus, QObject *parent)
    : QObject(parent)
    , m_fetchBatch(std::move(fetchBatch))
    , m_onStatus(std::move(onStatus))
{ }

void TranscriptStatusStore::requestStatus(const QString &showId, const QString &rssGuid)
{
    if (showId.isEmpty() || rssGuid.isEmpty())
        return;
    const TranscriptRef ref { showId, rssGuid };
    // The set answers the duplicate check without scanning the list; the list keeps the order of
    // the requests.
    if (m_fetched.contains(ref) || m_queuedSet.contains(ref))
        return;
    m_queued.append(ref);
    m_queuedSet.insert(ref);
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    // After the current pass, so that every row built in it lands in the same batch.
    QMetaObject::invokeMethod(this, &TranscriptStatusStore::flush, Qt::QueuedConnection);
}

void TranscriptStatusStore::flush()
{
    // Flag and queue are reset before the fetch starts, so a request made while it runs schedules
    // a flush of its own.
    m_flushScheduled = false;
    QList<TranscriptRef> refs = std::exchange(m_queued, {});
    m_queuedSet.clear();
    fetchStatuses(std::move(refs)); // runs on; nobody waits for it
}

QCoro::Task<> TranscriptStatusStore::fetchStatuses(QList<TranscriptRef> refs)
{
    QList<TranscriptRef> kept;
    for (const TranscriptRef &ref : refs) {
        // put() may have recorded the ref after it was queued; its value is then kept and not
        // fetched.
        if (m_fetched.contains(ref))
            continue;
        m_fetched.insert(ref, m_nextOrder++);
        kept.append(ref);
    }
    const QPointer<TranscriptStatusStore> self(this);
    // 450 refs go out as 200, 200 and 50; mid() cuts the last chunk short by itself.
    for (qsizetype start = 0; start < kept.size(); start += chunkSize) {
        const QList<TranscriptRef> chunk = kept.mid(start, chunkSize);
        QList<EpisodeTranscriptStatus> received;
        std::exception_ptr failure;
        try {
            received = co_await m_fetchBatch(chunk);
        } catch (...) {
            failure = std::current_exception();
        }
        // The store may have been destroyed during the await, so this check comes before members
        // are touched, after a failure too.
        if (!self)
            co_return;
        if (failure) {
            QString what;
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception &e) {
                what = QString::fromUtf8(e.what());
            } catch (...) {
                what = u"unknown error"_s;
            }
            Log::warning(u"Load transcript statuses failed count=%1: %2"_s.arg(chunk.size()).arg(what));
            // Released refs can be requested again; statuses already stored for them stay, and the
            // next chunk is still tried.
            for (const TranscriptRef &ref : chunk)
                m_fetched.remove(ref);
            continue;
        }
        QHash<QString, TranscriptStatus> statuses = m_statuses;
        QHash<QString, QStringList> langs = m_langs;
        for (const EpisodeTranscriptStatus &s : std::as_const(received)) {
            const QString key = s.ref().key();
            statuses.insert(key, s.status);
            langs.insert(key, s.translationLangs());
            if (m_onStatus)
                m_onStatus(s);
        }
        m_statuses = std::move(statuses);
        m_langs = std::move(langs);
        // The signals go out once per chunk, after both maps are in place.
        Q_EMIT statusesChanged();
        Q_EMIT langsChanged();
        bump();
    }
}

std::optional<TranscriptStatus> TranscriptStatusStore::statusOf(
    const QString &showId, const QString &rssGuid) const
{
    // No value means no answer is stored, which differs from a stored TranscriptStatus::None.
    const auto it = m_statuses.constFind(TranscriptRef { showId, rssGuid }.key());
    if (it == m_statuses.constEnd())
        return std::nullopt;
    return *it;
}

bool TranscriptStatusStore::isOriginalOnly(
    const QString &showId, const QString &rssGuid, const QString &lang) const
{
    // Ready with languages {"zh"} gives true for "en" and false for "zh"; an episode with no
    // stored status gives false.
    const QString key = TranscriptRef { showId, rssGuid }.key();
    if (m_statuses.value(key, TranscriptStatus::None) != TranscriptStatus::Ready)
        return false;
    const auto it = m_langs.constFind(key);
    return it != m_langs.constEnd() && !it->contains(lang);
}

QString TranscriptStatusStore::statusNameOf(const QString &showId, const QString &rssGuid) const
{
    const auto s = statusOf(showId, rssGuid);
    return s ? TranscriptStatuses::wireValue(*s) : QString();
}

void TranscriptStatusStore::put(
    const QString &showId, const QString &rssGuid, TranscriptStatus status, const QStringList &langs)
{
    if (showId.isEmpty() || rssGuid.isEmpty())
        return;
    const TranscriptRef ref { showId, rssGuid };
    // A ref already known keeps its order number, so put() does not move it in a later refresh.
    if (!m_fetched.contains(ref))
        m_fetched.insert(ref, m_nextOrder++);
    m_statuses.insert(ref.key(), status);
    Q_EMIT statusesChanged();
    m_langs.insert(ref.key(), langs);
    Q_EMIT langsChanged();
    bump();
}

QCoro::Task<> TranscriptStatusStore::refreshAll()
{
    if (m_fetched.isEmpty())
        co_return;
    QList<std::pair<quint64, TranscriptRef>> ordered;
    ordered.reserve(m_fetched.size());
    // QHash iterates in no useful order, so the stored numbers are sorted to restore the order of
    // adding.
    for (auto it = m_fetched.constBegin(); it != m_fetched.constEnd(); ++it)
        ordered.append({ it.value(), it.key() });
    std::sort(ordered.begin(), ordered.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<TranscriptRef> refs;
    refs.reserve(ordered.size());
    for (const auto &entry : std::as_const(ordered))
        refs.append(entry.second);
    // Must come before the fetch, which skips refs found in m_fetched and would otherwise send
    // nothing.
    m_fetched.clear();
    co_await fetchStatuses(std::move(refs));
}

void TranscriptStatusStore::bump()
{
    ++m_revision;
    Q_EMIT revisionChanged();
}
