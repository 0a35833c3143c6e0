/*
 * Turns words and ids into percent-encoded paths and query strings. v1() hands its segments to
 * join(), which checks each one and passes it through encode(); encodeQuery() uses the same
 * encoder. The root given to join() is not encoded.
 */
#include "services/api/api_path.h"

#include "services/api/api_exception.h"

namespace ApiPath {

QString encode(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char ch : utf8) {
        // Where char is signed, bytes from 0x80 up are negative and would index outside hex
        // without this cast.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += QLatin1Char(char(c));
        } else {
            out += QLatin1Char('%');
            // High half first: "é" is the bytes C3 A9 and becomes %C3%A9.
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xF]);
        }
    }
    return out;
}

QString join(const QString &root, std::initializer_list<QString> segments)
{
    QString path = root;
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    for (const QString &segment : segments) {
        // Dots are unreserved, so encoding cannot protect "." and ".."; URL handling would
        // resolve them. Such an id is never valid: refuse it.
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            throw ApiException(QStringLiteral("Invalid path segment"));
        path += QLatin1Char('/');
        path += encode(segment);
    }
    return path;
}

QString v1(std::initializer_list<QString> segments)
{
    return join(QStringLiteral("/api/v1"), segments);
}

QString encodeQuery(const Query &query)
{
    QString out;
    for (const auto &[name, value] : query) {
        // Even a pair with empty name and value writes "=", so this test is false only for the
        // first pair.
        if (!out.isEmpty())
            out += QLatin1Char('&');
        out += encode(name);
        out += QLatin1Char('=');
        out += encode(value);
    }
    return out;
}

} // namespace ApiPath
