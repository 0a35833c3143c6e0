/*
 * Turns settings, playback changes and download changes into passes that delete cached streams and
 * played downloads, and answers size queries over the same folders. onInit() must run before any
 * pass starts by itself: it connects the signals that feed a debounced trim and arms a one-time
 * start timer. Cached files are handled as groups sharing a stem, and that stem links a file to
 * the playing episode or to a download's URL. Operations that wait are coroutines, so the service
 * can be destroyed in between; they hold a QPointer to it and check that before using members
 * again.
 */
#include "services/storage/storage_service.h"

#include "services/audio/audio_player_service.h"
#include "services/download/episode_download_service.h"
#include "services/logger/log.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/queue/playback_store.h"
#include "services/storage/key_value_store.h"
#include "utils/clock.h"
#include "utils/user_id.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QSet>
#include <QtConcurrent>
#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace PlaybackCacheLimits {
QString name(PlaybackCacheLimit limit)
{
    switch (limit) {
    case PlaybackCacheLimit::gb1:
        return u"gb1"_s;
    case PlaybackCacheLimit::gb2:
        return u"gb2"_s;
    case PlaybackCacheLimit::gb3:
        return u"gb3"_s;
    case PlaybackCacheLimit::unlimited:
        return u"unlimited"_s;
    }
    // Reached only by a value outside the enumerators; it gives the same default as fromName().
    return u"gb2"_s;
}

PlaybackCacheLimit fromName(const QString &text)
{
    for (PlaybackCacheLimit limit : all)
        if (name(limit) == text)
            return limit;
    return PlaybackCacheLimit::gb2;
}

// The break for unlimited leads to nullopt, which bytes() passes on and trimOnce() reads as no
// size bound.
std::optional<int> gigabytes(PlaybackCacheLimit limit)
{
    switch (limit) {
    case PlaybackCacheLimit::gb1:
        return 1;
    case PlaybackCacheLimit::gb2:
        return 2;
    case PlaybackCacheLimit::gb3:
        return 3;
    case PlaybackCacheLimit::unlimited:
        break;
    }
    return std::nullopt;
}

std::optional<qint64> bytes(PlaybackCacheLimit limit)
{
    const auto gb = gigabytes(limit);
    if (!gb)
        return std::nullopt;
    // Needs 64 bits: gb2 gives 2 * 1073741824 = 2147483648, one more than a signed 32-bit int can
    // hold.
    return qint64(*gb) * bytesPerGigabyte;
}
} // namespace PlaybackCacheLimits

namespace {
// Cuts at the first dot, not the last, so "abc.mp3" and "abc.mp3.part" both give "abc" and land in
// one group.
QString stemOf(const QString &fileName)
{
    return fileName.section(u'.', 0, 0);
}

void removeGroup(const StorageService::CacheGroup &group)
{
    for (const QString &file : group.files)
        QFile::remove(file); // a failure is left for the next pass
}
} // namespace

// Only prepares the timers; neither runs until onInit() or scheduleTrim() starts it.
StorageService::StorageService(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_clock(m_deps.clock ? m_deps.clock : Clock::system())
{
    m_startTimer.setSingleShot(true);
    m_startTimer.setInterval(m_deps.timing.startDelayMs);
    // deletePlayedDownloads() has no co_await in its body, so it has finished before the trim
    // begins.
    connect(&m_startTimer, &QTimer::timeout, this, [this] {
        deletePlayedDownloads();
        trimPlaybackCache();
    });
    m_trimDebounce.setSingleShot(true);
    m_trimDebounce.setInterval(m_deps.timing.debounceMs);
    connect(&m_trimDebounce, &QTimer::timeout, this, [this] { trimPlaybackCache(); });
}

StorageService::~StorageService()
{
    onClose();
}

void StorageService::onInit()
{
    // Without preferences the member defaults stay: gb2 and auto-delete on.
    if (m_deps.preferences) {
        m_limit = PlaybackCacheLimits::fromName(m_deps.preferences->string(limitKey));
        m_autoDeletePlayed = m_deps.preferences->boolean(autoDeleteKey, true);
    }
    // Drops the connections of an earlier onInit(), so that calling it again does not make each
    // signal fire twice.
    onClose();
    // The cast gives null under a plain QCoreApplication, and the foreground check is then left
    // out. A played episode's grace period can run out while the app is in the background, so
    // coming back is a moment to look again.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_connections << connect(
            app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    deletePlayedDownloads();
            });
    if (m_deps.player)
        m_connections << connect(
            m_deps.player, &AudioPlayerService::nowPlayingChanged, this, [this] { scheduleTrim(); });
    // A download that has just finished makes its streamed copy redundant, and the trim is what
    // drops that copy.
    if (m_deps.downloads)
        m_connections << connect(
            m_deps.downloads, &EpisodeDownloadService::revisionChanged, this, [this] { scheduleTrim(); });
    m_startTimer.start();
}

// Can be called repeatedly. The timers' own timeout connections are not in m_connections, so they
// survive for a later onInit(). A trim already under way is not cancelled.
void StorageService::onClose()
{
    m_startTimer.stop();
    m_trimDebounce.stop();
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
}

// Starting a running timer restarts it, so a burst ends in one trim. With the default 3000 ms,
// calls at 0, 1000 and 2000 ms lead to a single trim at about 5000 ms.
void StorageService::scheduleTrim()
{
    m_trimDebounce.start();
}

// Gives 64 lowercase hex digits without a dot, so the result can be compared directly with what
// stemOf() takes from a cached file name.
QString StorageService::streamStem(const QString &audioUrl)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(audioUrl.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QList<StorageService::CacheGroup> StorageService::playbackCacheGroups() const
{
    QList<CacheGroup> groups;
    // An empty path must stop here, because QDir reads it as the current directory.
    if (m_deps.streamCacheDir.isEmpty())
        return groups;
    const QDir dir(m_deps.streamCacheDir);
    if (!dir.exists())
        return groups;
    // Maps a stem to its position in groups. A position stays valid when append() reallocates the
    // list, a pointer would not.
    QHash<QString, qsizetype> index;
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &info : entries) {
        if (!info.exists())
            continue; // gone since the listing
        const QString stem = stemOf(info.fileName());
        auto it = index.find(stem);
        if (it == index.end()) {
            it = index.insert(stem, groups.size());
            CacheGroup g;
            g.stem = stem;
            groups.append(g);
        }
        CacheGroup &g = groups[*it];
        g.files << info.filePath();
        g.bytes += info.size();
        // The newest file dates the whole group, so a stream still being written counts as recent
        // even if its other files are old.
        const QDateTime modified = info.lastModified().toUTC();
        if (modified > g.lastModified)
            g.lastModified = modified;
    }
    return groups;
}

// Uses no member state, which lets measureUsage() run it on a worker thread.
qint64 StorageService::folderBytes(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return 0;
    qint64 sum = 0;
    QDirIterator it(
        path, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink())
            sum += std::max<qint64>(info.size(), 0);
    }
    return sum;
}

qint64 StorageService::dictionaryBytesIn(const QString &supportDir)
{
    // With an empty path the two subfolders would be looked up under the working directory.
    if (supportDir.isEmpty())
        return 0;
    const QDir dir(supportDir);
    return folderBytes(dir.filePath(u"dict"_s)) + folderBytes(dir.filePath(u"mdict"_s));
}

// Gives the stem of the playing episode's cached file, which trimming and clearing must leave
// alone. Nullopt means nothing is playing from the cache, or that no lookup was supplied, and then
// no group is spared.
QCoro::Task<std::optional<QString>> StorageService::protectedStem()
{
    if (!m_deps.currentCachedAudio)
        co_return std::nullopt;
    // The copy lives in the coroutine frame, so the callable and its captures outlast the wait
    // even if the service is destroyed.
    auto find = m_deps.currentCachedAudio;
    const std::optional<QString> path = co_await find();
    if (!path || path->isEmpty())
        co_return std::nullopt;
    co_return stemOf(QFileInfo(*path).fileName());
}

// Lets one run at a time touch the cache. A call during a run sets m_trimRerun and waits for
// trimRunEnded, so its caller resumes after a pass that began later than its request.
QCoro::Task<> StorageService::trimPlaybackCache()
{
    if (m_trimRunning) {
        m_trimRerun = true;
        co_await qCoro(this, &StorageService::trimRunEnded);
        co_return;
    }
    QPointer<StorageService> self(this);
    m_trimRunning = true;
    do {
        // Cleared before the pass, so a request arriving while trimOnce() waits is still seen by
        // the loop condition.
        m_trimRerun = false;
        // An exception escaping here would leave m_trimRunning set, and later calls would wait for
        // a run that never ends.
        try {
            co_await trimOnce();
        } catch (const std::exception &e) {
            Log::warning(u"[Storage] playback cache trim failed: "_s + QString::fromUtf8(e.what()));
        }
        if (!self)
            co_return;
    } while (m_trimRerun);
    // Reset before the signal, so a resumed waiter that asks for another trim starts a new run.
    m_trimRunning = false;
    Q_EMIT trimRunEnded(++m_trimRuns);
}

// One pass: refresh the playing group, drop streams that also exist as finished downloads, then
// delete the oldest groups until the rest fits the limit.
QCoro::Task<> StorageService::trimOnce()
{
    QPointer<StorageService> self(this);
    // Spares the player lookup when there is nothing to trim.
    if (playbackCacheGroups().isEmpty())
        co_return;
    const std::optional<QString> keep = co_await protectedStem();
    if (!self)
        co_return;
    // Listed after the wait: the player may have written meanwhile.
    QList<CacheGroup> groups = playbackCacheGroups();
    const QDateTime now = m_clock->now();
    for (CacheGroup &g : groups) {
        // Stamping the files marks the stream as just used, so it still ranks as recent in later
        // passes once another episode plays. Changing the time needs an open file, hence the
        // open().
        if (keep && g.stem == *keep) {
            for (const QString &file : std::as_const(g.files)) {
                QFile f(file);
                if (f.open(QIODevice::ReadWrite))
                    f.setFileTime(now, QFileDevice::FileModificationTime);
            }
            g.lastModified = now;
        }
    }
    QSet<QString> downloaded;
    if (m_deps.downloads) {
        const auto entries = m_deps.downloads->listEntries();
        // Only finished downloads count; a partial one cannot stand in for the streamed copy.
        for (const EpisodeDownloadRecord &r : entries)
            if (r.done)
                downloaded.insert(streamStem(r.audioUrl));
    }
    QList<CacheGroup> kept;
    qint64 sum = 0;
    for (const CacheGroup &g : std::as_const(groups)) {
        const bool isProtected = keep && g.stem == *keep;
        if (isProtected || !downloaded.contains(g.stem)) {
            kept.append(g);
            sum += g.bytes;
        } else {
            removeGroup(g); // the download plays from disk
        }
    }
    // Read after the wait, so a limit changed meanwhile applies. Unlimited ends the pass here,
    // with the downloaded copies already dropped.
    const auto limit = PlaybackCacheLimits::bytes(m_limit);
    if (!limit || sum <= *limit)
        co_return;
    std::stable_sort(kept.begin(), kept.end(),
        [](const CacheGroup &a, const CacheGroup &b) { return a.lastModified < b.lastModified; });
    // With a limit of 1024 MiB and groups of 400 (oldest), 500 (playing) and 300 MiB, the sum is
    // 1200; removing the oldest leaves 800 and the loop stops.
    for (const CacheGroup &g : std::as_const(kept)) {
        if (sum <= *limit)
            break;
        // The playing group counts towards the sum but is not removed, so the cache can stay above
        // the limit when that stream alone exceeds it.
        if (keep && g.stem == *keep)
            continue;
        removeGroup(g);
        sum -= g.bytes;
    }
}

// Returns how many downloads it asked to delete. An episode qualifies when its download is done,
// it is not the one playing, and its record is marked played with a time at least
// playedGraceSeconds ago.
QCoro::Task<int> StorageService::deletePlayedDownloads()
{
    if (!m_autoDeletePlayed || !m_deps.downloads || !m_deps.playbackStore)
        co_return 0;
    const QDateTime cutoff = m_clock->now().toUTC().addSecs(-playedGraceSeconds);
    const auto current = m_deps.nowPlayingKey ? m_deps.nowPlayingKey() : std::nullopt;
    const QString user = UserId::orEmpty(m_deps.currentUserId);
    int count = 0;
    const QList<EpisodeDownloadRecord> entries = m_deps.downloads->listEntries();
    for (const EpisodeDownloadRecord &entry : entries) {
        if (!entry.done)
            continue;
        if (current && entry.sameEpisode(current->first, current->second))
            continue;
        std::optional<PlaybackRecord> record;
        try {
            record = m_deps.playbackStore->find(user, entry.showId, entry.rssGuid);
        } catch (const std::exception &e) {
            Log::warning(u"[Storage] played downloads check failed: "_s + QString::fromUtf8(e.what()));
            // A failed lookup skips this episode only; without a record it must not be deleted.
            continue;
        }
        if (!record || !record->played || !record->playedAt)
            continue;
        // Played Monday 12:00 and checked Tuesday 11:00, the cutoff is Monday 11:00 and the
        // download stays; from Tuesday 12:00 on it goes.
        if (record->playedAt->toUTC() > cutoff)
            continue;
        if (!m_deps.downloads)
            break;
        m_deps.downloads->deleteDownload(entry.showId, entry.rssGuid);
        ++count;
    }
    if (count > 0)
        Log::info(u"[Storage] auto-deleted %1 played downloads"_s.arg(count));
    co_return count;
}

// Areas that cannot be read stay at 0, so a failing feed cache still leaves the other figures
// usable.
QCoro::Task<StorageUsage> StorageService::measureUsage()
{
    QPointer<StorageService> self(this);
    StorageUsage usage;
    for (const CacheGroup &g : playbackCacheGroups())
        usage.playbackCacheBytes += g.bytes;
    // The folders are walked off the UI thread.
    QFuture<qint64> dictionaries = QtConcurrent::run(&StorageService::dictionaryBytesIn, m_deps.supportDir);
    // Both walks are started before the first co_await, so they can overlap instead of running one
    // after the other.
    QFuture<qint64> images = QtConcurrent::run(&StorageService::folderBytes, m_deps.imageCacheDir);
    usage.dictionaryBytes = co_await dictionaries;
    usage.imageCacheBytes = co_await images;
    if (!self)
        co_return usage;
    if (m_deps.feedCache) {
        try {
            QFuture<qint64> feeds = m_deps.feedCache->diskBytes();
            usage.feedCacheBytes = co_await feeds;
        } catch (const std::exception &e) {
            Log::warning(u"[Storage] feed cache size failed: "_s + QString::fromUtf8(e.what()));
        }
    }
    if (self && m_deps.downloads)
        usage.downloadBytes = m_deps.downloads->totalAudioBytes();
    co_return usage;
}

// Each cache has its own try block, so a failure in one does not keep the others from being
// cleared. Downloads and dictionaries are not touched.
QCoro::Task<qint64> StorageService::clearTemporaryCaches()
{
    QPointer<StorageService> self(this);
    qint64 freed = 0;
    try {
        const std::optional<QString> keep = co_await protectedStem();
        if (!self)
            co_return 0;
        for (const CacheGroup &g : playbackCacheGroups()) {
            if (keep && g.stem == *keep)
                continue;
            removeGroup(g);
            freed += g.bytes;
        }
    } catch (const std::exception &e) {
        Log::warning(u"[Storage] clear playback cache failed: "_s + QString::fromUtf8(e.what()));
    }
    try {
        // The clearing callback reports no size, so the folder is measured on both sides: 50 MiB
        // before and 8 after adds 42.
        const qint64 before = folderBytes(m_deps.imageCacheDir);
        if (m_deps.clearImageCache)
            m_deps.clearImageCache();
        const qint64 after = folderBytes(m_deps.imageCacheDir);
        freed += before - after;
    } catch (const std::exception &e) {
        Log::warning(u"[Storage] clear image cache failed: "_s + QString::fromUtf8(e.what()));
    }
    if (m_deps.feedCache) {
        try {
            QFuture<qint64> cleared = m_deps.feedCache->clear();
            freed += co_await cleared;
        } catch (const std::exception &e) {
            Log::warning(u"[Storage] clear feed cache failed: "_s + QString::fromUtf8(e.what()));
        }
    }
    Log::info(u"[Storage] temporary caches cleared freed=%1"_s.arg(freed));
    // Images written between the two measurements can make the difference negative, hence the
    // clamp.
    co_return std::max<qint64>(freed, 0);
}

// The value is saved even when unchanged, but the signal fires only on a change. Switching on runs
// a pass at once; switching off only keeps later passes from deleting.
QCoro::Task<> StorageService::setAutoDeletePlayed(bool value)
{
    QPointer<StorageService> self(this);
    if (m_autoDeletePlayed != value) {
        m_autoDeletePlayed = value;
        Q_EMIT autoDeletePlayedChanged();
    }
    if (m_deps.preferences) {
        m_deps.preferences->setValue(autoDeleteKey, value);
        m_deps.preferences->save();
    }
    if (value && self)
        co_await deletePlayedDownloads();
}

// Stores the limit by name, which onInit() reads back through fromName(). It then waits for a
// trim, even for an unchanged limit, so a lower limit has been applied when the task completes.
QCoro::Task<> StorageService::setPlaybackCacheLimit(PlaybackCacheLimit limit)
{
    QPointer<StorageService> self(this);
    if (m_limit != limit) {
        m_limit = limit;
        Q_EMIT playbackCacheLimitChanged();
    }
    if (m_deps.preferences) {
        m_deps.preferences->setValue(limitKey, PlaybackCacheLimits::name(limit));
        m_deps.preferences->save();
    }
    if (self)
        co_await trimPlaybackCache();
}

QCoro::Task<std::optional<DiskSpace>> StorageService::readDiskSpace()
{
    if (!m_deps.readDiskSpace)
        co_return std::nullopt;
    try {
        auto read = m_deps.readDiskSpace;
        // Awaited inside the try, so an exception thrown after the read has suspended is also
        // turned into nullopt.
        co_return co_await read();
    } catch (const std::exception &e) {
        Log::warning(u"[Storage] disk space unreadable: "_s + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}
