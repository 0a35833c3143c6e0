#pragma once

#include "models/rss_episode.h"

#include <QException>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

// The one failure of a feed read: the feed URL and what went wrong.
class PodcastFeedException : public QException {
public:
    PodcastFeedException(QString feedUrl, QString cause);
    QString feedUrl() const { return m_feedUrl; }
    QString cause() const { return m_cause; }
    // "PodcastFeedException(<url>, <cause>)"
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    PodcastFeedException *clone() const override { return new PodcastFeedException(*this); }

private:
    QString m_feedUrl;
    QString m_cause;
    QByteArray m_what;
};

// Result of a stale-while-revalidate read: the cached list now, the fetch in the background.
struct SwrFeedRead {
    QList<RssEpisode> cached;
    // Finishes when the fetch, the comparison, the cache write and the callbacks are over;
    // also after a failed fetch. Never carries an exception.
    QFuture<void> revalidation;
};

// Episode lists of shows, read from their RSS feeds. One per process, registered under this
// type; calls come from the UI thread and callbacks run there.
class PodcastFeedService : public QObject {
    Q_OBJECT
public:
    using EpisodesCallback = std::function<void(const QList<RssEpisode> &)>;
    using DescriptionCallback = std::function<void(const QString &)>;
    using ErrorCallback = std::function<void(const PodcastFeedException &)>;

    using QObject::QObject;

    // The cached list at once, and a fetch that hands `onEpisodes` the fetched list only when
    // it differs from the cached one (and then rewrites the cache). Every read fetches.
    virtual SwrFeedRead readEpisodes(const QString &showId, const QString &feedUrl,
        EpisodesCallback onEpisodes, DescriptionCallback onChannelDescription = {},
        ErrorCallback onError = {})
        = 0;
    // A plain fetch in feed order, without the cache. Fails with PodcastFeedException.
    virtual QFuture<QList<RssEpisode>> loadEpisodes(const QString &feedUrl) = 0;
};
