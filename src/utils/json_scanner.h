#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstring>

// A pull reader over UTF-8 JSON for large documents whose shape is known (transcripts): it
// reads straight into the caller's records, without building a QJsonDocument first, which
// costs several times as much for a multi-megabyte file. Header-only, so that the readers
// built on it inline it.
//
// Numbers follow QJsonDocument's reading: a literal that is a whole number within 64 bits is
// an integer (12, 12.0 and 1e2 alike), any other finite value a double; a value out of a
// double's range (1e400, 1e-400) makes the document invalid. Strings must be valid UTF-8.
// Any syntax error sets failed(), after which every call answers false or Invalid.
class JsonScanner {
public:
    enum class Kind { Invalid, Object, Array, String, Number, Bool, Null };

    struct Number {
        bool isInteger = false;
        qint64 integer = 0;
        double real = 0;
    };

    explicit JsonScanner(QByteArrayView json);
    // Containers nested deeper than `depthLimit` (at most 512) make the document invalid.
    JsonScanner(QByteArrayView json, int depthLimit);

    // The kind of the next value, after white space (and a leading byte order mark).
    Kind peek();

    // Containers: enter, then call next...() until it answers false (the end, or an error).
    bool enterArray();
    bool nextItem();
    bool enterObject();
    // Reads the next key and its ':'. The key stays valid until the next call.
    bool nextKey(QByteArrayView &key);
    // The same, quicker when the key is `quotedGuess` (with its quotes: "\"idx\"", no escapes):
    // then its bytes are compared at once, without a general string read.
    template<std::size_t N> bool nextKey(QByteArrayView &key, const char (&quotedGuess)[N]);

    bool readString(QString &out);
    // A string's bytes between the quotes, escapes left in place (checked UTF-8). `escaped`
    // says whether decodeString() is needed; `ascii` whether the bytes are all ASCII.
    bool readStringView(QByteArrayView &body, bool &escaped, bool &ascii);
    // The text of a body from readStringView().
    bool decodeString(QByteArrayView body, bool escaped, bool ascii, QString &out);
    bool readNumber(Number &out);
    bool readBool(bool &out);
    bool readNull();
    // Skips one value of any kind; `raw` (when given) receives its bytes.
    bool skipValue(QByteArrayView *raw = nullptr);

    // True when only white space is left; call after the top-level value.
    bool atEnd();
    bool failed() const { return m_failed; }

private:
    void skipSpace();
    bool fail();
    bool readStringBytes(QByteArrayView &body, bool &escaped, bool *ascii = nullptr);
    bool decodeEscaped(QByteArrayView body, QString *out);
    bool skipValueAt(int depth);
    // Up to a key's opening quote: true there, false at the end of the object or on an error.
    bool keyAhead();
    bool readKeyRest(QByteArrayView &key);

    const char *m_p;
    const char *m_end;
    bool m_failed = false;
    // Per open container: whether the next element is its first.
    static constexpr int maxDepth = 512;
    bool m_first[maxDepth] = {};
    int m_depth = 0;
    int m_depthLimit = maxDepth;
    QByteArray m_keyBuffer;
};

namespace JsonScannerDetail {

inline constexpr double int64Limit = 9223372036854775808.0;

inline bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// QString::fromUtf8 drops a leading byte-order mark; inside a JSON string it is text.
inline QString utf8Text(QByteArrayView bytes)
{
    QString out;
    while (
        bytes.size() >= 3 && uchar(bytes[0]) == 0xEF && uchar(bytes[1]) == 0xBB && uchar(bytes[2]) == 0xBF) {
        out.append(QChar(0xFEFF));
        bytes = bytes.sliced(3);
    }
    if (out.isEmpty())
        return QString::fromUtf8(bytes);
    out.append(QString::fromUtf8(bytes));
    return out;
}

inline bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence starting at p (a byte >= 0x80), or 0.
inline int utf8SequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = p[0];
    const auto left = end - p;
    if (c >= 0xC2 && c <= 0xDF)
        return left >= 2 && JsonScannerDetail::isContinuation(p[1]) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3 || !JsonScannerDetail::isContinuation(p[1]) || !JsonScannerDetail::isContinuation(p[2]))
            return 0;
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F))
            return 0; // overlong, or a surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4 || !JsonScannerDetail::isContinuation(p[1]) || !JsonScannerDetail::isContinuation(p[2])
            || !JsonScannerDetail::isContinuation(p[3]))
            return 0;
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace JsonScannerDetail

inline JsonScanner::JsonScanner(QByteArrayView json)
    : m_p(json.data())
    , m_end(json.data() + json.size())
{
    if (json.startsWith("\xEF\xBB\xBF"))
        m_p += 3;
}

inline JsonScanner::JsonScanner(QByteArrayView json, int depthLimit)
    : JsonScanner(json)
{
    m_depthLimit = depthLimit < 1 ? 1 : depthLimit > maxDepth ? maxDepth : depthLimit;
}

inline void JsonScanner::skipSpace()
{
    // White space is rare in large documents, and every one of its bytes is at most ' '.
    while (m_p < m_end && uchar(*m_p) <= ' ' && JsonScannerDetail::isSpace(*m_p))
        ++m_p;
}

inline bool JsonScanner::fail()
{
    m_failed = true;
    m_p = m_end;
    return false;
}

inline JsonScanner::Kind JsonScanner::peek()
{
    if (m_failed)
        return Kind::Invalid;
    skipSpace();
    if (m_p >= m_end)
        return Kind::Invalid;
    switch (*m_p) {
    case '{':
        return Kind::Object;
    case '[':
        return Kind::Array;
    case '"':
        return Kind::String;
    case 't':
    case 'f':
        return Kind::Bool;
    case 'n':
        return Kind::Null;
    default:
        return *m_p == '-' || JsonScannerDetail::isDigit(*m_p) ? Kind::Number : Kind::Invalid;
    }
}

inline bool JsonScanner::enterArray()
{
    if (peek() != Kind::Array || m_depth >= m_depthLimit)
        return fail();
    ++m_p;
    m_first[m_depth++] = true;
    return true;
}

inline bool JsonScanner::enterObject()
{
    if (peek() != Kind::Object || m_depth >= m_depthLimit)
        return fail();
    ++m_p;
    m_first[m_depth++] = true;
    return true;
}

inline bool JsonScanner::nextItem()
{
    if (m_failed || m_depth == 0)
        return fail();
    skipSpace();
    if (m_p >= m_end)
        return fail();
    if (*m_p == ']') {
        ++m_p;
        --m_depth;
        return false;
    }
    if (m_first[m_depth - 1]) {
        m_first[m_depth - 1] = false;
        return true;
    }
    if (*m_p != ',')
        return fail();
    ++m_p;
    return true;
}

inline bool JsonScanner::keyAhead()
{
    if (m_failed || m_depth == 0)
        return fail();
    skipSpace();
    if (m_p >= m_end)
        return fail();
    if (*m_p == '}') {
        ++m_p;
        --m_depth;
        return false;
    }
    if (m_first[m_depth - 1]) {
        m_first[m_depth - 1] = false;
    } else {
        if (*m_p != ',')
            return fail();
        ++m_p;
        skipSpace();
    }
    if (m_p >= m_end || *m_p != '"')
        return fail();
    return true;
}

inline bool JsonScanner::nextKey(QByteArrayView &key)
{
    return keyAhead() && readKeyRest(key);
}

template<std::size_t N> inline bool JsonScanner::nextKey(QByteArrayView &key, const char (&quotedGuess)[N])
{
    constexpr qsizetype size = qsizetype(N) - 1;
    static_assert(size >= 2);
    if (!keyAhead())
        return false;
    if (m_end - m_p <= size || std::memcmp(m_p, quotedGuess, size) != 0)
        return readKeyRest(key);
    key = QByteArrayView(m_p + 1, size - 2);
    m_p += size;
    if (*m_p != ':') {
        skipSpace();
        if (m_p >= m_end || *m_p != ':')
            return fail();
    }
    ++m_p;
    return true;
}

inline bool JsonScanner::readKeyRest(QByteArrayView &key)
{
    QByteArrayView body;
    bool escaped = false;
    if (!readStringBytes(body, escaped))
        return false;
    if (escaped) {
        QString decoded;
        if (!decodeEscaped(body, &decoded))
            return false;
        m_keyBuffer = decoded.toUtf8();
        key = m_keyBuffer;
    } else {
        key = body;
    }
    skipSpace();
    if (m_p >= m_end || *m_p != ':')
        return fail();
    ++m_p;
    return true;
}

// Reads a string's body (between the quotes, escapes left in place) and checks its UTF-8.
inline bool JsonScanner::readStringBytes(QByteArrayView &body, bool &escaped, bool *ascii)
{
    const char *start = ++m_p;
    escaped = false;
    bool plain = true;
    auto *p = reinterpret_cast<const unsigned char *>(m_p);
    const auto *end = reinterpret_cast<const unsigned char *>(m_end);
    while (p < end) {
        const unsigned char c = *p;
        if (c == '"') {
            body = QByteArrayView(start, reinterpret_cast<const char *>(p) - start);
            if (ascii)
                *ascii = plain;
            m_p = reinterpret_cast<const char *>(p) + 1;
            return true;
        }
        if (c == '\\') {
            escaped = true;
            p += 2;
            continue;
        }
        if (c < 0x80) {
            ++p;
            continue;
        }
        const int n = JsonScannerDetail::utf8SequenceLength(p, end);
        if (n == 0)
            return fail();
        plain = false;
        p += n;
    }
    return fail();
}

inline bool JsonScanner::decodeEscaped(QByteArrayView body, QString *out)
{
    out->reserve(body.size());
    const char *p = body.data();
    const char *end = p + body.size();
    const char *run = p;
    while (p < end) {
        if (*p != '\\') {
            ++p;
            continue;
        }
        out->append(JsonScannerDetail::utf8Text(QByteArrayView(run, p - run)));
        if (end - p < 2)
            return fail();
        const char e = p[1];
        p += 2;
        switch (e) {
        case '"':
            out->append(u'"');
            break;
        case '\\':
            out->append(u'\\');
            break;
        case '/':
            out->append(u'/');
            break;
        case 'b':
            out->append(u'\b');
            break;
        case 'f':
            out->append(u'\f');
            break;
        case 'n':
            out->append(u'\n');
            break;
        case 'r':
            out->append(u'\r');
            break;
        case 't':
            out->append(u'\t');
            break;
        case 'u': {
            if (end - p < 4)
                return fail();
            int unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int h = JsonScannerDetail::hexValue(p[i]);
                if (h < 0)
                    return fail();
                unit = unit * 16 + h;
            }
            p += 4;
            out->append(QChar(char16_t(unit)));
            break;
        }
        default:
            return fail();
        }
        run = p;
    }
    out->append(JsonScannerDetail::utf8Text(QByteArrayView(run, p - run)));
    return true;
}

inline bool JsonScanner::readStringView(QByteArrayView &body, bool &escaped, bool &ascii)
{
    if (peek() != Kind::String)
        return fail();
    return readStringBytes(body, escaped, &ascii);
}

inline bool JsonScanner::readString(QString &out)
{
    QByteArrayView body;
    bool escaped = false;
    bool ascii = false;
    if (!readStringView(body, escaped, ascii))
        return false;
    return decodeString(body, escaped, ascii, out);
}

inline bool JsonScanner::decodeString(QByteArrayView body, bool escaped, bool ascii, QString &out)
{
    if (!escaped) {
        // Qt's own JSON reader drops a byte order mark that opens a string with no escapes;
        // both readers must give the same text.
        if (!ascii && body.startsWith("\xEF\xBB\xBF"))
            body = body.sliced(3);
        out = ascii ? QString::fromLatin1(body) : JsonScannerDetail::utf8Text(body);
        return true;
    }
    out.clear();
    return decodeEscaped(body, &out);
}

inline bool JsonScanner::readNumber(Number &out)
{
    skipSpace();
    if (m_failed || m_p >= m_end || (*m_p != '-' && !JsonScannerDetail::isDigit(*m_p)))
        return fail();
    const char *start = m_p;
    const char *p = m_p;
    if (*p == '-')
        ++p;
    if (p >= m_end || !JsonScannerDetail::isDigit(*p))
        return fail();
    // Up to 18 digits cannot overflow: the common case needs no second pass.
    quint64 acc = 0;
    const char *digitsStart = p;
    if (*p == '0') {
        ++p;
    } else {
        for (; p < m_end; ++p) {
            const unsigned digit = uchar(*p) - unsigned('0');
            if (digit > 9)
                break;
            acc = acc * 10 + digit; // wraps past 19 digits; then the slow path reads it again
        }
    }
    if (p - digitsStart <= 18 && (p >= m_end || (*p != '.' && *p != 'e' && *p != 'E'))) {
        m_p = p;
        const qint64 n = *start == '-' ? -qint64(acc) : qint64(acc);
        out = { true, n, double(n) };
        return true;
    }
    bool plainInteger = true;
    if (p < m_end && *p == '.') {
        plainInteger = false;
        ++p;
        if (p >= m_end || !JsonScannerDetail::isDigit(*p))
            return fail();
        while (p < m_end && JsonScannerDetail::isDigit(*p))
            ++p;
    }
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        plainInteger = false;
        ++p;
        if (p < m_end && (*p == '+' || *p == '-'))
            ++p;
        if (p >= m_end || !JsonScannerDetail::isDigit(*p))
            return fail();
        while (p < m_end && JsonScannerDetail::isDigit(*p))
            ++p;
    }
    m_p = p;
    if (plainInteger) {
        qint64 n = 0;
        const auto r = std::from_chars(start, p, n);
        if (r.ec == std::errc() && r.ptr == p) {
            out = { true, n, double(n) };
            return true;
        }
    }
    double d = 0;
    const auto r = std::from_chars(start, p, d);
    // Out of a double's range either way (1e400, 1e-400) fails, as in QJsonDocument.
    if (r.ec != std::errc() || r.ptr != p || !std::isfinite(d))
        return fail();
    if (d == std::trunc(d) && d >= -JsonScannerDetail::int64Limit && d < JsonScannerDetail::int64Limit)
        out = { true, qint64(d), d };
    else
        out = { false, 0, d };
    return true;
}

inline bool JsonScanner::readBool(bool &out)
{
    if (peek() != Kind::Bool)
        return fail();
    const QByteArrayView rest(m_p, m_end - m_p);
    if (rest.startsWith("true")) {
        m_p += 4;
        out = true;
        return true;
    }
    if (rest.startsWith("false")) {
        m_p += 5;
        out = false;
        return true;
    }
    return fail();
}

inline bool JsonScanner::readNull()
{
    if (peek() != Kind::Null || !QByteArrayView(m_p, m_end - m_p).startsWith("null"))
        return fail();
    m_p += 4;
    return true;
}

inline bool JsonScanner::skipValue(QByteArrayView *raw)
{
    const Kind kind = peek();
    const char *start = m_p;
    bool ok = false;
    switch (kind) {
    case Kind::Object:
    case Kind::Array:
        ok = skipValueAt(m_depth);
        break;
    case Kind::String: {
        QByteArrayView body;
        bool escaped = false;
        ok = readStringBytes(body, escaped);
        if (ok && escaped) {
            QString ignored;
            ok = decodeEscaped(body, &ignored);
        }
        break;
    }
    case Kind::Number: {
        Number n;
        ok = readNumber(n);
        break;
    }
    case Kind::Bool: {
        bool b;
        ok = readBool(b);
        break;
    }
    case Kind::Null:
        ok = readNull();
        break;
    case Kind::Invalid:
        return fail();
    }
    if (ok && raw)
        *raw = QByteArrayView(start, m_p - start);
    return ok;
}

inline bool JsonScanner::skipValueAt(int depth)
{
    if (peek() == Kind::Array) {
        if (!enterArray())
            return false;
        while (nextItem())
            if (!skipValue())
                return false;
    } else {
        if (!enterObject())
            return false;
        QByteArrayView key;
        while (nextKey(key))
            if (!skipValue())
                return false;
    }
    return !m_failed && m_depth == depth;
}

inline bool JsonScanner::atEnd()
{
    if (m_failed)
        return false;
    skipSpace();
    return m_p >= m_end;
}
