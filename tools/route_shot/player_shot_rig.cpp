/*
 * Puts scripted playback services in the place of the app's and drives them by running the event
 * loop from the calling code. swapServices() changes both the service locator and the inputs of
 * the installed screens, so the two ways to a service lead to the same object. A player from
 * makePlayer() gets its episode through play(), and reportPosition() then moves the fake engine
 * behind it. The waits let the screens catch up before findShown() or overlay() touches the
 * window.
 */
#include "player_shot_rig.h"

#include "app/service_locator.h"
#include "fake_audio_engine.h"
#include "features/episode_detail/episode_screens.h"
#include "features/player/player_screens.h"
#include "features/subtitle/subtitle_screens.h"
#include "services/audio/audio_player_service.h"
#include "services/download/episode_download_service.h"
#include "services/queue/listening_history_controller.h"
#include "services/queue/play_queue_service.h"
#include "services/queue/temp_playlist_service.h"
#include "services/storage/key_value_store.h"
#include "services/subtitle/subtitle_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace PlayerShotRig {

namespace {
template<typename T> void take(T *&slot, T *service)
{
    if (service)
        slot = service;
}
template<typename T> void put(T *service)
{
    if (service)
        ServiceLocator::instance().put<T>(service);
}
} // namespace

void swapServices(const Swap &swap)
{
    put(swap.player);
    put(swap.subtitles);
    put(swap.queue);
    put(swap.tempPlaylist);
    put(swap.history);
    put(swap.downloads);
    // The inputs are copied, changed and set back whole, so fields the swap does not name keep
    // their values.
    if (auto *screens = PlayerScreens::installed()) {
        PlayerScreens::Inputs in = screens->inputs();
        take(in.player, swap.player);
        take(in.subtitles, swap.subtitles);
        take(in.queue, swap.queue);
        take(in.tempPlaylist, swap.tempPlaylist);
        take(in.history, swap.history);
        take(in.downloads, swap.downloads);
        screens->setInputs(std::move(in));
    }
    if (auto *screens = EpisodeScreens::installed()) {
        EpisodeScreens::Inputs in = screens->inputs();
        take(in.player, swap.player);
        take(in.subtitles, swap.subtitles);
        screens->setInputs(std::move(in));
    }
    if (auto *screens = SubtitleScreens::installed()) {
        SubtitleScreens::Inputs in = screens->inputs();
        take(in.player, swap.player);
        take(in.subtitles, swap.subtitles);
        screens->setInputs(std::move(in));
    }
}

AudioPlayerService *makePlayer(PlaybackStore *store, qint64 durationMs, QObject *owner)
{
    AudioPlayerService::Dependencies deps;
    deps.store = store;
    deps.preferences = ServiceLocator::instance().find<KeyValueStore>();
    // The duration is captured by value because the player keeps this factory and may call it
    // after makePlayer() has returned.
    deps.engineFactory = [durationMs] {
        auto *engine = new FakeAudioEngine;
        engine->durationOnLoad = durationMs;
        return engine;
    };
    return new AudioPlayerService(std::move(deps), owner);
}

// The episode and strings are taken by value so that they live in the coroutine's frame across the
// co_await. The player and `done` are plain pointers and must outlive it.
QCoro::Task<> play(AudioPlayerService *player, RssEpisode episode, std::optional<QString> cover,
    QString showId, QString showTitle, bool *done)
{
    co_await player->playEpisode(
        std::move(episode), std::move(cover), std::move(showId), std::move(showTitle));
    *done = true;
}

void reportPosition(AudioPlayerService *player, qint64 ms)
{
    // With another kind of engine, or none yet, the cast gives null and the report is dropped.
    if (auto *engine = qobject_cast<FakeAudioEngine *>(player->engine()))
        engine->emitPosition(ms);
}

void settle(int ms)
{
    waitUntil([] { return false; }, ms);
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds returns true even with
    // `ms` at 0.
    while (!done()) {
        if (t.elapsed() >= ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QQuickItem *findShown(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    // isVisible() is also false when a parent is hidden, so a hidden copy is passed over and the
    // search goes on to a shown one.
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findShown(child, name))
            return found;
    return nullptr;
}

QQuickItem *overlay(QQuickView &view, const char *qml, const QUrl &url, const QVariantMap &properties)
{
    QQmlComponent component(view.engine());
    component.setData(qml, url);
    auto *root = qobject_cast<QQuickItem *>(
        component.createWithInitialProperties(properties, view.engine()->rootContext()));
    if (!root) {
        qWarning("%s", qPrintable(component.errorString()));
        return nullptr;
    }
    root->setParentItem(view.contentItem());
    // The size is taken once; a later resize of the window does not reach the overlay.
    root->setSize(view.size());
    return root;
}

} // namespace PlayerShotRig
