/*
 * Reduces a text to one display line by walking its UTF-16 units, joining surrogate pairs into
 * code points and asking isDropped() about each.
 */
#include "utils/display_line.h"

#include <QChar>

namespace DisplayLine {

bool isDropped(char32_t c)
{
    if (QChar::category(c) == QChar::Other_Control)
        return true;
    return c == 0x2028 || c == 0x2029 // line and paragraph separators
        || (c >= 0x202A && c <= 0x202E) // embeddings and overrides
        || (c >= 0x2066 && c <= 0x2069) // isolates
        || c == 0x200E || c == 0x200F || c == 0x061C; // marks
}

QString cleaned(QStringView text, qsizetype maxChars)
{
    QString out;
    // A code point takes at most two units, so this bounds the result.
    out.reserve(std::min(text.size(), maxChars * 2));
    qsizetype kept = 0;
    for (qsizetype i = 0; i < text.size() && kept < maxChars;) {
        char32_t c = text[i].unicode();
        qsizetype length = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        } else if (QChar::isSurrogate(c)) {
            ++i; // a lone half is no character
            continue;
        }
        // Only kept characters count towards the limit: with maxChars 3, a newline followed by
        // "abcd" gives "abc".
        if (!isDropped(c)) {
            out += text.mid(i, length);
            ++kept;
        }
        i += length;
    }
    return out;
}

} // namespace DisplayLine
