#pragma once

#include <QString>

// Application directories. Tests (and the sandbox migration) point them at a root of
// their own with setRootForTests(); otherwise QStandardPaths decides.
namespace AppPaths {
QString support();   // application-support (AppDataLocation)
QString cache();     // CacheLocation
QString temp();      // TempLocation / merlowave
QString documents(); // the user's documents folder (imports)
void setRootForTests(const QString &root); // empty restores the real locations
} // namespace AppPaths
