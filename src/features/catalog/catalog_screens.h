#pragma once

#include "features/catalog/catalog_gallery_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the catalog's screens get from the service graph: the developer gallery of the list
// elements.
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
};
