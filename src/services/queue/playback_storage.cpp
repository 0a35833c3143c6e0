#include "services/queue/playback_storage.h"

#include "services/download/episode_download_store.h"
#include "services/queue/playback_database.h"
#include "services/queue/sqlite_playback_store.h"

#include <memory>

namespace {

struct Stores {
    Stores()
    {
        PlaybackDatabase &db = PlaybackDatabase::shared();
        if (db.open()) {
            playback = std::make_unique<SqlitePlaybackStore>(db.connection());
            downloads = std::make_unique<SqliteEpisodeDownloadStore>(db.connection());
        } else {
            playback = std::make_unique<UnavailablePlaybackStore>();
            downloads = std::make_unique<UnavailableEpisodeDownloadStore>();
        }
    }
    std::unique_ptr<PlaybackStore> playback;
    std::unique_ptr<EpisodeDownloadStore> downloads;
};

Stores &stores()
{
    // Kept to the end of the process, like the shared database they use.
    static auto *s = new Stores;
    return *s;
}

} // namespace

namespace PlaybackStorage {

bool open()
{
    stores();
    return PlaybackDatabase::shared().isOpen();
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
