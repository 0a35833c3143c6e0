#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// The ZIP reading of a dictionary import: the central directory (ZIP64 included) and the data of one
// entry, inflated or copied, with its size and CRC-32 checked. Format failures are
// MdictImportException "mdict.zipInvalid" (or "mdict.zipDuplicateName"), file-system failures
// MdictFileError.
namespace MdictZip {

struct Entry {
    QString name; // as stored, with its folders
    QString baseName; // after the last "/" or "\"
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc32 = 0;
    qint64 compressedSize = 0;
    qint64 uncompressedSize = 0;
    qint64 localHeaderOffset = 0;
};

// The central directory is read whole, so it is bounded first.
inline constexpr qint64 kMaxCentralDirectory = 64 * 1024 * 1024;
inline constexpr qint64 kChunk = 1024 * 1024; // decoded bytes written per step

inline constexpr qint64 kMaxEntries = 10000; // "mdict.zipTooManyFiles" beyond

// Every entry of the central directory, in its order. Names are UTF-8, else Latin-1. A `stop` set
// by another thread ends the listing with MdictImportCancelled.
QList<Entry> centralDirectory(QIODevice &archive, const std::atomic_bool *stop = nullptr);

// The entries a dictionary import takes, in central-directory order: hidden names, "__MACOSX"
// copies and other extensions than .mdx, .mdd and .css are skipped; a second base name equal
// ignoring case fails with "mdict.zipDuplicateName"; encryption and methods other than stored and
// deflated fail. Any other failure is "mdict.zipInvalid".
QList<Entry> dictionaryEntries(QIODevice &archive, const std::atomic_bool *stop = nullptr);
QList<Entry> dictionaryEntries(const QString &zipPath, const std::atomic_bool *stop = nullptr);

// Writes one entry's data to a new file, one chunk per step(), so that a caller can check for
// cancellation between chunks and run each step in a worker (the steps of one extractor must not
// overlap). Nothing is written past the declared size: a deflate bomb fails as soon as it passes
// it.
class Extractor {
public:
    // No I/O yet: open() does it, on whichever thread runs the steps. `onData` sees each written
    // chunk (on the step's thread), so that a digest needs no second read of the file.
    Extractor(
        QString zipPath, Entry entry, QString targetPath, std::function<void(QByteArrayView)> onData = {});
    ~Extractor();
    Extractor(const Extractor &) = delete;
    Extractor &operator=(const Extractor &) = delete;

    // Reads the local header and creates the target, which must not exist yet.
    void open();
    // Decodes and writes the next chunk (flushed); its length, or 0 once the entry is complete.
    qint64 step();
    // Size and CRC-32 against the central directory; closes both files.
    void finish();
    qint64 written() const { return m_written; }

private:
    struct Inflater;
    QString m_zipPath;
    Entry m_entry;
    QString m_targetPath;
    QFile m_archive;
    QFile m_target;
    std::unique_ptr<Inflater> m_inflater;
    std::function<void(QByteArrayView)> m_onData;
    qint64 m_remainingInput = 0;
    qint64 m_written = 0;
    quint32 m_crc = 0;
    bool m_done = false;
};

} // namespace MdictZip
