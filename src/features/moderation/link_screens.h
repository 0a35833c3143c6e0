#pragma once

#include "features/moderation/moderation_controllers.h"
#include "features/moderation/show_moderation_state.h"
#include "services/links/podcast_link_service.h"
#include "utils/translator.h"

#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class DevModeService;
class PodcastDebugApi;
class QJSEngine;
class QQmlEngine;
class TakedownService;

// Everything the link, share and moderation screens use of the service graph. A missing
// service leaves its feature out (no share link without the link service).
struct LinkScreensInputs {
    PodcastLinkService *links = nullptr;
    PodcastDebugApi *debugApi = nullptr; // the takedown and tag requests
    TakedownService *takedowns = nullptr;
    DevModeService *devMode = nullptr; // the debug token
    Translator translate;
};

// What the link, share and moderation screens get from the service graph: share links, the
// menus' rows, copying a link, and the controllers of the takedown and tag dialogs and page.
// QML's `LinkScreens` singleton is the instance the graph built.
class LinkScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = LinkScreensInputs;
    explicit LinkScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static LinkScreens *create(QQmlEngine *, QJSEngine *);
    static void install(LinkScreens *screens);
    static LinkScreens *installed();

    ModerationServices moderation() const;

    // The episode page's menu rows "share" and "takedown" reach its layout through these
    // signals of the installed screens, with the episode they are about (the page's hooks are
    // given only the episode's arguments). Nothing happens before one is installed.
    static void requestEpisodeShare(const QString &showId, const QString &rssGuid, const QString &link);
    static void requestEpisodeTakedown(
        const QString &showId, const QString &rssGuid, const QString &title, bool restore);
    Q_INVOKABLE LinkScreens *episodeRequests() { return this; }

    Q_INVOKABLE QString showLink(const QString &showId) const;
    // durationMs and publishedAt may be undefined.
    Q_INVOKABLE QString episodeLink(const QString &showId, const QString &rssGuid, const QString &title,
        const QVariant &durationMs, const QVariant &publishedAt) const;
    // The share popover's rows ({id, icon, label}); "copyLink", then the messenger's when installed.
    Q_INVOKABLE QVariantList shareRows() const;
    // Puts the link on the clipboard; the notice shows while `context` is alive.
    Q_INVOKABLE void copyLink(const QString &link, QObject *context) const;
    // The page menu's rows in order: "share", "feedback", "takedown" (as restore when takenDown).
    Q_INVOKABLE QVariantList pageMenuRows(bool share, bool feedback, bool takedown, bool takenDown) const;
    Q_INVOKABLE QString text(const QString &key, const QVariantMap &params = {}) const;
    Q_INVOKABLE QString relativeTime(const QDateTime &time) const;

    // Developer mode with a debug token (the takedown list's managers).
    Q_INVOKABLE bool managingTakedowns() const;

    Q_INVOKABLE TakedownActions *createTakedownActions(QObject *owner) const;
    // rssGuid empty: the show's own state.
    Q_INVOKABLE ShowModerationState *createModerationState(
        const QString &showId, const QString &rssGuid, QObject *owner) const;
    // kind "show" or "episode".
    Q_INVOKABLE TakedownDialogController *createTakedownDialog(const QString &kind, const QString &showId,
        const QString &rssGuid, const QString &title, QObject *owner) const;
    Q_INVOKABLE TakedownManagementController *createTakedownManagement(QObject *owner) const;
    Q_INVOKABLE ShowDaiTagDialogController *createShowDaiTagDialog(
        const QString &showId, QObject *owner) const;
    Q_INVOKABLE ShowLangTagDialogController *createShowLangTagDialog(
        const QString &showId, QObject *owner) const;

Q_SIGNALS:
    void episodeShareRequested(const QString &showId, const QString &rssGuid, const QString &link);
    void episodeTakedownRequested(
        const QString &showId, const QString &rssGuid, const QString &title, bool restore);

private:
    QVariantMap row(const QString &id, const QString &icon, const QString &labelKey) const;

    Inputs m_in;
};
