/*
 * Builds the controllers of the catalog screens and the cover cache out of what the service
 * locator holds at the time of the call. Services used inside callbacks are captured as guarded
 * pointers and tested on each call, so a controller may outlive them. Loads report a missing
 * catalog by throwing, while the small notifications just do nothing.
 */
#include "app/catalog_screens.h"

#include "app/app_paths.h"
#include "app/localization/localization_service.h"
#include "app/service_locator.h"
#include "app/standins/account_standins.h"
#include "app/standins/service_standins.h"
#include "app/wiring/gates.h"
#include "components/cover_images.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_fave_api.h"
#include "services/auth/auth_controller.h"
#include "services/catalog/takedown_service.h"
#include "services/images/cover_image_cache.h"
#include "services/podcast/podcast_feed_service.h"
#include "services/subtitle/show_transcribable_store.h"
#include "services/subtitle/transcript_status_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

namespace CatalogScreens {

ShowDetailServices showDetailServices()
{
    auto &locator = ServiceLocator::instance();
    ShowDetailServices s;
    s.faves = locator.find<PodcastFaveApi>();
    s.feeds = locator.find<PodcastFeedService>();
    QPointer<PodcastApi> catalog(locator.find<PodcastApi>());
    s.getShow = [catalog](QString showId) -> QCoro::Task<Show> {
        if (!catalog)
            throw std::runtime_error("no catalog API");
        // Nothing captured is read after this await: captures live in the closure, which may be
        // gone by then, while showId is in the coroutine's own frame.
        Show show = co_await catalog->getShow(showId);
        co_return show;
    };
    s.takedowns = locator.find<TakedownService>();
    QPointer<AuthController> auth(locator.find<AuthController>());
    s.requireLogin = &Gates::requireLogin;
    // No controller and no signed-in user look the same to the caller: both give an empty string.
    s.currentUserId = [auth] { return auth ? auth->currentUserId().value_or(QString()) : QString(); };
    QPointer<ShowTranscribableStore> transcribable(locator.find<ShowTranscribableStore>());
    s.recordTranscribable = [transcribable](const QString &showId, bool flag) {
        if (transcribable)
            transcribable->put(showId, flag);
    };
    QPointer<TranscriptStatusStore> statuses(locator.find<TranscriptStatusStore>());
    s.requestStatus = [statuses](const QString &showId, const QString &guid) {
        if (statuses)
            statuses->requestStatus(showId, guid);
    };
    s.hideExplicit = &Gates::minorMode;
    s.translate = Gates::translator();
    return s;
}

ShowDetailController *createShowDetail(const QVariant &routeArguments, QObject *owner)
{
    const QVariant args = Gates::unwrap(routeArguments);
    auto *controller = new ShowDetailController(
        showDetailServices(), ShowDetailController::readShowId(args).value_or(QString()), owner);
    controller->loadShow();
    return controller;
}

namespace {
// The pointer is a parameter, so the coroutine's frame keeps its own copy. A null one throws
// inside the task, so the error reaches whoever awaits it and not the code that creates the
// gallery.
QCoro::Task<QList<ChartItem>> topChart(QPointer<PodcastApi> api)
{
    if (!api)
        throw std::runtime_error("no catalog API");
    QList<ChartItem> items = co_await api->listChart(QStringLiteral("0"), std::nullopt, QStringLiteral("us"));
    co_return items;
}
} // namespace

CatalogGalleryController *createCatalogGallery(QObject *owner)
{
    QPointer<PodcastApi> api(ServiceLocator::instance().find<PodcastApi>());
    auto *controller = new CatalogGalleryController([api] { return topChart(api); }, owner);
    controller->reload();
    return controller;
}

CoverImageCache *coverCache()
{
    // A guarded pointer, since the cache dies with the application object while this static stays;
    // the next call then makes a new one.
    static QPointer<CoverImageCache> cache;
    const QString folder = QDir(AppPaths::cache()).filePath(QStringLiteral("cover_images"));
    // The path is worked out on each call and compared. After a move from /a to /b the next call
    // makes a second cache; the first is not deleted here, so those still holding it are not left
    // with a dangling pointer.
    if (!cache || cache->directory() != folder) {
        CoverImageCache::Options options;
        options.directory = folder;
        cache = new CoverImageCache(options, QCoreApplication::instance());
    }
    return cache;
}

void installCoverImages(QQmlEngine *engine)
{
    CoverImages::install(engine, coverCache());
}

} // namespace CatalogScreens
