/*
 * Shows the close dialog as a route and suspends until that route completes, then turns its result
 * into a behaviour.
 */
#include "features/window_close/close_dialog_ui.h"

#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"

#include <QCoroSignal>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
QCoro::Task<QVariant> routeResult(QPointer<NavRoute> route)
{
    // A route that is gone or already completed gives an empty answer at once, since waiting for a
    // signal that has already fired would never end.
    if (!route || route->isCompleted())
        co_return QVariant();
    const QVariant result = co_await qCoro(route.data(), &NavRoute::completed);
    co_return result;
}
} // namespace

namespace CloseDialogUi {

WindowCloseService::CloseDialog make()
{
    return [](WindowCloseService *) -> QCoro::Task<std::optional<WindowCloseBehavior>> {
        QPointer<NavRoute> route = AppNav::showGlobalDialog(
            PageUrls::inModule(u"features/window_close/WindowCloseDialog.qml"_s), {}, true);
        const QVariant result = co_await routeResult(route);
        // An empty result is looked up as an empty name.
        co_return WindowCloseBehaviors::fromName(result.toString());
    };
}

} // namespace CloseDialogUi
