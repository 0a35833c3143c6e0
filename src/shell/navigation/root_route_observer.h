#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class Navigator;
class NavRoute;

// The name of the page on top of the root navigator (null until the first push).
class RootRouteObserver : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString currentRouteName READ currentRouteName NOTIFY currentRouteNameChanged)
    Q_PROPERTY(bool hasRoute READ hasRoute NOTIFY currentRouteNameChanged)
public:
    explicit RootRouteObserver(QObject *parent = nullptr)
        : QObject(parent)
    { }
    void attach(Navigator *root);

    QString currentRouteName() const { return m_name; }
    bool hasRoute() const { return !m_name.isNull(); }

    // The process-wide observer of the root navigator.
    static RootRouteObserver *instance();

Q_SIGNALS:
    void currentRouteNameChanged();

private:
    void set(const QString &name);
    QString m_name;
};
