#include "app_paths.h"

#include <QDir>
#include <QStandardPaths>

namespace {
QString &root()
{
    static QString r;
    return r;
}
QString under(const QString &name)
{
    return QDir(root()).filePath(name);
}
} // namespace

namespace AppPaths {

QString support()
{
    return root().isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : under(QStringLiteral("support"));
}

QString cache()
{
    return root().isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) : under(QStringLiteral("cache"));
}

QString temp()
{
    return root().isEmpty() ? QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(QStringLiteral("merlowave"))
                            : under(QStringLiteral("tmp"));
}

QString documents()
{
    return root().isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : under(QStringLiteral("documents"));
}

void setRootForTests(const QString &r)
{
    root() = r;
}

} // namespace AppPaths
