/*
 * Turns mouse presses, moves and releases into a sideways drag with a release velocity. Events
 * arrive by two routes, the filter over the children and the item's own handlers, and both feed
 * `track`, which keeps the gesture's state from press to release. Until the threshold is passed
 * `track` claims nothing, so children keep their clicks; then it grabs the mouse and reports
 * steps. A drag ends through a release, with a velocity, or through a lost grab, with 0.
 */
#include "features/player/shrink_gate_area.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

#include <cmath>

namespace {
constexpr qint64 velocityWindowMs = 100;
}

ShrinkGateArea::ShrinkGateArea(QQuickItem *parent)
    : QQuickItem(parent)
{
    // Without this flag Qt would not call `childMouseEventFilter`, and drags that begin on a child
    // would go unseen.
    setFiltersChildMouseEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
}

void ShrinkGateArea::setDragEnabled(bool enabled)
{
    if (m_dragEnabled == enabled)
        return;
    m_dragEnabled = enabled;
    if (!enabled)
        reset();
    Q_EMIT dragEnabledChanged();
}

double ShrinkGateArea::velocityOf(const std::deque<Sample> &samples, qint64 untilMs)
{
    // The slope runs from the oldest sample inside the window to the newest one. With samples (0
    // ms, 0), (50 ms, 20) and (120 ms, 55) and `untilMs` 130, the first is too old, so the result
    // is (55 - 20) * 1000 / 70 = 500 px/s.
    if (samples.size() < 2 || untilMs - samples.back().ms > velocityWindowMs)
        return 0;
    const Sample *first = nullptr;
    for (const Sample &s : samples) {
        if (untilMs - s.ms <= velocityWindowMs) {
            first = &s;
            break;
        }
    }
    const Sample &last = samples.back();
    // Also covers a lone sample in the window and equal time stamps, which would divide by zero.
    if (!first || last.ms <= first->ms)
        return 0;
    return (last.x - first->x) * 1000.0 / double(last.ms - first->ms);
}

void ShrinkGateArea::reset()
{
    m_pressed = false;
    m_dragging = false;
    m_abandoned = false;
    m_samples.clear();
}

bool ShrinkGateArea::track(QMouseEvent *event)
{
    const QPointF scene = event->scenePosition();
    const qint64 ms = qint64(event->timestamp());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (event->button() != Qt::LeftButton)
            return false;
        reset();
        m_pressed = true;
        m_pressScene = scene;
        m_lastX = scene.x();
        m_samples.push_back({ ms, scene.x() });
        return false;
    case QEvent::MouseMove: {
        if (!m_pressed || m_abandoned)
            return false;
        m_samples.push_back({ ms, scene.x() });
        // Bounds the queue during a long drag; two samples stay whatever their age, as
        // `velocityOf` checks the window itself.
        while (m_samples.size() > 2 && ms - m_samples.front().ms > velocityWindowMs)
            m_samples.pop_front();
        if (!m_dragging) {
            const double dx = scene.x() - m_pressScene.x();
            const double dy = scene.y() - m_pressScene.y();
            const int threshold = QGuiApplication::styleHints()->startDragDistance();
            // With a threshold of 10, a move of dx 6 and dy 14 gives the gesture up until the next
            // press, even if it turns sideways later.
            if (std::abs(dy) > threshold && std::abs(dy) > std::abs(dx)) {
                m_abandoned = true; // a vertical gesture is not ours
                return false;
            }
            if (std::abs(dx) <= threshold)
                return false;
            m_dragging = true;
            grabMouse();
            Q_EMIT dragStarted();
            // The distance counts from the press.
            m_lastX = m_pressScene.x();
        }
        // The first step holds the whole way from the press, so the steps add up to the pointer's
        // full travel.
        const double delta = scene.x() - m_lastX;
        m_lastX = scene.x();
        if (delta != 0)
            Q_EMIT dragMoved(delta);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_pressed)
            return false;
        const bool wasDragging = m_dragging;
        if (wasDragging) {
            // The release may lie beyond the last move; the remainder is sent so that the sum of
            // steps still matches.
            if (scene.x() != m_lastX) {
                Q_EMIT dragMoved(scene.x() - m_lastX);
                m_samples.push_back({ ms, scene.x() });
            }
            const double velocity = velocityOf(m_samples, ms);
            // The velocity is read before this clears the samples, and the state is cleared before
            // the grab is dropped: otherwise `mouseUngrabEvent` would still see a drag and report
            // a second end.
            reset();
            ungrabMouse();
            Q_EMIT dragFinished(velocity);
            return true;
        }
        reset();
        return false;
    }
    default:
        return false;
    }
}

bool ShrinkGateArea::childMouseEventFilter(QQuickItem *, QEvent *event)
{
    if (!m_dragEnabled || !isVisible())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return track(static_cast<QMouseEvent *>(event));
    default:
        return false;
    }
}

void ShrinkGateArea::mousePressEvent(QMouseEvent *event)
{
    // Presses that reach the gate itself (no child took them) still start a drag.
    if (!m_dragEnabled) {
        event->ignore();
        return;
    }
    track(event);
    event->accept();
}

void ShrinkGateArea::mouseMoveEvent(QMouseEvent *event)
{
    track(event);
    event->accept();
}

void ShrinkGateArea::mouseReleaseEvent(QMouseEvent *event)
{
    track(event);
    event->accept();
}

void ShrinkGateArea::mouseUngrabEvent()
{
    if (m_dragging) {
        // Lost to someone else: the drag ends where it is, without a flick.
        reset();
        Q_EMIT dragFinished(0);
    }
}
