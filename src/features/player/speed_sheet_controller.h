#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The speed sheet's state: the chosen speed (always on the player's 0.5..2.0, one-decimal
// rule) and the ruler position while a drag runs. Every change of the speed is reported once
// through `speedChosen`; an unchanged speed reports nothing.
class SpeedSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double defaultSpeed READ speed WRITE setDefaultSpeed NOTIFY speedChanged)
    Q_PROPERTY(double speed READ speed NOTIFY speedChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY speedChanged)
    Q_PROPERTY(QString fasterText READ fasterText NOTIFY speedChanged)
    Q_PROPERTY(QString slowerText READ slowerText NOTIFY speedChanged)
    Q_PROPERTY(bool canSlower READ canSlower NOTIFY speedChanged)
    Q_PROPERTY(bool canFaster READ canFaster NOTIFY speedChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY rulerChanged)
    // Where the ruler draws its thumb: the drag position while dragging, else the speed.
    Q_PROPERTY(double rulerValue READ rulerValue NOTIFY rulerChanged)
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY rulerChanged)
    Q_PROPERTY(bool highlighted READ highlighted NOTIFY rulerChanged)
public:
    explicit SpeedSheetController(QObject *parent = nullptr);

    double speed() const { return m_speed; }
    void setDefaultSpeed(double speed); // the speed when the sheet opens; reports nothing
    QString speedText() const;
    QString fasterText() const;
    QString slowerText() const;
    bool canSlower() const;
    bool canFaster() const;
    bool dragging() const { return m_dragPosition >= 0; }
    double rulerValue() const { return dragging() ? m_dragPosition : m_speed; }
    bool focused() const { return m_focused; }
    void setFocused(bool focused);
    bool highlighted() const { return dragging() || m_focused; }

    // Ruler input, x in the ruler's coordinates.
    Q_INVOKABLE void tapAt(double x, double width);
    Q_INVOKABLE void dragTo(double x, double width);
    Q_INVOKABLE void endDrag();
    // Arrow keys and chevrons: one 0.1 step up (+1) or down (-1).
    Q_INVOKABLE void step(int direction);
    // A tick label or any chosen speed.
    Q_INVOKABLE void choose(double speed);

Q_SIGNALS:
    void speedChanged();
    void rulerChanged();
    void speedChosen(double speed);

private:
    void setSpeed(double speed, double dragPosition);
    double m_speed = 1.0;
    double m_dragPosition = -1; // none
    bool m_focused = false;
};
