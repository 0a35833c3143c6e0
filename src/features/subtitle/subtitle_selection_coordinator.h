#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// One selection at a time across the lines of one list: a line that gains a selection clears
// the previous line's, and the first tap after a selection only closes it. A line is any
// object with a `clearSelection()` method.
class SubtitleSelectionCoordinator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY activeChanged)
public:
    using QObject::QObject;

    Q_INVOKABLE void activate(QObject *line);
    Q_INVOKABLE void release(QObject *line);
    // True (and the selection closed) when a line held one.
    Q_INVOKABLE bool consumeTap();
    // "Look up" on a selection: {action: "lookup", word} or {action: "notice", key}.
    Q_INVOKABLE static QVariantMap lookupSelection(const QString &text);
    bool hasSelection() const { return !m_active.isNull(); }
    QObject *active() const { return m_active; }

Q_SIGNALS:
    void activeChanged();

private:
    static void clear(QObject *line);
    QPointer<QObject> m_active;
};
