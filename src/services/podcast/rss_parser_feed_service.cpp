/*
 * Loads podcast feeds over HTTP on a small thread pool and hands the parsed result back on the
 * service's own thread. The work for one feed is a single blocking function in a worker, which
 * downloads, checks and parses, and reports trouble by throwing PodcastFeedException; the
 * exception travels through the QFuture to the handlers. Reading episodes returns the cached list
 * at once and then revalidates: the fresh list is written to the cache and passed on only when it
 * differs from the cached one. Workers get copies of the settings and never touch the service.
 */
#include "rss_parser_feed_service.h"

#include "services/logger/log.h"
#include "services/podcast/rss_feed_cache_store.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

PodcastFeedException::PodcastFeedException(QString feedUrl, QString cause)
    : m_feedUrl(std::move(feedUrl))
    , m_cause(std::move(cause))
{
    // Needs both members, so it is filled in the body, after they are set.
    m_what = toString().toUtf8();
}

QString PodcastFeedException::toString() const
{
    return u"PodcastFeedException("_s + m_feedUrl + u", "_s + m_cause + u")"_s;
}

namespace {

QString charsetOf(const QString &contentType)
{
    // The value ends at a quote, semicolon or space: `text/xml; charset="utf-8"; x=1` gives utf-8.
    static const QRegularExpression re(
        uR"(charset\s*=\s*"?([^";\s]+))"_s, QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(contentType);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool sameEpisodes(const QList<RssEpisode> &a, const QList<RssEpisode> &b)
{
    // Order counts: the same episodes in another order are a change.
    return a == b;
}

} // namespace

RssParserFeedService::RssParserFeedService(
    RssFeedCacheStore *cache, int timeoutMs, QString userAgent, QObject *parent)
    : PodcastFeedService(parent)
    , m_cache(cache)
    , m_timeoutMs(timeoutMs)
    , m_userAgent(std::move(userAgent))
{
    m_workers.setMaxThreadCount(8);
}

RssParserFeedService::~RssParserFeedService()
{
    // Blocks until the running and queued downloads have ended.
    m_workers.waitForDone();
}

ParsedFeed RssParserFeedService::loadAndParseFeed(const FeedRequest &request)
{
    auto fail = [&](const QString &cause) { throw PodcastFeedException(request.feedUrl, cause); };
    const QUrl url(request.feedUrl);
    const QString scheme = url.scheme();
    // Feed URLs come from outside; only the web is fetched, never local files.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        fail(u"unsupported feed URL"_s);

    QNetworkAccessManager network;
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::UserAgentHeader, request.userAgent);
    // Covers connecting and every wait for data.
    req.setTransferTimeout(request.timeoutMs);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = network.get(req);
    QEventLoop loop;
    bool tooLarge = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        // total is -1 while the size is unknown, so the received count has to be checked as well.
        // abort() also emits finished, which ends the loop.
        if (received > maxFeedBytes || total > maxFeedBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    // A quit sent before exec() would be lost, and the loop would then wait without end.
    if (!reply->isFinished())
        loop.exec();
    std::unique_ptr<QNetworkReply> owned(reply);
    // Comes before the error code, since the abort above also shows up as OperationCanceledError
    // and would read as a timeout.
    if (tooLarge)
        fail(u"feed larger than %1 bytes"_s.arg(maxFeedBytes));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() == QNetworkReply::OperationCanceledError
        || reply->error() == QNetworkReply::TimeoutError)
        fail(u"timed out after %1 ms"_s.arg(request.timeoutMs));
    // HTTP failures set a reply error too; looking at the status first reports a 404 as "HTTP
    // status 404".
    if (status.isValid()) {
        const int code = status.toInt();
        if (code < 200 || code > 299)
            fail(u"HTTP status %1"_s.arg(code));
    } else if (reply->error() != QNetworkReply::NoError) {
        fail(reply->errorString());
    }
    // A 2xx answer can still break off midway; its partial body must not reach the parser.
    if (reply->error() != QNetworkReply::NoError)
        fail(reply->errorString());
    const QByteArray body = reply->readAll();
    const QString charset = charsetOf(reply->header(QNetworkRequest::ContentTypeHeader).toString());
    QString error;
    auto feed = RssFeed::parse(body, charset, &error);
    if (!feed)
        fail(error);
    return std::move(*feed);
}

QFuture<ParsedFeed> RssParserFeedService::loadFeed(const QString &feedUrl)
{
    const FeedRequest request { feedUrl, m_timeoutMs, m_userAgent };
    return QtConcurrent::run(&m_workers, [request] {
        try {
            return loadAndParseFeed(request);
        } catch (const PodcastFeedException &) {
            throw;
        } catch (const std::exception &e) {
            // Wrapped so that the typed handler below matches it and the feed URL goes along.
            throw PodcastFeedException(request.feedUrl, QString::fromUtf8(e.what()));
        }
    }).onFailed(this, [feedUrl](const PodcastFeedException &e) -> ParsedFeed {
        Log::warning(u"[PodcastFeed] RSS feed load failed: "_s + feedUrl + u" "_s + e.cause());
        // Thrown again so that the returned future still fails for the caller.
        throw e;
    });
}

QFuture<QList<RssEpisode>> RssParserFeedService::loadEpisodes(const QString &feedUrl)
{
    return loadFeed(feedUrl).then(this, [](const ParsedFeed &feed) { return feed.episodes; });
}

SwrFeedRead RssParserFeedService::readEpisodes(const QString &showId, const QString &feedUrl,
    EpisodesCallback onEpisodes, DescriptionCallback onChannelDescription, ErrorCallback onError)
{
    SwrFeedRead result;
    result.cached = m_cache ? m_cache->read(showId) : QList<RssEpisode>();
    // Shared because QPromise can't be copied and several handlers have to finish it.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    result.revalidation = done->future();
    const QList<RssEpisode> cached = result.cached;
    QPointer<RssParserFeedService> self(this);
    loadFeed(feedUrl)
        .then(this,
            [self, done, cached, showId, onEpisodes, onChannelDescription](const ParsedFeed &feed) {
                if (!feed.channelDescription.isEmpty() && onChannelDescription)
                    onChannelDescription(feed.channelDescription);
                // Compared with the list read at the start, not with what the caller shows now.
                if (sameEpisodes(feed.episodes, cached) || !self) {
                    // An empty feed with an empty cache is no change either, so onEpisodes isn't
                    // called.
                    done->finish();
                    return;
                }
                QFuture<void> written;
                if (self->m_cache) {
                    written = self->m_cache->write(showId, feed.episodes);
                } else {
                    QPromise<void> p;
                    p.start();
                    p.finish();
                    written = p.future();
                }
                const QList<RssEpisode> episodes = feed.episodes;
                written.then(self, [done, episodes, onEpisodes] {
                    if (onEpisodes)
                        onEpisodes(episodes);
                    done->finish();
                });
            })
        .onFailed(this, [done, onError](const PodcastFeedException &e) {
            // The revalidation future ends normally here too; a failed load is told through
            // onError alone.
            if (onError)
                onError(e);
            done->finish();
        });
    return result;
}
