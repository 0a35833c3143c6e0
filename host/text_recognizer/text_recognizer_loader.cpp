/*
 * Opens the text recognizer plugin on the first call and gives later callers the same result,
 * whether success or failure. Candidate paths are tried in order; the first one whose table has
 * all three calls wins, and otherwise the reason of the last one that failed is kept.
 */
#include "text_recognizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <mutex>

namespace TextRecognizer {

const Calls *load(QString *error)
{
    static std::once_flag once;
    static const Calls *calls = nullptr;
    static QString failure;
    // Threads that arrive during the first call wait here until the search is over. After that the
    // statics are only read, so they need no lock.
    std::call_once(once, [] {
        // Installed next to the libraries, else where the build put it (tests, tools).
        const QStringList candidates = {
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("../" MERLOWAVE_TEXT_RECOGNIZER_INSTALLED)),
            QStringLiteral(MERLOWAVE_TEXT_RECOGNIZER_BUILT),
        };
        for (const QString &path : candidates) {
            if (!QFileInfo::exists(path))
                continue;
            // Never unloaded: engines live until the process ends.
            auto *library = new QLibrary(path);
            if (auto entry = reinterpret_cast<EntryFn>(library->resolve(entrySymbol)))
                calls = entry();
            if (calls && calls->create && calls->destroy && calls->recognize)
                return;
            calls = nullptr;
            failure = library->errorString();
            delete library;
        }
        if (failure.isEmpty())
            failure = QStringLiteral("the text recognizer is not installed");
    });
    if (!calls && error)
        *error = failure;
    return calls;
}

} // namespace TextRecognizer
