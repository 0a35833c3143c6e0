/*
 * Picks the feed cache when it is opened: mkpath() also succeeds for an existing folder, so only a
 * folder that cannot be made leads to the memory cache.
 */
#include "service_standins.h"

#include "app/app_paths.h"
#include "services/logger/log.h"

#include <QDir>

namespace Standin {

RssFeedCacheStore *RssFeedCacheStore::open()
{
    const QString dir = QDir(AppPaths::cache()).filePath(QStringLiteral("rss_feed_cache"));
    if (!QDir().mkpath(dir)) {
        Log::warning(QStringLiteral("RSS feed cache dir unavailable; fall back to memory: ") + dir);
        return new MemoryRssFeedCacheStore(50);
    }
    return new RssFeedCacheStore;
}

} // namespace Standin
