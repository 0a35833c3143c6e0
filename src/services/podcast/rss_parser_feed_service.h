#pragma once

#include "services/podcast/podcast_feed_service.h"
#include "services/podcast/rss_feed_parser.h"

#include <QThreadPool>

class RssFeedCacheStore;

// Fetches a feed over HTTP and parses it in a worker thread; only the request goes in and
// the parsed feed comes out, handed back to the UI thread.
class RssParserFeedService final : public PodcastFeedService {
    Q_OBJECT
public:
    static constexpr int defaultTimeoutMs = 20'000;
    static constexpr const char *defaultUserAgent = "merlowave/1.0";
    // Bigger answers are refused rather than held in memory.
    static constexpr qint64 maxFeedBytes = 64 * 1024 * 1024;

    explicit RssParserFeedService(RssFeedCacheStore *cache, int timeoutMs = defaultTimeoutMs,
        QString userAgent = QString::fromLatin1(defaultUserAgent), QObject *parent = nullptr);
    ~RssParserFeedService() override;

    SwrFeedRead readEpisodes(const QString &showId, const QString &feedUrl, EpisodesCallback onEpisodes,
        DescriptionCallback onChannelDescription = {}, ErrorCallback onError = {}) override;
    QFuture<QList<RssEpisode>> loadEpisodes(const QString &feedUrl) override;

    int timeoutMs() const { return m_timeoutMs; }
    QString userAgent() const { return m_userAgent; }

    struct FeedRequest {
        QString feedUrl;
        int timeoutMs;
        QString userAgent;
    };
    // The worker's whole job: GET, decode, parse. Throws PodcastFeedException.
    static ParsedFeed loadAndParseFeed(const FeedRequest &request);

private:
    QFuture<ParsedFeed> loadFeed(const QString &feedUrl);

    RssFeedCacheStore *m_cache;
    int m_timeoutMs;
    QString m_userAgent;
    QThreadPool m_workers;
};
