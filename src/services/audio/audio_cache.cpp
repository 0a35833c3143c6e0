/*
 * Derives the cache file names of a streamed address and decides which addresses may be played.
 * The path builders only join strings and create nothing on disk; the file system is consulted
 * just when a local file is checked against the app's own folders.
 */
#include "audio_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

AudioCache::AudioCache(const StoragePaths &paths)
    : m_temp(paths.temp)
    , m_support(paths.support)
{ }

QString AudioCache::playerCacheDir() const
{
    return QDir(m_temp).filePath(QStringLiteral("audio_cache"));
}

QString AudioCache::remoteDir() const
{
    return QDir(playerCacheDir()).filePath(QStringLiteral("remote"));
}

QString AudioCache::pathExtension(const QUrl &url)
{
    const QString path = url.path();
    // Only the last path segment counts, so "/a.b/show" has no extension and "/a.b/show.tar.gz"
    // has ".gz". The query is not part of the path.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString ext = name.mid(dot);
    static const QRegularExpression valid(
        QRegularExpression::anchoredPattern(QStringLiteral("\\.[A-Za-z0-9]{1,5}")));
    return valid.match(ext).hasMatch() ? ext : QString();
}

QString AudioCache::cacheFilePath(const QString &urlText) const
{
    // The whole text is hashed, query included, so addresses that differ only there get separate
    // files. The 64 hex digits fit a file name whatever the address contains.
    const QByteArray digest = QCryptographicHash::hash(urlText.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(remoteDir()).filePath(QString::fromLatin1(digest) + pathExtension(QUrl(urlText)));
}

QString AudioCache::partFilePath(const QString &urlText) const
{
    // Added after the extension, as in "<hash>.mp3.part".
    return cacheFilePath(urlText) + QStringLiteral(".part");
}

QString AudioCache::mimeFilePath(const QString &urlText) const
{
    return cacheFilePath(urlText) + QStringLiteral(".mime");
}

bool AudioCache::isFetchableRemote(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString AudioCache::downloadsRoot() const
{
    return QDir(m_support).filePath(QStringLiteral("episode_downloads"));
}

bool AudioCache::isInside(const QString &path, const QString &root)
{
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    if (canonicalRoot.isEmpty() || canonicalPath.isEmpty())
        return false;
    // The slash keeps "/x/remote2" from passing as inside "/x/remote"; the root itself does not
    // count as inside either.
    return canonicalPath.startsWith(canonicalRoot + QLatin1Char('/'));
}

std::optional<QString> AudioCache::ownLocalFile(const QUrl &url) const
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    for (const QString &root : { downloadsRoot(), playerCacheDir() }) {
        // The canonical path that was checked is the one returned, so the player does not go
        // through a link again.
        if (isInside(path, root))
            return info.canonicalFilePath();
    }
    return std::nullopt;
}
