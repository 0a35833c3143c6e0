/*
 * Splits a circle among the positive counts and paints the pieces as arcs over a full track ring.
 * The geometry depends on counts and radius alone; the setters only store a changed value, signal
 * it and request a repaint, and paint() works the arcs out again from the current size.
 */
#include "features/vocabulary/vocab_ring.h"

#include <QPainter>

#include <cmath>
#include <numbers>

QList<VocabRing::Arc> VocabRing::arcs(const QList<int> &counts, double radius)
{
    constexpr double full = 2 * std::numbers::pi;
    QList<int> visible;
    qint64 sum = 0;
    for (int i = 0; i < counts.size(); ++i) {
        // Groups without words are skipped, but the index into counts is kept, so colours stay
        // with their group.
        if (counts.at(i) > 0) {
            visible.append(i);
            sum += counts.at(i);
        }
    }
    if (sum == 0 || radius <= 0)
        return {};
    if (visible.size() == 1)
        return { { visible.first(), -std::numbers::pi / 2, full } };
    QList<Arc> out;
    double a = -std::numbers::pi / 2;
    // Arc length over radius gives radians. Counts 3, 0, 1 at radius 32: gap 0.5, shares 4.712 and
    // 1.571, sweeps 4.212 and 1.071, with half a gap on each side.
    const double gap = 16 / radius;
    for (int i : visible) {
        const double share = double(counts.at(i)) / double(sum) * full;
        if (share - gap > 0)
            out.append({ i, a + gap / 2, share - gap });
        else
            out.append({ i, a + share / 2, 0.001 }); // a round dot in the middle of its share
        a += share;
    }
    return out;
}

VocabRingItem::VocabRingItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QVariantList VocabRingItem::counts() const
{
    QVariantList out;
    for (int c : m_counts)
        out.append(c);
    return out;
}

void VocabRingItem::setCounts(const QVariantList &counts)
{
    QList<int> next;
    for (const QVariant &v : counts)
        next.append(v.toInt());
    if (next == m_counts)
        return;
    m_counts = next;
    Q_EMIT changed();
    update();
}

QVariantList VocabRingItem::colors() const
{
    QVariantList out;
    for (const QColor &c : m_colors)
        out.append(c);
    return out;
}

void VocabRingItem::setColors(const QVariantList &colors)
{
    QList<QColor> next;
    for (const QVariant &v : colors)
        next.append(v.value<QColor>());
    if (next == m_colors)
        return;
    m_colors = next;
    Q_EMIT changed();
    update();
}

void VocabRingItem::setTrackColor(const QColor &c)
{
    if (c == m_track)
        return;
    m_track = c;
    Q_EMIT changed();
    update();
}

void VocabRingItem::paint(QPainter *painter)
{
    const double side = std::min(width(), height());
    // The pen is centred on its path, so half a stroke is taken off: side 100 gives r 43.5 and an
    // outer edge at 50.
    const double r = (side - VocabRing::stroke) / 2;
    if (r <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2, height() / 2);
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    QPen pen(m_track, VocabRing::stroke);
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(box);
    // Round caps add half a stroke at each end, so about 3 px of the 16 px gap stay visible.
    pen.setCapStyle(Qt::RoundCap);
    for (const VocabRing::Arc &arc : VocabRing::arcs(m_counts, r)) {
        pen.setColor(arc.segment < m_colors.size() ? m_colors.at(arc.segment) : QColor(Qt::gray));
        painter->setPen(pen);
        if (arc.sweep >= 2 * std::numbers::pi - 1e-9) {
            painter->drawEllipse(box);
            continue;
        }
        // QPainter: 1/16 degree, counter-clockwise from three o'clock; ours grow clockwise.
        const int start = int(std::lround(-arc.start * 180 / std::numbers::pi * 16));
        // A dot's 0.001 rad comes to -0.92 and rounds to -1; the min stops a shorter sweep from
        // rounding to an empty arc.
        const int span = std::min(-1, int(std::lround(-arc.sweep * 180 / std::numbers::pi * 16)));
        painter->drawArc(box, start, span);
    }
}
