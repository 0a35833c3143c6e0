/*
 * Leads from a page item to its route and on to the navigator whose stack holds it, so a page can
 * be closed without knowing where it was pushed.
 */
#include "shell/navigation/page_route.h"

#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"

namespace PageRoute {

NavRoute *of(QObject *page)
{
    return page ? qobject_cast<NavRoute *>(page->property("route").value<QObject *>()) : nullptr;
}

Navigator *navigatorHolding(NavRoute *route)
{
    if (!route)
        return nullptr;
    if (Navigator *root = AppNav::rootNavigator(); root && root->routes().contains(route))
        return root;
    // The registry yields null for an unmounted tab, so a route there is not found and close does
    // nothing.
    for (int id = NavIds::discover; id <= NavIds::settings; ++id)
        if (Navigator *tab = NestedNavigatorRegistry::find(id); tab && tab->routes().contains(route))
            return tab;
    return nullptr;
}

void close(QObject *page, const QVariant &result)
{
    NavRoute *route = of(page);
    if (Navigator *nav = navigatorHolding(route))
        nav->close(route, result);
}

} // namespace PageRoute
