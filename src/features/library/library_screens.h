#pragma once

#include "features/library/faved_episodes_controller.h"
#include "features/library/followed_shows_controller.h"
#include "features/library/library_downloads_controller.h"
#include "features/library/mine_timeline_controller.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AuthController;
class EpisodeDownloadService;
class MinorModeService;
class PodcastFaveApi;
class PodcastFeedService;
class QJSEngine;
class QQmlEngine;
class RssFeedCacheStore;
class TakedownService;
class TranscriptStatusStore;

// What the library (the Discover tab's Library page and the followed shows) uses of the
// service graph.
struct LibraryScreensInputs {
    PodcastFaveApi *faves = nullptr; // none: every list fails to load
    PodcastFeedService *feeds = nullptr;
    TakedownService *takedowns = nullptr;
    RssFeedCacheStore *feedCache = nullptr;
    TranscriptStatusStore *statuses = nullptr; // the rows' transcript badges
    EpisodeDownloadService *downloads = nullptr; // none: the downloads sub-tab shows nothing
    // The session: its changes move the lists to the new user (and the guest's invitation).
    AuthController *auth = nullptr;
    MinorModeService *minorMode = nullptr; // on: explicit episodes are hidden
    std::function<bool()> signedIn;
    std::function<QCoro::Task<bool>()> requireLogin;
    std::function<QString()> currentUserId;
    Translator translate;
};

// The library's screens, built by the service graph; QML's `LibraryScreens` singleton is the
// instance the graph built. The timeline and saved-episodes controllers are the library's
// state, not a page's: made on first use and held by this instance; each follows the
// session's user (a change of user empties them) and the minor-mode switch.
class LibraryScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // The transcript status store (revision, statusNameOf) for the rows' badges; null without one.
    Q_PROPERTY(QObject *statuses READ statuses CONSTANT)
public:
    using Inputs = LibraryScreensInputs;
    explicit LibraryScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static LibraryScreens *create(QQmlEngine *, QJSEngine *);
    static void install(LibraryScreens *screens);
    static LibraryScreens *installed();

    // The held controllers, made when missing.
    MineTimelineController *ensureTimeline();
    FavedEpisodesController *ensureFaved();
    // The held timeline, none before the first ask.
    MineTimelineController *heldTimeline() const { return m_timeline; }
    // Tests: hold these in place of the made ones (none: made again at the next ask).
    void setControllersForTests(MineTimelineController *timeline, FavedEpisodesController *faved);
    // What the controllers get from the services and the navigation.
    LibraryServices services() const;

    bool signedIn() const;
    QObject *statuses() const;
    // The sub-tabs were created: the controllers exist, the follows load (forced when the
    // timeline existed before) and the saved episodes load.
    Q_INVOKABLE MineTimelineController *openTabs();
    Q_INVOKABLE FavedEpisodesController *faved() { return ensureFaved(); }
    // The downloads sub-tab's state (an element of the Library page), owned by `owner`.
    Q_INVOKABLE LibraryDownloadsController *createDownloads(QObject *owner) const;
    // "/followed-shows" (and the wide detail pane's root beside the library): its state over
    // the timeline's follows, which load (not forced); its shows open in tab `navId` (the
    // Discover tab when it names none).
    Q_INVOKABLE FollowedShowsController *createFollowedShows(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner);
    // The sign-in invitation's button.
    Q_INVOKABLE void requireLogin() const;
    Q_INVOKABLE void requestStatus(const QString &showId, const QString &guid) const;

Q_SIGNALS:
    void signedInChanged();

private:
    template<typename C> void follow(C *controller) const;

    Inputs m_in;
    QPointer<MineTimelineController> m_timeline;
    QPointer<FavedEpisodesController> m_faved;
};
