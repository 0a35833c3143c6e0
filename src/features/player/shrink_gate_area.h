#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <deque>

// Watches horizontal mouse drags over its children (the mini player's buttons keep their
// clicks): once the pointer has moved past the drag threshold sideways it takes the grab and
// reports the drag with the release velocity, measured from the events' own time stamps.
class ShrinkGateArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool dragEnabled READ dragEnabled WRITE setDragEnabled NOTIFY dragEnabledChanged)
public:
    explicit ShrinkGateArea(QQuickItem *parent = nullptr);

    bool dragEnabled() const { return m_dragEnabled; }
    void setDragEnabled(bool enabled);

    // Velocity in px/s over the samples of the last 100 ms before `untilMs`; 0 with fewer than
    // two, or when the pointer rested longer than that.
    struct Sample {
        qint64 ms;
        double x;
    };
    static double velocityOf(const std::deque<Sample> &samples, qint64 untilMs);

Q_SIGNALS:
    void dragEnabledChanged();
    void dragStarted();
    void dragMoved(double dx);
    void dragFinished(double velocity);

protected:
    bool childMouseEventFilter(QQuickItem *item, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;

private:
    bool track(QMouseEvent *event); // answers whether the event is now ours
    void reset();

    bool m_dragEnabled = true;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_abandoned = false;
    QPointF m_pressScene;
    double m_lastX = 0;
    std::deque<Sample> m_samples;
};
