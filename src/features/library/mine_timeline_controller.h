#pragma once

#include "features/catalog/show_list_model.h"
#include "features/library/library_rows_model.h"
#include "features/library/library_timeline.h"
#include "models/catalog_models.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Clock;
class PodcastFeedService;
class TakedownService;

// What the library's controllers work with; LibraryScreens fills it.
struct LibraryServices {
    // PodcastFaveApi::listFaves.
    std::function<QCoro::Task<QList<FaveItem>>(FaveTargetType)> listFaves;
    PodcastFeedService *feeds = nullptr; // none: no episodes
    TakedownService *takedowns = nullptr; // none: nothing hidden
    // The show's cached feed (the feed cache's read); none: nothing cached.
    std::function<QList<RssEpisode>(const QString &showId)> cachedFeed;
    std::function<void(const QString &showId, const QString &guid)> requestStatus;
    std::function<QCoro::Task<>()> refreshStatuses; // TranscriptStatusStore::refreshAll
    // Navigation: the episode page, the player, a show page, the followed-shows page.
    std::function<void(const LibraryEpisodeTarget &)> openEpisode;
    std::function<void(const LibraryEpisodeTarget &)> playEpisode;
    std::function<void(const QString &showId)> openShow;
    std::function<void()> openFollowedShows;
    const Clock *clock = nullptr; // for the rows' ages; none: the system clock
    Translator translate;
};

// The signed-in user's followed shows and the newest episodes of their feeds merged into one
// timeline, newest first. Four feed workers share one queue; a generation number drops the
// work of a load that a newer one (or a change of user) replaced. It also keeps the library
// tab's view state: sub-tab, show filter and rows shown.
class MineTimelineController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Library.timeline")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY errorTextChanged)
    Q_PROPERTY(int pendingFeeds READ pendingFeeds NOTIFY pendingFeedsChanged)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY visibleCountChanged)
    Q_PROPERTY(QString showFilter READ showFilterOrEmpty NOTIFY showFilterChanged)
    Q_PROPERTY(int subTab READ subTab WRITE selectSubTab NOTIFY subTabChanged)
    Q_PROPERTY(bool hideExplicit READ hideExplicit WRITE setHideExplicit NOTIFY hideExplicitChanged)
    Q_PROPERTY(ShowListModel *followRows READ followRows CONSTANT)
    Q_PROPERTY(LibraryRowsModel *timelineRows READ timelineRows CONSTANT)
    Q_PROPERTY(int stripState READ stripState NOTIFY viewStateChanged)
    Q_PROPERTY(int timelineState READ timelineState NOTIFY viewStateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
public:
    static constexpr int perShowLimit = 100;
    static constexpr int feedWorkers = 4;
    static constexpr int pageSize = 30;

    // The follows strip: covers, a loading view, nothing, or the error block.
    enum StripState { StripList, StripLoading, StripNothing, StripError };
    Q_ENUM(StripState)
    // The timeline: rows; nothing (the strip shows the error); no follows; loading; no episodes.
    enum TimelineState {
        TimelineList,
        TimelineNothing,
        TimelineFollowsEmpty,
        TimelineLoading,
        TimelineEmpty
    };
    Q_ENUM(TimelineState)

    explicit MineTimelineController(LibraryServices services, QObject *parent = nullptr);
    ~MineTimelineController() override;

    // Fetches the follows (unless loaded and not forced) and starts the feed workers; ends
    // when the follows are in, while feeds may still be read.
    QCoro::Task<> load(bool force = false);
    Q_INVOKABLE void reload(bool force = true) { load(force); }
    // Forced load and transcript statuses refetched side by side (pull to refresh).
    Q_INVOKABLE void refresh();

    const QList<FaveItem> &follows() const { return m_follows; }
    const QList<TimelineEntry> &entries() const { return m_entries; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    QString errorTextOrEmpty() const { return m_errorText.value_or(QString()); }
    int pendingFeeds() const { return m_pendingFeeds; }
    int visibleCount() const { return m_visibleCount; }
    const std::optional<QString> &showFilter() const { return m_showFilter; }
    QString showFilterOrEmpty() const { return m_showFilter.value_or(QString()); }
    int subTab() const { return m_subTab; }
    quint64 generation() const { return m_generation; }
    bool loadedOnce() const { return m_loadedOnce; }
    bool refreshing() const { return m_refreshing; }
    // Kept episodes per show (at most 100, newest first), and the shows in insertion order.
    const QHash<QString, QList<RssEpisode>> &episodesByShow() const { return m_episodesByShow; }
    const QStringList &episodeShowOrder() const { return m_showOrder; }

    // `entries`, or those of the filtered show.
    QList<TimelineEntry> filteredTimeline() const;
    std::optional<QDateTime> lastUpdatedAt(const QString &showId) const;
    Q_INVOKABLE void toggleShowFilter(const QString &showId);
    Q_INVOKABLE void showMore();
    Q_INVOKABLE void selectSubTab(int index);
    // Whether the show's cover in the strip is dimmed (another show is the filter).
    Q_INVOKABLE bool isDimmed(const QString &showId) const;

    // Minor mode: explicit follows and episodes leave the strip and the timeline.
    bool hideExplicit() const { return m_hideExplicit; }
    void setHideExplicit(bool hide);
    // `follows` as the strip and the followed grid draw them (minor mode applied).
    QList<FaveItem> shownFollows() const;

    ShowListModel *followRows() const { return m_followRows; }
    LibraryRowsModel *timelineRows() const { return m_timelineRows; }
    int stripState() const;
    int timelineState() const;

    // The session's user: a different one empties every list and drops running work; when
    // the lists were in use, a signed-in user's follows are loaded at once.
    void setUserId(const QString &userId);

    Q_INVOKABLE void openRow(int row);
    Q_INVOKABLE void playRow(int row);
    Q_INVOKABLE void openShow(const QString &showId);
    Q_INVOKABLE void openFollowedShows();
    Q_INVOKABLE void requestStatus(int row);

Q_SIGNALS:
    void followsChanged();
    void entriesChanged();
    void isLoadingChanged();
    void errorTextChanged();
    void pendingFeedsChanged();
    void visibleCountChanged();
    void showFilterChanged();
    void subTabChanged();
    void hideExplicitChanged();
    void viewStateChanged();
    void refreshingChanged();

private:
    struct FeedQueue;
    QCoro::Task<> runFeedQueue(QList<FaveItem> follows, quint64 generation);
    QCoro::Task<> feedWorker(std::shared_ptr<FeedQueue> queue);
    void merge(const QString &showId, const QList<RssEpisode> &episodes, quint64 generation);
    void rebuildAll();
    qint64 followKey(const FaveItem &follow) const;
    // `mergedShow`: the one show whose kept episodes changed; none: every key anew.
    void reorderFollows(const QString *mergedShow = nullptr);
    void setIsLoading(bool loading);
    void setErrorText(std::optional<QString> text);
    void setPendingFeeds(int count);
    void setVisibleCount(int count);
    void setShowFilter(std::optional<QString> showId);
    int showTag(const QString &showId);
    // Merges come in bursts (every cached feed in one turn): the strip and the rows are
    // redrawn once at the end of the turn, or when the load's first part ends.
    void scheduleViewRefresh();
    void flushViewRefresh();
    void refreshView();
    void refreshFollowRows();
    void refreshTimelineRows();
    bool hidden(const TimelineEntry &entry) const;
    const LibraryRow *rowAt(int row) const;

    LibraryServices m_services;
    QList<FaveItem> m_follows;
    std::vector<qint64> m_followKeys; // sort keys of m_follows, same order
    QHash<QString, FaveItem> m_followIndex;
    QList<TimelineEntry> m_entries;
    QHash<QString, QList<RssEpisode>> m_episodesByShow;
    QHash<QString, int> m_showTags; // the entries' show tags
    QStringList m_showOrder;
    bool m_isLoading = false;
    std::optional<QString> m_errorText;
    int m_pendingFeeds = 0;
    int m_visibleCount = 0;
    std::optional<QString> m_showFilter;
    int m_subTab = 0;
    quint64 m_generation = 0;
    bool m_loadedOnce = false;
    bool m_hideExplicit = false;
    bool m_refreshing = false;
    bool m_used = false; // a load was asked for since the last change of user
    bool m_viewDirty = false; // merged since the strip and rows were drawn
    bool m_viewRefreshPosted = false;
    QString m_userId;
    ShowListModel *m_followRows;
    LibraryRowsModel *m_timelineRows;
};
