#include "features/dictionary/dictionary_card_surface.h"

#include "app/fold/fold_state.h"
#include "app/navigation/app_nav.h"
#include "app/navigation/navigator.h"
#include "app/navigation/shell_hooks.h"
#include "features/dictionary/dictionary_controller.h"

#include <QCoroSignal>
#include <QQuickItem>
#include <QQuickWindow>

using namespace Qt::StringLiterals;

namespace {

// The route's result once it left its navigator; a route gone without one counts as closed.
QCoro::Task<QVariant> routeResult(QPointer<NavRoute> route)
{
    if (!route)
        co_return QVariant();
    if (route->isCompleted())
        co_return route->result();
    auto result = co_await qCoro(route.data(), &NavRoute::completed);
    co_return result;
}

QVariantMap pageProperties(
    const DictionaryCardShowing &showing, DictionaryController *controller, QObject *actions)
{
    QVariantMap p {
        { u"controller"_s, QVariant::fromValue<QObject *>(controller) },
        { u"actions"_s, QVariant::fromValue<QObject *>(actions) },
        { u"floating"_s, showing.floating() },
        { u"allowAddVocab"_s, showing.allowAddVocab },
    };
    if (const auto &pop = showing.popover) {
        p.insert(u"cardLeft"_s, pop->left);
        p.insert(u"cardWidth"_s, pop->width);
        p.insert(u"below"_s, pop->below);
        p.insert(u"maxHeight"_s, pop->maxHeight);
        p.insert(u"cardTop"_s, pop->top);
        p.insert(u"bottomInset"_s, pop->bottomInset);
    }
    return p;
}

} // namespace

namespace DictionaryCardSurface {

DictionaryPresenter::Surface forApp(
    DictionaryController *controllerObject, std::function<QCoro::Task<bool>()> ensureLogin)
{
    QPointer<DictionaryController> controller(controllerObject);
    DictionaryPresenter::Surface s;
    s.ensureLogin = std::move(ensureLogin);
    s.mounted = [](QObject *context) {
        if (auto *item = qobject_cast<QQuickItem *>(context))
            return item->window() != nullptr;
        return context != nullptr;
    };
    s.windowSize = []() -> QSizeF {
        Navigator *root = AppNav::rootNavigator();
        auto *item = root ? qobject_cast<QQuickItem *>(root->view()) : nullptr;
        if (item && item->window())
            return item->window()->size();
        return {};
    };
    s.foldOpen = [] { return DictionaryCardGeometry::foldAllowsPopover(FoldScope::instance()->state()); };
    s.showCard = [controller](DictionaryCardShowing showing) -> QCoro::Task<QString> {
        Navigator *root = AppNav::rootNavigator();
        if (!root || !controller)
            co_return QString();
        auto *route = new NavRoute(u"dictionary-card"_s);
        auto *actions = new DictionaryCardActions(showing.onExplain, route);
        route->setPageUrl(QUrl(QString::fromLatin1(pageUrl)));
        route->setPageProperties(pageProperties(showing, controller, actions));
        route->setForm(NavRoute::Form::Page);
        route->setTransition(NavRoute::Transition::None);
        route->setOpaque(false);
        route->setPayload(actions);
        const QVariant result = co_await routeResult(root->push(route));
        co_return result.toString();
    };
    s.currentTabNavId = []() -> std::optional<int> {
        if (ShellHooks::currentNavId)
            return ShellHooks::currentNavId.fn();
        return std::nullopt;
    };
    s.openDictionarySettings = []() -> QCoro::Task<> {
        QPointer<NavRoute> route = AppNav::openDictionarySettings();
        co_await routeResult(route);
    };
    return s;
}

} // namespace DictionaryCardSurface
