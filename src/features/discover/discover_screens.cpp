/*
 * Assembles the objects behind the discover tab from the services passed in. A single controller,
 * built on first use and held here, is shared by the category models and the detail state, while
 * those objects belong to the owner given by the caller. Navigation, playback and the feed cache
 * reach the models as callbacks, so they need not know the shell. Language, minor mode and session
 * changes are connected here too.
 */
#include "features/discover/discover_screens.h"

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
#include "shell/screens/built_screens.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {
// A free coroutine taking its arguments by value: they are copied into its frame and stay valid
// across the await, whatever becomes of the lambda that called it.
QCoro::Task<QList<ChartItem>> chart(
    QPointer<PodcastApi> api, QString genre, std::optional<QString> lang, QString storefront)
{
    // Thrown inside the coroutine, so it reaches the controller at its co_await and ends as an
    // ordinary failed load.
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
} // namespace

DiscoverScreens::DiscoverScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

DiscoverScreens *DiscoverScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<DiscoverScreens>::forEngine();
}

void DiscoverScreens::install(DiscoverScreens *screens)
{
    BuiltScreens<DiscoverScreens>::install(screens);
}

DiscoverScreens *DiscoverScreens::installed()
{
    return BuiltScreens<DiscoverScreens>::installed();
}

// Labels follow a language switch.
void DiscoverScreens::followLocale(QObject *receiver, std::function<void()> refresh) const
{
    // The receiver is the connection's context, so the connection ends with it. That lets callers
    // capture the receiver as a plain pointer in refresh.
    if (m_in.localization)
        connect(m_in.localization, &LocalizationService::currentLocaleChanged, receiver, std::move(refresh));
}

DiscoverController *DiscoverScreens::controller()
{
    if (m_controller)
        return m_controller;
    DiscoverServices s;
    // Guarded because the controller keeps these callbacks; once the API object is gone, a load
    // fails instead of using a dead pointer.
    QPointer<PodcastApi> api(m_in.catalog);
    s.listChart = [api](QString genre, std::optional<QString> lang, QString storefront) {
        return chart(api, genre, lang, storefront);
    };
    s.listCategoryEpisodes = [api](QString genre, std::optional<QString> lang, QString storefront) {
        return picks(api, genre, lang, storefront);
    };
    s.prefs = m_in.navPrefs;
    s.devMode = m_in.devMode;
    s.language = m_in.language;
    s.netState = m_in.netState;
    s.translate = m_in.translate;
    // Held here, so the tab's state outlives its page.
    auto *controller = new DiscoverController(std::move(s), this);
    // Keeps the QML engine from garbage collecting an object that C++ holds.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    followLocale(controller, [controller] { controller->refreshLabels(); });
    // Stored before onInit, which already starts loading, so a nested call to controller() finds
    // this one instead of building a second.
    m_controller = controller;
    controller->onInit();
    return controller;
}

DiscoverNavEditController *DiscoverScreens::createNavEdit(QObject *owner) const
{
    // Needs no link to the discover controller: both work on the same navPrefs, and edits reach
    // the tab strip through its categoriesChanged signal.
    auto *controller = new DiscoverNavEditController(m_in.navPrefs, m_in.translate, owner);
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

void DiscoverScreens::openNavEdit()
{
    QPointer<DiscoverController> held = controller();
    // Remembers the genre and not the tab number, because hiding or moving categories shifts the
    // numbers. For the Library there is no genre, which later selects tab 0.
    const std::optional<QString> remembered = held->genreIdForTab(held->selectedTab());
    QPointer<NavRoute> route = AppNav::pushModal(u"/discover/nav-edit"_s);
    if (!route)
        return;
    // With held as context the connection goes away with the controller. The controller learns of
    // the edit's end only through this signal.
    QObject::connect(route, &NavRoute::completed, held, [held, remembered] {
        if (held)
            held->editorClosed(remembered);
    });
}

DiscoverCategoryServices DiscoverScreens::categoryServices() const
{
    DiscoverCategoryServices s;
    QPointer<MinorModeService> minor(m_in.minorMode);
    // Asks the service at each call, so the model sees the current setting; a missing service
    // counts as off.
    s.minorMode = [minor] { return minor && minor->isEnabled(); };
    RssFeedCacheStore *cache = m_in.feedCache; // lives for the process
    s.cachedEpisodes
        = [cache](const QString &showId) { return cache ? cache->read(showId) : QList<RssEpisode>(); };
    // The callbacks capture nothing of this object, so a model may keep using them independently
    // of it. A standard exception from navigation is logged and does not reach the model.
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
    s.translate = m_in.translate;
    return s;
}

DiscoverCategoryModel *DiscoverScreens::createCategory(const QString &genreId, QObject *owner)
{
    auto *model = new DiscoverCategoryModel(controller(), genreId, categoryServices(), owner);
    if (m_in.minorMode)
        connect(m_in.minorMode, &MinorModeService::isEnabledChanged, model, &DiscoverCategoryModel::refilter);
    // Rows store their meta line as finished text, so a language switch has to rebuild them;
    // emitting a signal would not be enough.
    followLocale(model, [model] { model->refilter(); });
    return model;
}

DiscoverDetailState *DiscoverScreens::createDetailState(QObject *owner)
{
    std::function<bool()> signedIn = m_in.signedIn;
    // The constructor calls refresh, so the session is asked right here. Later sign-ins and
    // sign-outs arrive through the connection below, since the state does not watch the session
    // itself.
    auto *state = new DiscoverDetailState(
        controller(), [signedIn] { return signedIn && signedIn(); }, ShellPages::followedShowsPage(), owner);
    if (m_in.auth)
        connect(m_in.auth, &AuthController::sessionChanged, state, &DiscoverDetailState::refresh);
    return state;
}

QUrl DiscoverScreens::libraryViewUrl() const
{
    return ShellPages::discoverLibraryPage();
}
