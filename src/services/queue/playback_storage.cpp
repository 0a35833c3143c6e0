/*
 * Creates the playback database and its two stores on first use and hands out raw pointers that
 * stay valid until the process ends. Whichever call reaches `stores()` first settles the choice
 * between the SQLite and the unavailable stores. `isOpen`, `reopen` and `wipe` only look at the
 * existing instance and never create one.
 */
#include "services/queue/playback_storage.h"

#include "services/download/episode_download_store.h"
#include "services/queue/playback_database.h"
#include "services/queue/sqlite_playback_store.h"

#include <memory>

namespace {

struct Stores {
    explicit Stores(const QString &supportDir)
    {
        if (!supportDir.isEmpty())
            database = std::make_unique<PlaybackDatabase>(PlaybackDatabase::pathIn(supportDir));
        // A failed open leaves `database` set, which is what lets `reopen` try again, while the
        // stores chosen here are not replaced.
        if (database && database->open()) {
            playback = std::make_unique<SqlitePlaybackStore>(database->connection());
            downloads = std::make_unique<SqliteEpisodeDownloadStore>(database->connection());
        } else {
            playback = std::make_unique<UnavailablePlaybackStore>();
            downloads = std::make_unique<UnavailableEpisodeDownloadStore>();
        }
    }
    std::unique_ptr<PlaybackDatabase> database;
    std::unique_ptr<PlaybackStore> playback;
    std::unique_ptr<EpisodeDownloadStore> downloads;
};

// Returns the pointer itself by reference, so `stores` can fill it and the others can test it for
// null without building anything.
Stores *&instance()
{
    static Stores *s = nullptr;
    return s;
}

Stores &stores(const QString &supportDir = {})
{
    // Kept to the end of the process: Qt Sql's own registry is gone by the time static
    // destructors run.
    if (!instance())
        instance() = new Stores(supportDir);
    return *instance();
}

} // namespace

namespace PlaybackStorage {

bool open(const QString &supportDir)
{
    stores(supportDir);
    return isOpen();
}

bool isOpen()
{
    return instance() && instance()->database && instance()->database->isOpen();
}

bool reopen()
{
    Stores *s = instance();
    if (!s || !s->database)
        return false;
    return s->database->open();
}

bool wipe()
{
    Stores *s = instance();
    return s && s->database && s->database->wipe();
}

PlaybackStore *playbackStore()
{
    return stores().playback.get();
}

EpisodeDownloadStore *downloadStore()
{
    return stores().downloads.get();
}

} // namespace PlaybackStorage
