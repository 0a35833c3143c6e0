#pragma once

#include <QString>

// Whether a selected or copied text may be looked up as an English word or phrase.
enum class DetailQueryStatus { Ok, TooLong, Invalid };

struct DetailQuery {
    DetailQueryStatus status = DetailQueryStatus::Invalid;
    QString word; // the cleaned text when Ok
};

// Collapses white space, strips leading and trailing punctuation and white space, then asks for
// ASCII letters with runs of apostrophes (straight or curly), spaces or hyphens between them;
// more than 64 code points is TooLong (the pattern is tested first).
DetailQuery normalizeDetailQuery(const QString &text);
