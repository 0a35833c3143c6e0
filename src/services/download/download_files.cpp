/*
 * Checks paths against the downloads root and does the folder's file work. The path checks build
 * on isInside, which compares twice: first the cleaned text, then the parent folder with its links
 * resolved, so neither ".." nor a link can lead out. pathInRoot and isOwnFolder add their own
 * conditions to it. The replacing writers fill a temporary file first and rename it over the
 * target as the last step. Nothing is kept between calls; failures come back as false or none,
 * with the system's text where an `error` pointer is given.
 */
#include "services/download/download_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace DownloadFiles {

bool isHttpUrl(const QString &url)
{
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    return u.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !u.host().isEmpty();
}

namespace {

// The canonical form of the deepest part of `path` that exists, with the rest appended.
QString resolvedPath(const QString &path)
{
    // Walks up until something exists, moving each missing part into `rest`. With only "/d" on
    // disk, "/d/a/b" gives rest "/b", then "/a/b", and the result is the canonical "/d" plus
    // "/a/b".
    QString existing = path;
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0)
            return path;
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return canonical.isEmpty() ? QString() : canonical + rest;
}

bool strictlyBelow(const QString &root, const QString &path)
{
    // The added slash keeps "/d/root2" from counting as below "/d/root", and the size check leaves
    // out the root itself.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    return path.size() > prefix.size() && path.startsWith(prefix);
}

} // namespace

bool isInside(const QString &root, const QString &path)
{
    if (root.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    // cleanPath works on the text alone: "/d/root/../x" becomes "/d/x" and fails the first
    // comparison without a look at the disk.
    const QString cleanRoot = QDir::cleanPath(root);
    const QString cleanPath = QDir::cleanPath(path);
    if (!strictlyBelow(cleanRoot, cleanPath))
        return false;
    // Empty when the root does not exist, so nothing is inside a root that has not been made.
    const QString canonicalRoot = QFileInfo(cleanRoot).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return false;
    // A link inside the root that points elsewhere does not count as inside; the entry
    // itself may be a link only when it is the last part (removed, never followed).
    const QString parent = QFileInfo(cleanPath).absolutePath();
    const QString resolvedParent = resolvedPath(parent);
    // The equality covers direct children: the parent of "<root>/x" is the root itself, which
    // strictlyBelow turns down.
    return !resolvedParent.isEmpty()
        && (resolvedParent == canonicalRoot || strictlyBelow(canonicalRoot, resolvedParent));
}

std::optional<QString> pathInRoot(const QString &root, const QString &relative)
{
    if (relative.isEmpty() || QDir::isAbsolutePath(relative))
        return std::nullopt;
    // Cleaned before the check, so the path handed out has no ".." left: "a/../b" gives
    // "<root>/b", while "." gives the root itself and so none.
    const QString path = QDir::cleanPath(root + u'/' + relative);
    if (!isInside(root, path))
        return std::nullopt;
    return path;
}

bool isOwnFolder(const QString &root, const QString &folder)
{
    // isDir() follows a link, and isInside accepts one as the last part, so the link test has to
    // stand on its own here.
    const QFileInfo info(folder);
    return info.isDir() && !info.isSymLink() && isInside(root, folder);
}

bool removeTree(const QString &path)
{
    // The link test comes first because isDir() and exists() look at the target: a link to a
    // folder would be taken for the folder, a dangling one for nothing.
    const QFileInfo info(path);
    if (info.isSymLink())
        return QFile::remove(path);
    if (info.isDir())
        return QDir(path).removeRecursively(); // removes links inside as links
    if (info.exists())
        return QFile::remove(path);
    // Nothing at the path counts as removed, so a repeated call succeeds.
    return true;
}

bool writeAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        // After cancelWriting(), commit() discards the temporary and leaves `path` as it was. The
        // error text is read before this.
        file.cancelWriting();
        file.commit();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool renameReplacing(const QString &from, const QString &to, QString *error)
{
    // rename(2) replaces the target in one step; QFile::rename refuses an existing one.
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool copyReplacing(const QString &from, const QString &to, QString *error)
{
    // Beside the target, so the rename stays within one folder. A leftover from an interrupted
    // copy must go first, as QFile::copy refuses an existing target.
    const QString temp = to + u".adopt"_s;
    QFile::remove(temp);
    QFile source(from);
    if (!source.copy(temp)) {
        if (error)
            *error = source.errorString();
        QFile::remove(temp);
        return false;
    }
    if (!renameReplacing(temp, to, error)) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

std::optional<QByteArray> readFile(const QString &path, qint64 maxBytes)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > maxBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Asks for one byte more than allowed to catch a file that grew after the size check: with a
    // limit of 10, 11 bytes read means none.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes || file.error() != QFile::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace DownloadFiles
