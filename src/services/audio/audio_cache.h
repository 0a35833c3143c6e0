#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Where streamed audio is cached, and which addresses the player may open at all.
namespace AudioCache {

// The player cache folder under the temporary directory; the storage service trims it.
QString playerCacheDir();
// "<player cache>/remote": one stream per stem, sha256hex(url text) + path extension,
// with ".part" while it is filled and ".mime" holding its media type.
QString remoteDir();
QString cacheFilePath(const QString &urlText);
QString partFilePath(const QString &urlText);
QString mimeFilePath(const QString &urlText);
// ".mp3" etc. from the URL's path; empty when there is none or it is not 1-5 letters/digits.
QString pathExtension(const QUrl &url);

// Feed and backend addresses: only http and https with a host are fetched.
bool isFetchableRemote(const QUrl &url);
// The folder of finished downloads.
QString downloadsRoot();
// A "file" URL is played only when it names an existing file inside one of our own folders
// (the downloads root or the player cache), decided on canonical paths so that ".." and
// symbolic links cannot lead outside. Returns the canonical path.
std::optional<QString> ownLocalFile(const QUrl &url);
// Whether `path` lies inside `root` once both are canonical (both must exist).
bool isInside(const QString &path, const QString &root);

} // namespace AudioCache
