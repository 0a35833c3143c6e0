#pragma once

#include "features/search/podcast_search_controller.h"
#include "features/show_detail/show_episode_search_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// What the two searches get from the service graph: one show search controller per shell tab
// (tag "search-<navId>", made on first ask and deleted with its page) and the in-show search
// controller of a show page's controller. The page and the shell's bottom bar drive the same
// controller, so the pages' factories hand out the shared one and release it with the page.
class SearchScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static SearchScreens *create(QQmlEngine *, QJSEngine *);

    // "/search": the controller of tab `navId`, released when `owner` (the page) goes.
    Q_INVOKABLE static PodcastSearchController *createSearch(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
    // "/show/episode-search" (`routeArgument`: the show page's controller): the show's episode
    // search, released when `owner` goes.
    Q_INVOKABLE static ShowEpisodeSearchController *createEpisodeSearch(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);

    // What the shell's bottom bar binds to: the tab's controller (made when none is
    // registered) and the show's episode search (none for no show).
    Q_INVOKABLE static PodcastSearchController *controllerFor(int navId);
    Q_INVOKABLE static ShowEpisodeSearchController *episodeSearchFor(QObject *showController);

    static QString tagFor(int navId);
    // Deletes the tab's controller, when one is registered (its page went away).
    static void releaseController(int navId);
    static bool hasController(int navId);
    static void releaseEpisodeSearch(QObject *showController);

    // What a controller gets from the registered services.
    static PodcastSearchServices services(QObject *owner);
};
