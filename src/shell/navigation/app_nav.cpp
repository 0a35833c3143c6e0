/*
 * Opens pages either on the root navigator or in a tab's nested one, judging by the window width
 * and the tab navigators that are registered. Modals, web views and word pages go into a tab on a
 * wide window and fall back to the root when there is no such tab. The root, the metrics and the
 * service inputs are guarded globals set through attachRoot and setInputs; without a root the
 * window counts as narrow. Where a tab's stack is to be replaced, maybePopTabToRoot empties it
 * first, and a page that refuses to go stops the push.
 */
#include "app_nav.h"

#include "features/player/player_expansion.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/playback_preferences.h"
#include "services/storage/key_value_store.h"
#include "shell/layout/adaptive_layout.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace AppNav {
namespace {
QPointer<Navigator> g_root;
QPointer<WindowMetrics> g_metrics;
Inputs g_inputs;

NavRoute *directRoute(
    const QString &name, const QString &page, NavRoute::Transition transition, const QVariantMap &props = {})
{
    auto *route = new NavRoute(name);
    route->setPageUrl(PageUrls::resolve(page));
    route->setTransition(transition);
    QVariantMap p = props;
    // The last path section without the four characters of ".qml":
    // "features/webview/ZuWebViewPage.qml" gives "ZuWebViewPage". Inserted last, it overrides a
    // pageName in props.
    p.insert(u"pageName"_s, page.section(u'/', -1).chopped(4));
    route->setPageProperties(p);
    return route;
}

Navigator *tabNavigator(int navId)
{
    return NestedNavigatorRegistry::find(navId);
}
} // namespace

void attachRoot(Navigator *root, WindowMetrics *metrics)
{
    g_root = root;
    g_metrics = metrics;
}

void setInputs(Inputs inputs)
{
    g_inputs = std::move(inputs);
}

void detachRootForTests()
{
    g_root = nullptr;
    g_metrics = nullptr;
    g_inputs = {};
}

Navigator *rootNavigator()
{
    return g_root;
}

bool isWide()
{
    return g_root && g_metrics && g_metrics->isWide();
}

Navigator *currentTabNavigator()
{
    if (!ShellHooks::currentNavId)
        return nullptr;
    return tabNavigator(ShellHooks::currentNavId.fn());
}

static NavRoute *rootPushNamed(const QString &name, const QVariant &arguments)
{
    return g_root ? g_root->pushNamed(name, arguments) : nullptr;
}

NavRoute *buildModalPage(const QString &name, const QVariant &arguments)
{
    const auto spec = AppPages::find(name);
    // The name needs both a page and a place among the modal names. pushModal's callers meet this
    // throw only on the tab path; on the root the name goes through pushNamed instead.
    if (!spec || !TabRoutes::modalNames().contains(name))
        throw std::invalid_argument(QString(u"Unknown modal route: "_s + name).toStdString());
    QVariantMap props;
    if (name == u"/otp-verification") {
        const QVariantMap m = arguments.toMap();
        // The number becomes a page property only when the arguments are a map that holds it. The
        // route carries the full arguments either way.
        if (arguments.typeId() == QMetaType::QVariantMap && m.contains(u"phoneNumber"_s))
            props.insert(u"phoneNumber"_s, m.value(u"phoneNumber"_s).toString());
    }
    auto *route = new NavRoute(name, arguments);
    route->setPageUrl(PageUrls::resolve(spec->page));
    route->setForm(NavRoute::Form::ContentWidth);
    route->setTransition(NavRoute::Transition::Slide);
    props.insert(u"pageName"_s, spec->page.section(u'/', -1).chopped(4));
    route->setPageProperties(props);
    return route;
}

NavRoute *pushModal(const QString &name, const QVariant &arguments)
{
    // The two paths treat repeats differently: push always adds a route, while pushNamed on the
    // root returns null when that name is already on top.
    Navigator *tab = isWide() ? currentTabNavigator() : nullptr;
    if (tab)
        return tab->push(buildModalPage(name, arguments));
    return rootPushNamed(name, arguments);
}

NavRoute *pushInTab(const QString &name, int navId, const QVariant &arguments, bool fromMaster)
{
    // A choice from the master list replaces what the tab shows, so the tab goes back to its first
    // page before the push. An unregistered id passes this step, since maybePopTabToRoot answers
    // true for it, and throws below.
    if (fromMaster && isWide()) {
        if (!maybePopTabToRoot(navId))
            return nullptr;
    }
    Navigator *tab = tabNavigator(navId);
    if (!tab)
        throw NavigationError(
            QString(u"No navigator registered under id "_s + QString::number(navId)).toStdString());
    return tab->pushNamed(name, arguments);
}

NavRoute *openWebView(const QString &title, const QUrl &url, bool rootLevel)
{
    const QVariantMap props { { u"title"_s, title }, { u"url"_s, url } };
    const QString page = u"features/webview/ZuWebViewPage.qml"_s;
    Navigator *tab = !rootLevel && isWide() ? currentTabNavigator() : nullptr;
    if (tab)
        return tab->push(directRoute(u"/webview"_s, page, NavRoute::Transition::Slide, props));
    if (!g_root)
        return nullptr;
    // Unnamed on the root, so currentRouteName looks past it to the named route beneath; in a tab
    // the route is called "/webview".
    return g_root->push(directRoute(QString(), page, NavRoute::Transition::Slide, props));
}

NavRoute *openDictionarySettings()
{
    const QString page = u"features/settings/LocalDictPage.qml"_s;
    Navigator *tab = isWide() ? currentTabNavigator() : nullptr;
    if (tab)
        return tab->push(directRoute(u"/settings/local-dict"_s, page, NavRoute::Transition::Slide));
    if (!g_root)
        return nullptr;
    return g_root->push(directRoute(QString(), page, NavRoute::Transition::Default));
}

void dismissRootOverlays()
{
    // popToFirst asks no page for leave, so routes that would refuse maybePop go too.
    if (g_root)
        g_root->popToFirst();
}

NavRoute *openEpisodePlayer(const EpisodePlayerRequest &req)
{
    Navigator *discover = tabNavigator(NavIds::discover);
    // Checked before anything is dismissed, so a missing tab leaves the root stack and the
    // selected tab as they were.
    if (!discover)
        return nullptr;
    dismissRootOverlays();
    if (ShellHooks::switchTab)
        ShellHooks::switchTab.fn(NavIds::discover);
    auto given
        = [](const QString &text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
    const EpisodeDetailArguments args = EpisodeDetailArguments::forPlayer(req.episode, req.showId,
        req.showTitle, given(req.coverUrl), given(req.showAuthor), req.autoplay, req.startAtMs);
    // By now the overlays are gone and the tab is switched, and that stays so when a page refuses
    // and null is returned.
    if (req.replaceStack && !maybePopTabToRoot(NavIds::discover))
        return nullptr;
    NavRoute *route = discover->pushNamed(u"/episode"_s, QVariant::fromValue(args));
    // Runs even when pushNamed dropped the push and route is null.
    applyPreferredPlayerMode();
    return route;
}

void applyPreferredPlayerMode()
{
    if (!isWide())
        return;
    KeyValueStore *store = g_inputs.store;
    if (!store || !PlaybackPreferences(store).readPlayerOpenFullscreen())
        return;
    if (PlayerExpansion *e = g_inputs.expansion)
        e->expand();
}

NavRoute *openNowPlaying()
{
    AudioPlayerService *player = g_inputs.player;
    if (!player || !player->nowPlaying())
        return nullptr;
    const NowPlaying np = *player->nowPlaying();
    EpisodePlayerRequest req;
    req.episode.guid = np.guid;
    req.episode.title = np.title;
    req.episode.audioUrl = np.audioUrl;
    req.episode.durationMs = np.durationMs;
    req.episode.isExplicit = np.isExplicit;
    req.episode.guidIsFallback = false;
    req.coverUrl = np.coverUrl.value_or(QString());
    req.showId = np.showId;
    req.showTitle = np.showTitle.value_or(QString());
    // The episode is already the player's current one, so the page is asked not to start it.
    // replaceStack keeps repeated openings from piling up pages in the tab.
    req.autoplay = false;
    req.replaceStack = true;
    return openEpisodePlayer(req);
}

NavRoute *openReview()
{
    // A side rail is enough here even when the window is not wide. In that case pushInTab skips
    // its pop to the first page and puts the review on top of the tab's stack. The registration
    // check keeps pushInTab from throwing.
    const bool railOrWide = isWide() || (g_metrics && g_metrics->sideRailWidth() > 0);
    if (railOrWide && tabNavigator(NavIds::vocabulary))
        return pushInTab(u"/review"_s, NavIds::vocabulary, {}, true);
    return rootPushNamed(u"/review"_s, {});
}

NavRoute *pushVocabDetail(const QString &vocabId)
{
    Navigator *tab = isWide() ? tabNavigator(NavIds::vocabulary) : nullptr;
    if (tab)
        return tab->pushNamed(u"/vocab"_s, vocabId);
    return rootPushNamed(u"/vocab"_s, vocabId);
}

NavRoute *openFollowedShows()
{
    // On a wide window nothing is pushed: the tab only returns to its first page, and the null
    // result does not tell whether a page refused.
    if (isWide()) {
        maybePopTabToRoot(NavIds::discover);
        return nullptr;
    }
    return pushInTab(u"/followed-shows"_s, NavIds::discover);
}

void clearTabPane()
{
    if (isWide())
        maybePopTabToRoot(NavIds::vocabulary);
}

Navigator *shellPaneContext()
{
    if (!ShellHooks::currentNavId)
        return nullptr;
    return tabNavigator(ShellHooks::currentNavId.fn());
}

NavRoute *showGlobalDialog(const QUrl &dialog, const QVariantMap &properties, bool barrierDismissible)
{
    if (!g_root)
        return nullptr;
    auto *route = new NavRoute(QString());
    route->setPageUrl(dialog);
    route->setPageProperties(properties);
    route->setForm(NavRoute::Form::Dialog);
    route->setTransition(NavRoute::Transition::Fade);
    route->setOpaque(false);
    route->setBarrierDismissible(barrierDismissible);
    // The dialog goes on the root stack in either case; the pane's id and view only record which
    // pane it belongs to.
    if (Navigator *pane = shellPaneContext(); pane && ShellHooks::currentNavId) {
        route->setPaneNavId(ShellHooks::currentNavId.fn());
        route->setPaneView(pane->view());
    }
    return g_root->push(route);
}

QString currentRouteName()
{
    Navigator *root = g_root;
    if (!root)
        return {};
    const auto routes = root->routes();
    // Searched from the top down: with an unnamed dialog above "/login" the answer is "/login".
    for (auto it = routes.crbegin(); it != routes.crend(); ++it)
        if (!(*it)->name().isEmpty())
            return (*it)->name();
    return {};
}

void replaceRootStack(const QString &name)
{
    Navigator *root = g_root;
    if (!root)
        return;
    // Built before the stack is touched, so a name that yields no route changes nothing.
    // popToFirst then leaves the first route, which replaceTop swaps for the new one.
    NavRoute *route = AppPages::build(name, {});
    if (!route)
        return;
    root->popToFirst();
    root->replaceTop(route);
}

bool maybePopTabToRoot(int navId)
{
    Navigator *tab = tabNavigator(navId);
    // A tab that is not there has nothing to pop, which counts as success.
    if (!tab)
        return true;
    while (tab->canPop()) {
        NavRoute *noted = tab->top();
        const auto answer = tab->maybePop();
        // Pages are asked one by one from the top, and those already popped stay gone: with list,
        // a, b where a refuses, b goes, list and a remain, and the answer is false. Comparing the
        // top with the noted route ends the loop if a pop brought no change.
        if (answer != Navigator::PopAnswer::Popped || tab->top() == noted)
            return false;
    }
    return true;
}
} // namespace AppNav
