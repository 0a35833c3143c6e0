#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The drag that dismisses the card's bottom sheet. The sheet forwards its pointer events; the
// offset follows the finger while the content is at its top, a release past the threshold
// slides the sheet out and closes it, anything else springs back.
class DictionaryCardDrag : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double offset READ offset NOTIFY changed)
    Q_PROPERTY(bool tracking READ tracking NOTIFY changed)
    Q_PROPERTY(bool animating READ animating NOTIFY changed)
    Q_PROPERTY(bool floating READ floating WRITE setFloating NOTIFY changed)
    Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY changed)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY changed)
public:
    static constexpr double dismissDistance = 72;
    static constexpr double sidewaysSlop = 12;
    static constexpr double sidewaysRatio = 1.2;
    static constexpr double topTolerance = 0.5;
    static constexpr int settleMs = 200;

    explicit DictionaryCardDrag(QObject *parent = nullptr);

    double offset() const { return m_offset; }
    bool tracking() const { return m_tracking; }
    bool animating() const { return m_animating; }
    bool floating() const { return m_floating; }
    void setFloating(bool on);
    double windowHeight() const { return m_windowHeight; }
    void setWindowHeight(double h);
    bool shown() const { return m_shown; }
    void setShown(bool on);
    bool hasPointer() const { return m_pointer.has_value(); }

    // `scrollOffset` of the card's content and whether its MDict page (if any) is at its top.
    Q_INVOKABLE void pointerDown(int pointer, double x, double y, double scrollOffset, bool pageAtTop = true);
    Q_INVOKABLE void pointerMove(int pointer, double x, double y);
    Q_INVOKABLE void pointerUp(int pointer);
    Q_INVOKABLE void pointerCancel(int pointer);
    // The sheet's settle animation ended.
    Q_INVOKABLE void animationFinished();

Q_SIGNALS:
    void changed();
    // The sheet slid out: close it without a result.
    void dismissed();

private:
    void reset();
    void setState(double offset, bool animating);

    std::optional<int> m_pointer;
    double m_startX = 0;
    double m_startY = 0;
    double m_offset = 0;
    bool m_tracking = false;
    bool m_animating = false;
    bool m_floating = false;
    bool m_shown = true;
    double m_windowHeight = 0;
    QTimer m_closeTimer;
};
