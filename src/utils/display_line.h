#pragma once

#include <QString>
#include <QStringView>

// A name from outside (a server-sent nickname, what the user pasted) shown on one line: control
// characters and the bidirectional controls go (a newline would grow the line, an override
// would turn the rest of the card around), and it is cut to a length a card can lay out.
namespace DisplayLine {

// Controls (Unicode category Cc), line and paragraph separators, and the bidirectional
// embeddings, overrides, isolates and marks.
bool isDropped(char32_t c);

// `text` without the dropped characters, at most `maxChars` code points (never a half pair).
QString cleaned(QStringView text, qsizetype maxChars = 256);

} // namespace DisplayLine
