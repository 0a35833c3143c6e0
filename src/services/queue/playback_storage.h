#pragma once

#include <QString>

class PlaybackStore;
class EpisodeDownloadStore;

// The process's playback database and the stores built on it, chosen once: the SQLite stores
// when the database opened, else the unavailable ones (degraded mode). Lives for the process.
namespace PlaybackStorage {
// Opens the database in `supportDir` (a failure is logged) and builds the stores; later calls
// do nothing. Returns whether the database is open. The stores are the unavailable ones when
// they are asked for before any open.
bool open(const QString &supportDir);
bool isOpen();
// Tries once more to open a database whose first open failed (a reset wants its rows gone).
// The stores already handed out stay as they are. Returns whether it is open.
bool reopen();
// Deletes every row of the three tables; false when the database is closed or a deletion
// fails.
bool wipe();
PlaybackStore *playbackStore();
EpisodeDownloadStore *downloadStore();
} // namespace PlaybackStorage
