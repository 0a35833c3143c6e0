/*
 * Turns scroll offsets into the collapsed state of the tab bar and remembers the scrolled list for
 * scrollToTop().
 */
#include "tab_bar_visibility_controller.h"

#include <QPropertyAnimation>

bool TabBarVisibilityController::handleScroll(QObject *flickable, bool vertical, double offset)
{
    if (!vertical)
        return false;
    m_scrollTarget = flickable;
    onVerticalOffset(offset);
    return false;
}

// Compares with the previous offset, with a dead zone of 6 against jitter: 100 to 107 collapses,
// 100 to 105 changes nothing, 60 to 53 expands. Near the top, 30 to 45 does not collapse, as 45 is
// not above 50.
void TabBarVisibilityController::onVerticalOffset(double x)
{
    if (x > m_lastOffset + 6 && x > 50)
        setCollapsed(true);
    else if (x < m_lastOffset - 6)
        setCollapsed(false);
    m_lastOffset = x;
}

void TabBarVisibilityController::reset()
{
    m_lastOffset = 0;
    m_scrollTarget = nullptr;
    setCollapsed(false);
}

void TabBarVisibilityController::scrollToTop()
{
    if (m_scrollTarget && m_scrollTarget->property("contentY").isValid()) {
        // Flickables start at originY, which is 0 unless a header sits above the content.
        const QVariant origin = m_scrollTarget->property("originY");
        // Without a start value the animation begins at the current position. The list is its
        // parent, so both end together.
        auto *anim = new QPropertyAnimation(m_scrollTarget, "contentY", m_scrollTarget);
        anim->setDuration(300);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setEndValue(origin.isValid() ? origin.toDouble() : 0.0);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
    expand();
}

void TabBarVisibilityController::setCollapsed(bool c)
{
    if (m_collapsed == c)
        return;
    m_collapsed = c;
    Q_EMIT collapsedChanged();
}
