/*
 * Turns a list of entries into the bytes of an MDict dictionary file: header, key counts, key
 * index, key blocks, then the record blocks with their size table. build() lays these out in
 * memory with the small helpers for numbers, checksums and blocks, and writeTo() stores the
 * result. The version decides the layout: from 2.0 on, numbers are 8 bytes wide and the key index
 * is compressed, while older versions use 4 bytes and a plain index. Entries are written in the
 * order given, without sorting.
 */
#include "mdict_writer.h"

#include <QFile>
#include <QStringEncoder>

#include <cryptopp/ripemd.h>
#include <zlib.h>

#include <cstring>

namespace {

// Big-endian, highest byte first: 0x1234 at width 4 becomes 00 00 12 34. Bits above the width are
// dropped.
void putNumber(QByteArray &out, quint64 v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

quint32 checksum(const QByteArray &data)
{
    return quint32(adler32(1, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

void putLittleEndian(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

QByteArray deflate(const QByteArray &data)
{
    // compressBound() is the worst case, so the output always fits. compress2() then overwrites
    // size with the real length, and the buffer is cut to it.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
        uLong(data.size()), 6);
    out.truncate(qsizetype(size));
    return out;
}

// Four type bytes, the Adler-32 of the unpacked data, then the payload. Only method 2 compresses;
// "abc" with method 0 takes 4 + 4 + 3 = 11 bytes.
QByteArray block(int method, const QByteArray &data)
{
    QByteArray out;
    out.append(char(method));
    out.append(3, '\0');
    putNumber(out, checksum(data), 4);
    out.append(method == 2 ? deflate(data) : data);
    return out;
}

// Each byte is mixed with the previous output byte, its position and a key byte, then its two
// halves are swapped. A first byte 0x78 with key byte 0x01 gives 0x78 ^ 0x36 ^ 0x01 = 0x4F, stored
// as 0xF4. The key must not be empty.
QByteArray encrypt(QByteArray data, const QByteArray &key)
{
    uchar previous = 0x36;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const uchar plain = uchar(data[i]) ^ previous ^ uchar(i & 0xFF) ^ uchar(key[i % key.size()]);
        const uchar b = uchar((plain >> 4) | (plain << 4));
        data[i] = char(b);
        previous = b;
    }
    return data;
}

} // namespace

int MdictWriter::width() const
{
    // A version that is not a number parses as 0 and gets the 4-byte layout.
    return version.toDouble() >= 2.0 ? 8 : 4;
}

bool MdictWriter::utf16() const
{
    const QString e = encoding.toUpper();
    // Without a named encoding, the mdd flag alone selects UTF-16.
    return e.startsWith(QStringLiteral("UTF-16")) || (e.isEmpty() && mdd);
}

QByteArray MdictWriter::encodeKey(const QString &key) const
{
    const QString e = encoding.toUpper();
    if (utf16())
        return QByteArray(reinterpret_cast<const char *>(key.utf16()), key.size() * 2);
    if (e.isEmpty() || e == QStringLiteral("UTF-8"))
        return key.toUtf8();
    // GB18030 is a superset of GBK, so its encoder covers GBK text.
    QStringEncoder encoder(e == QStringLiteral("GBK") ? "GB18030" : e.toLatin1().constData());
    return encoder.encode(key);
}

QByteArray MdictWriter::encodeText(const QString &text) const
{
    QByteArray out = encodeKey(text);
    // The terminator is one code unit wide: two zero bytes for UTF-16, one otherwise.
    out.append(utf16() ? 2 : 1, '\0');
    return out;
}

QByteArray MdictWriter::build() const
{
    const int w = width();
    const bool v2 = w == 8;
    const int unit = utf16() ? 2 : 1;

    // Header.
    QString encryptedValue = encrypted;
    // The flag only replaces a value that says "not encrypted"; any other value is written to the
    // header as set.
    if (encryptKeyIndex && (encryptedValue == QStringLiteral("0") || encryptedValue == QStringLiteral("No")))
        encryptedValue = QStringLiteral("2");
    QString text = QStringLiteral("<Dictionary GeneratedByEngineVersion=\"%1\" RequiredEngineVersion=\"%2\"")
                       .arg(version, requiredVersion.isEmpty() ? version : requiredVersion);
    text += QStringLiteral(" Encrypted=\"%1\"").arg(encryptedValue);
    if (!encoding.isEmpty())
        text += QStringLiteral(" Encoding=\"%1\"").arg(encoding);
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        text += QStringLiteral(" %1=\"%2\"").arg(it.key(), it.value());
    text += QStringLiteral("/>\r\n");
    QByteArray headerBytes;
    if (utf16Header) {
        headerBytes = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        headerBytes.append(2, '\0');
    } else {
        headerBytes = text.toUtf8();
        headerBytes.append('\0');
    }

    // Record space and key ids.
    QByteArray records;
    QList<qint64> ids;
    for (const Entry &e : entries) {
        // A key's id is the offset of its record in the unpacked record data: records of 5 and 3
        // bytes get ids 0 and 5.
        ids.append(records.size());
        records.append(e.record);
    }

    // Key blocks and their index.
    QByteArray keyBlocks, index;
    qint64 keyBlockCount = 0;
    // keysPerBlock must be positive, or the loop would not advance. Five entries at two per block
    // give blocks of 2, 2 and 1.
    for (qsizetype from = 0; from < entries.size(); from += keysPerBlock) {
        const qsizetype to = std::min<qsizetype>(entries.size(), from + keysPerBlock);
        QByteArray data;
        for (qsizetype i = from; i < to; ++i) {
            putNumber(data, quint64(ids[i]), w);
            data.append(encodeKey(entries[i].key));
            data.append(unit, '\0');
        }
        const QByteArray b = block(keyMethod, data);
        keyBlocks.append(b);
        ++keyBlockCount;
        putNumber(index, quint64(to - from), w);
        for (const QString &k : { entries[from].key, entries[to - 1].key }) {
            const QByteArray bytes = encodeKey(k);
            // The length counts code units without the terminator, so "ab" in UTF-16 is 2, not 4.
            // The older layout has a one-byte length and no terminator here.
            putNumber(index, quint64(bytes.size() / unit), v2 ? 2 : 1);
            index.append(bytes);
            if (v2)
                index.append(unit, '\0');
        }
        putNumber(index, quint64(b.size()), w);
        putNumber(index, quint64(data.size()), w);
    }
    QByteArray indexBytes;
    // Bit 2 of the header value asks for this too, so "2" and "3" encrypt the index and "1" does
    // not. It has no effect on the older layout.
    const bool encryptIndex = encryptKeyIndex || (encryptedValue.toInt() & 2);
    if (v2) {
        indexBytes.append("\x02\x00\x00\x00", 4);
        putNumber(indexBytes, checksum(index), 4);
        QByteArray packed = deflate(index);
        if (encryptIndex) {
            // The key comes from the checksum bytes just written plus a fixed tail, so a reader
            // can rebuild it from the file. Those eight leading bytes therefore stay plain, and
            // only the compressed part is encrypted.
            uchar material[8];
            memcpy(material, indexBytes.constData() + 4, 4);
            material[4] = 0x95;
            material[5] = 0x36;
            material[6] = 0;
            material[7] = 0;
            QByteArray key(16, '\0');
            CryptoPP::RIPEMD128().CalculateDigest(
                reinterpret_cast<CryptoPP::byte *>(key.data()), material, 8);
            packed = encrypt(packed, key);
        }
        indexBytes.append(packed);
    } else {
        indexBytes = index;
    }

    QByteArray out;
    putNumber(out, quint64(headerBytes.size()), 4);
    out.append(headerBytes);
    // The header's checksum is the one number real files store little-endian.
    putLittleEndian(out, checksum(headerBytes));
    if (v2) {
        QByteArray counts;
        putNumber(counts, quint64(keyBlockCount), 8);
        putNumber(counts, quint64(entries.size()), 8);
        // The unpacked index size comes before the stored one. The older layout below has no such
        // field and no checksum after its counts.
        putNumber(counts, quint64(index.size()), 8);
        putNumber(counts, quint64(indexBytes.size()), 8);
        putNumber(counts, quint64(keyBlocks.size()), 8);
        out.append(counts);
        putNumber(out, checksum(counts), 4);
    } else {
        putNumber(out, quint64(keyBlockCount), 4);
        putNumber(out, quint64(entries.size()), 4);
        putNumber(out, quint64(indexBytes.size()), 4);
        putNumber(out, quint64(keyBlocks.size()), 4);
    }
    out.append(indexBytes);
    out.append(keyBlocks);

    // Record blocks.
    QList<qint64> cuts = recordBlockCuts;
    // Cuts are byte offsets, so a record may span two blocks. Ten bytes with a block size of 4 are
    // cut at 4, 8 and 10, giving 4, 4 and 2 bytes.
    if (cuts.isEmpty())
        for (qint64 at = recordBlockSize; at < records.size(); at += recordBlockSize)
            cuts.append(at);
    QList<QByteArray> blocks;
    QList<qint64> decompressed;
    qint64 from = 0;
    cuts.append(records.size());
    for (qint64 cut : cuts) {
        // Repeated or backward cuts are skipped, as they would make empty blocks. Only when there
        // is no record data at all is one empty block written.
        if (cut <= from && !(cut == 0 && records.isEmpty()))
            continue;
        const QByteArray data = records.mid(from, cut - from);
        blocks.append(block(recordMethod, data));
        decompressed.append(data.size());
        from = cut;
    }
    qint64 blocksTotal = 0;
    for (const QByteArray &b : blocks)
        blocksTotal += b.size();
    putNumber(out, quint64(blocks.size()), w);
    putNumber(out, quint64(entries.size()), w);
    // The byte size of the table that follows, two numbers per block: three blocks at width 8 take
    // 48.
    putNumber(out, quint64(blocks.size() * 2 * w), w);
    putNumber(out, quint64(blocksTotal), w);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        putNumber(out, quint64(blocks[i].size()), w);
        putNumber(out, quint64(decompressed[i]), w);
    }
    for (const QByteArray &b : blocks)
        out.append(b);
    return out;
}

bool MdictWriter::writeTo(const QString &path) const
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = build();
    return f.write(bytes) == bytes.size();
}
