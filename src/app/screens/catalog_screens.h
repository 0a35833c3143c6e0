#pragma once

#include "features/catalog/catalog_gallery_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class CoverImageCache;
class QJSEngine;
class QQmlEngine;

// What the catalog's screens get from the service graph: the developer gallery of the list
// elements, and the cover images every list draws.
class CatalogScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static CatalogScreens *create(QQmlEngine *, QJSEngine *);

    // The gallery ("/dev/catalog-elements", a root page with neither argument nor tab, so the
    // reduced form): the list elements over the top chart, owned by `owner`, loading.
    Q_INVOKABLE static CatalogGalleryController *createCatalogGallery(QObject *owner);

    // The process's cover cache, in "cover_images" under the cache folder (a new one when the
    // folders were moved, as tests do); it lives as long as the application object.
    static CoverImageCache *coverCache();
    // Gives an engine the cover image providers over that cache.
    static void installCoverImages(QQmlEngine *engine);
};
