/*
 * Hands out the app's folders, choosing between the system's and a substitute root on each call,
 * so a new root reaches later calls but not StoragePaths values already taken.
 */
#include "app_paths.h"

namespace {
QString &root()
{
    static QString r;
    return r;
}
} // namespace

namespace AppPaths {

StoragePaths current()
{
    return root().isEmpty() ? StoragePaths::system() : StoragePaths::under(root());
}

QString support()
{
    return current().support;
}

QString cache()
{
    return current().cache;
}

QString temp()
{
    return current().temp;
}

QString documents()
{
    return current().documents;
}

void setRootForTests(const QString &r)
{
    root() = r;
}

} // namespace AppPaths
