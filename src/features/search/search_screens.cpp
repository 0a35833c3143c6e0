#include "features/search/search_screens.h"

#include "app/app_config.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "services/api/podcast_api.h"
#include "services/catalog/apple_catalog_search.h"
#include "services/catalog/search_history_service.h"
#include "services/catalog/takedown_service.h"
#include "services/language/language_settings_service.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "shell/localization/localization_service.h"

#include <QHash>
#include <QPointer>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {
QHash<QString, QPointer<PodcastSearchController>> &tagged()
{
    static QHash<QString, QPointer<PodcastSearchController>> map;
    return map;
}
} // namespace

SearchScreens *SearchScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new SearchScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

QString SearchScreens::tagFor(int navId)
{
    return u"search-"_s + QString::number(navId);
}

PodcastSearchServices SearchScreens::services(QObject *owner)
{
    auto &locator = ServiceLocator::instance();
    PodcastSearchServices s;
    QPointer<PodcastApi> api(locator.find<PodcastApi>());
    const AppConfig *config = locator.find<AppConfig>();
    const QUrl directoryUrl = config ? config->directoryUrl : AppConfig::resolved().directoryUrl;
    if (directoryUrl.isValid() && !directoryUrl.isEmpty()) {
        QPointer<AppleCatalogSearch> directory(new AppleCatalogSearch(directoryUrl, owner));
        s.directorySearch
            = [directory](QString term, QString storefront) -> QCoro::Task<QList<SearchShowItem>> {
            if (!directory)
                throw ApiException(u"No directory"_s);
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
    QPointer<AppRuntimeConfigService> runtime(locator.find<AppRuntimeConfigService>());
    s.source = [runtime] { return runtime ? runtime->podcastSearchSource() : PodcastSearchSource::Apple; };
    if (QPointer<LanguageSettingsService> language = locator.find<LanguageSettingsService>())
        s.nativeLanguage = [language] {
            return language ? std::optional<QString>(language->nativeLang())
                            : std::optional<QString>(u"zh-Hans"_s);
        };
    if (QPointer<TakedownService> takedowns = locator.find<TakedownService>())
        s.collectionTakenDown = [takedowns](std::optional<qint64> id) {
            return takedowns && takedowns->isAppleCollectionTakenDown(id);
        };
    s.history = locator.find<SearchHistoryService>();
    s.minorMode = &Gates::minorMode;
    s.translate = Gates::translator();
    return s;
}

PodcastSearchController *SearchScreens::controllerFor(int navId)
{
    const QString tag = tagFor(navId);
    if (PodcastSearchController *c = tagged().value(tag))
        return c;
    auto *holder = new QObject; // owns the directory client until the controller exists
    auto *c = new PodcastSearchController(services(holder));
    holder->setParent(c);
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    if (auto *minor = ServiceLocator::instance().find<MinorModeService>())
        QObject::connect(
            minor, &MinorModeService::isEnabledChanged, c, &PodcastSearchController::refreshVisible);
    tagged().insert(tag, c);
    return c;
}

bool SearchScreens::hasController(int navId)
{
    return !tagged().value(tagFor(navId)).isNull();
}

void SearchScreens::releaseController(int navId)
{
    QPointer<PodcastSearchController> c = tagged().take(tagFor(navId));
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
    const int tab = navId.toInt();
    PodcastSearchController *c = controllerFor(tab);
    if (owner)
        QObject::connect(owner, &QObject::destroyed, c, [tab] { releaseController(tab); });
    return c;
}

ShowEpisodeSearchController *SearchScreens::createEpisodeSearch(
    const QVariant &routeArgument, const QVariant &, QObject *owner)
{
    QPointer<QObject> show = Gates::unwrap(routeArgument).value<QObject *>();
    ShowEpisodeSearchController *c = episodeSearchFor(show);
    if (c && owner)
        QObject::connect(owner, &QObject::destroyed, c, [show] { releaseEpisodeSearch(show); });
    return c;
}
