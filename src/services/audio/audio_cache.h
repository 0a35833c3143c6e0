#pragma once

#include "utils/storage_paths.h"

#include <QString>
#include <QUrl>
#include <optional>

// Where streamed audio is cached, and which addresses the player may open at all.
class AudioCache {
public:
    explicit AudioCache(const StoragePaths &paths);

    // The player cache folder under the temporary directory; the storage service trims it.
    QString playerCacheDir() const;
    // "<player cache>/remote": one stream per stem, sha256hex(url text) + path extension,
    // with ".part" while it is filled and ".mime" holding its media type.
    QString remoteDir() const;
    QString cacheFilePath(const QString &urlText) const;
    QString partFilePath(const QString &urlText) const;
    QString mimeFilePath(const QString &urlText) const;
    // The folder of finished downloads.
    QString downloadsRoot() const;
    // A "file" URL is played only when it names an existing file inside one of our own folders
    // (the downloads root or the player cache), decided on canonical paths so that ".." and
    // symbolic links cannot lead outside. Returns the canonical path.
    std::optional<QString> ownLocalFile(const QUrl &url) const;

    // ".mp3" etc. from the URL's path; empty when there is none or it is not 1-5 letters/digits.
    static QString pathExtension(const QUrl &url);
    // Feed and backend addresses: only http and https with a host are fetched.
    static bool isFetchableRemote(const QUrl &url);
    // Whether `path` lies inside `root` once both are canonical (both must exist).
    static bool isInside(const QString &path, const QString &root);

private:
    QString m_temp;
    QString m_support;
};
