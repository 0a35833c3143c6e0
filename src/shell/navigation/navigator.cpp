/*
 * Keeps a stack of routes as a list model, the top route in the last row, and gives each route a
 * result that can be awaited and is set once. The navigator owns its routes as QObject children.
 * Taking one off changes the rows first, then emits the signals, then completes the route and
 * schedules its deletion, so slots see the new stack and a route that is still alive. Only
 * maybePop asks the page for leave.
 */
#include "navigator.h"

#include <QPromise>

NavRoute::NavRoute(const QString &name, const QVariant &arguments, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_arguments(arguments)
{ }

void NavRoute::setPage(QObject *page)
{
    if (m_page == page)
        return;
    m_page = page;
    Q_EMIT pageChanged();
}

bool NavRoute::allowsPop() const
{
    if (m_popVeto)
        return false;
    if (m_page) {
        // A page that declares no canPop property may be popped; only one that is present and
        // false refuses.
        const QVariant canPop = m_page->property("canPop");
        if (canPop.isValid() && !canPop.toBool())
            return false;
    }
    return true;
}

QFuture<QVariant> NavRoute::resultFuture()
{
    // A caller that comes after completion gets the stored result at once, as completed will not
    // be emitted again.
    if (m_completed)
        return QtFuture::makeReadyFuture(m_result);
    auto promise = std::make_shared<QPromise<QVariant>>();
    promise->start();
    const auto settle = [promise](const QVariant &result) {
        // A completed route is destroyed later, so both connections fire; the first one settles
        // the promise.
        if (promise->future().isFinished())
            return;
        promise->addResult(result);
        promise->finish();
    };
    connect(this, &NavRoute::completed, this, settle, Qt::DirectConnection);
    // A route deleted without completing still finishes the future, with an invalid QVariant, so a
    // waiting coroutine resumes.
    connect(this, &QObject::destroyed, [settle] { settle(QVariant()); });
    return promise->future();
}

void NavRoute::complete(const QVariant &result)
{
    if (m_completed)
        return;
    // Set before the signal, so a slot that calls resultFuture() gets the ready result. Later
    // calls are ignored and the first result stands.
    m_completed = true;
    m_result = result;
    Q_EMIT completed(result);
}

Navigator::Navigator(const QString &label, QObject *parent)
    : QAbstractListModel(parent)
    , m_label(label)
{ }

Navigator::~Navigator()
{
    // Views may still hold routes while the model goes; the routes are our children.
    m_routes.clear();
}

QStringList Navigator::names() const
{
    QStringList out;
    for (auto *r : m_routes)
        out << r->name();
    return out;
}

NavRoute *Navigator::pushNamed(const QString &name, const QVariant &arguments)
{
    // A push is dropped when its name is already on top of the navigator used for this check, as
    // after a double tap. Arguments are not compared, so "/vocab" on top drops "/vocab" with
    // another id as well.
    Navigator *root = m_rootForDrops ? m_rootForDrops.data() : this;
    if (root->depth() > 0 && root->topName() == name)
        return nullptr;
    NavRoute *route = m_generator ? m_generator(name, arguments) : new NavRoute(name, arguments);
    if (!route)
        return nullptr;
    return push(route);
}

NavRoute *Navigator::push(NavRoute *route)
{
    NavRoute *previous = top();
    route->setParent(this);
    const int row = int(m_routes.size());
    beginInsertRows({}, row, row);
    m_routes.append(route);
    endInsertRows();
    Q_EMIT depthChanged();
    Q_EMIT pushed(route, previous);
    return route;
}

void Navigator::replaceTop(NavRoute *route)
{
    if (m_routes.isEmpty()) {
        push(route);
        return;
    }
    NavRoute *old = m_routes.last();
    const int row = int(m_routes.size()) - 1;
    route->setParent(this);
    // Removal and insertion are separate row changes, so a view drops the old row's delegate and
    // creates a new one for the same position.
    beginRemoveRows({}, row, row);
    m_routes.removeLast();
    endRemoveRows();
    beginInsertRows({}, row, row);
    m_routes.append(route);
    endInsertRows();
    Q_EMIT depthChanged();
    Q_EMIT replaced(route, old);
    old->complete({});
    old->deleteLater();
}

bool Navigator::pop(const QVariant &result)
{
    if (m_routes.isEmpty())
        return false;
    NavRoute *route = m_routes.last();
    const int row = int(m_routes.size()) - 1;
    beginRemoveRows({}, row, row);
    m_routes.removeLast();
    endRemoveRows();
    Q_EMIT depthChanged();
    // top() is now the route beneath, or null when the last one went; keeping the first route is
    // up to callers that test canPop().
    Q_EMIT popped(route, top());
    route->complete(result);
    route->deleteLater();
    return true;
}

Navigator::PopAnswer Navigator::maybePop(const QVariant &result)
{
    if (!canPop())
        return PopAnswer::NotHandled;
    if (!top()->allowsPop())
        return PopAnswer::Refused;
    pop(result);
    return PopAnswer::Popped;
}

void Navigator::popToFirst()
{
    while (canPop())
        pop();
}

void Navigator::removeAt(int index, const QVariant &result)
{
    // The index must be in range; remove and close look it up first and do nothing for a route no
    // longer in the stack.
    NavRoute *route = m_routes.at(index);
    // The top route leaves through pop(), so listeners get popped for it and removed only for
    // routes further down.
    if (index == m_routes.size() - 1) {
        pop(result);
        return;
    }
    NavRoute *below = index > 0 ? m_routes.at(index - 1) : nullptr;
    beginRemoveRows({}, index, index);
    m_routes.removeAt(index);
    endRemoveRows();
    Q_EMIT depthChanged();
    Q_EMIT removed(route, below);
    route->complete(result);
    route->deleteLater();
}

void Navigator::remove(NavRoute *route)
{
    const int index = int(m_routes.indexOf(route));
    if (index >= 0)
        removeAt(index, {});
}

void Navigator::close(NavRoute *route, const QVariant &result)
{
    const int index = int(m_routes.indexOf(route));
    if (index >= 0)
        removeAt(index, result);
}

int Navigator::rowCount(const QModelIndex &parent) const
{
    // The list is flat: rows have no children.
    return parent.isValid() ? 0 : int(m_routes.size());
}

QVariant Navigator::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_routes.size())
        return {};
    NavRoute *r = m_routes.at(index.row());
    switch (role) {
    case RouteRole:
        return QVariant::fromValue(static_cast<QObject *>(r));
    case NameRole:
        return r->name();
    case IndexRole:
        return index.row();
    default:
        return {};
    }
}

QHash<int, QByteArray> Navigator::roleNames() const
{
    return { { RouteRole, "route" }, { NameRole, "routeName" }, { IndexRole, "routeIndex" } };
}
