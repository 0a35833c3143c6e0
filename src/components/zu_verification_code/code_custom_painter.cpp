/*
 * Paints a one-time code row in layers: first the cells in the chosen style, then the typed
 * characters over them. Each paint asks VerificationCodeLayout for fresh cell rectangles from the
 * item's size, and the read-only QML values make the same call, so what is reported matches what
 * is drawn. Nothing computed is kept between calls, so there is no cache to invalidate. Outlines
 * are inset by half the pen width throughout, because QPainter centres a stroke on its path and
 * the outer half would otherwise be clipped at the item's edge.
 */
#include "components/zu_verification_code/code_custom_painter.h"

#include "components/zu_verification_code/verification_code_layout.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// A rectangle with only some corners rounded (the others square).
QPainterPath partlyRounded(const QRectF &r, double radius, bool left, bool right)
{
    // A zero radius turns a side's corners square and skips its arcs. The path runs clockwise from
    // the top left; Qt counts angles counter-clockwise from three o'clock, hence the -90 sweeps.
    // For a 46 by 56 rectangle at the origin, radius 12, left only: (12,0), (46,0), (46,56),
    // (12,56), arc to (0,44), (0,12), arc back to (12,0).
    const double rl = left ? radius : 0;
    const double rr = right ? radius : 0;
    QPainterPath p;
    p.moveTo(r.left() + rl, r.top());
    p.lineTo(r.right() - rr, r.top());
    if (rr > 0)
        p.arcTo(QRectF(r.right() - 2 * rr, r.top(), 2 * rr, 2 * rr), 90, -90);
    p.lineTo(r.right(), r.bottom() - rr);
    if (rr > 0)
        p.arcTo(QRectF(r.right() - 2 * rr, r.bottom() - 2 * rr, 2 * rr, 2 * rr), 0, -90);
    p.lineTo(r.left() + rl, r.bottom());
    if (rl > 0)
        p.arcTo(QRectF(r.left(), r.bottom() - 2 * rl, 2 * rl, 2 * rl), 270, -90);
    p.lineTo(r.left(), r.top() + rl);
    if (rl > 0)
        p.arcTo(QRectF(r.left(), r.top(), 2 * rl, 2 * rl), 180, -90);
    p.closeSubpath();
    return p;
}

} // namespace

CodeCustomPainter::CodeCustomPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

double CodeCustomPainter::fittedCellWidth() const
{
    return VerificationCodeLayout::layout(m_codeLength, m_cellWidth, width(), height()).cellWidth;
}

double CodeCustomPainter::cellsLeft() const
{
    return VerificationCodeLayout::layout(m_codeLength, m_cellWidth, width(), height()).left;
}

int CodeCustomPainter::currentIndex() const
{
    // With 3 of 6 characters typed and the focus set this gives 3; with all 6 typed it gives -1.
    return VerificationCodeLayout::currentCell(int(m_text.size()), m_codeLength, m_focused);
}

void CodeCustomPainter::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Cells are laid out in the item's own coordinates, so a mere move changes nothing and sends
    // no signal.
    if (newGeometry.size() != oldGeometry.size())
        Q_EMIT geometryChanged();
}

void CodeCustomPainter::paint(QPainter *painter)
{
    using namespace VerificationCodeLayout;
    const Cells cells = layout(m_codeLength, m_cellWidth, width(), height());
    // A code length of zero leaves no cells; past this point there is one rectangle for each of
    // the m_codeLength cells.
    if (cells.rects.isEmpty())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const int current = currentIndex();
    const double half = m_borderWidth / 2;
    QPen border(m_borderColor, m_borderWidth);
    QPen highlight(m_currentCellColor, m_borderWidth);
    const double h = height();

    switch (m_style) {
    case CodeStyle::Form: {
        // One frame spans all cells. At width 300 with six 46-wide cells, left is 12 and a border
        // of 1 gives x from 12.5 to 287.5, so the stroke covers exactly 12 to 288.
        const QRectF frame(
            cells.left + half, half, width() - 2 * cells.left - m_borderWidth, h - m_borderWidth);
        painter->setPen(border);
        painter->setBrush(m_cellBackground);
        painter->drawRoundedRect(frame, m_radius, m_radius);
        // Starts at 1 because the frame already draws the first cell's left edge.
        for (int i = 1; i < cells.rects.size(); ++i) {
            const double x = cells.rects.at(i).left();
            painter->drawLine(QPointF(x, half), QPointF(x, h - half));
        }
        // Drawn after the frame and dividers so the highlight covers them. Only corners shared
        // with the frame are rounded; a middle cell gets a plain rectangle.
        if (current >= 0) {
            const int corners = cornersOf(current, m_codeLength);
            const QRectF r = cells.rects.at(current).adjusted(half, half, -half, -half);
            painter->setPen(highlight);
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(partlyRounded(r, m_radius, corners & LeftCorners, corners & RightCorners));
        }
        break;
    }
    case CodeStyle::Rectangle:
        for (int i = 0; i < cells.rects.size(); ++i) {
            painter->setPen(i == current ? highlight : border);
            painter->setBrush(m_cellBackground);
            painter->drawRoundedRect(
                cells.rects.at(i).adjusted(half, half, -half, -half), m_radius, m_radius);
        }
        break;
    case CodeStyle::Line:
        for (int i = 0; i < cells.rects.size(); ++i) {
            const QRectF &r = cells.rects.at(i);
            painter->setPen(i == current ? highlight : border);
            painter->drawLine(QPointF(r.left(), h - 1), QPointF(r.right(), h - 1));
        }
        break;
    case CodeStyle::Circle:
        painter->setPen(Qt::NoPen);
        painter->setBrush(m_borderColor);
        // Dots stand for the characters still to come: after two typed, drawing starts at the
        // third cell. Text longer than the code draws none.
        for (int i = int(m_text.size()); i < cells.rects.size(); ++i) {
            const QRectF &r = cells.rects.at(i);
            const double radius = cells.cellWidth / 5;
            painter->drawEllipse(r.center(), radius, radius);
        }
        break;
    }

    QFont font;
    if (!m_fontFamily.isEmpty())
        font.setFamily(m_fontFamily);
    // QFont rejects pixel sizes of zero or less, so a tiny or negative digit size is raised to 1.
    font.setPixelSize(std::max(1, int(std::lround(m_digitSize))));
    font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(m_digitColor);
    // Text may be longer than the code; the extra characters have no rectangle and indexing them
    // would run past the list.
    const int shown = std::min<int>(int(m_text.size()), m_codeLength);
    for (int i = 0; i < shown; ++i)
        painter->drawText(cells.rects.at(i), Qt::AlignCenter, m_text.mid(i, 1));
}
