/*
 * Follows the root navigator's stack signals to keep the name of its top route, and notifies only
 * when that name changes; attach does not read the current top, so it has to run before the first
 * push.
 */
#include "root_route_observer.h"

#include "shell/navigation/navigator.h"

void RootRouteObserver::attach(Navigator *root)
{
    connect(root, &Navigator::pushed, this, [this](NavRoute *r, NavRoute *) { set(r->name()); });
    connect(root, &Navigator::replaced, this, [this](NavRoute *r, NavRoute *) { set(r->name()); });
    connect(root, &Navigator::popped, this,
        [this](NavRoute *, NavRoute *previous) { set(previous ? previous->name() : QString()); });
    connect(root, &Navigator::removed, this, [this](NavRoute *r, NavRoute *below) {
        if (r->name() == m_name)
            set(below ? below->name() : QString());
    });
}

void RootRouteObserver::set(const QString &name)
{
    // A null and an empty QString compare equal, so nullness is compared too; otherwise hasRoute
    // could change unannounced.
    if (name == m_name && name.isNull() == m_name.isNull())
        return;
    m_name = name;
    Q_EMIT currentRouteNameChanged();
}

RootRouteObserver *RootRouteObserver::instance()
{
    static RootRouteObserver observer;
    return &observer;
}
