/*
 * Builds the player's controllers for QML from one set of service pointers, m_in. Each create
 * function picks the services its controller needs, hands them over with the owner, and marks the
 * result as C++-owned. The instance QML uses is obtained through BuiltScreens, where install
 * registers it.
 */
#include "features/player/player_screens.h"

#include "features/player/player_expansion.h"
#include "models/episode_detail_arguments.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/sleep_timer_service.h"
#include "services/download/episode_download_service.h"
#include "services/language/language_settings_service.h"
#include "services/queue/listening_history_controller.h"
#include "services/queue/play_queue_service.h"
#include "services/queue/temp_playlist_service.h"
#include "services/storage/disk_space_reader.h"
#include "services/storage/key_value_store.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/subtitle_settings_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/shell_hooks.h"
#include "shell/screens/built_screens.h"

#include <QQmlEngine>

// Keeps the QML engine's garbage collector from deleting a controller that was handed to QML; its
// lifetime is left to the C++ side.
template<typename T> static T *owned(T *object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

namespace {
// The pointer is taken by value because the coroutine can outlive its caller's variables. No
// reader and a failed read both give an empty optional, which stays distinct from 0 bytes free.
QCoro::Task<std::optional<qint64>> freeBytes(QPointer<DiskSpaceReader> reader)
{
    if (!reader)
        co_return std::nullopt;
    const std::optional<DiskSpace> space = co_await reader->readDiskSpace();
    if (!space)
        co_return std::nullopt;
    co_return space->freeBytes;
}
} // namespace

PlayerScreens::PlayerScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

PlayerScreens *PlayerScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<PlayerScreens>::forEngine();
}

void PlayerScreens::install(PlayerScreens *screens)
{
    BuiltScreens<PlayerScreens>::install(screens);
}

PlayerScreens *PlayerScreens::installed()
{
    return BuiltScreens<PlayerScreens>::installed();
}

// Replaces the whole set at once. Controllers created earlier keep the service pointers they were
// given; only later ones get the new set.
void PlayerScreens::setInputs(Inputs inputs)
{
    m_in = std::move(inputs);
}

PlayerExpansion *PlayerScreens::expansion() const
{
    return m_in.expansion;
}

PaneControlBarController *PlayerScreens::createBar(const QString &guid, QObject *owner) const
{
    PaneControlBarController::Services services;
    services.player = m_in.player;
    services.subtitles = m_in.subtitles;
    services.sleepTimer = m_in.sleepTimer;
    services.expansion = m_in.expansion;
    return owned(new PaneControlBarController(services, guid, owner));
}

EpisodePlayState *PlayerScreens::createPlayState(const QString &guid, QObject *owner) const
{
    return owned(new EpisodePlayState(m_in.player, guid, owner));
}

PlaybackShortcutsController *PlayerScreens::createShortcuts(QObject *owner) const
{
    auto openSearch = [] {
        // Tested on each key press rather than when the controller is made, so a hook registered
        // later still works. False makes handleKey report Ctrl+F as unhandled.
        if (!ShellHooks::openSearch)
            return false;
        ShellHooks::openSearch.fn();
        return true;
    };
    return owned(new PlaybackShortcutsController(m_in.player, openSearch, owner));
}

SleepSheetController *PlayerScreens::createSleepSheet(QObject *owner) const
{
    return owned(new SleepSheetController(m_in.sleepTimer, owner));
}

SubtitleSettingsSheetController *PlayerScreens::createSubtitleSettingsSheet(QObject *owner) const
{
    SubtitleSettingsSheetController::Language language;
    // Without a language service, both source and setter keep their defaults.
    if (auto *settings = m_in.language) {
        QPointer<LanguageSettingsService> ref(settings);
        language.source = settings;
        // The closure holds a guarded pointer, so choosing a language after the service is gone
        // does nothing.
        language.set = [ref](const QString &code) {
            if (ref)
                ref->setNativeLang(code);
        };
    }
    return owned(new SubtitleSettingsSheetController(m_in.subtitleSettings, m_in.subtitles, language, owner));
}

EpisodeCacheController::Services PlayerScreens::cacheButtonServices() const
{
    EpisodeCacheController::Services services;
    services.downloads = m_in.downloads;
    services.requireLogin = m_in.requireLogin;
    // Guarded for the same reason: the closure may be called after the reader is destroyed, and
    // freeBytes then answers with an empty optional.
    QPointer<DiskSpaceReader> disk(m_in.diskSpace);
    // Each call starts a new reading, so the free space is not fixed at the moment the button is
    // made.
    services.freeDiskBytes = [disk] { return freeBytes(disk); };
    return services;
}

EpisodeCacheController *PlayerScreens::createCacheButton(QObject *owner) const
{
    return owned(new EpisodeCacheController(cacheButtonServices(), owner));
}

MiniPlayerController *PlayerScreens::createMiniPlayer(QObject *owner) const
{
    MiniPlayerController::Services services;
    services.player = m_in.player;
    services.queue = m_in.queue;
    services.tempPlaylist = m_in.tempPlaylist;
    services.shrink = m_in.shrink;
    // Navigation is passed in as a callback, next to the services, so the controller is told what
    // to call when the player should open.
    services.openNowPlaying = [] { AppNav::openNowPlaying(); };
    return owned(new MiniPlayerController(services, owner));
}

PlayQueueSheetController *PlayerScreens::createQueueSheet(QObject *owner) const
{
    PlayQueueSheetController::Services services;
    services.player = m_in.player;
    services.queue = m_in.queue;
    services.tempPlaylist = m_in.tempPlaylist;
    services.history = m_in.history;
    services.translate = m_in.translate;
    return owned(new PlayQueueSheetController(services, owner));
}

PlaybackSettingsController *PlayerScreens::createPlaybackSettings(
    const QVariant &, const QVariant &, QObject *owner) const
{
    PlaybackSettingsController::Services services;
    services.preferences = m_in.preferences;
    services.player = m_in.player;
    // This is the settings service, which owns the display mode, not m_in.subtitles, which
    // createBar passes under the same field name.
    services.subtitles = m_in.subtitleSettings;
    // May be null, as may the player and the subtitle settings: the controller then reports no
    // cellular row, writes skip steps to the preferences itself, or reports no subtitle mode.
    services.downloads = m_in.downloads;
    services.storageAvailable = m_in.storageAvailable;
    return owned(new PlaybackSettingsController(services, owner));
}

QString PlayerScreens::episodeGuidOf(const QVariant &routeArguments) const
{
    // Compares the exact type and attempts no conversion, so an empty variant or the arguments of
    // another route give an empty guid.
    if (routeArguments.metaType() == QMetaType::fromType<EpisodeDetailArguments>())
        return routeArguments.value<EpisodeDetailArguments>().episode.guid;
    return {};
}
