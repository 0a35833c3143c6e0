/*
 * Keeps an episode's record in memory, its table row and its folder in step. openRoot comes first,
 * since the path functions answer none or false until a root is set; then load, and
 * sweepOrphanDirs once the rows are known. Memory is a hash plus a list of its keys in order of
 * arrival, and both must hold the same keys. Paths read from records go through DownloadFiles
 * before they are handed out, so a row cannot point outside the root.
 */
#include "services/download/episode_download_records.h"

#include "services/download/download_files.h"
#include "services/download/download_names.h"
#include "services/download/episode_download_store.h"
#include "services/logger/log.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

// The store is held by plain pointer and not owned, so it must outlive this object.
EpisodeDownloadRecords::EpisodeDownloadRecords(EpisodeDownloadStore *store)
    : m_store(store)
{ }

bool EpisodeDownloadRecords::openRoot(const QString &supportDir)
{
    // The empty case is kept apart because QDir of an empty string means the current directory,
    // and the downloads would land there.
    const QString root = supportDir.isEmpty()
        ? QString()
        : QDir::cleanPath(QDir(supportDir).absoluteFilePath(u"episode_downloads"_s));
    if (root.isEmpty() || !QDir().mkpath(root) || !QFileInfo(root).isDir()) {
        Log::warning(u"[Downloads] Episode download root dir init failed; downloads disabled: "_s + root);
        return false;
    }
    // Set once the folder is known to exist; an empty m_root is what marks downloads as off.
    m_root = root;
    return true;
}

bool EpisodeDownloadRecords::isPersistent() const
{
    return m_store->isPersistent();
}

bool EpisodeDownloadRecords::load()
{
    try {
        const QList<EpisodeDownloadRecord> rows = m_store->all();
        for (const EpisodeDownloadRecord &r : rows)
            insert(r);
        return true;
    } catch (const std::exception &e) {
        Log::warning(u"[Downloads] Load episode download records failed; skip orphan sweep: "_s
            + QString::fromUtf8(e.what()));
        // An exception can come after some rows were inserted; clearing both containers keeps a
        // half-loaded list from passing for the full one.
        m_records.clear();
        m_order.clear();
        return false;
    }
}

// Call it after a load that succeeded: with no records in memory every episode folder looks like
// an orphan and is deleted.
void EpisodeDownloadRecords::sweepOrphanDirs() const
{
    if (!m_root)
        return;
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"[0-9a-f]{32}"_s));
    QSet<QString> keep;
    for (const EpisodeDownloadRecord &r : std::as_const(m_records)) {
        // Two names are kept per record: the one computed from its ids and the first part of its
        // stored audio path, "<folder>" in "<folder>/audio.mp3", in case a row names another
        // folder.
        keep.insert(DownloadNames::episodeDirName(r.showId, r.rssGuid));
        keep.insert(r.audioPath.section(u'/', 0, 0));
    }
    QDir dir(*m_root);
    if (!dir.exists()) {
        Log::warning(u"[Downloads] List episode download root failed"_s);
        return;
    }
    // Links are never listed, so none is followed; files are never touched.
    const QFileInfoList entries
        = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isDir() || keep.contains(entry.fileName())
            || !pattern.match(entry.fileName()).hasMatch())
            continue;
        if (!DownloadFiles::removeTree(entry.absoluteFilePath()))
            Log::warning(u"[Downloads] Sweep orphan episode dir failed: "_s + entry.fileName());
    }
}

// The pointer leads into the hash and holds until the next insert, save, remove or wipe. Copy the
// record when it is needed after one of those.
const EpisodeDownloadRecord *EpisodeDownloadRecords::find(const QString &key) const
{
    const auto it = m_records.constFind(key);
    return it == m_records.cend() ? nullptr : &*it;
}

QList<EpisodeDownloadRecord> EpisodeDownloadRecords::unfinishedOldestFirst() const
{
    QList<EpisodeDownloadRecord> pending;
    for (const QString &key : m_order)
        if (const EpisodeDownloadRecord &r = m_records[key]; !r.done)
            pending.append(r);
    // The stable sort leaves downloads created at the same moment in their order of arrival.
    std::stable_sort(
        pending.begin(), pending.end(), [](const EpisodeDownloadRecord &a, const EpisodeDownloadRecord &b) {
            return a.createdAt < b.createdAt;
        });
    return pending;
}

QList<EpisodeDownloadRecord> EpisodeDownloadRecords::doneNewestFirst(const QList<QString> &except) const
{
    QList<EpisodeDownloadRecord> done;
    // The caller lists the `except` keys elsewhere, so leaving them out here avoids showing an
    // episode twice.
    for (const QString &key : m_order)
        if (const EpisodeDownloadRecord &r = m_records[key]; r.done && !except.contains(key))
            done.append(r);
    std::stable_sort(
        done.begin(), done.end(), [](const EpisodeDownloadRecord &a, const EpisodeDownloadRecord &b) {
            return a.createdAt > b.createdAt;
        });
    return done;
}

qint64 EpisodeDownloadRecords::totalAudioBytes() const
{
    qint64 sum = 0;
    // Unfinished downloads are left out, as audioBytes gets its value when a download finishes.
    for (const EpisodeDownloadRecord &r : m_records)
        if (r.done)
            sum += r.audioBytes;
    return sum;
}

void EpisodeDownloadRecords::insert(const EpisodeDownloadRecord &record)
{
    const QString key = DownloadNames::keyOf(record.showId, record.rssGuid);
    // A record that replaces another keeps its place in the order, and the key is not listed
    // twice.
    if (!m_records.contains(key))
        m_order.append(key);
    m_records.insert(key, record);
}

void EpisodeDownloadRecords::storeRow(const EpisodeDownloadRecord &record)
{
    m_store->upsert(record);
}

void EpisodeDownloadRecords::save(const EpisodeDownloadRecord &record)
{
    m_store->upsert(record);
    insert(record);
}

// Pass a key of your own, not a reference into keys(): that list changes before the call ends.
std::optional<EpisodeDownloadRecord> EpisodeDownloadRecords::remove(const QString &key)
{
    const auto it = m_records.constFind(key);
    if (it == m_records.cend())
        return std::nullopt;
    // Copied out because the iterator is invalid after the removal, while the row, the folder and
    // the caller still need the record.
    const EpisodeDownloadRecord removed = *it;
    m_records.remove(key);
    m_order.removeOne(key);
    // A store failure does not stop the removal: the folder still goes, though the row may be
    // loaded again at the next start.
    try {
        m_store->remove(removed.showId, removed.rssGuid);
    } catch (const std::exception &e) {
        Log::warning(u"[Downloads] Remove episode download row failed: "_s + QString::fromUtf8(e.what()));
    }
    deleteEpisodeDir(removed);
    return removed;
}

// Goes on after a failed table wipe, so the files are removed even then; either failure turns the
// result false.
bool EpisodeDownloadRecords::wipe()
{
    m_records.clear();
    m_order.clear();
    bool ok = true;
    try {
        m_store->wipe();
    } catch (const std::exception &e) {
        Log::warning(u"[Downloads] Episode downloads table wipe failed: "_s + QString::fromUtf8(e.what()));
        ok = false;
    }
    if (m_root) {
        // A root that is already gone counts as removed. It is made again at once because isInside
        // refuses everything while the root does not exist.
        const bool removed = !QFileInfo::exists(*m_root) || DownloadFiles::removeTree(*m_root);
        if (!removed || !QDir().mkpath(*m_root)) {
            Log::warning(u"[Downloads] Episode downloads dir wipe failed"_s);
            ok = false;
        }
    }
    return ok;
}

std::optional<QString> EpisodeDownloadRecords::episodeDir(const QString &showId, const QString &rssGuid) const
{
    if (!m_root)
        return std::nullopt;
    // The folder name is a hash, so no character of the ids can shape the path.
    return *m_root + u'/' + DownloadNames::episodeDirName(showId, rssGuid);
}

std::optional<QString> EpisodeDownloadRecords::doneEpisodeDir(
    const QString &showId, const QString &rssGuid) const
{
    const EpisodeDownloadRecord *r = find(DownloadNames::keyOf(showId, rssGuid));
    if (!m_root || !r || !r->done)
        return std::nullopt;
    // The table may say done while the folder has gone or been replaced by a link, so the disk is
    // asked as well.
    const auto folder = episodeDir(showId, rssGuid);
    if (!folder || !DownloadFiles::isOwnFolder(*m_root, *folder))
        return std::nullopt;
    return folder;
}

std::optional<QString> EpisodeDownloadRecords::audioFile(const EpisodeDownloadRecord &record) const
{
    // A stored path such as "../x" gives none. Whether the file exists is left to the caller,
    // since a new download asks before there is one.
    return m_root ? DownloadFiles::pathInRoot(*m_root, record.audioPath) : std::nullopt;
}

std::optional<QString> EpisodeDownloadRecords::coverFile(const QString &showId, const QString &rssGuid) const
{
    const EpisodeDownloadRecord *r = find(DownloadNames::keyOf(showId, rssGuid));
    if (!m_root || !r || !r->coverPath)
        return std::nullopt;
    const auto path = DownloadFiles::pathInRoot(*m_root, *r->coverPath);
    return path && QFileInfo(*path).isFile() ? path : std::nullopt;
}

bool EpisodeDownloadRecords::isOwnFolder(const QString &folder) const
{
    return m_root && DownloadFiles::isOwnFolder(*m_root, folder);
}

bool EpisodeDownloadRecords::isLocalPath(const QString &path) const
{
    return m_root && DownloadFiles::isInside(*m_root, path);
}

std::optional<QString> EpisodeDownloadRecords::writeCover(
    const QString &folder, const QByteArray &bytes) const
{
    // The folder is checked at the time of writing: it may have been deleted since the download
    // began, and then there is no cover.
    if (!isOwnFolder(folder) || !DownloadFiles::writeAtomically(folder + u"/cover.img"_s, bytes))
        return std::nullopt;
    // Relative to the root, the form coverPath stores and coverFile resolves.
    return QFileInfo(folder).fileName() + u"/cover.img"_s;
}

void EpisodeDownloadRecords::deleteEpisodeDir(const EpisodeDownloadRecord &record) const
{
    const auto folder = episodeDir(record.showId, record.rssGuid);
    // A download that never got as far as making its folder has nothing to delete, and that is no
    // failure.
    if (!folder || !QFileInfo::exists(*folder))
        return;
    if (!DownloadFiles::removeTree(*folder))
        Log::warning(u"[Downloads] Delete episode download dir failed: "_s + QFileInfo(*folder).fileName());
}
