#pragma once

#include "utils/highlight_text.h"

#include <QString>

// Labels shared by the review and the word page.
namespace ReviewText {
// 0:00, 1:05, 1:02:05; a negative time counts as 0.
QString clock(qint64 ms);
// Surrounding white space and slashes removed, then "/x/"; empty when nothing is left.
QString phonetic(const QString &stored);
// The sentence with every whole-word, case-insensitive occurrence of the trimmed word marked
// ("run" marks all three of "Run, run, run!" and nothing of "runs"); the word's inner white
// space matches any run of it. An edge in a script written without spaces (Chinese, Japanese)
// needs no word boundary. No word: one plain run.
QList<HighlightText::Span> wordSpans(const QString &sentence, const QString &word);
} // namespace ReviewText
