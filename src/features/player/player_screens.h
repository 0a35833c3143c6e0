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
#include "utils/translator.h"

#include "features/player/player_expansion.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AudioPlayerService;
class DiskSpaceReader;
class EpisodeDownloadService;
class KeyValueStore;
class LanguageSettingsService;
class ListeningHistoryController;
class MiniPlayerShrink;
class PlayQueueService;
class QJSEngine;
class QQmlEngine;
class SleepTimerService;
class SubtitleController;
class SubtitleSettingsService;
class TempPlaylistService;

// What the player's chrome and the playback settings page use of the service graph. A missing
// service gives its controls' disabled form.
struct PlayerScreensInputs {
    AudioPlayerService *player = nullptr;
    SubtitleController *subtitles = nullptr;
    SleepTimerService *sleepTimer = nullptr;
    PlayerExpansion *expansion = nullptr;
    MiniPlayerShrink *shrink = nullptr;
    SubtitleSettingsService *subtitleSettings = nullptr;
    LanguageSettingsService *language = nullptr;
    EpisodeDownloadService *downloads = nullptr;
    DiskSpaceReader *diskSpace = nullptr;
    PlayQueueService *queue = nullptr;
    TempPlaylistService *tempPlaylist = nullptr;
    ListeningHistoryController *history = nullptr;
    KeyValueStore *preferences = nullptr;
    bool storageAvailable = false; // the storage page exists
    std::function<QCoro::Task<bool>()> requireLogin; // none: always allowed
    Translator translate;
};

// The player area's screens: its chrome (bars, buttons, sheets and the mini player) and the
// playback settings page. Each controller belongs to `owner`. The chrome's elements are no
// pages: they take their own key (an episode guid) or only `owner`. Built by the service graph;
// QML's `PlayerScreens` singleton is the instance the graph built.
class PlayerScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(PlayerExpansion *expansion READ expansion CONSTANT)
public:
    using Inputs = PlayerScreensInputs;
    explicit PlayerScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static PlayerScreens *create(QQmlEngine *, QJSEngine *);
    static void install(PlayerScreens *screens);
    static PlayerScreens *installed();
    // What the controllers made from now on use; those made before keep theirs. For a tool or a
    // test that swaps in scripted services once the engine holds this instance.
    const Inputs &inputs() const { return m_in; }
    void setInputs(Inputs inputs);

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

    // The cache button's gates (sign-in, free disk space).
    EpisodeCacheController::Services cacheButtonServices() const;

private:
    Inputs m_in;
};
