/*
 * Chooses between wide and compact and sizes the side rail from plain measurements, while
 * WindowMetrics holds those measurements and signals real changes.
 */
#include "adaptive_layout.h"

namespace AdaptiveLayout {

bool isWideLayout(const QSizeF &window, const FoldState &fold)
{
    if (window.width() >= wideMinWidth)
        return true;
    // Below wideMinWidth, a portrait or square window is compact even on a foldable; a landscape
    // one is wide only with a hinge or a known fold status.
    if (window.width() <= window.height())
        return false;
    return fold.hinge.has_value() || fold.status == HingeStatus::partiallyOpen
        || fold.status == HingeStatus::fullyOpen;
}

double sideRailWidth(const QSizeF &window, const QMarginsF &insets)
{
    // A portrait window with a left inset of 0 and a right inset of 44 gets a rail 44 wide; with
    // 43 it gets none.
    if (window.height() > window.width() && insets.left() == 0 && insets.right() >= sideRailMinInset)
        return insets.right();
    return 0;
}

} // namespace AdaptiveLayout

void WindowMetrics::setSize(const QSizeF &size)
{
    if (size == m_size)
        return;
    m_size = size;
    Q_EMIT changed();
}

void WindowMetrics::setInsets(const QMarginsF &insets)
{
    if (insets == m_insets)
        return;
    m_insets = insets;
    Q_EMIT changed();
}
