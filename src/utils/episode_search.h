#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

// Words of an in-show search: every character literal, case ignored, no operators.
struct EpisodeSearchQuery {
    QList<QRegularExpression> tokens; // one per distinct word, in query order
    std::optional<QRegularExpression> highlightPattern; // any word, longest first

    // Splits at white space; a word repeated with the same case counts once.
    static EpisodeSearchQuery parse(const QString &text);
    // Every token occurs in the title or the search text (the words may be spread over both).
    bool matches(const QString &title, const QString &searchText) const;
};

// The piece of `searchText` around the first highlighted word: from 16 units before it (just
// after a space when one lies there), 200 units long, never splitting a surrogate pair, with
// "…" in front when it does not start the text. None when no word occurs in the text.
std::optional<QString> episodeSnippet(const QString &searchText, const QRegularExpression &highlightPattern);

// Where the pattern matches in the text, as (start, length) in UTF-16 units, left to right.
QList<std::pair<qsizetype, qsizetype>> highlightRanges(
    const QString &text, const QRegularExpression &pattern);
// The text as escaped rich text with every match wrapped in a bold span of `color`.
QString highlightedHtml(
    const QString &text, const std::optional<QRegularExpression> &pattern, const QString &color);
