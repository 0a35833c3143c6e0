#pragma once

#include "features/catalog/catalog_gallery_controller.h"
#include "features/show/show_detail_controller.h"

class CoverImageCache;
class QQmlEngine;

// The catalog screens' wiring: what their controllers get from the service graph.
namespace CatalogScreens {
// From the registered services; the missing ones stay empty (the controller copes).
ShowDetailServices showDetailServices();
// A controller for the show of `routeArguments` (ShowDetailController::readShowId; "" when
// none), owned by `owner`, its show load started.
ShowDetailController *createShowDetail(const QVariant &routeArguments, QObject *owner);
// The developer gallery of the list elements over the top chart, owned by `owner`, loading.
CatalogGalleryController *createCatalogGallery(QObject *owner);
// The process's cover cache, in "cover_images" under the cache folder (a new one when the
// folders were moved, as tests do); it lives as long as the application object.
CoverImageCache *coverCache();
// Gives an engine the cover image providers over that cache.
void installCoverImages(QQmlEngine *engine);
} // namespace CatalogScreens
