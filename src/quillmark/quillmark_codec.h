#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QException>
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

// Inflates a zlib stream (with its header). Output beyond `limit` bytes, or a stream that does not
// inflate, fails: a crafted block cannot make the reader allocate more than it declared.
QByteArray inflate(QByteArrayView data, qint64 limit);

// Compression method in the low four bits of byte 0; data from byte 8.
QByteArray decodeBlock(QByteArrayView block, qint64 limit);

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
