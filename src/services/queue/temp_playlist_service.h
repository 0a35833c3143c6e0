#pragma once

#include "models/rss_episode.h"
#include "services/queue/playback_record.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class AudioPlayerService;
class Clock;
class PlaybackStore;
class PodcastFeedService;
class TakedownService;
struct NowPlaying;

// One show played in order outside the queue. Never changes once made except through copyWith.
struct TempPlaylist {
    QString showId;
    QString feedUrl;
    std::optional<QString> showTitle;
    std::optional<QString> coverUrl;
    bool newestFirst = true;
    QString currentGuid;
    bool parked = false;

    TempPlaylist copyWith(std::optional<QString> currentGuid, std::optional<bool> newestFirst,
        std::optional<bool> parked) const;
    QString toJson() const;
    // None for anything but an object with a show id, a feed URL and a current guid.
    static std::optional<TempPlaylist> fromJson(const QString &text);
    bool operator==(const TempPlaylist &) const = default;
};

// The temporary playlist of the signed-in user, stored in the playback meta "temp_list". The
// show's episodes load from its feed when first needed; a load that a reset, a new playlist or
// a user switch overtook is dropped by its generation.
class TempPlaylistService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasPlaylist READ hasPlaylist NOTIFY activeChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY activeChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    using CurrentUserIdFn = std::function<std::optional<QString>()>;
    static constexpr const char *metaKey = "temp_list";

    // `takedowns` may be null: then no episode is hidden.
    TempPlaylistService(AudioPlayerService *player, CurrentUserIdFn currentUserId, PodcastFeedService *feeds,
        PlaybackStore *store, const TakedownService *takedowns, QObject *parent = nullptr,
        Clock *clock = nullptr);

    const std::optional<TempPlaylist> &active() const { return m_active; }
    const QList<RssEpisode> &episodes() const { return m_episodes; }
    bool loading() const { return m_loading; }
    bool hasPlaylist() const { return m_active.has_value(); }
    bool isActive() const { return m_active && !m_active->parked; }
    std::optional<PlaybackRecord> currentRecord() const;

    QCoro::Task<> enterAndPlay(QList<RssEpisode> episodes, QString feedUrl, bool newestFirst,
        std::optional<QString> coverUrl, QString showId, std::optional<QString> showTitle);
    QCoro::Task<> playEpisode(RssEpisode episode);
    void park();
    QCoro::Task<> resumeParked();
    void exit();
    void setDirection(bool newestFirst);
    void updatePointer(const NowPlaying &np);
    QCoro::Task<std::optional<RssEpisode>> nextAfterEnsured(QString guid);
    QCoro::Task<> ensureEpisodes();
    bool containsEpisode(const QString &showId, const QString &guid) const;
    QHash<QString, PlaybackRecord> showRecordsByGuid() const;
    void reload();
    void onInit() { reload(); }

Q_SIGNALS:
    void activeChanged();
    void episodesChanged();
    void loadingChanged();
    void loadSettled();

private:
    QString userId() const;
    void store(std::optional<TempPlaylist> playlist);
    void rebuildEpisodes();
    void resetLoad(QList<RssEpisode> canonical);
    void setLoading(bool value);
    QCoro::Task<> runLoad();

    AudioPlayerService *m_player;
    CurrentUserIdFn m_currentUserId;
    PodcastFeedService *m_feeds;
    QPointer<const TakedownService> m_takedowns;
    PlaybackStore *m_store;
    Clock *m_clock;
    std::optional<TempPlaylist> m_active;
    QList<RssEpisode> m_canonical; // newest first
    QList<RssEpisode> m_episodes; // in the playing direction
    bool m_loading = false;
    bool m_loadRunning = false;
    quint64 m_generation = 0;
};
