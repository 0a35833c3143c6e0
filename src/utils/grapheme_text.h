#pragma once

#include <QString>

// Lengths as a reader counts them: user-perceived characters (grapheme clusters), so an emoji
// with its modifiers or a letter with a combining accent is one.
namespace GraphemeText {
int count(const QString &text);
// The first `max` characters of `text` (all of it when shorter).
QString truncated(const QString &text, int max);
} // namespace GraphemeText
