#pragma once

#include "models/catalog_models.h"
#include "models/rss_episode.h"
#include "services/links/podcast_link_target.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AppLinkSource;
class TakedownService;

// Where links into the catalog enter and leave: inbound links become a pending target that
// opens once the start-up screens are through; outbound, the share links of shows and episodes.
// Everything runs on the user-interface thread.
class PodcastLinkService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString wechatUniversalLink READ wechatUniversalLink CONSTANT)
public:
    static constexpr int consumeDelayMs = 300;
    static constexpr int retryDelayMs = 500;

    // What opening a target needs from the backend and the screens; the wiring fills it.
    struct Dependencies {
        std::function<QCoro::Task<Show>(QString showId)> getShow;
        std::function<QCoro::Task<QList<RssEpisode>>(QString feedUrl)> loadEpisodes; // no cache
        std::function<QString()> currentRoute; // the root navigator's top route name
        std::function<void(QString showId)> openShow; // "/show" in the Discover tab
        struct Player {
            RssEpisode episode;
            QString coverUrl;
            QString showId;
            QString showTitle;
            QString showAuthor;
        };
        std::function<void(const Player &)> openEpisodePlayer; // replacing the tab's stack
        std::function<void(QString messageKey)> notice; // closing a notice on screen first
        QPointer<TakedownService> takedowns; // none: nothing counts as taken down
    };

    PodcastLinkService(QUrl webLinkBase, AppLinkSource *source, Dependencies deps, QObject *parent = nullptr);
    ~PodcastLinkService() override;

    // Starts intake once: reads the launch link, then listens for later ones.
    QCoro::Task<> init();
    std::optional<PodcastLinkTarget> tryParse(const QUrl &uri) const;
    void markBootstrapStarted() { m_bootstrapping = true; }
    void scheduleConsumeAfterBootstrap();
    void scheduleConsume();
    QCoro::Task<> consumePendingTarget();
    void openShow(const QString &showId);
    QCoro::Task<> openEpisode(QString rssGuid, QString showId);
    bool isTakenDown(const PodcastLinkTarget &target) const;

    Q_INVOKABLE QString buildShowLink(const QString &showId) const;
    QString buildEpisodeLink(const QString &showId, const QString &rssGuid, const QString &title,
        std::optional<qint64> durationMs = std::nullopt,
        std::optional<QDateTime> publishedAt = std::nullopt) const;
    QString wechatUniversalLink() const;
    QUrl webLinkBase() const { return m_base; }

    std::optional<PodcastLinkTarget> pendingTarget() const { return m_pending; }
    bool bootstrapping() const { return m_bootstrapping; }
    bool initStarted() const { return m_initStarted; }
    bool consumeScheduled() const { return m_timer.isActive(); }
    void onClose();

Q_SIGNALS:
    // A consumption ran to its end (opened, refused or kept); for tests and the log.
    void consumed();
    void initFinished();

private:
    QCoro::Task<> initOnce();
    void handleUri(const QUrl &uri, bool coldStart);
    void startTimer(int ms);

    QUrl m_base;
    QPointer<AppLinkSource> m_source;
    Dependencies m_deps;
    std::optional<PodcastLinkTarget> m_pending;
    QTimer m_timer;
    bool m_bootstrapping = false;
    bool m_initStarted = false;
    bool m_initDone = false;
    QMetaObject::Connection m_linkConnection;
    QMetaObject::Connection m_errorConnection;
};
