/*
 * Finds words in UTF-16 text by growing a run outwards from one unit, and names the kinds of
 * reading result. wordRange, singleWord and allWordRanges share the same run rule and length
 * limit, so they agree on where a word begins and ends. Ranges count code units from the start of
 * the text passed in.
 */
#include "screen_word_tokenizer.h"

#include "screen_word_result.h"

using namespace Qt::StringLiterals;

QString ScreenWordResult::kindName() const
{
    switch (kind) {
    case Kind::Word:
        return u"word"_s;
    case Kind::NoWord:
        return u"noWord"_s;
    case Kind::Unsupported:
        return u"unsupported"_s;
    case Kind::OwnApp:
        return u"ownApp"_s;
    }
    return u"unsupported"_s;
}

namespace ScreenWordTokenizer {

bool isLetter(char16_t u)
{
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= 0x00C0 && u <= 0x00D6)
        || (u >= 0x00D8 && u <= 0x00F6) || (u >= 0x00F8 && u <= 0x024F);
}

bool isJoiner(char16_t u)
{
    return u == u'\'' || u == u'-' || u == 0x2010 || u == 0x2019;
}

namespace {

// Takes indexes outside the text, so callers can look one past either end without checking.
bool letterAt(QStringView text, qsizetype i)
{
    return i >= 0 && i < text.size() && isLetter(text[i].unicode());
}

// The maximal run of letters and inner joiners around a unit that may start one.
WordRange runAround(QStringView text, qsizetype index)
{
    // A joiner is taken only with a letter beyond it: in 'don't' with its outer quotes, index 2
    // gives location 1 and length 5.
    qsizetype start = index;
    while (start > 0) {
        const char16_t before = text[start - 1].unicode();
        if (isLetter(before) || (isJoiner(before) && letterAt(text, start - 2)))
            --start;
        else
            break;
    }
    qsizetype end = index + 1;
    while (end < text.size()) {
        const char16_t at = text[end].unicode();
        if (isLetter(at) || (isJoiner(at) && letterAt(text, end + 1)))
            ++end;
        else
            break;
    }
    return { start, end - start };
}

} // namespace

std::optional<WordRange> wordRange(QStringView text, qsizetype index, bool caret)
{
    const qsizetype n = text.size();
    if (n == 0)
        return std::nullopt;
    if (caret && index > 0) {
        // With the caret at 3 in "cat, dog" the unit after it is a comma, so index 2 is used and
        // "cat" is found.
        if (index == n) {
            if (letterAt(text, n - 1))
                --index;
        } else if (!letterAt(text, index) && letterAt(text, index - 1)) {
            --index;
        }
    }
    if (index < 0 || index >= n)
        return std::nullopt;
    // A joiner may start a run only between two letters, which runAround relies on and does not
    // check.
    if (!letterAt(text, index)
        && (!isJoiner(text[index].unicode()) || !letterAt(text, index - 1) || !letterAt(text, index + 1)))
        return std::nullopt;
    const WordRange run = runAround(text, index);
    if (run.length > maxWordLength)
        return std::nullopt;
    return run;
}

std::optional<QString> singleWord(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // The run from unit 0 must reach the end: "two words" gives 3 of 9 units and is turned down.
    const auto range = wordRange(trimmed, 0, false);
    if (range && range->location == 0 && range->length == trimmed.size())
        return trimmed.toString();
    return std::nullopt;
}

QList<WordRange> allWordRanges(QStringView text)
{
    QList<WordRange> ranges;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isLetter(text[i].unicode())) {
            ++i;
            continue;
        }
        // A run too long to be a word is too long from every unit in it: skip it whole.
        const WordRange run = runAround(text, i);
        if (run.length <= maxWordLength)
            ranges.append(run);
        // The run ends beyond i, so the loop always moves forward.
        i = run.location + run.length;
    }
    return ranges;
}

} // namespace ScreenWordTokenizer
