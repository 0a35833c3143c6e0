/*
 * Tests a point against a text range by clipping the range to each laid-out line and comparing the
 * point with the rectangle of that piece. An empty range or a missing document is no hit.
 */
#include "features/detail_lookup/glyph_hit.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

bool glyphsContain(QTextDocument *document, qsizetype start, qsizetype end, QPointF point)
{
    if (start >= end || !document)
        return false;
    document->documentLayout(); // lays the document out when nothing has yet
    // Starts at the block holding `start` and stops at the first one at or past `end`, so a range
    // across paragraphs is covered.
    for (QTextBlock block = document->findBlock(int(start)); block.isValid() && block.position() < end;
         block = block.next()) {
        const QTextLayout *layout = block.layout();
        if (!layout)
            continue;
        const qsizetype base = block.position();
        const QPointF origin = layout->position();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // Line offsets count from the block, the range from the document. With the block at
            // 100, a line of 30 characters from 20 covers [120, 150); the range [140, 160) is
            // clipped to [140, 150), and the x positions are taken at 40 and 50.
            const qsizetype a = std::max(start, base + line.textStart());
            const qsizetype b = std::min(end, base + line.textStart() + line.textLength());
            if (a >= b)
                continue;
            const qreal x1 = line.cursorToX(int(a - base)), x2 = line.cursorToX(int(b - base));
            // In right-to-left text the later cursor position lies further left, hence the min and
            // max.
            const qreal left = origin.x() + std::min(x1, x2), right = origin.x() + std::max(x1, x2);
            const qreal top = origin.y() + line.y(), bottom = top + line.height();
            // Right and bottom edges are excluded, so a point on a shared border belongs to one
            // neighbour, not both.
            if (left <= point.x() && point.x() < right && top <= point.y() && point.y() < bottom)
                return true;
        }
    }
    return false;
}
