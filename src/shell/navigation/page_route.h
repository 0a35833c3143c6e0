#pragma once

#include <QVariant>

class NavRoute;
class Navigator;
class QObject;

// A page item's own route (its `route` property) and the navigator that holds it: the root's
// or one of the shell's tabs.
namespace PageRoute {
NavRoute *of(QObject *page);
Navigator *navigatorHolding(NavRoute *route);
// Closes the route of a page item wherever it sits, with `result`.
void close(QObject *page, const QVariant &result = {});
} // namespace PageRoute
