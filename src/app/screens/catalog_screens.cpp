/*
 * Connects the catalog's QML to the registered services and to one shared cover cache. A gallery
 * controller gets a loader that runs topChart() on each load, and its first load starts before the
 * controller is returned.
 */
#include "app/screens/catalog_screens.h"

#include "app/app_paths.h"
#include "app/service_locator.h"
#include "components/cover_images.h"
#include "services/api/podcast_api.h"
#include "services/images/cover_image_cache.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QQmlEngine>

namespace {
// A coroutine: `api` is taken by value so that it lives in the coroutine's frame, and the
// exception for a missing API reaches whoever awaits the task.
QCoro::Task<QList<ChartItem>> topChart(QPointer<PodcastApi> api)
{
    if (!api)
        throw std::runtime_error("no catalog API");
    QList<ChartItem> items = co_await api->listChart(QStringLiteral("0"), std::nullopt, QStringLiteral("us"));
    co_return items;
}
} // namespace

CatalogScreens *CatalogScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new CatalogScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

CatalogGalleryController *CatalogScreens::createCatalogGallery(QObject *owner)
{
    QPointer<PodcastApi> api(ServiceLocator::instance().find<PodcastApi>());
    auto *controller = new CatalogGalleryController([api] { return topChart(api); }, owner);
    // Without this, the QML engine could claim and collect a controller made with a null `owner`,
    // since objects returned to QML without a parent become its own.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    controller->reload();
    return controller;
}

CoverImageCache *CatalogScreens::coverCache()
{
    static QPointer<CoverImageCache> cache;
    const QString folder = QDir(AppPaths::cache()).filePath(QStringLiteral("cover_images"));
    // The QPointer turns null when the cache is destroyed, so the next call makes a new one. After
    // a folder change the earlier cache is not deleted here, and engines that were given it are
    // not switched over.
    if (!cache || cache->directory() != folder) {
        CoverImageCache::Options options;
        options.directory = folder;
        cache = new CoverImageCache(options, QCoreApplication::instance());
    }
    return cache;
}

void CatalogScreens::installCoverImages(QQmlEngine *engine)
{
    CoverImages::install(engine, coverCache());
}
