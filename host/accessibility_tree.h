#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

// One element of another application's accessibility tree: where it lives (a bus name and an
// object path for AT-SPI) and which process it belongs to.
struct AccessibleElement {
    QString service;
    QString path;
    qint64 pid = 0;
    friend bool operator==(const AccessibleElement &a, const AccessibleElement &b)
    {
        return a.service == b.service && a.path == b.path;
    }
};

// What the accessibility word reader asks of the platform's accessibility tree. Every call may
// fail (the application is gone, hangs or does not know the question); a failure is none, or
// an empty list. Offsets count characters as the platform does; points and rectangles are in
// global screen coordinates with the origin at the top left. Not thread-safe: one reader
// thread uses a tree.
class AccessibilityTree {
public:
    virtual ~AccessibilityTree() = default;

    // Every call after the deadline fails at once, so one read cannot be held up for long by a
    // slow application, however many questions it takes.
    virtual void setDeadline(QDeadlineTimer deadline) = 0;

    // The deepest element under the point in the topmost application there. Over one of this
    // process's own windows, an element with this process's id.
    virtual std::optional<AccessibleElement> elementAtPoint(QPoint point) = 0;
    virtual std::optional<AccessibleElement> parent(const AccessibleElement &element) = 0;
    // The first children, at most `limit`, in child order.
    virtual QList<AccessibleElement> children(const AccessibleElement &element, int limit) = 0;
    // The role's name, for the log; empty when it cannot be read.
    virtual QString roleName(const AccessibleElement &element) = 0;
    // A label or piece of static text (not a field, not a container).
    virtual bool isStaticText(const AccessibleElement &element) = 0;
    virtual std::optional<QRect> frame(const AccessibleElement &element) = 0;

    virtual std::optional<int> offsetAtPoint(const AccessibleElement &element, QPoint point) = 0;
    virtual std::optional<QRect> characterExtents(const AccessibleElement &element, int offset) = 0;
    virtual std::optional<int> characterCount(const AccessibleElement &element) = 0;
    // The characters [start, end).
    virtual std::optional<QString> text(const AccessibleElement &element, int start, int end) = 0;
    // The element's whole text (cut at a few thousand characters), its name and description.
    virtual std::optional<QString> value(const AccessibleElement &element) = 0;
    virtual std::optional<QString> name(const AccessibleElement &element) = 0;
    virtual std::optional<QString> description(const AccessibleElement &element) = 0;
};
