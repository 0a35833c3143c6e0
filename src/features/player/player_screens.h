#pragma once

#include "features/download/episode_cache_controller.h"
#include "features/player/episode_play_state.h"
#include "features/player/mini_player_controller.h"
#include "features/player/pane_control_bar_controller.h"
#include "features/player/play_queue_sheet_controller.h"
#include "features/player/playback_settings_controller.h"
#include "features/player/playback_shortcuts_controller.h"
#include "features/player/sleep_sheet_controller.h"
#include "features/player/subtitle_settings_sheet_controller.h"

#include "features/player/player_expansion.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the player's chrome (its bars, buttons, sheets and the mini player) and the playback
// settings page get from the service graph. Services are looked up when a controller is made;
// a missing one gives its controls' disabled form. Each controller belongs to `owner`. The
// chrome's elements are no pages: they take their own key (an episode guid) or only `owner`.
class PlayerScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(PlayerExpansion *expansion READ expansion CONSTANT)
public:
    using QObject::QObject;
    static PlayerScreens *create(QQmlEngine *, QJSEngine *);

    PlayerExpansion *expansion() const;

    // "/playback-settings" (the Settings tab; the page reads neither argument nor tab).
    Q_INVOKABLE PlaybackSettingsController *createPlaybackSettings(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;

    Q_INVOKABLE PaneControlBarController *createBar(const QString &guid, QObject *owner) const;
    Q_INVOKABLE EpisodePlayState *createPlayState(const QString &guid, QObject *owner) const;
    Q_INVOKABLE PlaybackShortcutsController *createShortcuts(QObject *owner) const;
    Q_INVOKABLE SleepSheetController *createSleepSheet(QObject *owner) const;
    Q_INVOKABLE SubtitleSettingsSheetController *createSubtitleSettingsSheet(QObject *owner) const;
    Q_INVOKABLE EpisodeCacheController *createCacheButton(QObject *owner) const;
    Q_INVOKABLE MiniPlayerController *createMiniPlayer(QObject *owner) const;
    Q_INVOKABLE PlayQueueSheetController *createQueueSheet(QObject *owner) const;
    // The episode guid of an "/episode" route's arguments, else "".
    Q_INVOKABLE QString episodeGuidOf(const QVariant &routeArguments) const;

    // The cache button's gates over the registered services (sign-in, free disk space).
    static EpisodeCacheController::Services cacheButtonServices();
};
