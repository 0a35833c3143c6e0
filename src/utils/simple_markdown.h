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

// The blocks of a text that grows at its end (a streaming answer), equal to parseMarkdownBlocks
// of the whole text: the blocks closed before the last line start where no block was open are
// kept, and a longer text is parsed again from there only. Any other text is parsed whole.
class MarkdownBlockStream {
public:
    // Parses `text`; the blocks before the returned index are the ones the last call gave.
    qsizetype update(const QString &text);
    const QList<MarkdownBlock> &blocks() const { return m_blocks; }
    void clear();

private:
    QString m_text;
    qsizetype m_resume = 0; // where the text after the kept blocks starts
    qsizetype m_kept = 0; // the blocks that end before m_resume
    QList<MarkdownBlock> m_blocks;
};

// The runs [first, last] of rows that differ between `before` and `after` within their common
// length from `from` on, in order: what a view changes in place before it inserts or removes
// the rest.
QList<std::pair<qsizetype, qsizetype>> markdownChangedRuns(
    const QList<MarkdownBlock> &before, const QList<MarkdownBlock> &after, qsizetype from = 0);
QList<MarkdownInline> parseMarkdownInline(const QString &text);
// Escaped rich text of the inline pieces; codeBackground is a "#AARRGGBB"-free CSS colour or empty.
QString markdownInlineHtml(const QString &text, const QString &codeBackground = {});
