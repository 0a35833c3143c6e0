#pragma once

#include "utils/storage_paths.h"

#include <QString>

// Application directories. Tests (and the sandbox migration) point them at a root of
// their own with setRootForTests(); otherwise QStandardPaths decides. Only the wiring reads
// them; services get the folders they need as a StoragePaths value.
namespace AppPaths {
StoragePaths current();
QString support(); // application-support (AppDataLocation)
QString cache(); // CacheLocation
QString temp(); // TempLocation / merlowave
QString documents(); // the user's documents folder (imports)
void setRootForTests(const QString &root); // empty restores the real locations
} // namespace AppPaths
