#pragma once

#include "features/discover/discover_category_model.h"
#include "features/discover/discover_controller.h"
#include "features/discover/discover_detail_state.h"
#include "features/discover/discover_nav_edit_controller.h"
#include "utils/translator.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AuthController;
class DevModeService;
class DiscoverNavPrefsService;
class LanguageSettingsService;
class LocalizationService;
class MinorModeService;
class NetStateService;
class PodcastApi;
class QJSEngine;
class QQmlEngine;
class RssFeedCacheStore;

// What the Discover tab's screens use of the service graph.
struct DiscoverScreensInputs {
    PodcastApi *catalog = nullptr; // none: the charts fail to load
    DiscoverNavPrefsService *navPrefs = nullptr;
    DevModeService *devMode = nullptr;
    LanguageSettingsService *language = nullptr;
    NetStateService *netState = nullptr;
    RssFeedCacheStore *feedCache = nullptr; // the category pages' cached episodes
    MinorModeService *minorMode = nullptr; // on: explicit items are left out
    LocalizationService *localization = nullptr; // labels follow a language switch
    AuthController *auth = nullptr; // the detail root follows the session
    std::function<bool()> signedIn;
    Translator translate;
};

// The Discover tab's screens, built by the service graph; QML's `DiscoverScreens` singleton is
// the instance the graph built. The tab's controller is the tab's state, not a page's: it is
// made on first ask, held by this instance and outlives its pages; the pages read it.
class DiscoverScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = DiscoverScreensInputs;
    explicit DiscoverScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static DiscoverScreens *create(QQmlEngine *, QJSEngine *);
    static void install(DiscoverScreens *screens);
    static DiscoverScreens *installed();

    // The tab's controller (DiscoverPage); the first call makes and starts it.
    Q_INVOKABLE DiscoverController *controller();
    // The held one, none before the first ask (or once it was deleted).
    DiscoverController *heldController() const { return m_controller; }
    // The tab editor's controller (DiscoverNavEditPage, a page with neither argument nor tab, so
    // the reduced form), owned by `owner`: each opening starts from the stored preferences.
    Q_INVOKABLE DiscoverNavEditController *createNavEdit(QObject *owner) const;

    // One category page's model, owned by `owner` (a view of the tab's pager, keyed by genre).
    Q_INVOKABLE DiscoverCategoryModel *createCategory(const QString &genreId, QObject *owner);
    DiscoverCategoryServices categoryServices() const;
    // The wide detail pane's root state (the tab's detail root, no route argument), owned by `owner`.
    Q_INVOKABLE DiscoverDetailState *createDetailState(QObject *owner);
    // The pager's Library page.
    Q_INVOKABLE QUrl libraryViewUrl() const;

    // The show page in the Discover tab (on wide windows the detail pane is popped first).
    Q_INVOKABLE void openShow(const QString &showId) const;
    // Opens the tab editor; when it closes the controller picks the tab to show
    // (DiscoverController::navEditClosed).
    Q_INVOKABLE void openNavEdit();

private:
    void followLocale(QObject *receiver, std::function<void()> refresh) const;

    Inputs m_in;
    QPointer<DiscoverController> m_controller;
};
