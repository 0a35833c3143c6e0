#pragma once

#include "features/author_shows/author_shows_controller.h"
#include "features/show_detail/show_detail_controller.h"
#include "features/show_detail/show_detail_page_controller.h"
#include "features/show_detail/show_episode_actions.h"
#include "features/show_detail/transcript_badges.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// What the show page, its episode rows and the author page get from the service graph.
// Services missing at the time a page is made leave their feature out.
class ShowScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(TranscriptBadgeSource *transcriptBadges READ transcriptBadges CONSTANT)
    // Which controller belongs to which open show page, for the shell.
    Q_PROPERTY(ShowDetailRegistry *showDetails READ showDetails CONSTANT)
public:
    using QObject::QObject;
    static ShowScreens *create(QQmlEngine *, QJSEngine *);

    // Each page opens its episodes, author and shows in its own tab, `navId` (the route's
    // "navId"; the Discover tab when it names none).

    // The page of the show in `routeArgument` (a show id, or {showId}), loading, owned by `owner`.
    Q_INVOKABLE ShowDetailPageController *createShowDetailPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
    // Row actions over a show page's controller (the in-show search's rows use it too).
    Q_INVOKABLE ShowEpisodeActions *createEpisodeActions(
        ShowDetailController *controller, const QVariant &navId, QObject *owner);
    // The author page of `routeArgument` (readAuthor; "" otherwise), loading, owned by `owner`.
    Q_INVOKABLE AuthorShowsController *createAuthorShows(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
    // Made at the first read with the store registered then.
    TranscriptBadgeSource *transcriptBadges();
    ShowDetailRegistry *showDetails() const { return ShowDetailRegistry::instance(); }

    // A controller for the show of `routeArguments` (ShowDetailController::readShowId; "" when
    // none), owned by `owner`, its show load started. The show page's controller holds one.
    static ShowDetailController *createShowDetail(const QVariant &routeArguments, QObject *owner);

    // The wiring's parts, for tests.
    static ShowDetailServices showDetailServices();
    static ShowEpisodeActionServices episodeActionServices(int navId);
    static ShowDetailPageServices showDetailPageServices(int navId);
    static AuthorShowsServices authorShowsServices(int navId);

private:
    QPointer<TranscriptBadgeSource> m_badges;
};
