/*
 * Holds the takedown list in memory, starting from the stored copy and replacing it when a refresh
 * brings another. refresh() lets a single runRefresh() through at a time and releases waiting
 * callers with refreshFinished; runRefresh() sends the known version and, if a list comes back,
 * swaps it in, signals the change and stores it. The questions about shows, episodes and
 * collections read the list in memory, so they can be asked during a refresh or after a failed
 * one.
 */
#include "services/catalog/takedown_service.h"

#include "services/logger/log.h"
#include "services/storage/key_value_store.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <exception>

TakedownService::TakedownService(Fetch fetch, KeyValueStore *store, Managing managing, QObject *parent)
    : QObject(parent)
    , m_fetch(std::move(fetch))
    , m_store(store)
    , m_managing(std::move(managing))
    , m_list(readStored())
{ }

// A missing or malformed copy gives a default list, whose version is then what the next refresh
// sends.
TakedownList TakedownService::readStored() const
{
    if (!m_store)
        return {};
    const QJsonValue stored = m_store->value(storeKey);
    if (!stored.isObject())
        return {};
    try {
        return TakedownList::fromJson(stored.toObject());
    } catch (const std::exception &) {
        return {};
    }
}

QCoro::Task<> TakedownService::refresh()
{
    QPointer<TakedownService> self(this);
    if (m_refreshing) {
        co_await qCoro(this, &TakedownService::refreshFinished);
        co_return;
    }
    m_refreshing = true;
    co_await runRefresh();
    // The service may have been destroyed during the wait, and its members must not be touched
    // then.
    if (!self)
        co_return;
    m_refreshing = false;
    Q_EMIT refreshFinished();
}

QCoro::Task<> TakedownService::runRefresh()
{
    QPointer<TakedownService> self(this);
    const QString version = m_list.version;
    std::optional<TakedownList> next;
    try {
        next = co_await m_fetch(version);
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("Load takedowns failed: ") + QString::fromUtf8(e.what()));
        // The old list and version stay, so the next refresh asks from the same point.
        co_return;
    }
    if (!self || !next)
        co_return;
    m_list = std::move(*next);
    ++m_revision;
    Q_EMIT listChanged();
    if (m_store)
        m_store->setValue(storeKey, m_list.toJson());
    Log::info(QStringLiteral("Takedowns updated shows=%1 episodes=%2")
                  .arg(m_list.showIds.size())
                  .arg(m_list.episodeKeys.size()));
}

bool TakedownService::isShowTakenDown(const QString &showId) const
{
    return m_list.hidesShow(showId);
}

bool TakedownService::isEpisodeTakenDown(const QString &showId, const QString &rssGuid) const
{
    return m_list.hidesEpisode(showId, rssGuid);
}

bool TakedownService::isAppleCollectionTakenDown(std::optional<qint64> collectionId) const
{
    return collectionId && m_list.appleCollectionIds.contains(*collectionId);
}

bool TakedownService::managing() const
{
    // An empty function counts as not managing.
    return m_managing && m_managing();
}

QList<RssEpisode> TakedownService::visibleEpisodes(
    const QString &showId, const QList<RssEpisode> &episodes) const
{
    if (managing() || m_list.episodeKeys.isEmpty())
        return episodes;
    QList<RssEpisode> out;
    out.reserve(episodes.size());
    for (const RssEpisode &e : episodes) {
        if (!isEpisodeTakenDown(showId, e.guid))
            out.append(e);
    }
    return out;
}

QList<RssEpisode> visibleRssEpisodes(
    const TakedownService *service, const QString &showId, const QList<RssEpisode> &episodes)
{
    return service ? service->visibleEpisodes(showId, episodes) : episodes;
}
