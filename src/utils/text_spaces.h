#pragma once

#include <QString>
#include <QStringView>

// The two white-space sets that feed and shownote text rules use. Qt's own helpers do not
// match either: QString::trimmed() keeps U+FEFF, and QRegularExpression's \s misses
// U+00A0 and friends unless Unicode properties are on (which also widens \w).
namespace TextSpaces {

// The set of the standard string trim: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF.
bool isTrimSpace(char16_t c);
// The pattern set (what `\s` means in the text rules): the trim set without U+0085.
bool isPatternSpace(char16_t c);

// Trims with the trim set. A text with nothing to trim comes back shared, without a copy.
QString trimmed(QStringView text);
QString trimmed(const QString &text);
QStringView trimmedView(QStringView text);
// Replaces every run of pattern spaces with one space.
QString collapsed(QStringView text);

// The pattern set as the inside of a QRegularExpression character class, for building
// patterns with an exact `\s` ("[" + patternSpaceClass() + "]").
QString patternSpaceClass();

} // namespace TextSpaces
