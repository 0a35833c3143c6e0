#pragma once

#include "models/moderation_models.h"
#include "models/rss_episode.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class KeyValueStore;

// The client's copy of the backend's takedown list: kept in the key-value store, refreshed by
// version (an unchanged list costs one small answer), and asked by the catalog screens which
// shows and episodes may be offered. Managers (developer mode with a debug token) see all.
class TakedownService : public QObject {
    Q_OBJECT
    // Bumped each time the list is replaced, so bindings that ask re-evaluate.
    Q_PROPERTY(int revision READ revision NOTIFY listChanged)
public:
    static inline const QString storeKey = QStringLiteral("podcast_takedowns.v1");

    // PodcastApi::getTakedowns: none when the backend says the list is unchanged.
    using Fetch = std::function<QCoro::Task<std::optional<TakedownList>>(QString version)>;
    // Developer mode on with a debug token (read on each question: the switches come later).
    using Managing = std::function<bool()>;

    TakedownService(Fetch fetch, KeyValueStore *store, Managing managing, QObject *parent = nullptr);

    const TakedownList &list() const { return m_list; }
    int revision() const { return m_revision; }

    // One request at a time: a call while one runs completes with it. Never throws.
    QCoro::Task<> refresh();
    bool refreshing() const { return m_refreshing; }

    Q_INVOKABLE bool isShowTakenDown(const QString &showId) const;
    Q_INVOKABLE bool isEpisodeTakenDown(const QString &showId, const QString &rssGuid) const;
    bool isAppleCollectionTakenDown(std::optional<qint64> collectionId) const;
    Q_INVOKABLE bool managing() const;
    // The show's episodes a listener may see, in their order.
    QList<RssEpisode> visibleEpisodes(const QString &showId, const QList<RssEpisode> &episodes) const;

Q_SIGNALS:
    void listChanged();
    void refreshFinished();

private:
    TakedownList readStored() const;
    QCoro::Task<> runRefresh();

    Fetch m_fetch;
    KeyValueStore *m_store;
    Managing m_managing;
    TakedownList m_list;
    int m_revision = 0;
    bool m_refreshing = false;
};

// visibleEpisodes of `service`, or the list unchanged without one (screens work without it).
QList<RssEpisode> visibleRssEpisodes(
    const TakedownService *service, const QString &showId, const QList<RssEpisode> &episodes);
