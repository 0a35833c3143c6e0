/*
 * Tracks one pointer press on a row and turns it into a sliding offset and an open or closed
 * state. press() records the start, move() decides once whether the press is a swipe, and
 * release() settles the row. The setters signal only real changes.
 */
#include "components/row_swipe.h"

#include <algorithm>
#include <cmath>

RowSwipe::RowSwipe(QObject *parent)
    : QObject(parent)
{ }

void RowSwipe::setWidth(double width)
{
    if (!std::isfinite(width) || width < 0)
        width = 0;
    if (width == m_width)
        return;
    m_width = width;
    Q_EMIT geometryChanged();
    // An open row follows its new extent; a closed one is left alone in mid-swipe.
    if (m_open)
        setOffset(-extent());
    else if (!m_swiping)
        setOffset(0);
}

void RowSwipe::setActionsShare(double share)
{
    share = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : defaultShare;
    if (share == m_share)
        return;
    m_share = share;
    Q_EMIT geometryChanged();
    if (m_open)
        setOffset(-extent());
}

void RowSwipe::press(double x, double y)
{
    m_pressed = true;
    m_decided = false;
    m_swiped = false;
    m_wasOpen = m_open;
    m_pressX = x;
    m_pressY = y;
    m_startOffset = m_offset;
}

bool RowSwipe::move(double x, double y)
{
    if (!m_pressed)
        return false;
    const double dx = x - m_pressX, dy = y - m_pressY;
    if (!m_decided) {
        // Moving 12 across and 5 down starts a swipe; 3 across and 12 down gives the press to the
        // list for good.
        if (std::abs(dx) > slop && std::abs(dx) > std::abs(dy)) {
            m_decided = true;
            m_swiped = true;
            setSwiping(true);
        } else if (std::abs(dy) > slop) {
            m_decided = true; // the list scrolls; this press never swipes
        }
    }
    if (m_swiping)
        setOffset(std::clamp(m_startOffset + dx, -extent(), 0.0));
    return m_swiping;
}

void RowSwipe::release()
{
    if (!m_pressed)
        return;
    m_pressed = false;
    if (m_swiping) {
        setSwiping(false);
        // With a width of 400 and a share of 0.52 the extent is 208, so the row opens beyond -104;
        // exactly -104 closes it.
        const bool open = m_offset < -extent() / 2;
        setOffset(open ? -extent() : 0);
        setOpen(open);
    } else if (m_wasOpen && !m_decided) {
        // A tap on an open row closes it.
        close();
    }
}

void RowSwipe::close()
{
    m_pressed = false;
    setSwiping(false);
    setOffset(0);
    setOpen(false);
}

void RowSwipe::setOffset(double offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    Q_EMIT offsetChanged();
}

void RowSwipe::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    Q_EMIT openChanged();
}

void RowSwipe::setSwiping(bool swiping)
{
    if (swiping == m_swiping)
        return;
    m_swiping = swiping;
    Q_EMIT swipingChanged();
}
