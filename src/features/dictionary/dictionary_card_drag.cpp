/*
 * Turns one finger's travel into the offset of a bottom sheet and decides on release whether the
 * sheet closes or springs back. A press claims the gesture, moves set the offset, and the release
 * or cancel settles it. The animating flag spans the settle and blocks new presses until
 * animationFinished ends a spring-back; after a slide-out it stays set.
 */
#include "features/dictionary/dictionary_card_drag.h"

#include <algorithm>
#include <cmath>

DictionaryCardDrag::DictionaryCardDrag(QObject *parent)
    : QObject(parent)
{
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(settleMs);
    // The single-shot timer gives the slide-out its 200 ms before dismissed is emitted.
    connect(&m_closeTimer, &QTimer::timeout, this, &DictionaryCardDrag::dismissed);
}

void DictionaryCardDrag::setFloating(bool on)
{
    if (m_floating == on)
        return;
    m_floating = on;
    Q_EMIT changed();
}

void DictionaryCardDrag::setWindowHeight(double h)
{
    if (m_windowHeight == h)
        return;
    m_windowHeight = h;
    Q_EMIT changed();
}

void DictionaryCardDrag::setShown(bool on)
{
    if (m_shown == on)
        return;
    m_shown = on;
    Q_EMIT changed();
}

void DictionaryCardDrag::setState(double offset, bool animating)
{
    if (m_offset == offset && m_animating == animating)
        return;
    m_offset = offset;
    m_animating = animating;
    Q_EMIT changed();
}

void DictionaryCardDrag::pointerDown(int pointer, double x, double y, double scrollOffset, bool pageAtTop)
{
    // One pointer owns the gesture, so a second finger is ignored until the first is lifted or
    // cancelled.
    if (m_animating || m_floating || m_pointer)
        return;
    m_pointer = pointer;
    m_startX = x;
    m_startY = y;
    // A drag that starts with the content scrolled down scrolls it instead of moving the sheet.
    m_tracking = scrollOffset <= topTolerance && pageAtTop;
    Q_EMIT changed();
}

void DictionaryCardDrag::pointerMove(int pointer, double x, double y)
{
    if (!m_tracking || m_pointer != pointer || m_animating)
        return;
    const double dx = std::abs(x - m_startX);
    const double dy = std::abs(y - m_startY);
    // Mostly sideways travel ends the drag: dx 20 with dy 10 passes both tests (over 12 and over
    // 1.2 * 10), while dx 20 with dy 18 stays a drag because 1.2 * 18 is 21.6. The pointer stays
    // claimed, so its later moves do nothing.
    if (dx > sidewaysSlop && dx > sidewaysRatio * dy) {
        reset();
        return;
    }
    // Travel above the starting point counts as 0, and the inner max keeps the clamp's bounds in
    // order.
    const double next = std::clamp(y - m_startY, 0.0, std::max(0.0, m_windowHeight));
    if (next != m_offset || m_animating)
        setState(next, false);
}

void DictionaryCardDrag::pointerUp(int pointer)
{
    if (m_pointer != pointer)
        return;
    m_pointer.reset();
    // An offset of exactly 72 already closes the sheet.
    if (m_tracking && m_offset >= dismissDistance) {
        // Cleared before setState so that its one signal reports both changes.
        m_tracking = false;
        setState(m_windowHeight, true);
        m_closeTimer.start();
        return;
    }
    reset();
}

void DictionaryCardDrag::pointerCancel(int pointer)
{
    if (m_pointer != pointer)
        return;
    m_pointer.reset();
    reset();
}

void DictionaryCardDrag::reset()
{
    const bool wasTracking = m_tracking;
    m_tracking = false;
    if (m_offset != 0 && m_shown) {
        setState(0, true);
        return;
    }
    // With no spring-back setState is not called, so the end of tracking needs its own signal.
    if (wasTracking)
        Q_EMIT changed();
}

void DictionaryCardDrag::animationFinished()
{
    // Only a finished spring-back clears the flag; a slide-out rests at the window height and
    // keeps refusing presses.
    if (m_animating && m_offset == 0)
        setState(0, false);
}
