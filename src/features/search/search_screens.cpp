/*
 * Turns the service graph's pointers into the callbacks a search controller works with, and keeps
 * one such controller per tab number. The page asks through createSearch and the bottom bar
 * through controllerFor; whichever comes first makes the controller, and the other gets the same
 * one from m_byTab. When the page is destroyed, its tab's entry is taken out and the controller
 * deleted later, so the next request for that tab starts afresh. In-show searches stay out of
 * m_byTab: they are found and released through the show page's controller.
 */
#include "features/search/search_screens.h"

#include "services/api/podcast_api.h"
#include "services/catalog/apple_catalog_search.h"
#include "services/catalog/search_history_service.h"
#include "services/catalog/takedown_service.h"
#include "services/language/language_settings_service.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "shell/navigation/qml_argument.h"
#include "shell/screens/built_screens.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

SearchScreens::SearchScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

SearchScreens *SearchScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<SearchScreens>::forEngine();
}

void SearchScreens::install(SearchScreens *screens)
{
    BuiltScreens<SearchScreens>::install(screens);
}

SearchScreens *SearchScreens::installed()
{
    return BuiltScreens<SearchScreens>::installed();
}

PodcastSearchServices SearchScreens::services(QObject *owner) const
{
    // The callbacks hold a QPointer to their service, so one destroyed before the controller leads
    // to an exception or a default value instead of a call on a dangling address.
    PodcastSearchServices s;
    QPointer<PodcastApi> api(m_in.catalog);
    const QUrl directoryUrl = m_in.directoryUrl;
    if (directoryUrl.isValid() && !directoryUrl.isEmpty()) {
        QPointer<AppleCatalogSearch> directory(new AppleCatalogSearch(directoryUrl, owner));
        s.directorySearch
            = [directory](QString term, QString storefront) -> QCoro::Task<QList<SearchShowItem>> {
            if (!directory)
                throw ApiException(u"No directory"_s);
            // The captured pointer lives in the lambda object, not in the coroutine's frame. It is
            // read before the suspension only; code after the co_await must not rely on it.
            QList<SearchShowItem> hits = co_await directory->search(term, storefront);
            co_return hits;
        };
    }
    s.serverSearch = [api](QString query) -> QCoro::Task<QList<SearchShowItem>> {
        if (!api)
            throw ApiException(u"No catalog API"_s);
        QList<SearchShowItem> hits = co_await api->searchShows(query);
        co_return hits;
    };
    s.resolveShow = [api](qint64 collectionId, QString storefront) -> QCoro::Task<QString> {
        if (!api)
            throw ApiException(u"No catalog API"_s);
        QString id = co_await api->resolveShow(collectionId, storefront);
        co_return id;
    };
    QPointer<AppRuntimeConfigService> runtime(m_in.runtimeConfig);
    // Asked at each call instead of copied here, so a changed source counts from the next call on.
    // Without the config service it is Apple.
    s.source = [runtime] { return runtime ? runtime->podcastSearchSource() : PodcastSearchSource::Apple; };
    if (QPointer<LanguageSettingsService> language = m_in.language)
        s.nativeLanguage = [language] {
            return language ? std::optional<QString>(language->nativeLang())
                            : std::optional<QString>(u"zh-Hans"_s);
        };
    if (QPointer<TakedownService> takedowns = m_in.takedowns)
        s.collectionTakenDown = [takedowns](std::optional<qint64> id) {
            return takedowns && takedowns->isAppleCollectionTakenDown(id);
        };
    s.history = m_in.history;
    QPointer<MinorModeService> minor(m_in.minorMode);
    s.minorMode = [minor] { return minor && minor->isEnabled(); };
    s.translate = m_in.translate;
    return s;
}

PodcastSearchController *SearchScreens::controllerFor(int navId)
{
    // A tab never asked for and one whose controller was destroyed both give a null QPointer here,
    // and both get a new controller.
    if (PodcastSearchController *c = m_byTab.value(navId))
        return c;
    auto *holder = new QObject; // owns the directory client until the controller exists
    auto *c = new PodcastSearchController(services(holder), {}, this);
    holder->setParent(c);
    // The page and the bottom bar share this object, so its deletion must stay with C++ and not
    // with the QML engine's garbage collector.
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    if (m_in.minorMode)
        connect(
            m_in.minorMode, &MinorModeService::isEnabledChanged, c, &PodcastSearchController::refreshVisible);
    m_byTab.insert(navId, c);
    return c;
}

bool SearchScreens::hasController(int navId) const
{
    return !m_byTab.value(navId).isNull();
}

void SearchScreens::releaseController(int navId)
{
    // The entry goes first: a request for this tab before the deferred deletion then makes a new
    // controller instead of getting the dying one.
    QPointer<PodcastSearchController> c = m_byTab.take(navId);
    if (!c)
        return;
    c->onClose();
    c->deleteLater(); // the bottom bar may still read it during this turn
}

ShowEpisodeSearchController *SearchScreens::episodeSearchFor(QObject *showController)
{
    auto *c = ShowEpisodeSearchController::of(qobject_cast<ShowDetailController *>(showController));
    if (c)
        QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    return c;
}

void SearchScreens::releaseEpisodeSearch(QObject *showController)
{
    ShowEpisodeSearchController::release(qobject_cast<ShowDetailController *>(showController));
}

PodcastSearchController *SearchScreens::createSearch(const QVariant &, const QVariant &navId, QObject *owner)
{
    // A navId that does not convert to a number gives 0, and so means tab 0.
    const int tab = navId.toInt();
    PodcastSearchController *c = controllerFor(tab);
    if (owner) {
        QPointer<SearchScreens> self(this);
        // With c as the context the connection ends when that controller is destroyed, so a page
        // that outlives it does not release a successor made for the same tab.
        connect(owner, &QObject::destroyed, c, [self, tab] {
            if (self)
                self->releaseController(tab);
        });
    }
    return c;
}

ShowEpisodeSearchController *SearchScreens::createEpisodeSearch(
    const QVariant &routeArgument, const QVariant &, QObject *owner)
{
    QPointer<QObject> show = QmlArgument::plain(routeArgument).value<QObject *>();
    ShowEpisodeSearchController *c = episodeSearchFor(show);
    // The QPointer turns null if the show's controller goes before the page, and the release then
    // gets null instead of a stale address.
    if (c && owner)
        QObject::connect(owner, &QObject::destroyed, c, [show] { releaseEpisodeSearch(show); });
    return c;
}
