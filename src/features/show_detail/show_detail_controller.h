#pragma once

#include "features/show_detail/show_episode_model.h"
#include "models/catalog_models.h"
#include "models/rss_episode.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class PodcastFaveApi;
class PodcastFeedService;
class TakedownService;

// What one show page works with; the wiring fills it (AppBinding, catalog screens).
struct ShowDetailServices {
    PodcastFaveApi *faves = nullptr;
    PodcastFeedService *feeds = nullptr;
    // PodcastApi::getShow.
    std::function<QCoro::Task<Show>(QString showId)> getShow;
    TakedownService *takedowns = nullptr; // none: nothing is hidden
    // The sign-in gate: false when a guest did not sign in. None: always allowed.
    std::function<QCoro::Task<bool>()> requireLogin;
    std::function<void(const QString &showId, bool transcribable)> recordTranscribable;
    std::function<void(const QString &showId, const QString &guid)> requestStatus;
    // Results that arrive after the user changed are dropped.
    std::function<QString()> currentUserId;
    // Minor mode: the page's list leaves explicit episodes out. None: nothing is left out.
    std::function<bool()> hideExplicit;
    Translator translate;
};

// Everything one open show page knows and does: the show, its feed (cached list first, then
// the fetch), follow, save an episode, sort order, rows shown and the summary's state. Only the
// newest show load and the newest feed read reach the page.
class ShowDetailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ShowScreens.createShowDetailPage")
    Q_PROPERTY(QString showId READ showId CONSTANT)
    Q_PROPERTY(bool hasShow READ hasShow NOTIFY showChanged)
    Q_PROPERTY(QString title READ title NOTIFY showChanged)
    Q_PROPERTY(QString author READ author NOTIFY showChanged)
    Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY showChanged)
    Q_PROPERTY(QString cefrLevel READ cefrLevel NOTIFY showChanged)
    Q_PROPERTY(bool needsOpenNetwork READ needsOpenNetwork NOTIFY showChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool episodesLoading READ episodesLoading NOTIFY stateChanged)
    Q_PROPERTY(QString episodesError READ episodesError NOTIFY stateChanged)
    Q_PROPERTY(bool isFaved READ isFaved NOTIFY stateChanged)
    Q_PROPERTY(bool faveBusy READ faveBusy NOTIFY stateChanged)
    Q_PROPERTY(bool summaryExpanded READ summaryExpanded NOTIFY stateChanged)
    Q_PROPERTY(bool newestFirst READ newestFirst NOTIFY stateChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY stateChanged)
    Q_PROPERTY(QString displaySummary READ displaySummary NOTIFY stateChanged)
    Q_PROPERTY(int episodeCount READ episodeCount NOTIFY episodesChanged)
    Q_PROPERTY(int listedCount READ listedCount NOTIFY episodesChanged)
    Q_PROPERTY(bool showEpisodeCovers READ showEpisodeCovers NOTIFY episodesChanged)
    Q_PROPERTY(bool managing READ managing NOTIFY episodesChanged)
    Q_PROPERTY(ShowEpisodeModel *episodeRows READ episodeRows CONSTANT)
public:
    static constexpr int pageSize = 100;

    ShowDetailController(ShowDetailServices services, QString showId, QObject *parent = nullptr);

    // Route arguments to a show id: a string, or a map's "showId" as text; else none.
    static std::optional<QString> readShowId(const QVariant &arguments);

    // Loads the show, then starts its feed. A reload keeps the show on screen meanwhile.
    QCoro::Task<> loadShow();
    // Reads the feed again; completes when that read's fetch is over.
    QCoro::Task<> retryEpisodes();
    QCoro::Task<> toggleFave();
    // Saves (never unsaves) the episode on the server.
    QCoro::Task<EpisodeFaveResult> faveEpisode(const RssEpisode &episode);

    // For QML: the same, started and not awaited.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleFollow();
    // Emits episodeSaved(guid, result) with 0 success, 1 needs login, 2 failed.
    Q_INVOKABLE void saveEpisode(const QString &guid);
    Q_INVOKABLE void showMoreEpisodes();
    Q_INVOKABLE void toggleSummary();
    Q_INVOKABLE void toggleSortOrder();
    Q_INVOKABLE void requestStatus(const QString &guid);

    QString showId() const { return m_showId; }
    const std::optional<Show> &show() const { return m_show; }
    bool hasShow() const { return m_show.has_value(); }
    QString title() const { return m_show ? m_show->title : QString(); }
    QString author() const { return m_show ? m_show->author : QString(); }
    QString coverUrl() const { return m_show ? m_show->coverUrl : QString(); }
    QString cefrLevel() const { return m_show ? m_show->cefrLevel.value_or(QString()) : QString(); }
    bool needsOpenNetwork() const { return m_show && m_show->needsOpenNetwork(); }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    const QList<RssEpisode> &episodes() const { return m_episodes; }
    bool episodesLoading() const { return m_episodesLoading; }
    QString episodesError() const { return m_episodesError; }
    bool isFaved() const { return m_isFaved; }
    bool faveBusy() const { return m_faveBusy; }
    bool summaryExpanded() const { return m_summaryExpanded; }
    QString channelDescription() const { return m_channelDescription; }
    bool newestFirst() const { return m_newestFirst; }
    int visibleCount() const { return m_visibleCount; }
    int episodeCount() const { return int(m_episodes.size()); }
    bool managing() const;
    // Which listed episodes carry the takedown tag (managers only; none otherwise).
    ShowEpisodeModel::TakenDown takenDownCheck() const;
    // The latest feed read's fetch (none before the first read).
    std::optional<QFuture<void>> revalidation() const { return m_revalidation; }

    // Takedowns removed (unless managing), then in feed order or reversed.
    QList<RssEpisode> displayEpisodes() const;
    // What the page lists (and Play All plays): displayEpisodes without explicit episodes
    // while minor mode is on.
    QList<RssEpisode> listedEpisodes() const;
    int listedCount() const { return m_listedCount; }
    // The episode of the feed with that guid, or none.
    std::optional<RssEpisode> episodeByGuid(const QString &guid) const;
    // Re-reads the minor-mode switch (the wiring calls it when the switch changes).
    void refreshListing() { refreshRows(); }
    QString displaySummary() const;
    // Two different images among the first 8 episodes.
    bool showEpisodeCovers() const;
    ShowEpisodeModel *episodeRows() const { return m_rows; }

Q_SIGNALS:
    void showChanged();
    void stateChanged();
    void episodesChanged();
    void episodeSaved(const QString &guid, int result);

private:
    void startFeed(const QString &feedUrl);
    void endFeedLoading(quint64 generation);
    void applyEpisodes(const QList<RssEpisode> &episodes);
    void refreshRows();
    QString userNow() const;

    ShowDetailServices m_services;
    QString m_showId;
    std::optional<Show> m_show;
    bool m_loading = true;
    QString m_error;
    QList<RssEpisode> m_episodes;
    bool m_episodesLoading = false;
    QString m_episodesError;
    bool m_isFaved = false;
    bool m_faveBusy = false;
    bool m_summaryExpanded = false;
    QString m_channelDescription;
    bool m_newestFirst = true;
    int m_visibleCount = pageSize;
    int m_listedCount = 0;
    std::optional<QFuture<void>> m_revalidation;
    quint64 m_loadGeneration = 0;
    quint64 m_feedGeneration = 0;
    ShowEpisodeModel *m_rows;
};

// Which controller belongs to which open show page (by the page's route), so the shell can
// reach the show page on top of a tab.
class ShowDetailRegistry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ShowScreens.showDetails is the one")
public:
    using QObject::QObject;
    // The one the shell asks.
    static ShowDetailRegistry *instance();
    // After the page's first frame.
    Q_INVOKABLE void registerController(QObject *route, ShowDetailController *controller);
    // Only when the entry is still this controller: a newer page of the route keeps its own.
    Q_INVOKABLE void unregisterController(QObject *route, ShowDetailController *controller);
    Q_INVOKABLE ShowDetailController *controllerFor(QObject *route) const;

Q_SIGNALS:
    void changed();

private:
    QHash<QObject *, QPointer<ShowDetailController>> m_map;
};
