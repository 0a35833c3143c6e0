#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The chrome's text and geometry rules for QML (`PlayerFormat.formatClock(ms)` and so on).
class PlayerFormat : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QString formatClock(double durationMs) const;
    // trimSpeedLabel followed by "x".
    Q_INVOKABLE QString speedText(double speed) const;
    Q_INVOKABLE QString formatRemaining(double remainingMs) const;
    Q_INVOKABLE bool skipGlyphHasNumberedIcon(int seconds) const;
    Q_INVOKABLE double tickTargetLeft(double inset, double position, double width) const;
    Q_INVOKABLE double rulerX(double speed, double width) const;
    Q_INVOKABLE double rulerTickX(int index, double width) const;
    // The slot width of a control row: the smaller of the width and 440, shared out.
    Q_INVOKABLE double slotWidth(double available, int count) const;
    // The skip-step sheet: 5..60 s, a slider position to whole seconds, its marks every 5 s.
    Q_INVOKABLE int clampSkip(int seconds) const;
    Q_INVOKABLE int skipSliderSeconds(double position) const;
    Q_INVOKABLE bool skipTickDrawn(double offset, double trackWidth) const;
};
