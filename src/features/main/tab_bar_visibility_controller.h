#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// Collapses the compact shell's floating tab bar while a list scrolls down and remembers the
// list last scrolled, so that re-tapping a tab can scroll it back to the top.
class TabBarVisibilityController : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool collapsed READ collapsed NOTIFY collapsedChanged)
public:
    explicit TabBarVisibilityController(QObject *parent = nullptr)
        : QObject(parent)
    { }

    bool collapsed() const { return m_collapsed; }
    double lastOffset() const { return m_lastOffset; }
    QObject *scrollTarget() const { return m_scrollTarget; }

    // A scroll notification from a list: `flickable` is the scrolled item (contentY).
    // Horizontal ones are ignored. Returns false so the notification keeps travelling.
    Q_INVOKABLE bool handleScroll(QObject *flickable, bool vertical, double offset);
    Q_INVOKABLE void onVerticalOffset(double offset);
    Q_INVOKABLE void reset();
    Q_INVOKABLE void expand() { setCollapsed(false); }
    // Animates the last scrolled list to its top (300 ms, ease-out cubic), then expands.
    Q_INVOKABLE void scrollToTop();

Q_SIGNALS:
    void collapsedChanged();

private:
    void setCollapsed(bool c);
    bool m_collapsed = false;
    double m_lastOffset = 0;
    QPointer<QObject> m_scrollTarget;
};
