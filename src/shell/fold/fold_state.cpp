/*
 * Derives a posture from the hinge rectangle and its status, and translates the hinge into the
 * coordinates of a layout box. FoldState and CreaseSpan are plain values with their own equality
 * and hash. FoldScope holds the current FoldState and signals when it is replaced by a different
 * one.
 */
#include "fold_state.h"

#include <QHash>
#include <cmath>

FoldPosture FoldState::posture() const
{
    // The hinge decides first: without one the posture is none whatever the status. With one, both
    // fullyOpen and unknown give flat.
    if (!hinge)
        return FoldPosture::none;
    if (status != HingeStatus::partiallyOpen)
        return FoldPosture::flat;
    return verticalDivision() ? FoldPosture::book : FoldPosture::tabletop;
}

bool FoldState::verticalDivision() const
{
    // A hinge 20 wide and 800 high divides left from right. A square one counts as horizontal.
    return hinge && hinge->height() > hinge->width();
}

static QString statusName(HingeStatus s)
{
    switch (s) {
    case HingeStatus::partiallyOpen:
        return QStringLiteral("partiallyOpen");
    case HingeStatus::fullyOpen:
        return QStringLiteral("fullyOpen");
    default:
        return QStringLiteral("unknown");
    }
}

static QString postureText(FoldPosture p)
{
    switch (p) {
    case FoldPosture::flat:
        return QStringLiteral("flat");
    case FoldPosture::book:
        return QStringLiteral("book");
    case FoldPosture::tabletop:
        return QStringLiteral("tabletop");
    default:
        return QStringLiteral("none");
    }
}

QString FoldState::toString() const
{
    QString h = QStringLiteral("null");
    if (hinge)
        h = QStringLiteral("Rect(%1, %2, %3, %4)")
                .arg(hinge->left())
                .arg(hinge->top())
                .arg(hinge->right())
                .arg(hinge->bottom());
    return QStringLiteral("FoldState(") + statusName(status) + u", " + h + u", " + postureText(posture())
        + u")";
}

size_t qHash(const FoldState &s, size_t seed)
{
    size_t h = qHash(int(s.status), seed);
    if (s.hinge)
        h ^= qHashMulti(seed, s.hinge->x(), s.hinge->y(), s.hinge->width(), s.hinge->height());
    return h;
}

bool CreaseSpan::operator==(const CreaseSpan &o) const
{
    // Both ends must agree: 100 to 120 equals 100.4 to 119.7, but not 100.5 to 120.
    return std::abs(start - o.start) < 0.5 && std::abs(end - o.end) < 0.5;
}

size_t qHash(const CreaseSpan &s, size_t seed)
{
    return qHashMulti(seed, qint64(std::llround(s.start)), qint64(std::llround(s.end)));
}

namespace Crease {

// Returns the hinge's ends measured from the box's own edge. With a hinge from x 500 to 520 and a
// box starting at 100 that is 800 wide, the horizontal span is 400 to 420.
std::optional<CreaseSpan> spanFor(const FoldState &state, const QRectF &box, Axis axis)
{
    if (!state.hinge || box.isEmpty())
        return std::nullopt;
    // A horizontal axis splits left/right, which needs a vertical hinge, and the reverse.
    const bool matches = axis == Axis::horizontal ? state.verticalDivision() : !state.verticalDivision();
    if (!matches)
        return std::nullopt;
    const QRectF &h = *state.hinge;
    double start, end, extent;
    if (axis == Axis::vertical) {
        start = h.top() - box.top();
        end = h.bottom() - box.top();
        extent = box.height();
    } else {
        start = h.left() - box.left();
        end = h.right() - box.left();
        extent = box.width();
    }
    // Strict on both sides: a hinge that touches or crosses the box's edge leaves nothing to split
    // on that side and gives none.
    if (start > 0 && end < extent)
        return CreaseSpan { start, end };
    return std::nullopt;
}

double gutterDepth(std::optional<double> angle)
{
    if (!angle)
        return 0.15;
    // 180 degrees gives 0.15, 135 gives 0.575 and 90 gives 1. Sharper angles stay at 1, and angles
    // above 180 stay at 0.15.
    return std::clamp((180.0 - *angle) / 90.0 * 0.85 + 0.15, 0.15, 1.0);
}

} // namespace Crease

void FoldScope::setState(const FoldState &state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

QString FoldScope::postureName() const
{
    return postureText(m_state.posture());
}

FoldScope *FoldScope::instance()
{
    // Created on the first call and owned by this function, so callers must not delete it.
    static FoldScope scope;
    return &scope;
}
