#pragma once

class PlaybackStore;
class EpisodeDownloadStore;

// The process's playback database and the stores built on it, chosen once: the SQLite stores
// when the database opened, else the unavailable ones (degraded mode). Lives for the process.
namespace PlaybackStorage {
// Opens the shared database (a failure is logged) and builds the stores; later calls do nothing.
// Returns whether the database is open.
bool open();
PlaybackStore *playbackStore();
EpisodeDownloadStore *downloadStore();
} // namespace PlaybackStorage
