/*
 * Splits a summary into paragraphs and, when collapsed, spends a line budget on them in order
 * until one has to be cut or the budget is gone. Each setter ignores an equal value, and otherwise
 * stores the new one, signals it and lays out again at once. The collapsed form needs a finite
 * width above 0 and yields no paragraphs without one; the expanded form needs no width.
 * `paragraphsChanged` is held back when neither the list nor the flag differs.
 */
#include "summary_lookup_text.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>

SummaryLookupLayout::SummaryLookupLayout(QObject *parent)
    : QObject(parent)
{ }

void SummaryLookupLayout::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    // Handlers of this signal still see the previous paragraphs, as the layout runs after it; the
    // other setters keep the same order.
    Q_EMIT inputChanged();
    relayout();
}

void SummaryLookupLayout::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    Q_EMIT inputChanged();
    relayout();
}

void SummaryLookupLayout::setMaxLines(int lines)
{
    if (m_maxLines == lines)
        return;
    m_maxLines = lines;
    Q_EMIT inputChanged();
    relayout();
}

void SummaryLookupLayout::setFont(const QFont &font)
{
    if (m_font == font)
        return;
    m_font = font;
    Q_EMIT inputChanged();
    relayout();
}

void SummaryLookupLayout::setWidth(double width)
{
    if (m_width == width)
        return;
    m_width = width;
    Q_EMIT inputChanged();
    relayout();
}

QVariantList SummaryLookupLayout::paragraphsVariant() const
{
    QVariantList out;
    for (const SummaryParagraph &p : m_paragraphs) {
        QVariantList segments;
        // Addresses are looked for in the paragraph as shown, after any cut, so the segments cover
        // the shortened text.
        for (const LookupSegment &seg : linkBareUrls(p.text)) {
            QVariantMap m { { QStringLiteral("text"), seg.text } };
            if (seg.linkUrl)
                m.insert(QStringLiteral("linkUrl"), *seg.linkUrl);
            segments.append(m);
        }
        out.append(QVariantMap { { QStringLiteral("text"), p.text }, { QStringLiteral("lines"), p.lines },
            { QStringLiteral("segments"), segments } });
    }
    return out;
}

SummaryParagraph SummaryLookupLayout::truncateParagraph(
    const QString &text, int budget, double width, const QFont &font)
{
    // 200 gives 197, and 2 gives 0 rather than a negative width. The clamp needs `width` to be at
    // least 0, which `relayout` ensures.
    const qreal maxWidth = std::clamp(width - 3.0, 0.0, width);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Keeps the layout data after endLayout, since a line is measured again below.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    int lines = 0;
    // One line past the budget is enough to know it overflows.
    while (lines <= budget) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(maxWidth);
        ++lines;
    }
    layout.endLayout();
    // With a budget of 2 the loop makes at most 3 lines, and a third means overflow. A paragraph
    // that fits counts as at least one line, so each one uses up some budget.
    if (lines <= budget)
        return { text, std::max(1, lines), false };
    // Where the ellipsised last line ends: the text that still fits beside "…".
    const QTextLine last = layout.lineAt(budget - 1);
    // With 197 available and an ellipsis 12 wide, 185 is left for text. `budget` must be at least
    // 1 for the last line to exist.
    const qreal room = maxWidth - QFontMetricsF(font).horizontalAdvance(QStringLiteral("…"));
    const int lineEnd = last.textStart() + last.textLength();
    // Bounded by the line's end, so the cut can't reach into the next line. When the ellipsis is
    // wider than the line, the room is raised to 0.
    const int offset
        = std::min(lineEnd, last.xToCursor(std::max<qreal>(0, room), QTextLine::CursorBetweenCharacters));
    return { cutParagraphAt(text, offset), budget, true };
}

void SummaryLookupLayout::relayout()
{
    const QStringList paragraphs = splitSummaryParagraphs(m_text);
    QList<SummaryParagraph> taken;
    bool truncated = false;
    if (m_expanded) {
        for (const QString &p : paragraphs)
            taken.append({ p, 0, false });
    } else if (std::isfinite(m_width) && m_width > 0) {
        int budget = m_maxLines;
        bool more = false;
        for (const QString &p : paragraphs) {
            // Paragraphs remain but no lines do. With 3 lines and paragraphs of 1, 2 and 4, the
            // first two use up the budget and the third sets `more`. A maximum below 1 takes no
            // paragraph at all.
            if (budget < 1) {
                more = true;
                break;
            }
            const SummaryParagraph t = truncateParagraph(p, budget, m_width, m_font);
            taken.append(t);
            budget -= t.lines;
            if (t.cut) {
                more = true;
                break;
            }
        }
        truncated = more || taken.size() < paragraphs.size();
        if (truncated)
            appendSummaryEllipsis(taken);
        // Has to follow the size comparison above: dropping empty texts earlier would shrink
        // `taken` and report text as left out.
        taken.removeIf([](const SummaryParagraph &p) { return p.text.isEmpty(); });
    }
    if (taken == m_paragraphs && truncated == m_truncated)
        return;
    m_paragraphs = taken;
    m_truncated = truncated;
    Q_EMIT paragraphsChanged();
}
