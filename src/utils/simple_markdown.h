#pragma once

#include <QList>
#include <QString>

#include <utility>

// The small markdown subset of AI answers. The model holds plain text only; rich text for the
// view is built here with every piece escaped, so markup in an answer shows as written.

struct MarkdownInline {
    enum class Kind { Plain, Bold, Italic, Code };
    Kind kind = Kind::Plain;
    QString text;
    bool operator==(const MarkdownInline &) const = default;
};

struct MarkdownBlock {
    enum class Kind { Heading, Paragraph, ListItem, Quote, Code };
    Kind kind = Kind::Paragraph;
    QString text;
    int level = 0; // heading level 1-6
    QString marker; // list item
    int indent = 0; // list item indent level
    bool operator==(const MarkdownBlock &) const = default;
};

QList<MarkdownBlock> parseMarkdownBlocks(const QString &text);
// The runs [first, last] of rows that differ between `before` and `after` within their common
// length, in order: what a view changes in place before it inserts or removes the rest.
QList<std::pair<qsizetype, qsizetype>> markdownChangedRuns(
    const QList<MarkdownBlock> &before, const QList<MarkdownBlock> &after);
QList<MarkdownInline> parseMarkdownInline(const QString &text);
// Escaped rich text of the inline pieces; codeBackground is a "#AARRGGBB"-free CSS colour or empty.
QString markdownInlineHtml(const QString &text, const QString &codeBackground = {});
