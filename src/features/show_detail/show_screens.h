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

class LanguageSettingsService;
class MinorModeService;
class NetStateService;
class PodcastApi;
class PodcastFaveApi;
class PodcastFeedService;
class PlayQueueService;
class ShowTranscribableStore;
class TakedownService;
class TempPlaylistService;
class TranscriptStatusStore;

// Everything the show page, its episode rows and the author page use of the service graph.
// A missing service leaves its feature out.
struct ShowScreensInputs {
    PodcastApi *catalog = nullptr;
    PodcastFaveApi *faves = nullptr;
    PodcastFeedService *feeds = nullptr;
    TakedownService *takedowns = nullptr;
    ShowTranscribableStore *transcribable = nullptr;
    TranscriptStatusStore *statuses = nullptr;
    PlayQueueService *queue = nullptr;
    TempPlaylistService *tempPlaylist = nullptr;
    NetStateService *netState = nullptr;
    MinorModeService *minorMode = nullptr;
    LanguageSettingsService *language = nullptr;
    // The sign-in gate (none: always allowed) and the signed-in user's id ("" for a guest).
    std::function<QCoro::Task<bool>()> requireLogin;
    std::function<QString()> currentUserId;
    Translator translate;
};

// The show area's screens, built by the service graph from its inputs; QML's `ShowScreens`
// singleton is the instance the graph built.
class ShowScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(TranscriptBadgeSource *transcriptBadges READ transcriptBadges CONSTANT)
    // Which controller belongs to which open show page, for the shell.
    Q_PROPERTY(ShowDetailRegistry *showDetails READ showDetails CONSTANT)
public:
    using Inputs = ShowScreensInputs;
    explicit ShowScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static ShowScreens *create(QQmlEngine *, QJSEngine *);
    static void install(ShowScreens *screens);
    static ShowScreens *installed();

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
    // The transcript badges of every row, over the status store and the native language.
    TranscriptBadgeSource *transcriptBadges() const { return m_badges; }
    ShowDetailRegistry *showDetails() const { return ShowDetailRegistry::instance(); }

    // A controller for the show of `routeArguments` (ShowDetailController::readShowId; "" when
    // none), owned by `owner`, its show load started. The show page's controller holds one.
    ShowDetailController *createShowDetail(const QVariant &routeArguments, QObject *owner) const;

    // What each controller gets, for tests.
    ShowDetailServices showDetailServices() const;
    ShowEpisodeActionServices episodeActionServices(int navId) const;
    ShowDetailPageServices showDetailPageServices(int navId) const;
    AuthorShowsServices authorShowsServices(int navId) const;

private:
    Inputs m_in;
    TranscriptBadgeSource *m_badges;
};
