/*
 * Feeds the storage page with formatted sizes and settings, and runs its actions. Sizes come from
 * the last measurement, kept in m_usage and m_disk, while the cache limit and auto-delete are read
 * live from the service. refresh replaces both measurements together, and the actions end by
 * calling it so the page shows their effect. Each action is a coroutine that may outlive the page,
 * so it tests a QPointer to itself after waiting before it touches a member.
 */
#include "features/storage/storage_page_controller.h"

#include "utils/labels.h"

#include <QVariantMap>

using namespace Qt::StringLiterals;
using Labels::formatByteSize;

StoragePageController::StoragePageController(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (m_services.storage) {
        connect(m_services.storage, &StorageService::playbackCacheLimitChanged, this,
            &StoragePageController::changed);
        connect(m_services.storage, &StorageService::autoDeletePlayedChanged, this,
            &StoragePageController::changed);
    }
}

QString StoragePageController::limitLabelOf(PlaybackCacheLimit limit)
{
    const auto gb = PlaybackCacheLimits::gigabytes(limit);
    // A limit without a gigabyte figure gives an empty label; a figure of 2 gives "2 GB".
    return gb ? QString::number(*gb) + u" GB"_s : QString();
}

QString StoragePageController::totalSize() const
{
    // Before the first measurement the total shows a dash, while the other sizes are empty
    // strings.
    return m_usage ? formatByteSize(m_usage->totalBytes()) : u"\u2014"_s;
}

QString StoragePageController::diskFree() const
{
    return m_disk ? formatByteSize(m_disk->freeBytes) : QString();
}

QString StoragePageController::diskTotal() const
{
    return m_disk ? formatByteSize(m_disk->totalBytes) : QString();
}

QString StoragePageController::temporarySize() const
{
    return m_usage ? formatByteSize(m_usage->temporaryBytes()) : QString();
}

QString StoragePageController::downloadSize() const
{
    return m_usage ? formatByteSize(m_usage->downloadBytes) : QString();
}

QString StoragePageController::dictionarySize() const
{
    return m_usage ? formatByteSize(m_usage->dictionaryBytes) : QString();
}

QString StoragePageController::limitLabel() const
{
    return m_services.storage ? limitLabelOf(m_services.storage->playbackCacheLimit()) : QString();
}

bool StoragePageController::autoDeletePlayed() const
{
    return m_services.storage && m_services.storage->autoDeletePlayed();
}

QVariantList StoragePageController::limitOptions() const
{
    QVariantList out;
    // Without a service the 2 GB choice is marked as selected, though limitLabel is empty then.
    const auto current
        = m_services.storage ? m_services.storage->playbackCacheLimit() : PlaybackCacheLimit::gb2;
    for (PlaybackCacheLimit limit : PlaybackCacheLimits::all)
        out << QVariantMap { { u"label"_s, limitLabelOf(limit) }, { u"value"_s, int(limit) },
            { u"selected"_s, limit == current } };
    return out;
}

QCoro::Task<> StoragePageController::refresh()
{
    QPointer<StoragePageController> self(this);
    QPointer<StorageService> storage = m_services.storage;
    if (!storage)
        co_return;
    // Both started before either is awaited.
    auto usageTask = storage->measureUsage();
    auto diskTask = storage->readDiskSpace();
    const StorageUsage usage = co_await std::move(usageTask);
    const std::optional<DiskSpace> disk = co_await std::move(diskTask);
    if (!self)
        co_return;
    // Both results are stored before the one signal, so the page does not see new usage beside old
    // disk figures.
    m_usage = usage;
    m_disk = disk;
    Q_EMIT changed();
}

QCoro::Task<> StoragePageController::clearTemporary()
{
    QPointer<StoragePageController> self(this);
    QPointer<StorageService> storage = m_services.storage;
    if (!canClear() || !storage)
        co_return;
    // Set before the first wait, so the page can show the clearing state while the caches are
    // being emptied.
    m_clearing = true;
    Q_EMIT changed();
    const qint64 freed = co_await storage->clearTemporaryCaches();
    if (!self)
        co_return; // left meanwhile: cleared all the same, nothing to tell
    // Measured again while m_clearing is still set, so the new sizes are in place when the
    // clearing state ends. The page may go away during this wait too, hence the second test.
    co_await refresh();
    if (!self)
        co_return;
    m_clearing = false;
    Q_EMIT changed();
    if (m_services.notifyCleared)
        m_services.notifyCleared(formatByteSize(freed));
}

QCoro::Task<> StoragePageController::chooseLimit(int value)
{
    QPointer<StoragePageController> self(this);
    QPointer<StorageService> storage = m_services.storage;
    // value is the enum number that limitOptions hands out. Comparing it with the size of the list
    // relies on the enum running from 0 without gaps.
    if (!storage || value < 0 || value >= PlaybackCacheLimits::all.size())
        co_return;
    co_await storage->setPlaybackCacheLimit(PlaybackCacheLimit(value));
    if (self)
        co_await refresh();
}

QCoro::Task<> StoragePageController::setAutoDelete(bool on)
{
    QPointer<StoragePageController> self(this);
    QPointer<StorageService> storage = m_services.storage;
    if (!storage)
        co_return;
    co_await storage->setAutoDeletePlayed(on);
    if (self)
        co_await refresh();
}

QCoro::Task<> StoragePageController::openDictionaries()
{
    QPointer<StoragePageController> self(this);
    if (!m_services.openDictionarySettings)
        co_return;
    // The local copy lives in the coroutine frame, so the function and its captures survive the
    // wait even if this controller is destroyed meanwhile.
    auto open = m_services.openDictionarySettings;
    co_await open();
    if (self)
        co_await refresh();
}
