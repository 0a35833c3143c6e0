#pragma once

#include "models/rss_episode.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class AudioPlayerService;
class EpisodeDownloadService;
class ListeningHistoryController;
class PlaybackStore;
class PlayQueueService;
class SubtitleController;
class TempPlaylistService;
class QObject;
class QQuickItem;
class QQuickView;

// What the player pictures share: a player on a scripted engine, waiting without a test
// runner, finding shown items and laying a QML overlay over the window.
namespace PlayerShotRig {
// A player over `store` whose scripted engine reports `durationMs` on load.
AudioPlayerService *makePlayer(PlaybackStore *store, qint64 durationMs, QObject *owner);
// Plays `episode` and sets `*done` once it is loaded.
QCoro::Task<> play(AudioPlayerService *player, RssEpisode episode, std::optional<QString> cover,
    QString showId, QString showTitle, bool *done);
// The scripted engine reports `ms` as its position.
void reportPosition(AudioPlayerService *player, qint64 ms);
// Runs events for `ms`.
void settle(int ms);
// Runs events until `done` holds or `ms` pass; false on time-out.
bool waitUntil(const std::function<bool()> &done, int ms = 5000);
// The visible item named `name` below `item`.
QQuickItem *findShown(QQuickItem *item, const QString &name);
// Scripted services in place of the app's, for every controller made from here on: in the
// locator (the screens that still read it) and in the episode, player and subtitle screens the
// graph installed. A null one stays as it was.
struct Swap {
    AudioPlayerService *player = nullptr;
    SubtitleController *subtitles = nullptr;
    PlayQueueService *queue = nullptr;
    TempPlaylistService *tempPlaylist = nullptr;
    ListeningHistoryController *history = nullptr;
    EpisodeDownloadService *downloads = nullptr;
};
void swapServices(const Swap &swap);
// Creates `qml` with `properties` over the whole window; null (with a warning) on errors.
QQuickItem *overlay(QQuickView &view, const char *qml, const QUrl &url, const QVariantMap &properties = {});
} // namespace PlayerShotRig
