/*
 * Tests characters against two fixed white-space sets and builds trimming, run collapsing and a
 * regex class on them. The pattern set is the base and the trim set adds U+0085;
 * patternSpaceClass() spells out the pattern set again, so the two must change together.
 */
#include "text_spaces.h"

namespace TextSpaces {

bool isPatternSpace(char16_t c)
{
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0xA0)
        return false;
    switch (c) {
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isTrimSpace(char16_t c)
{
    return c == 0x0085 || isPatternSpace(c);
}

QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isTrimSpace(text[end - 1].unicode()))
        --end;
    return text.mid(begin, end - begin);
}

QString trimmed(QStringView text)
{
    return trimmedView(text).toString();
}

QString trimmed(const QString &text)
{
    const QStringView kept = trimmedView(text);
    // A view loses characters only at its ends, so equal size means nothing was trimmed.
    return kept.size() == text.size() ? text : kept.toString();
}

QString collapsed(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool inSpace = false;
    for (QChar ch : text) {
        // Runs at the ends also shrink to one space; they are not removed.
        if (isPatternSpace(ch.unicode())) {
            if (!inSpace)
                out.append(QLatin1Char(' '));
            inSpace = true;
        } else {
            out.append(ch);
            inSpace = false;
        }
    }
    return out;
}

QString patternSpaceClass()
{
    return QStringLiteral("\\t-\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
                          "\\x{3000}\\x{FEFF}");
}

} // namespace TextSpaces
