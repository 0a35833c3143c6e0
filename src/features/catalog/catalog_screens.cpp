#include "features/catalog/catalog_screens.h"

#include "app/service_locator.h"
#include "services/api/podcast_api.h"

#include <QPointer>
#include <QQmlEngine>

namespace {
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
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    controller->reload();
    return controller;
}
