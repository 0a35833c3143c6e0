#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QException>
#include <QIODevice>
#include <QString>
#include <QStringDecoder>

#include <memory>

// A failure while reading an MDict file. The message is the reader's own text, shown and tested as is.
class QuillmarkError : public QException {
public:
    explicit QuillmarkError(QString message);
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    QuillmarkError *clone() const override { return new QuillmarkError(*this); }

private:
    QString m_message;
    QByteArray m_what;
};

namespace QuillmarkCodec {

// Decompressed blocks never grow past this, whatever a file declares.
inline constexpr qint64 kMaxBlockBytes = 128ll * 1024 * 1024;
// zlib text rarely passes 20:1; data declaring more than this against its compressed size is a
// bomb, refused before anything is inflated. Up to kSmallDataBytes any ratio goes: padding and
// blank resources in small blocks compress several hundred to one.
inline constexpr qint64 kMaxInflateRatio = 64;
inline constexpr qint64 kSmallDataBytes = 1024 * 1024;

// Whether `declared` bytes may come out of `compressed` bytes (one block, or several together).
inline bool plausibleSize(qint64 compressed, qint64 declared)
{
    return declared >= 0 && compressed >= 0
        && (declared <= kSmallDataBytes || declared / kMaxInflateRatio <= compressed);
}

// Inflates a zlib stream (with its header). Output beyond `limit` bytes, or a stream that does not
// inflate, fails: a crafted block cannot make the reader allocate more than it declared.
QByteArray inflate(QByteArrayView data, qint64 limit);

// Compression method in the low four bits of byte 0; data from byte 8.
QByteArray decodeBlock(QByteArrayView block, qint64 limit);
// The same for a block that must decode to exactly `size` bytes.
QByteArray decodeBlockExact(QByteArrayView block, qint64 size);

// Decodes the block of `compressedSize` bytes at `device`'s position, which must come to exactly
// `size` bytes, copying only its bytes [from, to) to `out`: a large block is never held whole.
// Reads at most the block from the device.
// With `mayEndShort` (the last record block: writers pad its declared size) a stream that ends
// before `size` is accepted, though bytes of [from, to) it does not reach fail. Answers the
// block's decoded size.
qint64 decodeBlockRange(QIODevice &device, qint64 compressedSize, qint64 size, qint64 from, qint64 to,
    char *out, bool mayEndShort = false);

// Decodes UTF-8 and drops whatever is malformed; appends to `out`.
void appendUtf8Lenient(QByteArrayView bytes, QString &out);

// Text of keys and entries in one of the encodings a dictionary may name.
class TextDecoder {
public:
    TextDecoder() = default;
    // `encoding` as the header gives it (after the GBK family was mapped to GB18030).
    void configure(const QString &encoding);
    QString encoding() const { return m_encoding; }
    QString normalized() const { return m_normalized; }
    bool isUtf16() const;
    // False when no decoder knows the encoding's name.
    bool isKnown() const { return m_kind != Kind::None; }
    void append(QByteArrayView bytes, QString &out);
    QString decode(QByteArrayView bytes)
    {
        QString s;
        append(bytes, s);
        return s;
    }

private:
    enum class Kind { Utf8, Utf16Le, Utf16Be, Codec, None };
    Kind m_kind = Kind::Utf8;
    bool m_lenient = false;
    QString m_encoding;
    QString m_normalized;
    std::shared_ptr<QStringDecoder> m_codec;
};

} // namespace QuillmarkCodec
