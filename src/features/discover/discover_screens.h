#pragma once

#include "features/discover/discover_category_model.h"
#include "features/discover/discover_controller.h"
#include "features/discover/discover_detail_state.h"
#include "features/discover/discover_nav_edit_controller.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// What the Discover tab's screens get from the service graph. The tab's controller is the
// tab's state, not a page's: it is made on first ask, held here for the process (not in the
// service locator) and outlives its pages; the pages read it.
class DiscoverScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static DiscoverScreens *create(QQmlEngine *, QJSEngine *);

    // The tab's controller (DiscoverPage); the first call makes and starts it.
    Q_INVOKABLE DiscoverController *controller() const;
    static DiscoverController *ensureController();
    // The held one, none before the first ask (or once its owner went).
    static DiscoverController *heldController();
    // The tab editor's controller (DiscoverNavEditPage, a page with neither argument nor tab, so
    // the reduced form), owned by `owner`: each opening starts from the stored preferences.
    Q_INVOKABLE DiscoverNavEditController *createNavEdit(QObject *owner) const;

    // One category page's model, owned by `owner` (a view of the tab's pager, keyed by genre).
    Q_INVOKABLE DiscoverCategoryModel *createCategory(const QString &genreId, QObject *owner) const;
    static DiscoverCategoryServices categoryServices();
    // The wide detail pane's root state (the tab's detail root, no route argument), owned by `owner`.
    Q_INVOKABLE DiscoverDetailState *createDetailState(QObject *owner) const;
    // The pager's Library page.
    Q_INVOKABLE QUrl libraryViewUrl() const;

    // The show page in the Discover tab (on wide windows the detail pane is popped first).
    Q_INVOKABLE void openShow(const QString &showId) const;
    // Opens the tab editor; when it closes the controller picks the tab to show
    // (DiscoverController::navEditClosed).
    Q_INVOKABLE void openNavEdit() const;
};
