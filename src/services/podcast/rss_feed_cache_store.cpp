/*
 * Keeps a limited number of episode lists, either as JSON files or in memory, and picks one of the
 * two stores at start-up. The file store reads on the calling thread but sends writes, size counts
 * and clearing to a one-thread pool, so those take effect in the order asked for, while a read
 * sees whatever file is in place at that moment. Modification times are its record of recent use:
 * reads and writes set them from the store's clock, and a successful write removes the oldest
 * files beyond the limit. The memory store keeps that order in a list.
 */
#include "rss_feed_cache_store.h"

#include "services/logger/log.h"
#include "services/storage/key_value_store.h"
#include "utils/clock.h"
#include "utils/text_spaces.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QSaveFile>
#include <QtConcurrent>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A future that is already finished, for results known at once. finish() has to run before the
// promise goes away, since a QPromise destroyed unfinished cancels its future.
template<typename T> QFuture<T> readyFuture(T value)
{
    QPromise<T> p;
    p.start();
    p.addResult(std::move(value));
    p.finish();
    return p.future();
}

QFuture<void> readyVoid()
{
    QPromise<void> p;
    p.start();
    p.finish();
    return p.future();
}

// Leaves out subfolders and symbolic links but includes hidden and system files. Without filters
// every name matches, which counting and clearing rely on; pruning passes *.json.
QFileInfoList regularFiles(const QString &folder, const QStringList &filters = {})
{
    QDir dir(folder);
    return dir.entryInfoList(filters, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
}

} // namespace

std::optional<QString> RssFeedCacheStore::normalizeShowId(const QString &showId)
{
    // " 42 " and "42" therefore share one entry.
    QString id = TextSpaces::trimmed(showId);
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

QFuture<RssFeedCacheStore *> RssFeedCacheStore::open(
    KeyValueStore *keyValues, const QString &cacheDir, Clock *clock)
{
    // Runs whichever store is chosen below.
    if (keyValues) {
        const QString prefix = QString::fromLatin1(legacyKeyPrefix);
        for (const QString &key : keyValues->keys())
            if (key.startsWith(prefix))
                keyValues->remove(key);
    }
    QString error;
    if (cacheDir.isEmpty()) {
        error = u"no cache directory"_s;
    } else {
        const QString folder = QDir(cacheDir).filePath(QString::fromLatin1(folderName));
        // mkpath also succeeds for a folder that exists. Writability is checked here because a
        // later write can only log its failure, while at this point memory can still take over.
        if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
            error = u"cannot create "_s + folder;
        else if (!QFileInfo(folder).isWritable())
            error = folder + u" is not writable"_s;
        else
            return readyFuture<RssFeedCacheStore *>(new FileRssFeedCacheStore(folder, maxShows, clock));
    }
    Log::warning(u"[RssFeedCache] RSS feed cache dir unavailable; fall back to memory: "_s + error);
    return readyFuture<RssFeedCacheStore *>(new MemoryRssFeedCacheStore(maxShows));
}

FileRssFeedCacheStore::FileRssFeedCacheStore(QString folder, int maxFiles, Clock *clock)
    : m_folder(std::move(folder))
    , m_maxFiles(maxFiles)
    , m_clock(clock ? clock : Clock::system())
{
    m_writer.setMaxThreadCount(1);
    // An idle writer thread ends after five seconds; the next task starts a new one.
    m_writer.setExpiryTimeout(5000);
}

FileRssFeedCacheStore::~FileRssFeedCacheStore()
{
    m_writer.waitForDone();
}

QString FileRssFeedCacheStore::fileFor(const QString &showId) const
{
    const auto key = normalizeShowId(showId);
    if (!key)
        return {};
    // Hashing turns any id, even one with slashes, into a fixed 40-digit hex name.
    const QByteArray digest = QCryptographicHash::hash(key->toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(m_folder).filePath(QString::fromLatin1(digest) + u".json"_s);
}

// Doesn't wait for the writer, so a read right after a write may still return the earlier list. A
// missing file, broken JSON and a stored empty list all look the same to the caller.
QList<RssEpisode> FileRssFeedCacheStore::read(const QString &showId)
{
    const QString path = fileFor(showId);
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {};
    // A read keeps the show among the most recently used.
    file.setFileTime(m_clock->now(), QFileDevice::FileModificationTime);
    if (!doc.isArray())
        return {};
    QList<RssEpisode> episodes;
    const QJsonArray array = doc.array();
    episodes.reserve(array.size());
    for (const QJsonValue &v : array)
        if (v.isObject())
            episodes.append(RssEpisode::fromCacheJson(v.toObject()));
    return episodes;
}

QFuture<void> FileRssFeedCacheStore::write(const QString &showId, const QList<RssEpisode> &episodes)
{
    const QString path = fileFor(showId);
    if (path.isEmpty())
        return readyVoid();
    // Taken when the write is asked for, not when it runs. The task works on copies only, so it
    // touches neither the store's members nor the clock from the writer thread.
    const QDateTime now = m_clock->now();
    const QString folder = m_folder;
    const int maxFiles = m_maxFiles;
    return QtConcurrent::run(&m_writer, [path, episodes, now, folder, maxFiles] {
        try {
            // The folder may have been removed since the store was opened.
            if (!QDir().mkpath(folder))
                throw std::runtime_error("cannot create the cache folder");
            QJsonArray array;
            for (const RssEpisode &e : episodes)
                array.append(e.toCacheJson());
            // QSaveFile writes a temporary file of its own and renames it over the show's file,
            // so readers and a crash only ever see a complete list.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                throw std::runtime_error(file.errorString().toStdString());
            const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
            if (file.write(bytes) != bytes.size())
                throw std::runtime_error(file.errorString().toStdString());
            // Until this succeeds the show's previous file stays in place.
            if (!file.commit())
                throw std::runtime_error(file.errorString().toStdString());
            // The new file gets the time of the request, so writes and reads are ranked by the
            // same clock.
            QFile touched(path);
            if (touched.open(QIODevice::ReadOnly))
                touched.setFileTime(now, QFileDevice::FileModificationTime);
            // Keep the newest files only.
            QFileInfoList files = regularFiles(folder, { u"*.json"_s });
            files.erase(std::remove_if(files.begin(), files.end(),
                            [](const QFileInfo &f) { return !f.lastModified().isValid(); }),
                files.end());
            // Newest first, so with a limit of 50 and 52 files those at indexes 50 and 51 go.
            if (files.size() > maxFiles) {
                std::stable_sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
                    return a.lastModified() > b.lastModified();
                });
                for (qsizetype i = maxFiles; i < files.size(); ++i)
                    QFile::remove(files[i].absoluteFilePath());
            }
        } catch (const std::exception &e) {
            Log::warning(
                u"[RssFeedCache] RSS feed cache write failed: "_s + QString::fromStdString(e.what()));
        }
    });
}

QFuture<qint64> FileRssFeedCacheStore::diskBytes()
{
    const QString folder = m_folder;
    return QtConcurrent::run(&m_writer, [folder] {
        qint64 total = 0;
        for (const QFileInfo &f : regularFiles(folder))
            total += f.size();
        return total;
    });
}

// Writes asked for earlier run first and are cleared too; later ones survive.
QFuture<qint64> FileRssFeedCacheStore::clear()
{
    const QString folder = m_folder;
    return QtConcurrent::run(&m_writer, [folder] {
        qint64 total = 0;
        for (const QFileInfo &f : regularFiles(folder)) {
            // Added before the removal, since QFileInfo may look the size up only when asked.
            total += f.size();
            QFile::remove(f.absoluteFilePath());
        }
        return total;
    });
}

MemoryRssFeedCacheStore::MemoryRssFeedCacheStore(int maxShows)
    : m_max(maxShows)
{ }

QList<RssEpisode> MemoryRssFeedCacheStore::read(const QString &showId)
{
    const auto key = normalizeShowId(showId);
    if (!key)
        return {};
    auto it = m_entries.find(*key);
    if (it == m_entries.end())
        return {};
    // splice moves the node to the recent end without invalidating iterators, so the one kept in
    // the entry stays good.
    m_order.splice(m_order.end(), m_order, it->second.second);
    return it->second.first;
}

QFuture<void> MemoryRssFeedCacheStore::write(const QString &showId, const QList<RssEpisode> &episodes)
{
    const auto key = normalizeShowId(showId);
    if (!key)
        return readyVoid();
    auto it = m_entries.find(*key);
    if (it != m_entries.end()) {
        // The list node goes first, because its iterator is stored in the map entry erased next.
        m_order.erase(it->second.second);
        m_entries.erase(it);
    }
    m_order.push_back(*key);
    m_entries.emplace(*key, std::make_pair(episodes, std::prev(m_order.end())));
    // The new show is already at the back, so the 51st show pushes out the front one. The map
    // entry is erased while front() still holds its key.
    while (int(m_order.size()) > m_max) {
        m_entries.erase(m_order.front());
        m_order.pop_front();
    }
    return readyVoid();
}

QFuture<qint64> MemoryRssFeedCacheStore::diskBytes()
{
    return readyFuture<qint64>(0);
}

QFuture<qint64> MemoryRssFeedCacheStore::clear()
{
    // Both must be emptied together: the entries hold iterators into the list.
    m_entries.clear();
    m_order.clear();
    return readyFuture<qint64>(0);
}
