#include "features/discover/discover_screens.h"

#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "services/api/podcast_api.h"
#include "services/auth/auth_controller.h"
#include "services/catalog/discover_nav_prefs_service.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/language/language_settings_service.h"
#include "services/logger/log.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/net_state/net_state_service.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
template<typename T> T *found()
{
    return ServiceLocator::instance().find<T>();
}

QCoro::Task<QList<ChartItem>> chart(
    QPointer<PodcastApi> api, QString genre, std::optional<QString> lang, QString storefront)
{
    if (!api)
        throw std::runtime_error("no catalog API");
    QList<ChartItem> items = co_await api->listChart(genre, lang, storefront);
    co_return items;
}

QCoro::Task<QList<CategoryEpisodeItem>> picks(
    QPointer<PodcastApi> api, QString genre, std::optional<QString> lang, QString storefront)
{
    if (!api)
        throw std::runtime_error("no catalog API");
    QList<CategoryEpisodeItem> items = co_await api->listCategoryEpisodes(genre, lang, storefront);
    co_return items;
}

QPointer<DiscoverController> g_controller;

// Labels follow a language switch.
void followLocale(QObject *receiver, std::function<void()> refresh)
{
    if (auto *l = found<LocalizationService>())
        QObject::connect(l, &LocalizationService::currentLocaleChanged, receiver, std::move(refresh));
}
} // namespace

DiscoverScreens *DiscoverScreens::create(QQmlEngine *, QJSEngine *)
{
    return new DiscoverScreens;
}

DiscoverController *DiscoverScreens::ensureController()
{
    if (g_controller)
        return g_controller;
    DiscoverServices s;
    QPointer<PodcastApi> api(found<PodcastApi>());
    s.listChart = [api](QString genre, std::optional<QString> lang, QString storefront) {
        return chart(api, genre, lang, storefront);
    };
    s.listCategoryEpisodes = [api](QString genre, std::optional<QString> lang, QString storefront) {
        return picks(api, genre, lang, storefront);
    };
    s.prefs = found<DiscoverNavPrefsService>();
    s.devMode = found<DevModeService>();
    s.language = found<LanguageSettingsService>();
    s.netState = found<NetStateService>();
    s.translate = Gates::translator();
    // Owned with the long-lived services, so the tab's state outlives its page.
    QObject *owner = s.prefs ? s.prefs->parent() : nullptr;
    auto *controller = new DiscoverController(std::move(s), owner);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    followLocale(controller, [controller] { controller->refreshLabels(); });
    g_controller = controller;
    controller->onInit();
    return controller;
}

DiscoverController *DiscoverScreens::heldController()
{
    return g_controller;
}

DiscoverController *DiscoverScreens::controller() const
{
    return ensureController();
}

DiscoverNavEditController *DiscoverScreens::createNavEdit(QObject *owner) const
{
    auto *controller
        = new DiscoverNavEditController(found<DiscoverNavPrefsService>(), Gates::translator(), owner);
    followLocale(controller, [controller] { controller->refreshLabels(); });
    return controller;
}

void DiscoverScreens::openShow(const QString &showId) const
{
    try {
        AppNav::pushInTab(u"/show"_s, NavIds::discover, showId, true);
    } catch (const std::exception &e) {
        Log::warning(u"Open show failed: "_s + QString::fromUtf8(e.what()));
    }
}

void DiscoverScreens::openNavEdit() const
{
    QPointer<DiscoverController> controller = ensureController();
    const std::optional<QString> remembered = controller->genreIdForTab(controller->selectedTab());
    QPointer<NavRoute> route = AppNav::pushModal(u"/discover/nav-edit"_s);
    if (!route)
        return;
    QObject::connect(route, &NavRoute::completed, controller, [controller, remembered] {
        if (controller)
            controller->editorClosed(remembered);
    });
}

DiscoverCategoryServices DiscoverScreens::categoryServices()
{
    DiscoverCategoryServices s;
    s.minorMode = &Gates::minorMode;
    s.cachedEpisodes = [](const QString &showId) {
        auto *cache = found<RssFeedCacheStore>();
        return cache ? cache->read(showId) : QList<RssEpisode>();
    };
    s.openShow = [](const QString &showId) {
        try {
            AppNav::pushInTab(u"/show"_s, NavIds::discover, showId, true);
        } catch (const std::exception &e) {
            Log::warning(u"Open show failed: "_s + QString::fromUtf8(e.what()));
        }
    };
    s.openEpisodePage = [](const EpisodeDetailArguments &args) {
        try {
            AppNav::pushInTab(u"/episode"_s, NavIds::discover, QVariant::fromValue(args), true);
        } catch (const std::exception &e) {
            Log::warning(u"Open episode failed: "_s + QString::fromUtf8(e.what()));
        }
    };
    s.play = [](const RssEpisode &episode, const QString &cover, const QString &showId,
                 const QString &showTitle) {
        AppNav::EpisodePlayerRequest r;
        r.episode = episode;
        r.coverUrl = cover;
        r.showId = showId;
        r.showTitle = showTitle;
        r.replaceStack = true;
        AppNav::openEpisodePlayer(r);
    };
    s.translate = Gates::translator();
    return s;
}

DiscoverCategoryModel *DiscoverScreens::createCategory(const QString &genreId, QObject *owner) const
{
    auto *model = new DiscoverCategoryModel(ensureController(), genreId, categoryServices(), owner);
    if (auto *minor = found<MinorModeService>())
        QObject::connect(minor, &MinorModeService::isEnabledChanged, model, &DiscoverCategoryModel::refilter);
    followLocale(model, [model] { model->refilter(); });
    return model;
}

DiscoverDetailState *DiscoverScreens::createDetailState(QObject *owner) const
{
    QPointer<AuthController> auth(found<AuthController>());
    auto *state = new DiscoverDetailState(
        ensureController(), &Gates::signedIn, ShellPages::followedShowsPage(), owner);
    if (auth)
        QObject::connect(auth, &AuthController::sessionChanged, state, &DiscoverDetailState::refresh);
    return state;
}

QUrl DiscoverScreens::libraryViewUrl() const
{
    return ShellPages::discoverLibraryPage();
}
