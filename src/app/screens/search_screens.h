#pragma once

#include "features/search/podcast_search_controller.h"
#include "features/show_detail/show_episode_search_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The search screens' wiring, QML's `SearchScreens`: one show search controller per shell tab
// (tag "search-<navId>", made on first ask and deleted with its page) and the in-show search
// controllers of show pages.
class SearchScreens : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SearchScreens)
    QML_SINGLETON
public:
    using QObject::QObject;
    static SearchScreens *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE static QString tagFor(int navId);
    // The tab's controller, made (from the registered services) when none is registered.
    Q_INVOKABLE static PodcastSearchController *controllerFor(int navId);
    // Deletes the tab's controller, when one is registered (its page went away).
    Q_INVOKABLE static void releaseController(int navId);
    static bool hasController(int navId);

    Q_INVOKABLE static ShowEpisodeSearchController *episodeSearchFor(QObject *showController);
    Q_INVOKABLE static void releaseEpisodeSearch(QObject *showController);

    // What a controller gets from the registered services.
    static PodcastSearchServices services(QObject *owner);
    // Minor mode for the in-show searches; the wiring calls it once the service graph stands.
    static void installEpisodeSearchEnvironment();
};
