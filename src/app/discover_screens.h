#pragma once

#include "features/discover/discover_category_model.h"
#include "features/discover/discover_controller.h"
#include "features/discover/discover_detail_state.h"
#include "features/discover/discover_nav_edit_controller.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// What the discover tab's screens get from the service graph: QML's `DiscoverScreens`.
class DiscoverScreens : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DiscoverScreens)
    QML_SINGLETON
public:
    using QObject::QObject;
    static DiscoverScreens *create(QQmlEngine *, QJSEngine *);

    // The registered controller; the first call makes it, registers it and starts it. It
    // outlives the page, so the tab's state does too.
    Q_INVOKABLE DiscoverController *controller() const;
    static DiscoverController *ensureController();
    // The registered editor controller, registered first when there is none.
    Q_INVOKABLE DiscoverNavEditController *navEditController() const;
    // A new editor controller over the registered preferences (the in-tab editor's builder
    // replaces the registered one with it).
    static DiscoverNavEditController *makeNavEditController();

    // One category page's model, owned by `owner`.
    Q_INVOKABLE DiscoverCategoryModel *createCategory(const QString &genreId, QObject *owner) const;
    static DiscoverCategoryServices categoryServices();
    // The wide detail pane's root state, owned by `owner`.
    Q_INVOKABLE DiscoverDetailState *createDetailState(QObject *owner) const;
    // The pager's Library page.
    Q_INVOKABLE QUrl libraryViewUrl() const;

    // The show page in the Discover tab (on wide windows the detail pane is popped first).
    Q_INVOKABLE void openShow(const QString &showId) const;
    // Opens the tab editor; when it closes the controller picks the tab to show
    // (DiscoverController::navEditClosed).
    Q_INVOKABLE void openNavEdit() const;
};
