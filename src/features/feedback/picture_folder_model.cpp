/*
 * Lists a folder on a worker thread, serves its pictures as rows and makes their thumbnails on
 * demand. setFolder settles on an existing folder and calls reload, which empties the rows and
 * later installs the worker's listing on the model's own thread. When data finds no cached
 * thumbnail it queues the path; one job at a time works through the queue, and dataChanged then
 * makes the view ask again. The static list and thumbnail use no member, so workers share no state
 * with the model. Picks are held as paths rather than rows, which lets them outlast a change of
 * folder.
 */
#include "picture_folder_model.h"

#include <QBuffer>
#include <QCache>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Compared with a lowercased suffix, so entries must be lower case. This is a cheap first filter;
// list still asks the image reader whether it can read the file.
const QStringList pictureSuffixes
    = { u"png"_s, u"jpg"_s, u"jpeg"_s, u"gif"_s, u"webp"_s, u"bmp"_s, u"heic"_s };

// Shared by every picker the app opens (UI thread only): reopening it shows them at once.
QCache<QString, QString> &thumbnailCache()
{
    // Costs are counted in bytes, two per character: a data URL of 20,000 characters costs 40,000,
    // so about a hundred of that length fit before the least recently used go.
    static QCache<QString, QString> cache(PictureFolderModel::thumbnailCacheBytes);
    return cache;
}

// A changed file gets a new thumbnail.
QString cacheKey(const QString &path)
{
    const QFileInfo info(path);
    return path + u'|' + QString::number(info.size()) + u'|'
        + QString::number(info.lastModified().toMSecsSinceEpoch());
}

// "shot 9" before "shot 10", whatever the locale's collation offers: runs of digits compare as
// numbers, the rest without case.
bool readsBefore(const QString &a, const QString &b)
{
    // For "shot 9" and "shot 10" the common start is passed one character at a time, then the runs
    // "9" and "10" are compared by length, 1 against 2. Comparing lengths and then digits avoids
    // converting to a number, which a long run could overflow.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Leading zeros aside, the longer run is the larger number.
            QStringView da = QStringView(a).sliced(i, ei - i), db = QStringView(b).sliced(j, ej - j);
            while (da.size() > 1 && da.front() == u'0')
                da = da.sliced(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.sliced(1);
            if (da.size() != db.size())
                return da.size() < db.size();
            if (const int c = da.compare(db); c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a.at(i).toCaseFolded(), cb = b.at(j).toCaseFolded();
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // All compared so far is equal, so the name with less left comes first.
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j;
    // Names that differ only in case or leading zeros reach this exact comparison, which gives
    // them a fixed order: "img01" before "img1".
    return a < b;
}

void sortByName(QStringList &names)
{
    std::sort(names.begin(), names.end(), readsBefore);
}

} // namespace

PictureFolderModel::Listing PictureFolderModel::list(const QString &path, int maxEntries)
{
    Listing out;
    const QFileInfo folder(path);
    if (!folder.isDir() || !folder.isReadable()) {
        out.unreadable = true;
        return out;
    }
    // No QDir::System: fifos, sockets, devices and dangling links are not even listed.
    QDirIterator it(path, QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Readable);
    QStringList pictureNames;
    int seen = 0;
    while (it.hasNext()) {
        // Tested only when another entry exists, so a folder of exactly maxEntries isn't marked
        // truncated. Folders and files of other types count too, and the cut comes before sorting,
        // so it follows the order the directory is read in.
        if (seen == maxEntries) {
            out.truncated = true;
            break;
        }
        ++seen;
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) {
            out.folders << info.fileName();
            continue;
        }
        // isFile() follows a link: a link to a device or a fifo is not a regular file.
        if (!info.isFile() || !pictureSuffixes.contains(info.suffix().toLower()))
            continue;
        pictureNames << info.fileName();
    }
    sortByName(out.folders);
    sortByName(pictureNames);
    for (const QString &name : std::as_const(pictureNames)) {
        const QString file = QDir(path).filePath(name);
        QImageReader reader(file);
        // The content decides, not the suffix: a PNG named .jpg is kept, while a text file named
        // .png fails canRead and is left out.
        reader.setDecideFormatFromContent(true);
        if (!reader.canRead())
            continue;
        // The header's size only; nothing is decoded here.
        const QSize size = reader.size();
        const qint64 bytes = QFileInfo(file).size();
        Entry e { name, file, false };
        // The product is taken in 64 bits because 50000x50000 would overflow an int. A picture of
        // 8000x8000 is exactly at the pixel limit and passes.
        e.thumbnailable = size.isValid() && bytes <= maxThumbnailBytes
            && qint64(size.width()) * size.height() <= maxThumbnailPixels;
        out.pictures << e;
    }
    return out;
}

QString PictureFolderModel::thumbnail(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // Applies the orientation stored in the file, so that a rotated photo isn't shown on its side.
    reader.setAutoTransform(true);
    // The scaled size covers the thumbnail square without enlarging: 4000x3000 becomes 213x160,
    // while 100x50 stays as it is because of boundedTo.
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > maxThumbnailPixels)
        return {};
    // Scaled while decoding where the format can (JPEG), so that the full picture is never held.
    reader.setScaledSize(
        size.scaled(thumbnailEdge, thumbnailEdge, Qt::KeepAspectRatioByExpanding).boundedTo(size));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // JPEG has no transparency, so see-through areas are laid on white first. The painter is a
    // temporary and has finished before flat is assigned.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 80))
        return {};
    return u"data:image/jpeg;base64,"_s + QString::fromLatin1(bytes.toBase64());
}

PictureFolderModel::PictureFolderModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

PictureFolderModel::~PictureFolderModel() = default;

int PictureFolderModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_listing.pictures.size());
}

QVariant PictureFolderModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_listing.pictures.size())
        return {};
    const Entry &e = m_listing.pictures.at(index.row());
    switch (role) {
    case NameRole:
    case Qt::DisplayRole:
        return e.name;
    case UrlRole:
        return QUrl::fromLocalFile(e.path);
    case SelectedRole:
        return m_selected.contains(e.path);
    case PickNumberRole:
        // indexOf gives -1 for a picture that isn't picked, which becomes 0.
        return int(m_selected.indexOf(e.path)) + 1;
    case ThumbnailRole: {
        // Without the check for failed paths, each repaint would queue a hopeless file again.
        if (!e.thumbnailable || m_thumbFailed.contains(e.path))
            return QString();
        // The cache owns the string and may delete it on a later insert, so a copy is returned at
        // once.
        if (const QString *made = thumbnailCache().object(cacheKey(e.path)))
            return *made;
        requestThumbnail(index.row());
        return QString();
    }
    }
    return {};
}

QHash<int, QByteArray> PictureFolderModel::roleNames() const
{
    return { { NameRole, "name" }, { UrlRole, "url" }, { SelectedRole, "selected" },
        { PickNumberRole, "pickNumber" }, { ThumbnailRole, "thumbnail" } };
}

void PictureFolderModel::setFolder(const QUrl &url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
    if (path.isEmpty())
        path = QDir::homePath();
    QDir dir(QDir::cleanPath(QDir(path).absolutePath()));
    // Climbs until something exists: "/a/gone/deep" tries "/a/gone", then "/a". Cleaning removes
    // the ".." in the text itself; left in, the path would still run through the missing folder.
    while (!dir.exists() && !dir.isRoot())
        dir.setPath(QDir::cleanPath(dir.absoluteFilePath(u".."_s)));
    if (!dir.exists())
        dir = QDir::home();
    const QString target = dir.absolutePath();
    if (target == m_folder && !m_folder.isEmpty())
        return;
    m_folder = target;
    Q_EMIT folderChanged();
    reload();
}

QString PictureFolderModel::folderName() const
{
    // The root has no file name, so its full path is shown instead.
    const QString name = QFileInfo(m_folder).fileName();
    return name.isEmpty() ? m_folder : name;
}

bool PictureFolderModel::canGoUp() const
{
    return !m_folder.isEmpty() && !QDir(m_folder).isRoot();
}

void PictureFolderModel::setLimit(int limit)
{
    limit = std::max(0, limit);
    if (limit == m_limit)
        return;
    m_limit = limit;
    // Fewer slots than picks: the latest picks go.
    if (m_selected.size() > m_limit) {
        // Picks are in the order made, so going from 3 to 1 keeps the first.
        m_selected.resize(m_limit);
        // Any row may have lost its mark, so the whole range is announced; the guard avoids an
        // invalid range when the folder has no pictures.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0), index(rowCount() - 1), { SelectedRole, PickNumberRole });
    }
    Q_EMIT selectionChanged();
}

QList<QUrl> PictureFolderModel::selectedUrls() const
{
    QList<QUrl> out;
    for (const QString &path : m_selected)
        out << QUrl::fromLocalFile(path);
    return out;
}

QUrl PictureFolderModel::homeFolder()
{
    return QUrl::fromLocalFile(QDir::homePath());
}

void PictureFolderModel::goUp()
{
    if (canGoUp())
        setFolder(QUrl::fromLocalFile(QDir::cleanPath(m_folder + u"/.."_s)));
}

void PictureFolderModel::openFolder(const QString &name)
{
    // Only a listed subfolder, by its name: never a path climbing out.
    if (!m_listing.folders.contains(name) || name.contains(u'/'))
        return;
    setFolder(QUrl::fromLocalFile(QDir(m_folder).filePath(name)));
}

bool PictureFolderModel::toggle(int row)
{
    if (row < 0 || row >= m_listing.pictures.size())
        return false;
    const QString path = m_listing.pictures.at(row).path;
    // Unpicking comes before the test for full, so a full selection can still be reduced.
    if (const qsizetype at = m_selected.indexOf(path); at >= 0) {
        m_selected.removeAt(at);
        // The later picks' numbers move up.
        const QModelIndex first = index(0), last = index(rowCount() - 1);
        Q_EMIT dataChanged(first, last, { SelectedRole, PickNumberRole });
        Q_EMIT selectionChanged();
        return true;
    }
    if (full())
        return false;
    m_selected << path;
    Q_EMIT dataChanged(index(row), index(row), { SelectedRole, PickNumberRole });
    Q_EMIT selectionChanged();
    return true;
}

void PictureFolderModel::clearSelection()
{
    if (m_selected.isEmpty())
        return;
    m_selected.clear();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), { SelectedRole, PickNumberRole });
    Q_EMIT selectionChanged();
}

void PictureFolderModel::reload()
{
    // Opening A then B quickly gives generations 1 and 2; when A's listing arrives late, 1 no
    // longer matches and it is dropped.
    const quint64 generation = ++m_generation;
    // The old rows go at once, before the worker answers. Waiting thumbnails are dropped with
    // them, but m_thumbWorking stays because its job is still running and will go on to the next
    // in the queue.
    beginResetModel();
    m_listing = {};
    m_rowOfPath.clear();
    m_thumbQueue.clear();
    endResetModel();
    m_loading = true;
    Q_EMIT listingChanged();
    const QString path = m_folder;
    // Passing this to then runs the continuation on the model's thread, and not at all once the
    // model is destroyed.
    QtConcurrent::run([path] { return list(path); }).then(this, [this, generation](const Listing &listing) {
        // A later folder was opened meanwhile.
        if (generation != m_generation)
            return;
        beginResetModel();
        m_listing = listing;
        for (int i = 0; i < m_listing.pictures.size(); ++i)
            m_rowOfPath.insert(m_listing.pictures.at(i).path, i);
        endResetModel();
        m_loading = false;
        Q_EMIT listingChanged();
    });
}

void PictureFolderModel::requestThumbnail(int row) const
{
    const QString &path = m_listing.pictures.at(row).path;
    // The view may ask for the same row many times before its thumbnail is ready; one request is
    // enough.
    if (path == m_thumbWorking || m_thumbQueue.contains(path))
        return;
    // The latest asked first: those are the ones the view shows now.
    m_thumbQueue.prepend(path);
    // When a job is running, its continuation takes the next path, so only an idle model needs a
    // start.
    if (m_thumbWorking.isEmpty()) {
        // Started on the next turn: a model does not change inside data().
        QMetaObject::invokeMethod(
            const_cast<PictureFolderModel *>(this),
            [self = QPointer(const_cast<PictureFolderModel *>(this))] {
                // Several starts can be posted before the first one runs; that one sets
                // m_thumbWorking and the rest do nothing.
                if (self && self->m_thumbWorking.isEmpty())
                    self->startNextThumbnail();
            },
            Qt::QueuedConnection);
    }
}

void PictureFolderModel::startNextThumbnail()
{
    if (m_thumbQueue.isEmpty())
        return;
    m_thumbWorking = m_thumbQueue.takeFirst();
    // A separate copy, since the member is cleared before the continuation has finished with the
    // path.
    const QString path = m_thumbWorking;
    QtConcurrent::run([path] { return thumbnail(path); }).then(this, [this, path](const QString &made) {
        // Cleared before the signal below, since a view may call data from it and a path still
        // marked as working would be ignored.
        m_thumbWorking.clear();
        // The result is kept even if another folder is open by now, because the cache goes by path
        // and serves a later visit. The cache takes ownership of the new string.
        if (made.isEmpty())
            m_thumbFailed.insert(path);
        else
            thumbnailCache().insert(cacheKey(path), new QString(made), int(made.size() * 2));
        emitPicture(path, ThumbnailRole);
        startNextThumbnail();
    });
}

void PictureFolderModel::emitPicture(const QString &path, int role)
{
    // The job may finish after the folder changed; a path with no row in the present listing needs
    // no signal.
    const auto it = m_rowOfPath.constFind(path);
    if (it == m_rowOfPath.cend())
        return;
    const QModelIndex at = index(*it);
    Q_EMIT dataChanged(at, at, { role });
}
