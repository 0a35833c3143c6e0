/*
 * Finds test data, with the environment variable going before the built-in folder, and keeps the
 * app's root in a temporary folder while a TempAppRoot lives.
 */
#include "test_support.h"

#include "app/app_paths.h"

#include <QDir>

namespace TestSupport {

QString testdata(const QString &relative)
{
    QString root = qEnvironmentVariable("MERLOWAVE_TESTDATA");
    if (root.isEmpty())
        root = QStringLiteral(MERLOWAVE_TESTDATA_DIR);
    return relative.isEmpty() ? root : QDir(root).filePath(relative);
}

TempAppRoot::TempAppRoot()
{
    AppPaths::setRootForTests(dir.path());
}

TempAppRoot::~TempAppRoot()
{
    AppPaths::setRootForTests({});
}

} // namespace TestSupport
