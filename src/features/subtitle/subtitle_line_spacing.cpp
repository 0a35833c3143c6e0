/*
 * Keeps one line height on all blocks of a text document. Setting the document or the height
 * applies it at once, and the document's contentsChanged signal applies it again after each edit,
 * with m_applying stopping the loop that the format change itself would start.
 */
#include "subtitle_line_spacing.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

SubtitleLineSpacing::SubtitleLineSpacing(QObject *parent)
    : QObject(parent)
{ }

void SubtitleLineSpacing::setDocument(QQuickTextDocument *document)
{
    if (m_quickDocument == document)
        return;
    // Without this, edits in the previous document would go on triggering update().
    QObject::disconnect(m_changed);
    m_quickDocument = document;
    m_document = document ? document->textDocument() : nullptr;
    if (m_document)
        m_changed = connect(m_document, &QTextDocument::contentsChanged, this, &SubtitleLineSpacing::update);
    update();
    Q_EMIT documentChanged();
}

void SubtitleLineSpacing::setLineHeight(qreal lineHeight)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (qFuzzyCompare(m_lineHeight, lineHeight) || !(lineHeight > 0))
        return;
    m_lineHeight = lineHeight;
    update();
    Q_EMIT lineHeightChanged();
}

void SubtitleLineSpacing::update()
{
    // Our own format change reports a change of contents too.
    if (m_applying || !m_document)
        return;
    m_applying = true;
    apply(m_document, m_lineHeight);
    m_applying = false;
}

bool SubtitleLineSpacing::apply(QTextDocument *document, qreal lineHeight)
{
    // Qt takes proportional heights in percent: 1.4 becomes 140, while 1.004 rounds to 100 and
    // counts as plain.
    const qreal percent = std::round(lineHeight * 100);
    const bool plain = qFuzzyCompare(percent, 100.0);
    bool needed = false;
    // Looks for the first block that differs before touching anything, so a document already in
    // shape gets no format change and no further change signal.
    for (QTextBlock block = document->begin(); block.isValid() && !needed; block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        if (plain)
            needed = format.lineHeightType() != QTextBlockFormat::SingleHeight;
        else
            needed = format.lineHeightType() != QTextBlockFormat::ProportionalHeight
                || !qFuzzyCompare(format.lineHeight(), percent);
    }
    if (!needed)
        return false;
    QTextBlockFormat format;
    format.setLineHeight(plain ? 0 : percent,
        plain ? QTextBlockFormat::SingleHeight : QTextBlockFormat::ProportionalHeight);
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    // Merging sets the line height and leaves other block properties, such as alignment, as they
    // were.
    cursor.mergeBlockFormat(format);
    return true;
}
