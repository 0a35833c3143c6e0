#pragma once

#include "services/queue/playback_record.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>

class AudioPlayerService;
class Clock;
class PlaybackStore;
class SleepTimerService;
class TempPlaylistService;
struct NowPlaying;
struct RssEpisode;

// The signed-in user's queue over the playback store: the head is what plays (or the parked
// episode that resumes later). Every started episode moves to the head; a completion plays the
// next row, or the next episode of an engaged temporary playlist, unless the sleep timer stops
// at the end of the episode. `items` is a copy refreshed by reload; operations read the store.
class PlayQueueService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int version READ version NOTIFY versionChanged)
public:
    using CurrentUserIdFn = std::function<std::optional<QString>()>;
    using FlagFn = std::function<bool()>;
    static constexpr int previousLookback = 20;

    PlayQueueService(AudioPlayerService *player, SleepTimerService *sleep, CurrentUserIdFn currentUserId,
        FlagFn minorModeEnabled, PlaybackStore *store, TempPlaylistService *temp, QObject *parent = nullptr,
        Clock *clock = nullptr);

    const QList<PlaybackRecord> &items() const { return m_items; }
    int version() const { return m_version; }

    void onInit();
    void onClose();
    void reload();
    QCoro::Task<bool> playNext(PlaybackRecord record);
    QCoro::Task<> playAt(int index);
    QCoro::Task<> playRecord(PlaybackRecord record);
    void reorder(int from, int to);
    void removeAt(int index);
    void removeExplicit();
    // Synchronous, so the caller's catch sees a failing store.
    void handleEpisodeStarted(const NowPlaying &np);
    QCoro::Task<> handleCompleted();
    QCoro::Task<> skipToNext();
    QCoro::Task<> skipToPrevious();
    std::optional<PlaybackRecord> previousPlayed() const;

Q_SIGNALS:
    void versionChanged();

private:
    QString userId() const;
    void bumpVersion();
    std::optional<PlaybackRecord> head() const;
    bool consumeSleepStop();
    QCoro::Task<> advanceTemp(QString finishedGuid);
    QCoro::Task<> playTempNeighbour(int offset);

    AudioPlayerService *m_player;
    SleepTimerService *m_sleep;
    CurrentUserIdFn m_currentUserId;
    FlagFn m_minorModeEnabled;
    PlaybackStore *m_store;
    TempPlaylistService *m_temp;
    Clock *m_clock;
    QList<PlaybackRecord> m_items;
    int m_version = 0;
    QMetaObject::Connection m_completion;
};
