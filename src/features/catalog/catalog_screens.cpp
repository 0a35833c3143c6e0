/*
 * Builds the gallery controller over the podcast API and gives QML the screens object that
 * install() registered. createCatalogGallery() wraps the API call in a fetch function and starts
 * the first load before returning.
 */
#include "features/catalog/catalog_screens.h"

#include "services/api/podcast_api.h"
#include "shell/screens/built_screens.h"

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

CatalogScreens::CatalogScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(inputs)
{ }

CatalogScreens *CatalogScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<CatalogScreens>::forEngine();
}

void CatalogScreens::install(CatalogScreens *screens)
{
    BuiltScreens<CatalogScreens>::install(screens);
}

CatalogGalleryController *CatalogScreens::createCatalogGallery(QObject *owner) const
{
    // Guarded, since a later reload() may run after the API object is gone; topChart() then throws
    // and the gallery shows that text.
    QPointer<PodcastApi> api(m_in.catalog);
    auto *controller = new CatalogGalleryController([api] { return topChart(api); }, owner);
    // Keeps the QML engine from collecting the controller; its lifetime follows `owner`.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    controller->reload();
    return controller;
}
