// Feeds arbitrary bytes to the MDict reader as a file: header, key index and blocks, record table
// and the check of every record block at opening (the streamed inflation), record reads (exact and
// trimmed keys) and the record walk. Any outcome but a QuillmarkError is a finding.
#include "quillmark/quillmark.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString base = QDir::tempPath() + QStringLiteral("/fuzz_mdict_%1").arg(getpid());
    // The first byte picks the kind: .mdx keys default to UTF-8, .mdd keys to UTF-16.
    const QString path = base + ((size && (data[0] & 1)) ? QStringLiteral(".mdd") : QStringLiteral(".mdx"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    Quillmark q(path);
    try {
        q.initDict();
        const auto &keys = q.keyList();
        for (qsizetype i = 0; i < keys.size() && i < 16; ++i) {
            // Odd keys by their trimmed form, which may reach a key stored with white space.
            const QStringView key = i % 2 ? keys.text(i).trimmed() : keys.text(i);
            if (const auto info = q.locate(key)) {
                try {
                    if (q.isMdx())
                        q.readOneMdx(*info);
                    else
                        q.readOneMdd(*info);
                } catch (const QuillmarkError &) { }
            }
        }
        int items = 0;
        q.readWithOffset([&](QStringView, const RecordOffsetInfo &) { return ++items < 64; });
    } catch (const QuillmarkError &) { }
    QFile::remove(path);
    return 0;
}
