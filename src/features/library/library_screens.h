#pragma once

#include "features/library/faved_episodes_controller.h"
#include "features/library/followed_shows_controller.h"
#include "features/library/library_downloads_controller.h"
#include "features/library/mine_timeline_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// What the library (the Discover tab's Library page and the followed shows) gets from the
// service graph. The timeline and saved-episodes controllers are the library's state, not a
// page's: made on first use and held here for the process (not in the service locator); each
// follows the session's user (a change of user empties them) and the minor-mode switch.
class LibraryScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // The transcript status store (revision, statusNameOf) for the rows' badges; null without one.
    Q_PROPERTY(QObject *statuses READ statuses CONSTANT)
public:
    explicit LibraryScreens(QObject *parent = nullptr);
    static LibraryScreens *create(QQmlEngine *, QJSEngine *);

    // The held controllers, made when missing.
    static MineTimelineController *ensureTimeline();
    static FavedEpisodesController *ensureFaved();
    // The held timeline, none before the first ask.
    static MineTimelineController *heldTimeline();
    // Tests: hold these in place of the made ones (none: made again at the next ask).
    static void setControllersForTests(MineTimelineController *timeline, FavedEpisodesController *faved);
    // What the controllers get from the registered services and the navigation.
    static LibraryServices services();

    bool signedIn() const;
    QObject *statuses() const;
    // The sub-tabs were created: the controllers exist, the follows load (forced when the
    // timeline existed before) and the saved episodes load.
    Q_INVOKABLE MineTimelineController *openTabs();
    Q_INVOKABLE FavedEpisodesController *faved() const { return ensureFaved(); }
    // The downloads sub-tab's state (an element of the Library page), owned by `owner`.
    Q_INVOKABLE LibraryDownloadsController *createDownloads(QObject *owner) const;
    // "/followed-shows" (and the wide detail pane's root beside the library): its state over
    // the timeline's follows, which load (not forced); its shows open in tab `navId` (the
    // Discover tab when it names none).
    Q_INVOKABLE FollowedShowsController *createFollowedShows(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;
    // The sign-in invitation's button.
    Q_INVOKABLE void requireLogin() const;
    Q_INVOKABLE void requestStatus(const QString &showId, const QString &guid) const;

Q_SIGNALS:
    void signedInChanged();
};
