#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A pull reader over UTF-8 JSON for large documents whose shape is known (transcripts): it
// reads straight into the caller's records, without building a QJsonDocument first, which
// costs several times as much for a multi-megabyte file.
//
// Numbers follow QJsonDocument's reading: a literal that is a whole number within 64 bits is
// an integer (12, 12.0 and 1e2 alike), any other finite value a double; a value too large for
// a double makes the document invalid. Strings must be valid UTF-8. Any syntax error sets
// failed(), after which every call answers false or Invalid.
class JsonScanner {
public:
    enum class Kind { Invalid, Object, Array, String, Number, Bool, Null };

    struct Number {
        bool isInteger = false;
        qint64 integer = 0;
        double real = 0;
    };

    explicit JsonScanner(QByteArrayView json);

    // The kind of the next value, after white space (and a leading byte order mark).
    Kind peek();

    // Containers: enter, then call next...() until it answers false (the end, or an error).
    bool enterArray();
    bool nextItem();
    bool enterObject();
    // Reads the next key and its ':'. The key stays valid until the next call.
    bool nextKey(QByteArrayView &key);

    bool readString(QString &out);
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

    const char *m_p;
    const char *m_end;
    bool m_failed = false;
    // Per open container: whether the next element is its first.
    static constexpr int maxDepth = 512;
    bool m_first[maxDepth] = {};
    int m_depth = 0;
    QByteArray m_keyBuffer;
};
