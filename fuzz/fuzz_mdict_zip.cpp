// Feeds arbitrary bytes to the dictionary import's ZIP reading as an archive: the central directory
// (ZIP64 included), the listing rules, and the extraction of every accepted entry with its size and
// CRC-32 checks. Failures other than the import's own exceptions are findings.
#include "services/dict/mdict/mdict_errors.h"
#include "services/dict/mdict/mdict_zip.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString base = QDir::tempPath() + QStringLiteral("/fuzz_mdict_zip_%1").arg(getpid());
    const QString zip = base + QStringLiteral(".zip");
    const QString target = base + QStringLiteral(".out");
    {
        QFile f(zip);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    try {
        const QList<MdictZip::Entry> entries = MdictZip::dictionaryEntries(zip);
        for (const MdictZip::Entry &entry : entries) {
            QFile::remove(target);
            try {
                MdictZip::Extractor extractor(zip, entry, target);
                extractor.open();
                // A declared size can be huge: a few chunks show the loop, the rest adds nothing.
                for (int chunks = 0; chunks < 8 && extractor.step() > 0; ++chunks) { }
                extractor.finish();
            } catch (const MdictImportException &) {
            } catch (const MdictFileError &) { }
        }
    } catch (const MdictImportException &) { }
    QFile::remove(target);
    return 0;
}
