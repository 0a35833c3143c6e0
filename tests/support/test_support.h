#pragma once

#include <QString>
#include <QTemporaryDir>

namespace TestSupport {
// ../shared/testdata (MERLOWAVE_TESTDATA overrides).
QString testdata(const QString &relative = {});
// Points AppPaths at a fresh temporary root for the life of the returned object.
struct TempAppRoot {
    TempAppRoot();
    ~TempAppRoot();
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
};
} // namespace TestSupport
