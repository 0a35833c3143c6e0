#pragma once

#include <QString>

// The folders the app keeps files in. The wiring decides them once (the real locations, or a
// test root) and hands them to whatever stores files, so nothing below the app asks globally.
struct StoragePaths {
    QString support; // application support (AppDataLocation)
    QString cache; // CacheLocation
    QString temp; // TempLocation / merlowave
    QString documents; // the user's documents folder (imports)

    // The platform's locations (QStandardPaths).
    static StoragePaths system();
    // support/, cache/, tmp/ and documents/ inside one folder.
    static StoragePaths under(const QString &root);
};
