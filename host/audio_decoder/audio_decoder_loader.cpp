#include "audio_decoder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <mutex>

namespace AudioDecoder {

DecodeFn load(QString *error)
{
    static std::once_flag once;
    static DecodeFn decode = nullptr;
    static QString failure;
    std::call_once(once, [] {
        // Installed next to the libraries, else where the build put it (tests, tools).
        const QStringList candidates = {
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("../" MERLOWAVE_AUDIO_DECODER_INSTALLED)),
            QStringLiteral(MERLOWAVE_AUDIO_DECODER_BUILT),
        };
        for (const QString &path : candidates) {
            if (!QFileInfo::exists(path))
                continue;
            // Never unloaded: decodes may run on the pool until the process ends.
            auto *library = new QLibrary(path);
            decode = reinterpret_cast<DecodeFn>(library->resolve(decodeSymbol));
            if (decode)
                return;
            failure = library->errorString();
            delete library;
        }
        if (failure.isEmpty())
            failure = QStringLiteral("the audio decoder is not installed");
    });
    if (!decode && error)
        *error = failure;
    return decode;
}

} // namespace AudioDecoder
