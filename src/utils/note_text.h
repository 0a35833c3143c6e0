#pragma once

#include "models/note_models.h"
#include "utils/highlight_text.h"

#include <QString>

// How note views show a note's line.
namespace NoteText {

// The text a note view emphasises: the target text of word and selection notes, else "".
QString highlightTarget(const PodcastNote &note);

// The sentence with the first case-insensitive occurrence of the trimmed target emphasised; the
// target's words match across any run of white space and are taken literally. No target, or no
// match: the sentence as one plain run.
QList<HighlightText::Span> highlightedSentence(const QString &sentence, const QString &target);

// The same as styled text (escaped, the match bold in `color`).
QString highlightedHtml(const QString &sentence, const QString &target, const QString &color);

} // namespace NoteText
