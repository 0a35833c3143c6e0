#pragma once

#include "features/search/podcast_search_controller.h"
#include "features/show_detail/show_episode_search_controller.h"
#include "utils/translator.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class AppRuntimeConfigService;
class LanguageSettingsService;
class MinorModeService;
class PodcastApi;
class QJSEngine;
class QQmlEngine;
class SearchHistoryService;
class TakedownService;

// What the two searches use of the service graph.
struct SearchScreensInputs {
    PodcastApi *catalog = nullptr; // the backend's search and the directory hit's show
    QUrl directoryUrl; // the public directory; empty: no directory search
    AppRuntimeConfigService *runtimeConfig = nullptr; // where searches go
    LanguageSettingsService *language = nullptr;
    TakedownService *takedowns = nullptr;
    SearchHistoryService *history = nullptr;
    MinorModeService *minorMode = nullptr; // on: explicit hits are hidden
    Translator translate;
};

// The searches' screens, built by the service graph; QML's `SearchScreens` singleton is the
// instance the graph built. One show search controller per shell tab (made on first ask, held
// here and deleted with its page) and the in-show search controller of a show page's
// controller. The page and the shell's bottom bar drive the same controller, so the pages'
// factories hand out the shared one and release it with the page.
class SearchScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = SearchScreensInputs;
    explicit SearchScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static SearchScreens *create(QQmlEngine *, QJSEngine *);
    static void install(SearchScreens *screens);
    static SearchScreens *installed();

    // "/search": the controller of tab `navId`, released when `owner` (the page) goes.
    Q_INVOKABLE PodcastSearchController *createSearch(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
    // "/show/episode-search" (`routeArgument`: the show page's controller): the show's episode
    // search, released when `owner` goes.
    Q_INVOKABLE static ShowEpisodeSearchController *createEpisodeSearch(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);

    // What the shell's bottom bar binds to: the tab's controller (made when it has none) and
    // the show's episode search (none for no show).
    Q_INVOKABLE PodcastSearchController *controllerFor(int navId);
    Q_INVOKABLE static ShowEpisodeSearchController *episodeSearchFor(QObject *showController);

    // Deletes the tab's controller, when it has one (its page went away).
    void releaseController(int navId);
    bool hasController(int navId) const;
    static void releaseEpisodeSearch(QObject *showController);

    // What a controller gets from the services; the directory client is owned by `owner`.
    PodcastSearchServices services(QObject *owner) const;

private:
    Inputs m_in;
    QHash<int, QPointer<PodcastSearchController>> m_byTab;
};
