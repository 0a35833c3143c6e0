#pragma once

#include "features/catalog/catalog_gallery_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class PodcastApi;
class QJSEngine;
class QQmlEngine;

// What the catalog's screens use of the service graph.
struct CatalogScreensInputs {
    PodcastApi *catalog = nullptr; // none: the gallery shows its error
};

// The catalog's screens (the developer gallery of the list elements), built by the service
// graph; QML's `CatalogScreens` singleton is the instance the graph built.
class CatalogScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = CatalogScreensInputs;
    explicit CatalogScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static CatalogScreens *create(QQmlEngine *, QJSEngine *);
    static void install(CatalogScreens *screens);

    // The gallery ("/dev/catalog-elements", a root page with neither argument nor tab, so the
    // reduced form): the list elements over the top chart, owned by `owner`, loading.
    Q_INVOKABLE CatalogGalleryController *createCatalogGallery(QObject *owner) const;

private:
    Inputs m_in;
};
