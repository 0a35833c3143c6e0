#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

// Search hits in a line of text (the in-show episode search marks them in titles and snippets).
namespace HighlightText {

struct Span {
    QString text;
    bool hit = false;
    bool operator==(const Span &) const = default;
};

// The text cut at the pattern's matches, from the start: plain runs between hits; empty matches
// are skipped. An invalid or empty pattern gives the text as one plain run ("" gives nothing).
QList<Span> spans(const QString &text, const QRegularExpression &pattern);

// The spans as Qt's styled text: every run escaped, hits in `color` at weight 600.
QString styled(const QList<Span> &spans, const QString &color);

} // namespace HighlightText
