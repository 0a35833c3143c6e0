/*
 * Builds the four storage folders as path strings, from the platform's locations or below one
 * root; nothing here creates a directory.
 */
#include "utils/storage_paths.h"

#include <QDir>
#include <QStandardPaths>

StoragePaths StoragePaths::system()
{
    // The values follow the member order: support, cache, temp, documents.
    return {
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
        QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
            .filePath(QStringLiteral("merlowave")),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
    };
}

StoragePaths StoragePaths::under(const QString &root)
{
    const QDir dir(root);
    return {
        dir.filePath(QStringLiteral("support")),
        dir.filePath(QStringLiteral("cache")),
        dir.filePath(QStringLiteral("tmp")),
        dir.filePath(QStringLiteral("documents")),
    };
}
