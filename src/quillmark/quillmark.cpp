/*
 * Opens an MDX or MDD dictionary, finds headwords and reads their records. Opening reads the
 * header on the calling thread, then parses keys and the record table on a worker that has its own
 * object and file handle; finishInit moves the result in, and must run before lookups. A lookup
 * turns a headword into slices of compressed blocks, and reading decodes those slices through a
 * cache that drops the least recently used blocks. A separate walk reports every record's place in
 * file order. Malformed input ends in a QuillmarkError.
 */
#include "quillmark/quillmark.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <cryptopp/ripemd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;
using QuillmarkCodec::kMaxBlockBytes;

namespace {

// Limit on the summed slice lengths of one record, 268,435,456 bytes, tested before the output
// buffer is allocated.
constexpr qint64 kMaxRecordBytes = 256ll * 1024 * 1024;
// Decoded key blocks of one file, all told; each costs about its size again in the key list.
constexpr qint64 kMaxKeyDataBytes = 1024ll * 1024 * 1024;
// Record blocks up to this size are decoded whole and cached; larger ones are streamed, handing out
// only the record's bytes.
constexpr qint64 kWholeBlockBytes = 8ll * 1024 * 1024;

// Being marked noreturn, it lets a failed check stand alone: the code after it may rely on the
// condition without a return of its own.
[[noreturn]] void fail(const QString &message)
{
    throw QuillmarkError(message);
}

// Big-endian unsigned number of `width` bytes; values past the signed range come back negative
// and are refused by the callers' range checks.
qint64 readNumber(QByteArrayView bytes, qsizetype offset, int width)
{
    // Written as a subtraction because offset + width could overflow for a huge offset. An offset
    // past the end makes the right side negative and is refused too.
    if (offset < 0 || width > bytes.size() - offset)
        fail(u"Unexpected end of data"_s);
    // Each step moves the earlier bytes up by eight bits, so 00 00 01 02 gives 1 * 256 + 2 = 258.
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | uchar(bytes[offset + i]);
    return qint64(v);
}

// Reads exactly n bytes, checking n against what remains of the file before allocating.
QByteArray readExact(QFile &file, qint64 n)
{
    // Sizes come straight from the file, and an 8-byte one may have turned negative in readNumber,
    // so both ends of the range are tested.
    if (n < 0 || n > file.size() - file.pos())
        fail(u"Unexpected end of file"_s);
    QByteArray out = file.read(n);
    if (out.size() != n)
        fail(u"Unexpected end of file"_s);
    return out;
}

// A FIFO or device would block the open (or the reads) for ever.
void openRegular(QFile &file)
{
    if (!QFileInfo(file.fileName()).isFile())
        fail(u"Not a regular file"_s);
    if (!file.open(QIODevice::ReadOnly))
        fail(u"Cannot open dictionary file"_s);
}

// Works in a single pass and does not look again at what it has inserted: "&amp;lt;" becomes
// "&lt;" and stays so. Unknown names and impossible code points are left as written.
QString htmlUnescape(const QString &in)
{
    static const QHash<QString, QString> named {
        { u"amp"_s, u"&"_s },
        { u"lt"_s, u"<"_s },
        { u"gt"_s, u">"_s },
        { u"quot"_s, u"\""_s },
        { u"apos"_s, u"'"_s },
        { u"nbsp"_s, QString(QChar(0xA0)) },
        { u"copy"_s, u"\u00A9"_s },
        { u"reg"_s, u"\u00AE"_s },
        { u"middot"_s, u"\u00B7"_s },
        { u"ndash"_s, u"\u2013"_s },
        { u"mdash"_s, u"\u2014"_s },
        { u"hellip"_s, u"\u2026"_s },
        { u"lsquo"_s, u"\u2018"_s },
        { u"rsquo"_s, u"\u2019"_s },
        { u"ldquo"_s, u"\u201C"_s },
        { u"rdquo"_s, u"\u201D"_s },
        { u"laquo"_s, u"\u00AB"_s },
        { u"raquo"_s, u"\u00BB"_s },
        { u"times"_s, u"\u00D7"_s },
        { u"deg"_s, u"\u00B0"_s },
    };
    static const QRegularExpression ref(u"&(#[0-9]+|#[xX][0-9a-fA-F]+|[A-Za-z][A-Za-z0-9]*);"_s);
    QString out;
    qsizetype last = 0;
    auto it = ref.globalMatch(in);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString body = m.captured(1);
        QString rep;
        if (body.startsWith(u'#')) {
            bool ok = false;
            const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
            const uint cp = hex ? body.mid(2).toUInt(&ok, 16) : body.mid(1).toUInt(&ok, 10);
            // Refuses zero, surrogates and anything above the Unicode range; ok is false when the
            // digits do not fit a uint. The replacement then stays empty and the reference is kept
            // as text.
            if (ok && cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                const char32_t c = cp;
                rep = QString::fromUcs4(&c, 1);
            }
        } else {
            rep = named.value(body);
        }
        // Skipping without moving last leaves the reference inside the stretch that the next
        // append copies.
        if (rep.isEmpty())
            continue;
        out += QStringView(in).sliced(last, m.capturedStart() - last);
        out += rep;
        last = m.capturedEnd();
    }
    out += QStringView(in).sliced(last);
    return out;
}

} // namespace

// ---- key list ----

void QuillmarkKeyList::pushKey(qint64 id)
{
    // The key's text must already be in the buffer, since its end is recorded as the buffer's
    // present length. Ends are kept in 32 bits to save memory, hence the limit.
    if (quint64(m_text.size()) > 0xFFFFFFFFull)
        fail(u"Key index too large"_s);
    m_ids.push_back(id);
    m_ends.push_back(quint32(m_text.size()));
}

void QuillmarkKeyList::squeeze()
{
    m_ids.shrink_to_fit();
    m_ends.shrink_to_fit();
    m_text.squeeze();
}

// Counts capacity and not size, so spare room left by growth is included until squeeze is called.
// Text takes two bytes per UTF-16 unit.
qint64 QuillmarkKeyList::memoryBytes() const
{
    return qint64(m_ids.capacity() * sizeof(qint64) + m_ends.capacity() * sizeof(quint32))
        + qint64(m_text.capacity()) * 2;
}

// ---- opening ----

Quillmark::Quillmark(QString path)
    : m_path(std::move(path))
    , m_mdx(m_path.toLower().endsWith(u".mdx"_s))
{ }

Quillmark::~Quillmark() = default;

void Quillmark::openMain()
{
    if (m_file)
        return;
    // The file is held in a local until it has opened. If opening throws, m_file stays null and a
    // later call tries again, where otherwise it would return early with an unopened file.
    auto file = std::make_unique<QFile>(m_path);
    openRegular(*file);
    m_file = std::move(file);
}

// Everything the worker needs is copied here, so it does not have to touch this object while it
// parses.
Quillmark::InitParams Quillmark::paramsFor(const QuillmarkInitOptions &o) const
{
    return { m_path, m_keyBlockOffset, m_version, m_numberWidth, m_encrypt, m_decoder.encoding(), o.readKeys,
        o.readRecordBlockInfo };
}

QFuture<QuillmarkInitData> Quillmark::startInit(const QuillmarkInitOptions &options)
{
    openMain();
    // Keys and record table cannot be parsed without the header's version, number width and
    // encoding, so it is read on demand even when not asked for. The flag is set after readHeader
    // returns; a header that throws is read again next time.
    if (options.readHeader || (!m_headerRead && (options.readKeys || options.readRecordBlockInfo))) {
        readHeader();
        m_headerRead = true;
    }
    if (!options.readKeys && !options.readRecordBlockInfo)
        return QtFuture::makeReadyFuture(QuillmarkInitData {});
    // The parameters are taken now, after the header has been read. The caller must hand the
    // result to finishInit with the same options.
    return QtConcurrent::run(&Quillmark::initDictIsolate, paramsFor(options));
}

// The blocking form: it waits for the worker and then installs the result on the calling thread.
void Quillmark::initDict(const QuillmarkInitOptions &options)
{
    QFuture<QuillmarkInitData> parse = startInit(options);
    parse.waitForFinished();
    finishInit(options, parse.result());
}

void Quillmark::finishInit(const QuillmarkInitOptions &options, QuillmarkInitData data)
{
    // When nothing was parsed, data holds just its defaults, and going on would overwrite the
    // entry count and record offset with them.
    if (!options.readKeys && !options.readRecordBlockInfo)
        return;
    if (options.readKeys && data.keyList) {
        m_keys = std::move(*data.keyList);
        m_keyDataBytes = data.keyDataBytes;
        // The lookup tables hold indexes into m_keys, so they are stale as soon as the key list is
        // replaced.
        rebuildLookupKeyList();
    }
    m_numEntries = data.numEntries;
    m_recordBlockOffset = data.recordBlockOffset;
    if (options.readRecordBlockInfo && data.recordBlocks) {
        m_recordBlocks = std::move(data.recordBlocks);
        m_total = data.totalDecompressed;
        // Needs m_recordBlockOffset, m_numberWidth and the new block table in place, so it comes
        // after those assignments.
        buildRecordBlockIndex();
    }
}

// Runs on the worker with an object and file handle of its own, so file position and fields are
// not shared with the caller. The header is not read again: its results arrive in p.
QuillmarkInitData Quillmark::initDictIsolate(const InitParams &p)
{
    Quillmark q(p.path);
    q.openMain();
    q.m_keyBlockOffset = p.keyBlockOffset;
    q.m_version = p.version;
    q.m_numberWidth = p.numberWidth;
    q.m_encrypt = p.encrypt;
    q.configureEncoding(p.encoding);
    QuillmarkInitData data;
    if (p.readKeys) {
        data.keyList = q.readKeys(&data.keyDataBytes);
        data.keyList->squeeze();
    } else if (p.readRecordBlockInfo) {
        // The record table is located from the end of the key section, so that section must be
        // measured even when its keys are not wanted.
        q.skipKeys();
    }
    data.numEntries = q.m_numEntries;
    data.recordBlockOffset = q.m_recordBlockOffset;
    if (p.readRecordBlockInfo) {
        if (!q.m_file->seek(q.m_recordBlockOffset))
            fail(u"Unexpected end of file"_s);
        data.recordBlocks = q.readRecordBlockInfoFrom(*q.m_file);
        // Nothing could ever be read from it.
        if (data.recordBlocks->isEmpty())
            fail(u"No record blocks"_s);
        // A block's place in the record space is the sum of the sizes declared before it, so one
        // wrong size misplaces every later record: each block must come to what it declares.
        // Streamed, nothing kept; stored blocks cost only their header.
        const int w = q.m_numberWidth;
        // The first block follows a header of four numbers and a table of two numbers per block.
        // With 8-byte numbers and three blocks that is 32 + 48 = 80 bytes after the start of the
        // section.
        qint64 offset = q.m_recordBlockOffset + 4 * w + 2 * w * qint64(data.recordBlocks->size());
        // Only the last block may inflate shorter than it declares (writers pad it; nothing lies
        // after it to misplace): its size is then what it holds.
        const qsizetype last = data.recordBlocks->size() - 1;
        for (qsizetype i = 0; i <= last; ++i) {
            const auto [compressed, decompressed] = data.recordBlocks->at(i);
            if (!q.m_file->seek(offset))
                fail(u"Unexpected end of file"_s);
            const qint64 held = QuillmarkCodec::decodeBlockRange(
                *q.m_file, compressed, decompressed, 0, 0, nullptr, i == last);
            if (held != decompressed)
                (*data.recordBlocks)[i].second = held;
            offset += compressed;
        }
        // Summed after the loop, so that the total uses the last block's corrected size. It
        // becomes the end of the last key's record.
        for (const auto &b : *data.recordBlocks)
            data.totalDecompressed += b.second;
    }
    q.close();
    return data;
}

// ---- header ----

void Quillmark::readHeader()
{
    QFile &f = *m_file;
    if (!f.seek(0))
        fail(u"Unexpected end of file"_s);
    const qint64 length = readNumber(readExact(f, 4), 0, 4);
    const QByteArray bytes = readExact(f, length);
    // The text is framed by four length bytes before it and four bytes after it, which are not
    // read here. A length of 1000 puts the key section at 1008.
    m_keyBlockOffset = length + 8;
    QString text;
    const qsizetype n = bytes.size();
    // The encoding of the header is judged from its bytes: two closing zeros mean UTF-16LE with
    // its terminator, which is cut off before decoding.
    if (n >= 2 && bytes[n - 1] == 0 && bytes[n - 2] == 0) {
        text = QStringDecoder(QStringConverter::Utf16LE).decode(QByteArrayView(bytes).first(n - 2));
    } else if (n >= 2 && n % 2 == 0 && bytes[0] != 0 && bytes[1] == 0) {
        // UTF-16 text without its terminating NUL (some writers leave it out): read as UTF-8 it
        // would hold no attribute at all.
        text = QStringDecoder(QStringConverter::Utf16LE).decode(bytes);
    } else {
        // The last byte is dropped as the terminator, and the max keeps an empty header from
        // giving a negative length. Stateless makes an incomplete sequence at the end count as an
        // error.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(QByteArrayView(bytes).first(std::max<qsizetype>(0, n - 1)));
        if (utf8.hasError())
            fail(u"Invalid MDict header"_s);
    }
    parseHeader(text);
}

void Quillmark::parseHeader(const QString &text)
{
    // Dots match line breaks because a StyleSheet value spans several lines. The lazy match ends
    // each value at the next quote.
    static const QRegularExpression attr(
        u"(\\w+)=\"(.*?)\""_s, QRegularExpression::DotMatchesEverythingOption);
    m_header.clear();
    auto it = attr.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        m_header.insert(m.captured(1), m.captured(2));
    }

    QString encoding = m_header.value(u"Encoding"_s);
    // Without a declared encoding the file extension decides: UTF-8 for .mdx, UTF-16 for other
    // files.
    if (encoding.isEmpty())
        encoding = m_mdx ? u"UTF-8"_s : u"UTF-16"_s;
    const QString upper = encoding.toUpper();
    // GB18030 extends both, so one decoder serves all three names.
    if (upper == u"GBK" || upper == u"GB2312")
        encoding = u"GB18030"_s;

    // An absent attribute counts as "No". Numbers are kept as bit flags: decodeKeyBlockInfo tests
    // the bit worth 2, so "2" and "3" both turn on decryption of the key index.
    const auto encrypted = m_header.constFind(u"Encrypted"_s);
    if (encrypted == m_header.cend() || *encrypted == u"No") {
        m_encrypt = 0;
    } else if (*encrypted == u"Yes") {
        m_encrypt = 1;
    } else {
        bool ok = false;
        m_encrypt = encrypted->toInt(&ok);
        if (!ok)
            fail(u"Invalid Encrypted value"_s);
    }

    m_styles.clear();
    const auto sheet = m_header.constFind(u"StyleSheet"_s);
    if (sheet != m_header.cend() && !sheet->isEmpty()) {
        static const QRegularExpression breaks(u"\r\n|\r|\n"_s);
        QStringList lines = sheet->split(breaks);
        // A closing line break leaves one empty piece after the split. With "1\n<b>\n</b>\n" there
        // are four pieces, and dropping the last gives the group of three that is needed: number,
        // opening text, closing text.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        if (lines.size() % 3 != 0)
            fail(u"Invalid style sheet"_s);
        for (qsizetype i = 0; i < lines.size(); i += 3)
            m_styles.insert(lines[i], { htmlUnescape(lines[i + 1]), htmlUnescape(lines[i + 2]) });
    }

    bool ok = false;
    const auto version = m_header.constFind(u"GeneratedByEngineVersion"_s);
    m_version = version == m_header.cend() ? 0 : version->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(m_version))
        fail(u"Invalid engine version"_s);
    // From version 2 on, numbers in the key and record sections take 8 bytes instead of 4. From
    // version 3 on, UTF-8 replaces whatever encoding the header names.
    if (m_version >= 2.0) {
        m_numberWidth = 8;
        if (m_version >= 3.0)
            encoding = u"UTF-8"_s;
    } else {
        m_numberWidth = 4;
    }
    configureEncoding(encoding);
    // Refused here rather than by the first key or entry text.
    if (!m_decoder.isKnown())
        fail(u"Unsupported dictionary encoding: "_s + encoding);
}

void Quillmark::configureEncoding(const QString &encoding)
{
    m_decoder.configure(encoding);
}

// ---- keys ----

QuillmarkKeyList Quillmark::readKeys(qint64 *keyDataBytes)
{
    QFile &f = *m_file;
    if (!f.seek(m_keyBlockOffset))
        fail(u"Unexpected end of file"_s);
    const int w = m_numberWidth;
    qint64 indexDeclared, indexSize, blocksSize;
    // The newer layout has five 8-byte numbers and four more bytes, 44 in all, and gives the
    // index's decoded size separately. The older one has four numbers and an index stored as it
    // is, so its stored size serves for both. The first number is not used in either.
    if (m_version >= 2.0) {
        const QByteArray h = readExact(f, 5 * 8 + 4);
        m_numEntries = readNumber(h, 8, 8);
        indexDeclared = readNumber(h, 16, 8);
        indexSize = readNumber(h, 24, 8);
        blocksSize = readNumber(h, 32, 8);
    } else {
        const QByteArray h = readExact(f, 4 * w);
        m_numEntries = readNumber(h, w, w);
        indexSize = readNumber(h, 2 * w, w);
        blocksSize = readNumber(h, 3 * w, w);
        indexDeclared = indexSize;
    }
    const QByteArray index = readExact(f, indexSize);
    const QList<KeyBlockInfo> info = decodeKeyBlockInfo(index, indexDeclared);
    // Bound the work before doing it: every block against its compressed size, and all of them.
    qint64 keyData = 0, compressedKeys = 0;
    for (const KeyBlockInfo &b : info) {
        if (b.decompressed > kMaxBlockBytes || !QuillmarkCodec::plausibleSize(b.compressed, b.decompressed))
            fail(u"Block too large for its compressed size"_s);
        // Added up and tested block by block, so the sum stops growing as soon as it passes the
        // limit.
        keyData += b.decompressed;
        compressedKeys += b.compressed;
        if (keyData > kMaxKeyDataBytes)
            fail(u"Key data too large"_s);
    }
    // Many small blocks, each within bounds, must not add up to a bomb either.
    if (!QuillmarkCodec::plausibleSize(compressedKeys, keyData))
        fail(u"Block too large for its compressed size"_s);
    const QByteArray blocks = readExact(f, blocksSize);
    QuillmarkKeyList keys;
    decodeKeyBlock(blocks, info, keys, keyDataBytes);
    // Records lie between consecutive ids: ids that go back would read records across each other.
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (keys.id(i) < 0 || (i > 0 && keys.id(i) < keys.id(i - 1)))
            fail(u"Key ids are out of order"_s);
    // The blocks were read to their exact size, so the file now stands at the start of the record
    // section.
    m_recordBlockOffset = f.pos();
    return keys;
}

// Reads the size fields alone and jumps over the rest. It must arrive at the same record offset as
// readKeys, so a change to the section's layout has to be made in both.
void Quillmark::skipKeys()
{
    QFile &f = *m_file;
    if (!f.seek(m_keyBlockOffset))
        fail(u"Unexpected end of file"_s);
    const int w = m_numberWidth;
    qint64 indexSize, blocksSize;
    if (m_version >= 2.0) {
        const QByteArray h = readExact(f, 5 * 8 + 4);
        m_numEntries = readNumber(h, 8, 8);
        indexSize = readNumber(h, 24, 8);
        blocksSize = readNumber(h, 32, 8);
    } else {
        const QByteArray h = readExact(f, 4 * w);
        m_numEntries = readNumber(h, w, w);
        indexSize = readNumber(h, 2 * w, w);
        blocksSize = readNumber(h, 3 * w, w);
    }
    const qint64 remaining = f.size() - f.pos();
    // The two sizes are compared one after the other, because their sum could overflow when both
    // are huge.
    if (indexSize < 0 || blocksSize < 0 || indexSize > remaining || blocksSize > remaining - indexSize)
        fail(u"Unexpected end of file"_s);
    m_recordBlockOffset = f.pos() + indexSize + blocksSize;
    f.seek(m_recordBlockOffset);
}

// Undoes a chained byte cipher. Each byte has its halves swapped and is then XORed with the
// encrypted byte before it, the low byte of its index and the repeating key. A first byte 0x12
// with key byte 0x00 gives 0x21 ^ 0x36 = 0x17.
QByteArray Quillmark::fastDecrypt(QByteArray data, QByteArrayView key)
{
    // Also keeps the modulo by the key size below from dividing by zero.
    if (key.isEmpty())
        return data;
    uchar previous = 0x36;
    auto *p = reinterpret_cast<uchar *>(data.data());
    for (qsizetype i = 0; i < data.size(); ++i) {
        const uchar b = p[i];
        const uchar swapped = uchar((b >> 4) | (b << 4));
        p[i] = uchar(swapped ^ previous ^ uchar(i & 0xFF) ^ uchar(key[i % key.size()]));
        // The chain runs over the encrypted bytes, so the value saved in b is needed: p[i] already
        // holds the decoded one.
        previous = b;
    }
    return data;
}

QList<Quillmark::KeyBlockInfo> Quillmark::decodeKeyBlockInfo(QByteArray index, qint64 declared)
{
    const bool v2 = m_version >= 2.0;
    const int w = m_numberWidth;
    QByteArray decoded;
    if (v2) {
        if (index.size() < 8)
            fail(u"Unexpected end of data"_s);
        // The first eight bytes are a block header; the compressed data starts after them. Bytes 4
        // to 7 of that header also go into the decryption key.
        QByteArray data = index.sliced(8);
        if (m_encrypt & 2) {
            uchar material[8];
            std::memcpy(material, index.constData() + 4, 4);
            material[4] = 0x95;
            material[5] = 0x36;
            material[6] = 0x00;
            material[7] = 0x00;
            // The key is the 16-byte RIPEMD-128 digest of those four header bytes followed by four
            // fixed ones, so it differs with the header of the index.
            CryptoPP::RIPEMD128 hash;
            QByteArray key(CryptoPP::RIPEMD128::DIGESTSIZE, Qt::Uninitialized);
            hash.CalculateDigest(reinterpret_cast<CryptoPP::byte *>(key.data()), material, sizeof material);
            data = fastDecrypt(std::move(data), key);
        }
        if (declared > kMaxBlockBytes || !QuillmarkCodec::plausibleSize(data.size(), declared))
            fail(u"Block too large for its compressed size"_s);
        decoded = QuillmarkCodec::inflate(data, declared);
    } else {
        decoded = std::move(index);
    }
    // Lengths in the index count characters units, not bytes, and from version 2 on they leave out
    // a terminator that is stored as well. There a UTF-16 key of length 5 takes 2 length bytes and
    // (5 + 1) * 2 = 12 text bytes.
    const int unit = m_decoder.isUtf16() ? 2 : 1;
    const int sizeWidth = v2 ? 2 : 1;
    const int terminator = v2 ? 1 : 0;
    QList<KeyBlockInfo> out;
    qsizetype pos = 0;
    const qsizetype n = decoded.size();
    auto skipKey = [&]() {
        const qint64 units = readNumber(decoded, pos, sizeWidth);
        pos += sizeWidth;
        const qint64 bytes = (units + terminator) * unit;
        if (bytes > n - pos)
            fail(u"Unexpected end of data"_s);
        pos += qsizetype(bytes);
    };
    while (pos < n) {
        const qint64 entries = readNumber(decoded, pos, w);
        pos += w;
        // Two length-prefixed keys lie between the entry count and the sizes. Their text is not
        // needed, but their lengths must be read to reach what follows.
        skipKey();
        skipKey();
        const qint64 compressed = readNumber(decoded, pos, w);
        const qint64 decompressed = readNumber(decoded, pos + w, w);
        pos += 2 * w;
        if (compressed < 0 || decompressed < 0 || entries < 0)
            fail(u"Invalid key block index"_s);
        out.append({ compressed, decompressed, entries });
    }
    return out;
}

void Quillmark::decodeKeyBlock(
    QByteArrayView blocks, const QList<KeyBlockInfo> &info, QuillmarkKeyList &out, qint64 *keyDataBytes)
{
    qsizetype pos = 0;
    for (const KeyBlockInfo &b : info) {
        // Negative sizes were refused when the index was decoded, so the upper bound is enough
        // here.
        if (b.compressed > blocks.size() - pos)
            fail(u"Unexpected end of data"_s);
        const QByteArray block
            = QuillmarkCodec::decodeBlock(blocks.sliced(pos, qsizetype(b.compressed)), b.decompressed);
        pos += qsizetype(b.compressed);
        // Adds to the caller's counter without resetting it, so the counter must start at zero to
        // give this file's total.
        if (keyDataBytes)
            *keyDataBytes += block.size();
        splitKeyBlock(block, b.entries, out);
    }
}

// A decoded block is a run of entries, each an id of w bytes followed by text up to a terminator.
// Entries are appended in file order, which later code relies on to find where a record ends.
void Quillmark::splitKeyBlock(QByteArrayView block, qint64 entries, QuillmarkKeyList &out)
{
    const int w = m_numberWidth;
    const bool utf16 = m_decoder.isUtf16();
    const qsizetype n = block.size();
    const char *p = block.data();
    qsizetype pos = 0;
    qint64 count = 0;
    while (pos < n) {
        // Stops at the first key too many: garbage decoded as keys costs no more than the index says.
        if (++count > entries)
            fail(u"Key block entry count does not match its index"_s);
        const qint64 id = readNumber(block, pos, w);
        pos += w;
        qsizetype end = -1;
        // Moves in steps of two from the start of the text, so that a zero pair lying across two
        // characters is not taken for the end: "A" followed by U+0100 is 41 00 00 01.
        if (utf16) {
            for (qsizetype i = pos; i + 1 < n; i += 2)
                if (p[i] == 0 && p[i + 1] == 0) {
                    end = i;
                    break;
                }
        } else {
            const void *hit = std::memchr(p + pos, 0, size_t(n - pos));
            if (hit)
                end = static_cast<const char *>(hit) - p;
        }
        if (end < 0)
            fail(u"Invalid key block terminator"_s);
        // Text first, then pushKey, which takes the buffer's length as the end of this key.
        m_decoder.append(block.sliced(pos, end - pos), out.buffer());
        out.pushKey(id);
        pos = end + (utf16 ? 2 : 1);
    }
    // The loop catches a key too many; this catches keys that are missing.
    if (count != entries)
        fail(u"Key block entry count does not match its index"_s);
}

void Quillmark::rebuildLookupKeyList()
{
    const qsizetype n = m_keys.size();
    // Keys already in ascending order are searched directly, which saves an index of four bytes
    // per key. The test compares code units, as the search does; a different order here would make
    // the binary search miss keys.
    bool sorted = true;
    for (qsizetype i = 1; i < n && sorted; ++i)
        sorted = !(m_keys.text(i) < m_keys.text(i - 1));
    m_lookupIsFileOrder = sorted;
    m_lookup.clear();
    m_lookup.shrink_to_fit();
    // Called before the early return, because keys with white space at an end need this list
    // whether or not the file is sorted.
    rebuildTrimmedKeyList();
    if (sorted)
        return;
    m_lookup.resize(size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        m_lookup[size_t(i)] = quint32(i);
    // Stable, so equal headwords keep their file order in the lookup table.
    std::stable_sort(m_lookup.begin(), m_lookup.end(),
        [this](quint32 a, quint32 b) { return m_keys.text(a) < m_keys.text(b); });
}

void Quillmark::rebuildTrimmedKeyList()
{
    // Only keys with white space at an end: the others are found by the exact search already.
    m_trimmed.clear();
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        const QStringView t = m_keys.text(i);
        if (!t.isEmpty() && (t.front().isSpace() || t.back().isSpace()))
            m_trimmed.push_back(quint32(i));
    }
    m_trimmed.shrink_to_fit();
    // Stable, so that among equal trimmed keys the first in the file comes first.
    std::stable_sort(m_trimmed.begin(), m_trimmed.end(), [this](quint32 a, quint32 b) {
        return m_keys.text(a).trimmed().compare(m_keys.text(b).trimmed()) < 0;
    });
}

// Returns an index into m_keys, not a position in lookup order, so the result must not go through
// keyIndexAt again. Of several equal trimmed keys, it finds the first in the file.
qsizetype Quillmark::trimmedKeySearch(QStringView key) const
{
    const auto it = std::lower_bound(m_trimmed.begin(), m_trimmed.end(), key,
        [this](quint32 i, QStringView k) { return m_keys.text(i).trimmed().compare(k) < 0; });
    // lower_bound gives the first key that is not less than the one sought, which may be a
    // different key, so equality is tested separately.
    if (it == m_trimmed.end() || m_keys.text(*it).trimmed().compare(key) != 0)
        return -1;
    return qsizetype(*it);
}

// Returns a position in lookup order, which keyIndexAt turns into a file index, or -1. When a
// headword repeats, the first match met is returned: in a list of three equal keys that is
// position 1.
qsizetype Quillmark::lookupBinarySearch(QStringView key) const
{
    qsizetype low = 0;
    qsizetype high = m_keys.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        const int c = m_keys.text(keyIndexAt(middle)).compare(key);
        if (c == 0)
            return middle;
        if (c < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return -1;
}

// ---- record table ----

QList<QPair<qint64, qint64>> Quillmark::readRecordBlockInfoFrom(QFile &f) const
{
    const int w = m_numberWidth;
    const qint64 count = readNumber(readExact(f, 4 * w), 0, w);
    // Dividing the remaining bytes by the entry size avoids the overflow that multiplying a huge
    // count could cause.
    if (count < 0 || count > (f.size() - f.pos()) / (2 * w))
        fail(u"Unexpected end of file"_s);
    const QByteArray table = readExact(f, count * 2 * w);
    QList<QPair<qint64, qint64>> out;
    out.reserve(qsizetype(count));
    qint64 compressedTotal = 0;
    const qint64 remaining = f.size() - f.pos();
    for (qint64 i = 0; i < count; ++i) {
        const qint64 compressed = readNumber(table, qsizetype(i * 2 * w), w);
        const qint64 decompressed = readNumber(table, qsizetype(i * 2 * w + w), w);
        // Each block is held against what the earlier ones have left of the file, so the running
        // total cannot overflow and every block lies within the file.
        if (compressed < 0 || compressed > remaining - compressedTotal)
            fail(u"Record blocks exceed the file"_s);
        if (decompressed < 0 || decompressed > kMaxBlockBytes)
            fail(u"Record block too large"_s);
        compressedTotal += compressed;
        // The first number of a pair is the block's size in the file, the second its size once
        // decoded. Key ids count in decoded bytes.
        out.append({ compressed, decompressed });
    }
    return out;
}

// Builds two arrays parallel to the block table: where each block begins in decoded record space,
// and where it lies in the file. With 8-byte numbers, a section at 1000 and blocks (100, 400) and
// (50, 300), the starts are 0 and 400 and the offsets 1064 and 1164.
void Quillmark::buildRecordBlockIndex()
{
    m_blockStarts.clear();
    m_blockOffsets.clear();
    if (!m_recordBlocks)
        return;
    const qint64 count = m_recordBlocks->size();
    qint64 start = 0;
    qint64 offset = m_recordBlockOffset + 4 * m_numberWidth + 2 * m_numberWidth * count;
    m_blockStarts.reserve(size_t(count));
    m_blockOffsets.reserve(size_t(count));
    for (const auto &b : *m_recordBlocks) {
        m_blockStarts.push_back(start);
        m_blockOffsets.push_back(offset);
        start += b.second;
        offset += b.first;
    }
}

// ---- records ----

std::optional<RecordOffsetInfo> Quillmark::locate(QStringView key)
{
    const qsizetype pos = lookupBinarySearch(key);
    // Headwords stored with white space at an end are found by their trimmed form, after any
    // exact match.
    const qsizetype i = pos >= 0 ? keyIndexAt(pos) : trimmedKeySearch(key);
    if (i < 0)
        return std::nullopt;
    // A record's length is not stored: it ends where the next key of the file begins. With ids 0,
    // 120 and 300 the second record is 120 to 300. This is why i must be a file index; -1 marks
    // the last key, whose record runs to the end.
    const qint64 start = m_keys.id(i);
    const qint64 end = i + 1 < m_keys.size() ? m_keys.id(i + 1) : -1;
    return buildRecordOffsetInfo(start, end);
}

std::optional<RecordOffsetInfo> Quillmark::buildRecordOffsetInfo(qint64 start, qint64 end)
{
    if (!m_recordBlocks)
        return std::nullopt;
    if (end == -1)
        end = m_total;
    if (start < 0 || end < start)
        return std::nullopt;
    if (m_blockStarts.size() != size_t(m_recordBlocks->size()))
        buildRecordBlockIndex();
    const auto &blocks = *m_recordBlocks;
    const qsizetype count = blocks.size();
    // Finds the first block that ends after start. The block ends do not decrease, so halving is
    // valid, and blocks without content at that point are passed over.
    qsizetype low = 0, high = count;
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (m_blockStarts[size_t(mid)] + blocks[mid].second > start)
            high = mid;
        else
            low = mid + 1;
    }
    RecordOffsetInfo info;
    for (qsizetype b = low; b < count; ++b) {
        const qint64 d = m_blockStarts[size_t(b)];
        const qint64 c = d + blocks[b].second;
        if (start < c && d < end) {
            // Cuts the record at the block borders, in offsets relative to each block. With blocks
            // of 400 and 300 bytes, a record from 350 to 450 becomes 350 to 400 of the first and 0
            // to 50 of the second.
            const qint64 sliceStart = d < start ? start - d : 0;
            const qint64 sliceEnd = end < c ? end - d : blocks[b].second;
            if (sliceEnd >= sliceStart)
                info.slices.append({ m_blockOffsets[size_t(b)], sliceStart, sliceEnd, blocks[b].first });
        }
        if (c >= end)
            break;
    }
    if (info.slices.isEmpty())
        return std::nullopt;
    // The single-slice fields repeat the first slice; a record that crosses blocks is described in
    // full by slices.
    const RecordSlice &first = info.slices.first();
    info.blockOffset = first.blockOffset;
    info.start = first.start;
    info.end = first.end;
    info.compressedSize = first.compressedSize;
    return info;
}

// Leads from a slice back to its block, so that readRecordData can hold the slice to the block's
// declared size. It gives -1 when no table is loaded or no block has this offset and size.
qsizetype Quillmark::blockIndexOf(qint64 offset, qint64 compressedSize) const
{
    if (!m_recordBlocks || m_blockOffsets.size() != size_t(m_recordBlocks->size()))
        return -1;
    // Offsets repeat only around blocks of no bytes; the compressed size tells them apart.
    auto it = std::lower_bound(m_blockOffsets.begin(), m_blockOffsets.end(), offset);
    for (; it != m_blockOffsets.end() && *it == offset; ++it) {
        const qsizetype b = it - m_blockOffsets.begin();
        if ((*m_recordBlocks)[b].first == compressedSize)
            return b;
    }
    return -1;
}

QByteArray Quillmark::takeCachedRecordBlock(qint64 offset, qint64 compressedSize)
{
    const auto hit = m_cacheIndex.constFind({ offset, compressedSize });
    if (hit == m_cacheIndex.cend())
        return {};
    // Moves the entry to the back, the recently used end. Splicing keeps list iterators valid, so
    // the one stored in m_cacheIndex needs no update. The entry stays in the cache.
    m_cache.splice(m_cache.end(), m_cache, *hit);
    return m_cache.back().data;
}

void Quillmark::cacheRecordBlock(qint64 offset, qint64 compressedSize, const QByteArray &data)
{
    const QPair<qint64, qint64> key { offset, compressedSize };
    // An entry with the same key goes first, or its bytes would be counted twice and its list node
    // would lose its index.
    if (const auto old = m_cacheIndex.constFind(key); old != m_cacheIndex.cend()) {
        m_cacheBytes -= (*old)->data.size();
        m_cache.erase(*old);
        m_cacheIndex.remove(key);
    }
    if (data.size() > kCacheLimit)
        return;
    m_cache.push_back({ key, data });
    m_cacheIndex.insert(key, std::prev(m_cache.end()));
    m_cacheBytes += data.size();
    // Drops entries from the front, the least recently used end. The new block is within the limit
    // by itself, so the loop stops before reaching it.
    while (m_cacheBytes > kCacheLimit && !m_cache.empty()) {
        m_cacheBytes -= m_cache.front().data.size();
        // The key is read from the node about to be destroyed, so the index entry has to go before
        // pop_front.
        m_cacheIndex.remove(m_cache.front().key);
        m_cache.pop_front();
    }
}

QByteArray Quillmark::readRecordData(const RecordOffsetInfo &info)
{
    if (!m_file)
        fail(u"Dictionary is not initialized"_s);
    QList<RecordSlice> slices = info.slices;
    // Info without a slice list is read through its single-slice fields.
    if (slices.isEmpty())
        slices.append({ info.blockOffset, info.start, info.end, info.compressedSize });
    // Every slice checked against its block's declared size before anything is allocated or read.
    QList<qint64> declared;
    qint64 length = 0, compressed = 0;
    for (const RecordSlice &s : std::as_const(slices)) {
        if (s.start < 0 || s.end < s.start)
            fail(u"Invalid record offset"_s);
        const qsizetype b = blockIndexOf(s.blockOffset, s.compressedSize);
        if (b < 0)
            fail(u"Invalid record offset"_s);
        declared.append((*m_recordBlocks)[b].second);
        if (s.end > declared.last())
            fail(u"Record offset exceeds record block"_s);
        length += s.end - s.start;
        compressed += s.compressedSize;
        // Tested inside the loop, before the next slice is added and before the buffer exists.
        if (length > kMaxRecordBytes)
            fail(u"Record too large"_s);
    }
    // A record across many small blocks is held to the same ratio as one block.
    if (!QuillmarkCodec::plausibleSize(compressed, length))
        fail(u"Block too large for its compressed size"_s);
    std::unique_ptr<QFile> handle;
    auto blockAt = [&](qint64 offset) -> QFile & {
        // Opened at the first block that has to come from disk; a record found wholly in the cache
        // opens no file. Later slices share the handle, and the position of m_file is not
        // disturbed.
        if (!handle) {
            handle = std::make_unique<QFile>(m_path);
            try {
                openRegular(*handle);
            } catch (const QuillmarkError &) {
                fail(u"Dictionary is not initialized"_s);
            }
        }
        if (offset < 0 || !handle->seek(offset))
            fail(u"Unexpected end of file"_s);
        return *handle;
    };
    // Can be left uninitialized because the slices are written one after another and their lengths
    // add up to exactly this size.
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    char *to = out.data();
    for (qsizetype i = 0; i < slices.size(); ++i) {
        const RecordSlice &s = slices[i];
        const qint64 size = declared[i];
        QByteArray block = takeCachedRecordBlock(s.blockOffset, s.compressedSize);
        // A block of no bytes may be cached as a null array, so the index is asked as well to tell
        // such a hit from a miss.
        if (block.isNull() && !m_cacheIndex.contains({ s.blockOffset, s.compressedSize })) {
            // Either size can rule out whole decoding: a large compressed block would have to be
            // read into memory just as a large decoded one would.
            if (std::max(size, s.compressedSize) > kWholeBlockBytes) {
                // Too large to keep: only the record's bytes are inflated into place.
                QuillmarkCodec::decodeBlockRange(
                    blockAt(s.blockOffset), s.compressedSize, size, s.start, s.end, to);
                ++m_blockDecodes;
                to += s.end - s.start;
                continue;
            }
            const QByteArray raw = readExact(blockAt(s.blockOffset), s.compressedSize);
            block = QuillmarkCodec::decodeBlockExact(raw, size);
            ++m_blockDecodes;
            cacheRecordBlock(s.blockOffset, s.compressedSize, block);
        }
        if (s.end > block.size())
            fail(u"Record offset exceeds record block"_s);
        std::memcpy(to, block.constData() + s.start, size_t(s.end - s.start));
        to += s.end - s.start;
    }
    return out;
}

QString Quillmark::readOneMdx(const RecordOffsetInfo &info)
{
    return treatRecordMdxData(readRecordData(info));
}

// Returns the bytes as they are stored, with no decoding to text, trimming or styles.
QByteArray Quillmark::readOneMdd(const RecordOffsetInfo &info)
{
    return readRecordData(info);
}

QString Quillmark::treatRecordMdxData(const QByteArray &bytes)
{
    QString text = m_decoder.decode(bytes);
    // Strips NUL characters from both ends but keeps those inside. This precedes the style step,
    // which checks whether a piece ends in a line break and would be misled by a NUL after it.
    qsizetype from = 0, to = text.size();
    while (from < to && text[from] == QChar(0))
        ++from;
    while (to > from && text[to - 1] == QChar(0))
        --to;
    if (from > 0 || to < text.size())
        text = text.sliced(from, to - from);
    if (!m_styles.isEmpty())
        text = substituteStylesheet(text, m_styles);
    return text;
}

// A marker such as `1` styles the text up to the next marker. With style 1 as <b> and </b> and no
// style 2, "a`1`b`2`c" becomes "a<b>b</b>`2`c": text before the first marker and markers without a
// style stay as they are.
QString Quillmark::substituteStylesheet(
    const QString &text, const QMap<QString, QPair<QString, QString>> &styles)
{
    static const QRegularExpression marker(u"`(\\d+)`"_s);
    QString out;
    auto it = marker.globalMatch(text);
    if (!it.hasNext())
        return text;
    qsizetype pieceStart = 0;
    QString pendingMarker;
    QString pendingNumber;
    bool havePending = false;
    auto emitPiece = [&](QStringView piece) {
        if (!havePending) {
            out += piece;
            return;
        }
        const auto style = styles.constFind(pendingNumber);
        if (style == styles.cend()) {
            out += pendingMarker;
            out += piece;
        } else if (!piece.isEmpty() && piece.endsWith(u'\n')) {
            // White space at the end is moved out of the styled part and reduced to one line
            // break, so "b \n" in style 1 gives "<b>b</b>" and then "\r\n".
            qsizetype end = piece.size();
            while (end > 0 && piece[end - 1].isSpace())
                --end;
            out += style->first;
            out += piece.first(end);
            out += style->second;
            out += u"\r\n"_s;
        } else {
            out += style->first;
            out += piece;
            out += style->second;
        }
    };
    while (it.hasNext()) {
        const auto m = it.next();
        // The piece that ends here belongs to the marker before it, so it is written before the
        // pending marker is replaced.
        emitPiece(QStringView(text).sliced(pieceStart, m.capturedStart() - pieceStart));
        pendingMarker = m.captured(0);
        pendingNumber = m.captured(1);
        havePending = true;
        pieceStart = m.capturedEnd();
    }
    // Writes the text after the last marker, which no further match would trigger.
    emitPiece(QStringView(text).sliced(pieceStart));
    return out;
}

void Quillmark::close()
{
    if (m_file) {
        m_file->close();
        m_file.reset();
    }
    // Forces the next opening to read the header again. Record table and cache go too, so locate
    // finds nothing and readRecordData fails until then, while the key list stays in memory.
    m_headerRead = false;
    m_recordBlocks.reset();
    m_total = 0;
    m_blockStarts.clear();
    m_blockOffsets.clear();
    m_cache.clear();
    m_cacheIndex.clear();
    m_cacheBytes = 0;
}

// ---- record walk ----

void Quillmark::readWithOffset(const RecordVisitor &onItem) const
{
    if (!m_file)
        fail(u"Dictionary is not initialized"_s);
    // The walk uses a handle of its own and leaves the position of m_file and the block cache
    // alone.
    QFile f(m_path);
    try {
        openRegular(f);
    } catch (const QuillmarkError &) {
        fail(u"Dictionary is not initialized"_s);
    }
    if (!f.seek(m_recordBlockOffset))
        fail(u"Unexpected end of file"_s);
    auto blocks = readRecordBlockInfoFrom(f);
    const int w = m_numberWidth;
    // The last block's size is what it holds, as at opening.
    if (m_recordBlocks && m_recordBlocks->size() == blocks.size() && !blocks.isEmpty())
        blocks.last().second = m_recordBlocks->last().second;
    qint64 total = 0;
    for (const auto &b : blocks)
        total += b.second;
    qint64 blockOffset = m_recordBlockOffset + 4 * w + qint64(blocks.size()) * 2 * w;
    qint64 blockStart = 0;
    qsizetype nextKey = 0;
    const qsizetype n = m_keys.size();
    // A record that began in an earlier block and ends in a later one, with the slices gathered so
    // far. At most one can be open, since records follow each other without overlap.
    struct Pending {
        qsizetype key;
        qint64 end;
        QList<RecordSlice> slices;
    };
    std::optional<Pending> pending;
    auto emitRecord = [&](qsizetype key, QList<RecordSlice> slices) {
        RecordOffsetInfo info;
        const RecordSlice &first = slices.first();
        info.blockOffset = first.blockOffset;
        info.start = first.start;
        info.end = first.end;
        info.compressedSize = first.compressedSize;
        info.slices = std::move(slices);
        // Passes on the visitor's answer; false ends the whole walk at once.
        return onItem(m_keys.text(key), info);
    };
    for (qsizetype b = 0; b < blocks.size(); ++b) {
        const qint64 compressed = blocks[b].first;
        // Only offsets come out of the walk: the block is inflated to check it holds what it
        // declares, and none of it is kept.
        if (!f.seek(blockOffset))
            fail(u"Unexpected end of file"_s);
        QuillmarkCodec::decodeBlockRange(
            f, compressed, blocks[b].second, 0, 0, nullptr, b == blocks.size() - 1);
        const qint64 blockEnd = blockStart + blocks[b].second;
        if (pending) {
            if (pending->end < blockStart)
                fail(u"Record offset is out of order"_s);
            // Takes this block's share of the open record. A record from 350 to 450 that enters a
            // block starting at 400 gets 50 bytes here, or the whole block if it runs on past the
            // end.
            const qint64 len = std::min(pending->end, blockEnd) - blockStart;
            if (len > 0)
                pending->slices.append({ blockOffset, 0, len, compressed });
            if (pending->end <= blockEnd) {
                // Moved out and cleared before the visitor runs, so that the loop below can go on
                // with the keys that start in this block.
                Pending done = std::move(*pending);
                pending.reset();
                if (!emitRecord(done.key, std::move(done.slices)))
                    return;
            }
        }
        while (!pending && nextKey < n) {
            const qint64 start = m_keys.id(nextKey);
            // This key belongs to a later block and is taken up again there, as nextKey has not
            // moved.
            if (start >= blockEnd)
                break;
            if (start < blockStart)
                fail(u"Record offsets are not sorted"_s);
            // As in locate, a record ends at the next key's id, and the last one at the end of the
            // record space. In the last block, blockEnd and total are the same number.
            const qint64 end
                = nextKey + 1 < n ? m_keys.id(nextKey + 1) : (b + 1 == blocks.size() ? blockEnd : total);
            if (end < start)
                fail(u"Record offsets are not sorted"_s);
            QList<RecordSlice> slices { { blockOffset, start - blockStart,
                std::min(end, blockEnd) - blockStart, compressed } };
            const qsizetype key = nextKey++;
            // The rest lies in later blocks, so the record is kept open and the key loop stops.
            // Any following key starts at or after this record's end.
            if (end > blockEnd) {
                pending = Pending { key, end, std::move(slices) };
                break;
            }
            if (!emitRecord(key, std::move(slices)))
                return;
        }
        blockOffset += compressed;
        blockStart = blockEnd;
    }
    // By now every key should have been reported. A record still open, or a key not yet reached,
    // points past the data the blocks hold.
    if (pending || nextKey < n)
        fail(u"Record offsets exceed record blocks"_s);
}
