#include "features/player/player_screens.h"

#include "app/app_binding.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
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
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/shell_hooks.h"

#include <QQmlEngine>

template<typename T> static T *owned(T *object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

namespace {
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

PlayerScreens *PlayerScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new PlayerScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

PlayerExpansion *PlayerScreens::expansion() const
{
    return ServiceLocator::instance().find<PlayerExpansion>();
}

PaneControlBarController *PlayerScreens::createBar(const QString &guid, QObject *owner) const
{
    auto &locator = ServiceLocator::instance();
    PaneControlBarController::Services services;
    services.player = locator.find<AudioPlayerService>();
    services.subtitles = locator.find<SubtitleController>();
    services.sleepTimer = locator.find<SleepTimerService>();
    services.expansion = locator.find<PlayerExpansion>();
    return owned(new PaneControlBarController(services, guid, owner));
}

EpisodePlayState *PlayerScreens::createPlayState(const QString &guid, QObject *owner) const
{
    return owned(new EpisodePlayState(ServiceLocator::instance().find<AudioPlayerService>(), guid, owner));
}

PlaybackShortcutsController *PlayerScreens::createShortcuts(QObject *owner) const
{
    auto openSearch = [] {
        if (!ShellHooks::openSearch)
            return false;
        ShellHooks::openSearch.fn();
        return true;
    };
    return owned(new PlaybackShortcutsController(
        ServiceLocator::instance().find<AudioPlayerService>(), openSearch, owner));
}

SleepSheetController *PlayerScreens::createSleepSheet(QObject *owner) const
{
    return owned(new SleepSheetController(ServiceLocator::instance().find<SleepTimerService>(), owner));
}

SubtitleSettingsSheetController *PlayerScreens::createSubtitleSettingsSheet(QObject *owner) const
{
    auto &locator = ServiceLocator::instance();
    SubtitleSettingsSheetController::Language language;
    if (auto *settings = locator.find<LanguageSettingsService>()) {
        QPointer<LanguageSettingsService> ref(settings);
        language.source = settings;
        language.set = [ref](const QString &code) {
            if (ref)
                ref->setNativeLang(code);
        };
    }
    return owned(new SubtitleSettingsSheetController(
        locator.find<SubtitleSettingsService>(), locator.find<SubtitleController>(), language, owner));
}

EpisodeCacheController::Services PlayerScreens::cacheButtonServices()
{
    auto &locator = ServiceLocator::instance();
    EpisodeCacheController::Services services;
    services.downloads = locator.find<EpisodeDownloadService>();
    services.requireLogin = &Gates::requireLogin;
    QPointer<DiskSpaceReader> disk(locator.find<DiskSpaceReader>());
    services.freeDiskBytes = [disk] { return freeBytes(disk); };
    return services;
}

EpisodeCacheController *PlayerScreens::createCacheButton(QObject *owner) const
{
    return owned(new EpisodeCacheController(cacheButtonServices(), owner));
}

MiniPlayerController *PlayerScreens::createMiniPlayer(QObject *owner) const
{
    auto &locator = ServiceLocator::instance();
    MiniPlayerController::Services services;
    services.player = locator.find<AudioPlayerService>();
    services.queue = locator.find<PlayQueueService>();
    services.tempPlaylist = locator.find<TempPlaylistService>();
    services.shrink = locator.find<MiniPlayerShrink>();
    services.openNowPlaying = [] { AppNav::openNowPlaying(); };
    return owned(new MiniPlayerController(services, owner));
}

PlayQueueSheetController *PlayerScreens::createQueueSheet(QObject *owner) const
{
    auto &locator = ServiceLocator::instance();
    PlayQueueSheetController::Services services;
    services.player = locator.find<AudioPlayerService>();
    services.queue = locator.find<PlayQueueService>();
    services.tempPlaylist = locator.find<TempPlaylistService>();
    services.history = locator.find<ListeningHistoryController>();
    services.translate = Gates::translator();
    return owned(new PlayQueueSheetController(services, owner));
}

PlaybackSettingsController *PlayerScreens::createPlaybackSettings(
    const QVariant &, const QVariant &, QObject *owner) const
{
    auto &locator = ServiceLocator::instance();
    PlaybackSettingsController::Services services;
    services.preferences = locator.find<KeyValueStore>();
    services.player = locator.find<AudioPlayerService>();
    services.subtitles = locator.find<SubtitleSettingsService>();
    services.downloads = locator.find<EpisodeDownloadService>();
    services.storageAvailable = AppBinding::storageServiceRegistered();
    return owned(new PlaybackSettingsController(services, owner));
}

QString PlayerScreens::episodeGuidOf(const QVariant &routeArguments) const
{
    if (routeArguments.metaType() == QMetaType::fromType<EpisodeDetailArguments>())
        return routeArguments.value<EpisodeDetailArguments>().episode.guid;
    return {};
}
