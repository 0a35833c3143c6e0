#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// A list row that slides left to reveal actions at its trailing edge. A press becomes a swipe
// once it has moved `slop` sideways more than it moved up or down; a press that moved
// vertically first belongs to the list. On release the row settles open when it was pulled past
// half of the actions' extent, else closed.
class RowSwipe : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY geometryChanged)
    // Share of the row's width that the actions take together.
    Q_PROPERTY(double actionsShare READ actionsShare WRITE setActionsShare NOTIFY geometryChanged)
    Q_PROPERTY(double extent READ extent NOTIFY geometryChanged)
    // The content's x: 0 closed, -extent fully open.
    Q_PROPERTY(double offset READ offset NOTIFY offsetChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(bool swiping READ swiping NOTIFY swipingChanged)
    Q_PROPERTY(int longPressMs READ longPressMs CONSTANT)
public:
    static constexpr double defaultShare = 0.52;
    static constexpr double slop = 10;
    static constexpr int longPressInterval = 500;

    explicit RowSwipe(QObject *parent = nullptr);

    double width() const { return m_width; }
    void setWidth(double width);
    double actionsShare() const { return m_share; }
    void setActionsShare(double share);
    double extent() const { return m_width * m_share; }
    double offset() const { return m_offset; }
    bool isOpen() const { return m_open; }
    bool swiping() const { return m_swiping; }
    int longPressMs() const { return longPressInterval; }

    Q_INVOKABLE void press(double x, double y);
    // True while the press is a swipe (the row keeps the pointer from the list then).
    Q_INVOKABLE bool move(double x, double y);
    Q_INVOKABLE void release();
    // The list took the pointer (it scrolls): the row settles where it was pulled.
    Q_INVOKABLE void cancel() { release(); }
    Q_INVOKABLE void close();
    // Whether a tap at the end of this press should act: not after a swipe, and not while the
    // row was open (that tap closes it).
    Q_INVOKABLE bool tapAllowed() const { return !m_swiped && !m_wasOpen; }

Q_SIGNALS:
    void geometryChanged();
    void offsetChanged();
    void openChanged();
    void swipingChanged();

private:
    void setOffset(double offset);
    void setOpen(bool open);
    void setSwiping(bool swiping);
    double m_width = 0;
    double m_share = defaultShare;
    double m_offset = 0;
    bool m_open = false;
    bool m_swiping = false;
    bool m_swiped = false;
    bool m_wasOpen = false;
    bool m_pressed = false;
    bool m_decided = false;
    double m_pressX = 0;
    double m_pressY = 0;
    double m_startOffset = 0;
};
