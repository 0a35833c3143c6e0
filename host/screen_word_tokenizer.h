#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// What a word is, for both word readers, on UTF-16 code units: Latin letters (A-Z, a-z,
// U+00C0-U+024F without the multiplication and division signs), with an apostrophe, hyphen or
// right single quotation mark allowed only between two letters. A run longer than 64 units is
// no word at all: it is not cut to size.
namespace ScreenWordTokenizer {

constexpr qsizetype maxWordLength = 64;

struct WordRange {
    qsizetype location = 0;
    qsizetype length = 0;
    friend bool operator==(const WordRange &, const WordRange &) = default;
};

bool isLetter(char16_t unit);
bool isJoiner(char16_t unit);

// The word containing the unit at index. In caret mode the index is a caret between units and
// the word just before it is taken when the unit after the caret is not a letter.
std::optional<WordRange> wordRange(QStringView text, qsizetype index, bool caret);
// The text without surrounding white space, when all of it is one word.
std::optional<QString> singleWord(QStringView text);
// Every word, left to right.
QList<WordRange> allWordRanges(QStringView text);

} // namespace ScreenWordTokenizer
