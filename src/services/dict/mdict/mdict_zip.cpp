/*
 * Lists the contents of a ZIP archive, picks the entries a dictionary import takes, and unpacks
 * one entry at a time into a new file. The listing works from the back: the end record locates the
 * central directory, whose headers become Entry values that are then filtered by name, extension
 * and method. An Extractor takes one such Entry and is driven in order: open() once, step() until
 * it returns 0, then finish(). The sizes and the CRC-32 it checks against come from the central
 * directory, and a malformed archive is reported through invalid().
 */
#include "services/dict/mdict/mdict_zip.h"

#include "services/dict/mdict/mdict_errors.h"

#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>

#include <limits>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace MdictZip {

namespace {

// Record signatures as u32() reads them: the bytes 50 4B 05 06 in the archive give 0x06054b50.
constexpr quint32 kEndOfCentralDirectory = 0x06054b50;
constexpr quint32 kZip64Locator = 0x07064b50;
constexpr quint32 kZip64End = 0x06064b50;
constexpr quint32 kCentralHeader = 0x02014b50;
constexpr quint32 kLocalHeader = 0x04034b50;
// The end record has 22 fixed bytes and a comment whose length is a 16-bit field, so it starts
// within the last 22 + 65535 = 65557 bytes.
constexpr qint64 kEndSize = 22;
constexpr qint64 kMaxComment = 65535;
constexpr qint64 kCentralHeaderSize = 46;
constexpr qint64 kLocalHeaderSize = 30;
constexpr qint64 kInputChunk = 256 * 1024;

[[noreturn]] void invalid()
{
    throw MdictImportException(u"mdict.zipInvalid"_s);
}

// Little-endian, put together byte by byte, so alignment and the host's byte order don't matter:
// 34 12 gives 0x1234. The uchar casts keep a byte of 0x80 or more from being sign-extended.
quint16 u16(const char *p)
{
    return quint16(uchar(p[0]) | (uchar(p[1]) << 8));
}
quint32 u32(const char *p)
{
    return quint32(u16(p)) | (quint32(u16(p + 2)) << 16);
}
quint64 u64(const char *p)
{
    return quint64(u32(p)) | (quint64(u32(p + 4)) << 32);
}

// Returns exactly `length` bytes or throws. Callers rely on this: they index into the result up to
// that length without checking again.
QByteArray readAt(QIODevice &device, quint64 pos, qint64 length)
{
    if (pos > quint64(std::numeric_limits<qint64>::max()) || !device.seek(qint64(pos)))
        invalid();
    const QByteArray bytes = device.read(length);
    if (bytes.size() != length)
        invalid();
    return bytes;
}

// Bytes that are not valid UTF-8 fall back to Latin-1, which maps each byte to one character and
// so cannot fail: a lone E9 becomes "é".
QString decodeName(const QByteArray &raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(raw);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(raw);
}

QString baseNameOf(const QString &name)
{
    // lastIndexOf() gives -1 when there is no separator, so cut + 1 is 0 and the whole name is
    // returned. A folder entry, which ends in a slash, gets an empty base name.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    return name.mid(cut + 1);
}

// Fills the fields the record marks with all ones from the ZIP64 extra field, in their fixed order.
void applyZip64(
    const QByteArray &extra, quint64 &uncompressed, quint64 &compressed, quint64 &offset, quint32 &disk)
{
    // Noted before anything is overwritten, because the extra field holds only the marked values,
    // packed together. If just the offset is marked, it is the first 8 bytes; if both sizes are
    // marked too, it starts at byte 16.
    const bool needU = uncompressed == 0xFFFFFFFFu;
    const bool needC = compressed == 0xFFFFFFFFu;
    const bool needO = offset == 0xFFFFFFFFu;
    const bool needD = disk == 0xFFFFu;
    if (!needU && !needC && !needO && !needD)
        return;
    qsizetype p = 0;
    // The extra field is a series of blocks, each with a 2-byte id, a 2-byte payload size and the
    // payload. Blocks other than ZIP64 (id 0x0001) are stepped over.
    while (p + 4 <= extra.size()) {
        const quint16 id = u16(extra.constData() + p);
        const quint16 size = u16(extra.constData() + p + 2);
        if (p + 4 + size > extra.size())
            invalid();
        if (id == 0x0001) {
            const char *f = extra.constData() + p + 4;
            qsizetype left = size;
            auto take64 = [&](quint64 &value) {
                if (left < 8)
                    invalid();
                value = u64(f);
                f += 8;
                left -= 8;
            };
            if (needU)
                take64(uncompressed);
            if (needC)
                take64(compressed);
            if (needO)
                take64(offset);
            if (needD) {
                if (left < 4)
                    invalid();
                disk = u32(f);
            }
            return;
        }
        p += 4 + size;
    }
    // A field was marked but there is no ZIP64 block, so its real value is unknown.
    invalid();
}

} // namespace

QList<Entry> centralDirectory(QIODevice &archive, const std::atomic_bool *stop)
{
    const qint64 size = archive.size();
    if (size < kEndSize)
        invalid();
    const qint64 tailLength = std::min(size, kEndSize + kMaxComment);
    const qint64 tailStart = size - tailLength;
    const QByteArray tail = readAt(archive, quint64(tailStart), tailLength);
    qint64 end = -1;
    // Searched from the back so that the last match wins. The signature bytes may also occur by
    // chance, so the comment length must fit in what remains of the file too.
    for (qint64 i = tailLength - kEndSize; i >= 0; --i) {
        const char *p = tail.constData() + i;
        if (u32(p) == kEndOfCentralDirectory && i + kEndSize + u16(p + 20) <= tailLength) {
            end = i;
            break;
        }
    }
    if (end < 0)
        invalid();
    const char *e = tail.constData() + end;
    const qint64 endPos = tailStart + end;
    quint64 disk = u16(e + 4);
    quint64 directoryDisk = u16(e + 6);
    quint64 onThisDisk = u16(e + 8);
    quint64 count = u16(e + 10);
    quint64 directorySize = u32(e + 12);
    quint64 directoryOffset = u32(e + 16);
    // The directory must end at or before this position: the end record, or the ZIP64 record when
    // there is one.
    quint64 limit = quint64(endPos);
    // A ZIP64 locator takes the 20 bytes right before the end record. When its signature is there,
    // the record it points to replaces all six values read above.
    if (endPos >= 20) {
        const QByteArray locator = readAt(archive, quint64(endPos - 20), 20);
        if (u32(locator.constData()) == kZip64Locator) {
            const quint32 locatorDisk = u32(locator.constData() + 4);
            const quint64 recordPos = u64(locator.constData() + 8);
            const quint32 disks = u32(locator.constData() + 16);
            if (locatorDisk != 0 || disks > 1 || recordPos + 56 > quint64(endPos - 20))
                invalid();
            const QByteArray record = readAt(archive, recordPos, 56);
            const char *r = record.constData();
            if (u32(r) != kZip64End)
                invalid();
            disk = u32(r + 16);
            directoryDisk = u32(r + 20);
            onThisDisk = u64(r + 24);
            count = u64(r + 32);
            directorySize = u64(r + 40);
            directoryOffset = u64(r + 48);
            limit = recordPos;
        }
    }
    // One file, one disk; a directory that fits before its end record and holds its count.
    if (disk != 0 || directoryDisk != 0 || onThisDisk != count || count == 0)
        invalid();
    // The order matters: directorySize is known not to exceed limit before it is subtracted, or
    // the unsigned difference would wrap around. Dividing avoids an overflow in count * 46; a
    // directory of 460 bytes can hold at most 10 headers.
    if (directorySize > quint64(kMaxCentralDirectory) || directorySize > limit
        || directoryOffset > limit - directorySize || count > directorySize / kCentralHeaderSize)
        invalid();
    // Checked before the reserve() below, which allocates by this count.
    if (count > quint64(kMaxEntries))
        throw MdictImportException(
            u"mdict.zipTooManyFiles"_s, { { u"count"_s, QString::number(kMaxEntries) } });
    const QByteArray directory = readAt(archive, directoryOffset, qint64(directorySize));

    QList<Entry> entries;
    entries.reserve(qsizetype(count));
    qsizetype p = 0;
    for (quint64 i = 0; i < count; ++i) {
        if (stop && (i % 256) == 0 && stop->load(std::memory_order_relaxed))
            throw MdictImportCancelled();
        if (p + kCentralHeaderSize > directory.size())
            invalid();
        const char *h = directory.constData() + p;
        if (u32(h) != kCentralHeader)
            invalid();
        const quint16 nameLength = u16(h + 28);
        const quint16 extraLength = u16(h + 30);
        const quint16 commentLength = u16(h + 32);
        // The name, the extra field and the comment follow the fixed 46 bytes in this order; the
        // next header starts right after them.
        const qsizetype next = p + kCentralHeaderSize + nameLength + extraLength + commentLength;
        if (next > directory.size())
            invalid();
        Entry entry;
        entry.flags = u16(h + 8);
        entry.method = u16(h + 10);
        entry.crc32 = u32(h + 16);
        quint64 compressed = u32(h + 20);
        quint64 uncompressed = u32(h + 24);
        quint32 startDisk = u16(h + 34);
        quint64 offset = u32(h + 42);
        applyZip64(directory.mid(p + kCentralHeaderSize + nameLength, extraLength), uncompressed, compressed,
            offset, startDisk);
        // Entry holds signed sizes. A larger value would turn negative in the casts below and get
        // past the comparisons in Extractor.
        constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
        if (startDisk != 0 || compressed > kMax || uncompressed > kMax || offset > kMax)
            invalid();
        entry.compressedSize = qint64(compressed);
        entry.uncompressedSize = qint64(uncompressed);
        entry.localHeaderOffset = qint64(offset);
        entry.name = decodeName(directory.mid(p + kCentralHeaderSize, nameLength));
        entry.baseName = baseNameOf(entry.name);
        entries.append(entry);
        p = next;
    }
    return entries;
}

QList<Entry> dictionaryEntries(QIODevice &archive, const std::atomic_bool *stop)
{
    static const QStringList kinds { u".mdx"_s, u".mdd"_s, u".css"_s };
    QList<Entry> accepted;
    QSet<QString> seen; // accepted base names, case folded
    for (const Entry &entry : centralDirectory(archive, stop)) {
        if (stop && stop->load(std::memory_order_relaxed))
            throw MdictImportCancelled();
        const QString &base = entry.baseName;
        // This also skips the "._name" companions that macOS adds next to real files.
        if (base.startsWith(u'.'))
            continue;
        bool macCopy = false;
        // Compared as whole path parts, split at both separators, so "my__MACOSX/a.mdx" is kept.
        for (const QStringView part : QStringView(entry.name).tokenize(u'/'))
            for (const QStringView piece : part.tokenize(u'\\'))
                macCopy = macCopy || piece == u"__MACOSX";
        if (macCopy)
            continue;
        const qsizetype dot = base.lastIndexOf(u'.');
        if (dot < 0 || !kinds.contains(base.mid(dot).toLower()))
            continue;
        // A set that did not grow already held the name. Folders are dropped, so "a/X.mdx" and
        // "b/x.MDX" would end up as the same file. Only entries that passed the filters above are
        // counted.
        const qsizetype before = seen.size();
        seen.insert(base.toCaseFolded());
        if (seen.size() == before)
            throw MdictImportException(u"mdict.zipDuplicateName"_s, { { u"name"_s, base } });
        // Bit 0 of the flags means encrypted; method 0 is stored and 8 is deflate. Tested after
        // the filters, so an encrypted file of another kind does not fail the import.
        if ((entry.flags & 1) || (entry.method != 0 && entry.method != 8))
            invalid();
        // The base name becomes a file name: no control characters (a NUL would cut the path).
        for (const QChar c : base)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                invalid();
        accepted.append(entry);
    }
    return accepted;
}

QList<Entry> dictionaryEntries(const QString &zipPath, const std::atomic_bool *stop)
{
    // A FIFO would block the open; nothing but a regular file is an archive.
    QFile file(zipPath);
    if (!QFileInfo(zipPath).isFile() || !file.open(QIODevice::ReadOnly))
        invalid();
    return dictionaryEntries(file, stop);
}

// The zlib state of a deflated entry; a stored entry has none. `ready` is set only after
// inflateInit2() succeeded, so that inflateEnd() never runs on a stream that was not set up.
// `input` has to stay alive and unchanged while stream.next_in points into it.
struct Extractor::Inflater {
    z_stream stream {};
    QByteArray input;
    bool ready = false;
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
};

Extractor::Extractor(
    QString zipPath, Entry entry, QString targetPath, std::function<void(QByteArrayView)> onData)
    : m_zipPath(std::move(zipPath))
    , m_entry(std::move(entry))
    , m_targetPath(std::move(targetPath))
    , m_onData(std::move(onData))
{ }

// Defined here, where Inflater is a complete type, as the unique_ptr needs it to delete one.
Extractor::~Extractor() = default;

void Extractor::open()
{
    m_archive.setFileName(m_zipPath);
    if (!QFileInfo(m_zipPath).isFile() || !m_archive.open(QIODevice::ReadOnly))
        throw MdictFileError(u"Cannot read the archive"_s);
    // For an archive shorter than 30 bytes the right side is negative, so every offset from the
    // central directory fails.
    if (m_entry.localHeaderOffset > m_archive.size() - kLocalHeaderSize)
        invalid();
    const QByteArray header = readAt(m_archive, quint64(m_entry.localHeaderOffset), kLocalHeaderSize);
    if (u32(header.constData()) != kLocalHeader)
        invalid();
    // The local header's sizes are not trusted (they may be zero with a data descriptor): the
    // central directory's are used.
    const qint64 data = m_entry.localHeaderOffset + kLocalHeaderSize + u16(header.constData() + 26)
        + u16(header.constData() + 28);
    // If `data` lies past the end of the file, the difference is negative and the entry fails here
    // as well.
    if (m_entry.compressedSize > m_archive.size() - data || !m_archive.seek(data))
        invalid();
    m_remainingInput = m_entry.compressedSize;
    if (m_entry.method == 8) {
        m_inflater = std::make_unique<Inflater>();
        // Negative window bits select raw deflate, without the zlib header and checksum, which is
        // how ZIP stores it.
        if (inflateInit2(&m_inflater->stream, -MAX_WBITS) != Z_OK)
            throw MdictFileError(u"Cannot start inflating"_s);
        m_inflater->ready = true;
    } else if (m_entry.method != 0) {
        invalid();
    }
    // The target is created last, so an entry refused above leaves no file behind.
    m_target.setFileName(m_targetPath);
    if (!m_target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw MdictFileError(u"Cannot create "_s + QFileInfo(m_targetPath).fileName());
}

qint64 Extractor::step()
{
    if (m_done)
        return 0;
    // At most one byte past the declared size is ever decoded, and none of it written.
    const qint64 left = m_entry.uncompressedSize - m_written;
    const qint64 room = left >= kChunk ? kChunk : left + 1;
    QByteArray out;
    if (!m_inflater) {
        const qint64 n = std::min(room, m_remainingInput);
        // As room is at least 1, n is 0 only when the stored data is used up.
        if (n == 0) {
            m_done = true;
            return 0;
        }
        out = m_archive.read(n);
        if (out.size() != n)
            invalid();
        m_remainingInput -= n;
    } else {
        z_stream &z = m_inflater->stream;
        out.resize(room);
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(room);
        // Runs until the output is full or the stream ends. Input that zlib has not consumed stays
        // in the stream for the next step, and more is read only once it is used up.
        while (z.avail_out > 0) {
            if (z.avail_in == 0 && m_remainingInput > 0) {
                m_inflater->input = m_archive.read(std::min(kInputChunk, m_remainingInput));
                if (m_inflater->input.isEmpty())
                    invalid();
                m_remainingInput -= m_inflater->input.size();
                z.next_in = reinterpret_cast<Bytef *>(m_inflater->input.data());
                z.avail_in = uInt(m_inflater->input.size());
            }
            const int r = inflate(&z, Z_NO_FLUSH);
            if (r == Z_STREAM_END) {
                m_done = true;
                break;
            }
            // Z_BUF_ERROR here means the data ended before the stream did.
            if (r != Z_OK)
                invalid();
        }
        // Cuts the buffer down to the bytes actually decoded.
        out.resize(room - qint64(z.avail_out));
    }
    // Comes before the checksum, the callback and the write, so surplus data reaches none of them.
    if (m_written + out.size() > m_entry.uncompressedSize)
        invalid();
    // A running CRC-32: each chunk continues from the value of the one before, starting at 0.
    m_crc = quint32(crc32(m_crc, reinterpret_cast<const Bytef *>(out.constData()), uInt(out.size())));
    if (m_onData)
        m_onData(out);
    if (m_target.write(out) != out.size() || !m_target.flush())
        throw MdictFileError(u"Cannot write "_s + QFileInfo(m_targetPath).fileName());
    m_written += out.size();
    return out.size();
}

void Extractor::finish()
{
    // Everything is released and both files are closed before the first throw, so a caller can
    // remove the target after a failure.
    m_inflater.reset();
    m_archive.close();
    const bool flushed = m_target.flush();
    m_target.close();
    if (!flushed)
        throw MdictFileError(u"Cannot write "_s + QFileInfo(m_targetPath).fileName());
    // The size alone is not enough: m_done also requires that the end of the data was seen, as a
    // deflate stream may be cut off right after its last byte of output.
    if (!m_done || m_written != m_entry.uncompressedSize || m_crc != m_entry.crc32)
        invalid();
}

} // namespace MdictZip
