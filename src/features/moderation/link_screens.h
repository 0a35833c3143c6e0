#pragma once

#include "features/moderation/moderation_controllers.h"
#include "features/moderation/show_moderation_state.h"
#include "services/links/podcast_link_service.h"

#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class PodcastApi;
class PodcastFeedService;
class TakedownService;

// What the link, share and moderation screens get from the service graph: share links, the
// menus' rows, copying a link, and the controllers of the takedown and tag dialogs and page.
class LinkScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static LinkScreens *create(QQmlEngine *, QJSEngine *);

    static ModerationServices moderation();

    // The episode page's menu rows "share" and "takedown" reach its layout through these, with
    // the episode they are about (the page's hooks are given only the episode's arguments).
    static LinkScreens *requests();
    static void requestEpisodeShare(const QString &showId, const QString &rssGuid, const QString &link);
    static void requestEpisodeTakedown(
        const QString &showId, const QString &rssGuid, const QString &title, bool restore);
    Q_INVOKABLE static LinkScreens *episodeRequests() { return requests(); }

    Q_INVOKABLE static QString showLink(const QString &showId);
    // durationMs and publishedAt may be undefined.
    Q_INVOKABLE static QString episodeLink(const QString &showId, const QString &rssGuid,
        const QString &title, const QVariant &durationMs, const QVariant &publishedAt);
    // The share popover's rows ({id, icon, label}); "copyLink", then the messenger's when installed.
    Q_INVOKABLE static QVariantList shareRows();
    // Puts the link on the clipboard; the notice shows while `context` is alive.
    Q_INVOKABLE static void copyLink(const QString &link, QObject *context);
    // The page menu's rows in order: "share", "feedback", "takedown" (as restore when takenDown).
    Q_INVOKABLE static QVariantList pageMenuRows(bool share, bool feedback, bool takedown, bool takenDown);
    Q_INVOKABLE static QString text(const QString &key, const QVariantMap &params = {});
    Q_INVOKABLE static QString relativeTime(const QDateTime &time);

    // Developer mode with a debug token (the takedown list's managers).
    Q_INVOKABLE static bool managingTakedowns();

    Q_INVOKABLE static TakedownActions *createTakedownActions(QObject *owner);
    // rssGuid empty: the show's own state.
    Q_INVOKABLE static ShowModerationState *createModerationState(
        const QString &showId, const QString &rssGuid, QObject *owner);
    // kind "show" or "episode".
    Q_INVOKABLE static TakedownDialogController *createTakedownDialog(const QString &kind,
        const QString &showId, const QString &rssGuid, const QString &title, QObject *owner);
    Q_INVOKABLE static TakedownManagementController *createTakedownManagement(QObject *owner);
    Q_INVOKABLE static ShowDaiTagDialogController *createShowDaiTagDialog(
        const QString &showId, QObject *owner);
    Q_INVOKABLE static ShowLangTagDialogController *createShowLangTagDialog(
        const QString &showId, QObject *owner);

Q_SIGNALS:
    void episodeShareRequested(const QString &showId, const QString &rssGuid, const QString &link);
    void episodeTakedownRequested(
        const QString &showId, const QString &rssGuid, const QString &title, bool restore);
};
