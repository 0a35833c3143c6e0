/*
 * Turns raw block bytes into plain data, and plain data into QString text. A block opens with 8
 * header bytes; the low four bits of the first choose the method, where 0 is stored, 2 is zlib and
 * other values throw. The block decoders differ in how they bound output: by a ceiling, by an
 * exact declared size, or by streaming from a device and keeping one range. Text goes through
 * TextDecoder, whose configure() picks the branch that append() later follows. Failures are thrown
 * as QuillmarkError, after any open zlib state is released.
 */
#include "quillmark/quillmark_codec.h"

#include <QHash>

#include <zlib.h>

#include <algorithm>

using namespace Qt::StringLiterals;

// m_what is built from m_message because the parameter has been moved from by then. Members
// initialise in declaration order, so m_message must stay declared before m_what.
QuillmarkError::QuillmarkError(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toUtf8())
{ }

namespace QuillmarkCodec {

// The limit is a ceiling, not an expected size: shorter output is returned as it is, longer output
// throws. A negative limit counts as 0, which only a stream with no output can pass.
QByteArray inflate(QByteArrayView data, qint64 limit)
{
    if (limit < 0)
        limit = 0;
    limit = std::min(limit, kMaxBlockBytes);
    z_stream zs {};
    if (inflateInit(&zs) != Z_OK)
        throw QuillmarkError(u"Invalid compressed data"_s);
    // zlib never expands more than about 1032:1, so the first guess stays near what is real.
    const qint64 guess = std::min<qint64>(limit, qint64(data.size()) * 4 + 4096);
    QByteArray out;
    out.resize(qsizetype(guess));
    qint64 produced = 0;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = uInt(data.size());
    int rc = Z_OK;
    for (;;) {
        if (produced == out.size()) {
            if (produced >= limit) {
                // Full at the declared size: fine only when nothing more comes out.
                char probe;
                zs.next_out = reinterpret_cast<Bytef *>(&probe);
                zs.avail_out = 1;
                rc = ::inflate(&zs, Z_NO_FLUSH);
                if (rc == Z_STREAM_END && zs.avail_out == 1)
                    break;
                inflateEnd(&zs);
                throw QuillmarkError(u"Invalid compressed data"_s);
            }
            // Doubling up to the limit: 1000 input bytes under a large limit start with 8096 bytes
            // of room, then get 16192, then 32384.
            out.resize(qsizetype(std::min<qint64>(limit, std::max<qint64>(out.size() * 2, 4096))));
        }
        // Set again on each pass, since the resize above may have moved the buffer.
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        zs.avail_out = uInt(out.size() - produced);
        rc = ::inflate(&zs, Z_NO_FLUSH);
        produced = out.size() - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        // Input used up with room still left means the stream was cut off. Input used up with the
        // buffer full is no error yet, as zlib may hold more output for the next pass.
        if (rc != Z_OK || (zs.avail_in == 0 && zs.avail_out != 0)) {
            inflateEnd(&zs);
            throw QuillmarkError(u"Invalid compressed data"_s);
        }
    }
    inflateEnd(&zs);
    out.truncate(qsizetype(produced));
    return out;
}

// The limit matters only to inflated data; a stored body is copied whole, whatever the limit.
QByteArray decodeBlock(QByteArrayView block, qint64 limit)
{
    if (block.size() < 8)
        throw QuillmarkError(u"Unexpected end of block"_s);
    // The high four bits are ignored, so a first byte of 0x12 also means method 2.
    const int method = uchar(block[0]) & 0x0f;
    if (method == 0)
        return block.sliced(8).toByteArray();
    if (method == 2)
        return inflate(block.sliced(8), limit);
    throw QuillmarkError(u"Compression method not supported"_s);
}

namespace {

[[noreturn]] void sizeMismatch()
{
    throw QuillmarkError(u"Block does not match its declared size"_s);
}

// Must run before a buffer is allocated from the declared size. A stored block has to agree to the
// byte: 108 bytes with the header means a declared size of 100.
void checkBlock(int method, qint64 compressed, qint64 size)
{
    if (method != 0 && method != 2)
        throw QuillmarkError(u"Compression method not supported"_s);
    if (size > kMaxBlockBytes || !plausibleSize(compressed, size))
        throw QuillmarkError(u"Block too large for its compressed size"_s);
    if (method == 0 && compressed - 8 != size)
        sizeMismatch();
}

// Reads exactly n bytes from the device's position.
void readFully(QIODevice &device, char *to, qint64 n)
{
    while (n > 0) {
        const qint64 got = device.read(to, n);
        // A short read just loops for the rest, but 0 or a negative result would never finish the
        // count, so both throw.
        if (got <= 0)
            throw QuillmarkError(u"Unexpected end of file"_s);
        to += got;
        n -= got;
    }
}

} // namespace

// Unlike decodeBlock(), output shorter than the size throws too, so a returned array holds exactly
// that many bytes.
QByteArray decodeBlockExact(QByteArrayView block, qint64 size)
{
    if (block.size() < 8)
        throw QuillmarkError(u"Unexpected end of block"_s);
    const int method = uchar(block[0]) & 0x0f;
    checkBlock(method, block.size(), size);
    if (method == 0)
        return block.sliced(8).toByteArray();
    z_stream zs {};
    if (inflateInit(&zs) != Z_OK)
        throw QuillmarkError(u"Invalid compressed data"_s);
    // One byte more than declared: output that reaches it is too long.
    QByteArray out(qsizetype(size + 1), Qt::Uninitialized);
    const QByteArrayView data = block.sliced(8);
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    // One Z_FINISH call is enough because all the input and all the permitted room are supplied at
    // once.
    const int rc = ::inflate(&zs, Z_FINISH);
    const qint64 produced = out.size() - zs.avail_out;
    inflateEnd(&zs);
    // With a size of 100 the buffer holds 101. A stream that breaks after 60 bytes is invalid
    // data, while one that runs on to fill all 101 falls through to the size mismatch below.
    if (rc != Z_STREAM_END && produced <= size)
        throw QuillmarkError(u"Invalid compressed data"_s);
    if (produced != size)
        sizeMismatch();
    out.truncate(qsizetype(size));
    return out;
}

// The device must stand at the block's first byte, and out needs room for to - from bytes. The
// device is not necessarily left at the block's end, so seek before reading another block.
qint64 decodeBlockRange(QIODevice &device, qint64 compressedSize, qint64 size, qint64 from, qint64 to,
    char *out, bool mayEndShort)
{
    if (compressedSize < 8)
        throw QuillmarkError(u"Unexpected end of block"_s);
    char head[8];
    readFully(device, head, 8);
    const int method = uchar(head[0]) & 0x0f;
    checkBlock(method, compressedSize, size);
    if (from < 0 || to < from || to > size)
        throw QuillmarkError(u"Record offset exceeds record block"_s);
    if (method == 0) {
        if (to > from) {
            // The header has already been read, so the current position is byte 0 of the stored
            // body.
            if (!device.seek(device.pos() + from))
                throw QuillmarkError(u"Unexpected end of file"_s);
            readFully(device, out, to - from);
        }
        return size;
    }
    constexpr qint64 kChunk = 64 * 1024;
    QByteArray input(kChunk, Qt::Uninitialized);
    QByteArray scratch(kChunk, Qt::Uninitialized);
    qint64 remaining = compressedSize - 8;
    qint64 produced = 0;
    z_stream zs {};
    if (inflateInit(&zs) != Z_OK)
        throw QuillmarkError(u"Invalid compressed data"_s);
    // Frees the zlib state on every way out, including exceptions thrown by readFully() and
    // sizeMismatch().
    struct End {
        z_stream *zs;
        ~End() { inflateEnd(zs); }
    } end { &zs };
    for (;;) {
        // Refill only once the input is used up; sooner would overwrite bytes zlib has not read
        // yet.
        if (zs.avail_in == 0 && remaining > 0) {
            const qint64 n = std::min(kChunk, remaining);
            readFully(device, input.data(), n);
            remaining -= n;
            zs.next_in = reinterpret_cast<Bytef *>(input.data());
            zs.avail_in = uInt(n);
        }
        // Output before and after the asked range goes to scratch and is dropped.
        char *target;
        qint64 room;
        // Room stops exactly at from and at to, so no pass straddles a border. For the range
        // 100000 to 150000, with passes that fill their room, 65536 and then 34464 bytes go to
        // scratch, the next 50000 go straight to out, and the rest goes to scratch again.
        if (produced < from) {
            target = scratch.data();
            room = std::min(kChunk, from - produced);
        } else if (produced < to) {
            target = out + (produced - from);
            // The cap keeps the room within what avail_out can hold.
            room = std::min<qint64>(to - produced, 1 << 30);
        } else {
            target = scratch.data();
            room = kChunk;
        }
        zs.next_out = reinterpret_cast<Bytef *>(target);
        zs.avail_out = uInt(room);
        const int rc = ::inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        // Checked on each pass, so an overlong stream is stopped early instead of being inflated
        // to its end.
        if (produced > size)
            sizeMismatch();
        if (rc == Z_STREAM_END)
            break;
        // Z_BUF_ERROR alone only means that this pass made no progress, which new input or new
        // room can cure. With no input left and room to spare, nothing can cure it.
        const bool stuck = zs.avail_in == 0 && remaining == 0 && zs.avail_out != 0;
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || stuck)
            throw QuillmarkError(u"Invalid compressed data"_s);
    }
    // A short stream is accepted if it still covers the range. With 1000 declared and 900
    // produced, a range ending at 800 returns 900, and one ending at 950 throws.
    if (mayEndShort && produced < size) {
        if (produced < to)
            throw QuillmarkError(u"Record offset exceeds record block"_s);
        return produced;
    }
    if (produced != size)
        sizeMismatch();
    return size;
}

// Bad bytes are dropped one at a time and decoding resumes at the next byte: E2 82 41 loses E2,
// then 82, and keeps the A. Overlong forms, encoded surrogates and values above U+10FFFF fail the
// range tests and are dropped the same way.
void appendUtf8Lenient(QByteArrayView bytes, QString &out)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    // The bounds test comes first, so a sequence cut off at the end counts as malformed and is not
    // read past the buffer.
    auto cont = [&](qsizetype i) { return i < n && (p[i] & 0xC0) == 0x80; };
    qsizetype i = 0;
    while (i < n) {
        const uchar b = p[i];
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
        } else if (b >= 0xC2 && b <= 0xDF && cont(i + 1)) {
            out.append(QChar(char16_t(((b & 0x1F) << 6) | (p[i + 1] & 0x3F))));
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(i + 1) && cont(i + 2) && !(b == 0xE0 && p[i + 1] < 0xA0)
            && !(b == 0xED && p[i + 1] >= 0xA0)) {
            out.append(QChar(char16_t(((b & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F))));
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)
            && !(b == 0xF0 && p[i + 1] < 0x90) && !(b == 0xF4 && p[i + 1] > 0x8F)) {
            const char32_t cp = (char32_t(b & 0x07) << 18) | (char32_t(p[i + 1] & 0x3F) << 12)
                | (char32_t(p[i + 2] & 0x3F) << 6) | char32_t(p[i + 3] & 0x3F);
            // Code points above U+FFFF need two units: F0 9F 98 80 is U+1F600 and becomes D83D
            // DE00.
            const char16_t pair[2] = { QChar::highSurrogate(cp), QChar::lowSurrogate(cp) };
            out.append(reinterpret_cast<const QChar *>(pair), 2);
            i += 4;
        } else {
            ++i; // malformed: dropped
        }
    }
}

namespace {

// Names ICU does not know under the spelling dictionaries use.
const QHash<QString, QByteArray> &aliases()
{
    // Keys must be upper case, because configure() looks them up by the upper-cased name.
    static const QHash<QString, QByteArray> table {
        { u"SHIFT-JIS"_s, "Shift_JIS" },
        { u"SJIS"_s, "Shift_JIS" },
        { u"SHIFTJIS"_s, "Shift_JIS" },
        { u"MS_KANJI"_s, "Shift_JIS" },
        { u"CP932"_s, "windows-31j" },
        { u"EUCJP"_s, "EUC-JP" },
        { u"EUC_JP"_s, "EUC-JP" },
        { u"EUCKR"_s, "EUC-KR" },
        { u"EUC_KR"_s, "EUC-KR" },
        { u"CP949"_s, "windows-949" },
        { u"UHC"_s, "windows-949" },
        { u"CP936"_s, "GBK" },
        { u"GB_2312"_s, "GB2312" },
        { u"UTF32"_s, "UTF-32" },
        { u"UTF-32"_s, "UTF-32" },
        { u"UTF32LE"_s, "UTF-32LE" },
        { u"UTF32BE"_s, "UTF-32BE" },
        { u"UTF16"_s, "UTF-16LE" },
        { u"UCS-2"_s, "UTF-16LE" },
        { u"UCS2"_s, "UTF-16LE" },
        { u"LATIN1"_s, "ISO-8859-1" },
        { u"LATIN-1"_s, "ISO-8859-1" },
        { u"ASCII"_s, "US-ASCII" },
    };
    return table;
}

bool isGbFamily(const QString &n)
{
    // The name is tested before aliasing, so CP936 needs its own entry beside GBK.
    return n == u"GBK" || n == u"GB2312" || n == u"GB18030" || n == u"CP936";
}

bool isSingleByte(const QString &n)
{
    // Matched as prefixes: CP125 covers CP1252, and LATIN covers both LATIN1 and LATIN-1.
    static const char *prefixes[] = { "ISO-8859", "ISO8859", "ISO_8859", "LATIN", "WINDOWS-125", "CP125",
        "CP437", "CP85", "CP86", "IBM", "DOS", "KOI8", "US-ASCII", "ASCII", "MAC" };
    for (const char *p : prefixes)
        if (n.startsWith(QLatin1StringView(p)))
            return true;
    return false;
}

} // namespace

// An unknown encoding does not throw here; the kind stays None and the first append() reports it.
// UTF-16 without a byte order is taken as little endian.
void TextDecoder::configure(const QString &encoding)
{
    m_encoding = encoding;
    m_normalized = encoding.toUpper();
    m_codec.reset();
    m_lenient = false;
    if (m_normalized == u"UTF-16" || m_normalized == u"UTF-16LE") {
        m_kind = Kind::Utf16Le;
    } else if (m_normalized == u"UTF-16BE") {
        m_kind = Kind::Utf16Be;
    } else if (m_normalized == u"UTF-8" || m_normalized == u"UTF8") {
        m_kind = Kind::Utf8;
    } else {
        m_kind = Kind::None;
        QByteArray name = aliases().value(m_normalized, m_normalized.toLatin1());
        // Stateless makes a sequence cut off at the end of the input an error at once, instead of
        // keeping it for the next call.
        auto codec = std::make_shared<QStringDecoder>(name.constData(), QStringConverter::Flag::Stateless);
        // The second try uses the name as given, with neither alias nor upper-casing.
        if (!codec->isValid())
            codec = std::make_shared<QStringDecoder>(
                encoding.toLatin1().constData(), QStringConverter::Flag::Stateless);
        if (codec->isValid()) {
            m_kind = Kind::Codec;
            m_codec = std::move(codec);
            m_lenient = isGbFamily(m_normalized) || isSingleByte(m_normalized);
        }
    }
}

bool TextDecoder::isUtf16() const
{
    return m_normalized == u"UTF-16" || m_normalized == u"UTF-16LE" || m_normalized == u"UTF-16BE";
}

void TextDecoder::append(QByteArrayView bytes, QString &out)
{
    switch (m_kind) {
    case Kind::Utf8:
        appendUtf8Lenient(bytes, out);
        return;
    case Kind::Utf16Le:
    case Kind::Utf16Be: {
        // An odd last byte cannot be a unit: it is dropped.
        const qsizetype units = bytes.size() / 2;
        const qsizetype at = out.size();
        out.resize(at + units);
        char16_t *dst = reinterpret_cast<char16_t *>(out.data()) + at;
        const auto *src = reinterpret_cast<const uchar *>(bytes.data());
        const bool le = m_kind == Kind::Utf16Le;
        // Units are put together byte by byte, so the result does not depend on the machine's byte
        // order: 41 00 is U+0041 in little endian.
        for (qsizetype i = 0; i < units; ++i)
            dst[i] = le ? char16_t(src[2 * i] | (src[2 * i + 1] << 8))
                        : char16_t((src[2 * i] << 8) | src[2 * i + 1]);
        return;
    }
    case Kind::Codec: {
        // Clears any error left by an earlier call, which hasError() would otherwise report again.
        m_codec->resetState();
        // Keep the QString type: decode() returns a lazy object, and the conversion is what runs
        // the decoder, so hasError() means something only afterwards.
        const QString text = m_codec->decode(bytes);
        // Lenient encodings keep the text despite bad bytes; the others throw before out is
        // changed.
        if (m_codec->hasError() && !m_lenient)
            throw QuillmarkError(u"Invalid text in encoding "_s + m_encoding);
        out.append(text);
        return;
    }
    case Kind::None:
        break;
    }
    throw QuillmarkError(u"Unsupported dictionary encoding: "_s + m_encoding);
}

} // namespace QuillmarkCodec
