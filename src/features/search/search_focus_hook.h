#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// A search field's place in the shell's focus hook: the newest field alive holds it, and a
// field that goes away empties it only while it still holds it. The shell's search action
// reaches the field through it (refocusRequested: focus and select all).
class SearchFocusHook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)
public:
    explicit SearchFocusHook(QObject *parent = nullptr);
    ~SearchFocusHook() override;

    Q_INVOKABLE void install();
    Q_INVOKABLE void uninstall();
    bool holding() const;

Q_SIGNALS:
    void refocusRequested();
    void holdingChanged();
};
