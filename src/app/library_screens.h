#pragma once

#include "features/library/faved_episodes_controller.h"
#include "features/library/followed_shows_controller.h"
#include "features/library/library_downloads_controller.h"
#include "features/library/mine_timeline_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// The library tab's wiring: QML's `Library`. The timeline and saved-episodes controllers are
// made on first use, registered and kept for the process; each follows the session's user
// (a change of user empties them) and the minor-mode switch.
class LibraryScreens : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Library)
    QML_SINGLETON
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // The transcript status store (revision, statusNameOf) for the rows' badges; null without one.
    Q_PROPERTY(QObject *statuses READ statuses CONSTANT)
public:
    explicit LibraryScreens(QObject *parent = nullptr);
    static LibraryScreens *create(QQmlEngine *, QJSEngine *);

    // The registered controllers, made and registered when missing.
    static MineTimelineController *ensureTimeline();
    static FavedEpisodesController *ensureFaved();
    // What the controllers get from the registered services and the navigation.
    static LibraryServices services();

    bool signedIn() const;
    QObject *statuses() const;
    // The sub-tabs were created: the controllers exist, the follows load (forced when the
    // timeline existed before) and the saved episodes load.
    Q_INVOKABLE MineTimelineController *openTabs();
    Q_INVOKABLE FavedEpisodesController *faved() const { return ensureFaved(); }
    Q_INVOKABLE LibraryDownloadsController *createDownloads(QObject *owner) const;
    // A followed-shows page's state; the follows load (not forced).
    Q_INVOKABLE FollowedShowsController *createFollowedShows(QObject *owner) const;
    // The sign-in invitation's button.
    Q_INVOKABLE void requireLogin() const;
    Q_INVOKABLE void requestStatus(const QString &showId, const QString &guid) const;

Q_SIGNALS:
    void signedInChanged();
};
