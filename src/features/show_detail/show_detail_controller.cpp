/*
 * Runs the page of one podcast show: it loads the show record, reads the episode feed (cached list
 * first, then a fresh one) and turns the result into rows. Data flows from `loadShow()` to
 * `startFeed()` to `applyEpisodes()` and ends in `refreshRows()`, the one place that fills the row
 * model; sorting, paging and takedown changes re-enter there without a new read. Coroutines and
 * feed callbacks can finish late, so results are checked against a QPointer, a generation counter
 * or the current user before they touch the page. A registry at the end maps a route object to its
 * controller.
 */
#include "features/show_detail/show_detail_controller.h"

#include "models/episode_snapshot.h"
#include "services/api/podcast_fave_api.h"
#include "services/catalog/takedown_service.h"
#include "services/logger/log.h"
#include "services/podcast/podcast_feed_service.h"

#include <QCoro/QCoroFuture>
#include <QFutureWatcher>
#include <QSet>
#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

ShowDetailController::ShowDetailController(ShowDetailServices services, QString showId, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_showId(std::move(showId))
    , m_rows(new ShowEpisodeModel(this))
{
    // A changed takedown list only re-filters the episodes already held; the feed is not read
    // again.
    if (m_services.takedowns)
        connect(
            m_services.takedowns, &TakedownService::listChanged, this, &ShowDetailController::refreshRows);
}

// Accepts the id itself or a map holding `showId`. A map value is converted, so the number 42
// becomes "42", while a missing or null one gives nullopt. An empty string passes as an id and is
// not treated as absent.
std::optional<QString> ShowDetailController::readShowId(const QVariant &arguments)
{
    if (arguments.typeId() == QMetaType::QString)
        return arguments.toString();
    if (arguments.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = arguments.toMap();
        const QVariant id = map.value(u"showId"_s);
        if (id.isValid() && !id.isNull())
            return id.toString();
    }
    return std::nullopt;
}

// Without the callback this gives an empty string each time, so the before-and-after user
// comparisons in this class then simply match.
QString ShowDetailController::userNow() const
{
    return m_services.currentUserId ? m_services.currentUserId() : QString();
}

bool ShowDetailController::managing() const
{
    return m_services.takedowns && m_services.takedowns->managing();
}

QCoro::Task<> ShowDetailController::loadShow()
{
    QPointer<ShowDetailController> self(this);
    // Marks this load as the newest. If load 1 is still waiting when load 2 starts, load 1 later
    // finds 1 != 2 and leaves without clearing `m_loading`, which by then belongs to load 2.
    const quint64 generation = ++m_loadGeneration;
    const QString user = userNow();
    m_loading = true;
    m_error.clear();
    Q_EMIT stateChanged();

    std::optional<Show> loaded;
    QString failure;
    try {
        // Thrown so that a missing API takes the same path as a failed request: logged, with an
        // error text on the page.
        if (!m_services.getShow)
            throw std::runtime_error("no catalog API");
        // The copy lives in the coroutine frame, so the argument stays valid even if the
        // controller is destroyed during the await.
        const QString id = m_showId;
        Show show = co_await m_services.getShow(id);
        loaded = std::move(show);
    } catch (const std::exception &e) {
        failure = describe(e);
    }
    // A newer load owns the state; a load for another user is never shown, and the page
    // loads again for the user there is now (else it waits on a load nobody runs).
    if (!self || generation != m_loadGeneration)
        co_return;
    if (userNow() != user) {
        loadShow();
        co_return;
    }
    if (loaded) {
        m_show = std::move(loaded);
        m_isFaved = m_show->isFaved;
        if (m_services.recordTranscribable)
            m_services.recordTranscribable(m_show->id, m_show->transcribable);
        Q_EMIT showChanged();
        // Runs before `m_loading` is cleared: cached episodes are applied inside this call, so the
        // page can leave its loading state with rows already in place.
        startFeed(m_show->feedUrl);
    } else {
        // `m_show` is not touched on failure, so a failed reload keeps the show loaded earlier and
        // adds the error to it.
        Log::warning(u"Load show failed id="_s + m_showId + u": "_s + failure);
        m_error = m_services.translate(u"showDetail.loadError"_s);
    }
    m_loading = false;
    Q_EMIT stateChanged();
    refreshRows();
}

void ShowDetailController::startFeed(const QString &feedUrl)
{
    if (feedUrl.isEmpty() || !m_services.feeds)
        return;
    // Raised only after the early return above, so a call that cannot start a read does not
    // invalidate the one in progress.
    const quint64 generation = ++m_feedGeneration;
    const QString user = userNow();
    m_episodesError.clear();
    Q_EMIT stateChanged();

    QPointer<ShowDetailController> self(this);
    // Only the newest read, for the user it started for, reaches the page.
    auto current = [self, generation, user] {
        return self && generation == self->m_feedGeneration && self->userNow() == user;
    };
    auto onEpisodes = [self, current](const QList<RssEpisode> &list) {
        if (current())
            self->applyEpisodes(list);
    };
    auto onDescription = [self, current](const QString &text) {
        // An unchanged description raises no signal.
        if (!current() || self->m_channelDescription == text)
            return;
        self->m_channelDescription = text;
        Q_EMIT self->stateChanged();
    };
    auto onError = [self, current](const PodcastFeedException &) {
        // An error text appears only when there is nothing to list; a failed refresh behind a
        // cached list stays silent.
        if (!current() || !self->m_episodes.isEmpty())
            return;
        self->m_episodesError = self->m_services.translate(u"showDetail.episodesError"_s);
        Q_EMIT self->stateChanged();
    };
    SwrFeedRead read = m_services.feeds->readEpisodes(m_showId, feedUrl, onEpisodes, onDescription, onError);
    if (!read.cached.isEmpty()) {
        applyEpisodes(read.cached);
    } else {
        // The loading state is for an empty page only. With cached episodes on screen the fresh
        // read goes on in the background.
        m_episodesLoading = true;
        Q_EMIT stateChanged();
    }
    m_revalidation = read.revalidation;
    // A watcher the controller owns: a page closed mid-read just drops it.
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        endFeedLoading(generation);
    });
    // Set after the connect, so that a future that has already finished still delivers its
    // `finished` signal.
    watcher->setFuture(read.revalidation);
}

void ShowDetailController::endFeedLoading(quint64 generation)
{
    // Both the watcher and `retryEpisodes()` call this for the same read. Whichever comes second
    // finds the flag down and emits nothing, and an overtaken read cannot end the loading state of
    // a newer one.
    if (generation != m_feedGeneration || !m_episodesLoading)
        return;
    m_episodesLoading = false;
    Q_EMIT stateChanged();
}

void ShowDetailController::applyEpisodes(const QList<RssEpisode> &episodes)
{
    // Keeps the full, unfiltered list in feed order; each refresh derives its view from it, so
    // filters and sorting can be undone.
    m_episodes = episodes;
    refreshRows();
}

void ShowDetailController::refreshRows()
{
    const QList<RssEpisode> listed = listedEpisodes();
    // Counted after filtering but before the cut to the visible part: with 45 listed episodes and
    // `m_visibleCount` at 20, the count is 45 and the model gets 20. `mid()` copes with a list
    // shorter than that.
    m_listedCount = int(listed.size());
    m_rows->setEpisodes(listed.mid(0, m_visibleCount), coverUrl(), takenDownCheck());
    Q_EMIT episodesChanged();
}

ShowEpisodeModel::TakenDown ShowDetailController::takenDownCheck() const
{
    if (!managing())
        return {};
    TakedownService *takedowns = m_services.takedowns;
    const QString showId = m_showId;
    // Captures the service and a copy of the id instead of `this`, so the check does not depend on
    // the controller. The service must outlive whoever keeps the check.
    return [takedowns, showId](const QString &guid) { return takedowns->isEpisodeTakenDown(showId, guid); };
}

QList<RssEpisode> ShowDetailController::listedEpisodes() const
{
    QList<RssEpisode> list = displayEpisodes();
    // The preference is asked for on each call, so a change takes effect with the next refresh.
    if (m_services.hideExplicit && m_services.hideExplicit())
        list.removeIf([](const RssEpisode &e) { return e.isExplicit; });
    return list;
}

std::optional<RssEpisode> ShowDetailController::episodeByGuid(const QString &guid) const
{
    // Searches the full list, so an episode that is filtered out or not paged in yet is found as
    // well. With duplicate guids the first one wins.
    for (const RssEpisode &e : m_episodes)
        if (e.guid == guid)
            return e;
    return std::nullopt;
}

QList<RssEpisode> ShowDetailController::displayEpisodes() const
{
    QList<RssEpisode> list = visibleRssEpisodes(m_services.takedowns, m_showId, m_episodes);
    // No dates are compared: feed order is taken as newest first and simply reversed. This happens
    // before `refreshRows()` cuts the list, so with 50 episodes and 20 visible, oldest first shows
    // the oldest 20 and not the newest 20 turned round.
    if (!m_newestFirst)
        std::reverse(list.begin(), list.end());
    return list;
}

QString ShowDetailController::displaySummary() const
{
    if (m_show && !m_show->summary.isEmpty())
        return m_show->summary;
    return m_channelDescription;
}

// True once two different images turn up among the first eight episodes. Images A, none, B give
// true at the third; eight times A leaves the set at one entry and gives false. It reads the
// unfiltered list, so sorting and paging do not change the answer.
bool ShowDetailController::showEpisodeCovers() const
{
    QSet<QString> seen;
    const qsizetype n = std::min<qsizetype>(8, m_episodes.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (!m_episodes[i].imageUrl)
            continue;
        seen.insert(*m_episodes[i].imageUrl);
        if (seen.size() >= 2)
            return true;
    }
    return false;
}

QCoro::Task<> ShowDetailController::retryEpisodes()
{
    QPointer<ShowDetailController> self(this);
    const QString feedUrl = m_show ? m_show->feedUrl : QString();
    if (feedUrl.isEmpty())
        co_return;
    startFeed(feedUrl);
    // Still unset if `startFeed()` returned early and no read was ever started.
    if (!m_revalidation)
        co_return;
    QFuture<void> pending = *m_revalidation;
    // Read after `startFeed()`, which raised the counter; an earlier value would make
    // `endFeedLoading()` ignore this read.
    const quint64 generation = m_feedGeneration;
    try {
        // Only the end of the read matters here, so an exception is swallowed and the loading
        // state is cleared in either case.
        co_await pending;
    } catch (const std::exception &) { }
    if (self)
        self->endFeedLoading(generation);
}

void ShowDetailController::showMoreEpisodes()
{
    if (m_visibleCount >= m_episodes.size())
        return;
    // Nothing in this code lowers the count again, so a reload or a new sort order keeps as many
    // rows open as before.
    m_visibleCount += pageSize;
    Q_EMIT stateChanged();
    refreshRows();
}

void ShowDetailController::toggleSummary()
{
    m_summaryExpanded = !m_summaryExpanded;
    Q_EMIT stateChanged();
}

void ShowDetailController::toggleSortOrder()
{
    m_newestFirst = !m_newestFirst;
    Q_EMIT stateChanged();
    refreshRows();
}

QCoro::Task<> ShowDetailController::toggleFave()
{
    QPointer<ShowDetailController> self(this);
    if (m_faveBusy)
        co_return;
    bool allowed = true;
    if (m_services.requireLogin) {
        const bool signedIn = co_await m_services.requireLogin();
        allowed = signedIn;
    }
    // The busy flag is tested again because it is raised only after the login gate: two quick taps
    // can both pass the first test and wait there, and this one lets just the first through.
    if (!self || !allowed || m_faveBusy || !m_services.faves)
        co_return;
    m_faveBusy = true;
    Q_EMIT stateChanged();
    // Decided after the gate, so it starts from the state known now and not from the one at the
    // time of the tap.
    const bool want = !m_isFaved;
    const QString user = userNow();
    const QString showId = m_showId;
    std::optional<bool> answer;
    try {
        if (want) {
            const bool faved = co_await m_services.faves->addFave(showId, FaveTargetType::Show);
            answer = faved;
        } else {
            const bool faved = co_await m_services.faves->removeFave(showId, FaveTargetType::Show);
            answer = faved;
        }
    } catch (const std::exception &e) {
        Log::warning(u"Toggle show fave failed show="_s + showId + u": "_s + describe(e));
    }
    if (!self)
        co_return;
    // The reply sets the state, not the wish; after an exception there is no reply and the old
    // state stays. If the user changed during the request, the answer belongs to the former one
    // and is dropped, but the busy flag below is still cleared.
    if (answer && userNow() == user)
        m_isFaved = *answer;
    m_faveBusy = false;
    Q_EMIT stateChanged();
}

// `episode` is a reference that is read after the login await, so the caller must keep it alive
// until the task ends. `saveAndReport()` does so by holding its own copy.
QCoro::Task<EpisodeFaveResult> ShowDetailController::faveEpisode(const RssEpisode &episode)
{
    QPointer<ShowDetailController> self(this);
    if (m_services.requireLogin) {
        const bool signedIn = co_await m_services.requireLogin();
        if (!signedIn)
            co_return EpisodeFaveResult::NeedsLogin;
    }
    if (!self || !m_services.faves)
        co_return EpisodeFaveResult::Failed;
    const QString showId = m_showId;
    const std::optional<QString> guid = episode.guid;
    // Built before the request, while the controller needed by `coverUrl()` is known to exist;
    // after the next await no member is used.
    const std::optional<EpisodeSnapshot> snapshot = EpisodeSnapshot::fromEpisode(episode, coverUrl());
    try {
        co_await m_services.faves->addFave(showId, FaveTargetType::Episode, guid, snapshot);
    } catch (const std::exception &e) {
        Log::warning(u"Fave episode failed show="_s + showId + u": "_s + describe(e));
        co_return EpisodeFaveResult::Failed;
    }
    co_return EpisodeFaveResult::Success;
}

// Starts the coroutine and drops its task; the outcome reaches the page through signals. `retry()`
// and `toggleFollow()` work the same way.
void ShowDetailController::reload()
{
    loadShow();
}

void ShowDetailController::retry()
{
    retryEpisodes();
}

void ShowDetailController::toggleFollow()
{
    toggleFave();
}

namespace {

// Both parameters are taken by value so that they live in the coroutine frame, since the caller
// returns at the first suspension.
QCoro::Task<> saveAndReport(QPointer<ShowDetailController> controller, RssEpisode episode)
{
    const EpisodeFaveResult result = co_await controller->faveEpisode(episode);
    // Each outcome is reported, NeedsLogin and Failed included, with the guid telling the receiver
    // which episode it concerns. If the page has closed, nobody is told.
    if (controller)
        Q_EMIT controller->episodeSaved(episode.guid, int(result));
}

} // namespace

void ShowDetailController::saveEpisode(const QString &guid)
{
    // An unknown guid does nothing and sends no `episodeSaved`.
    if (const auto e = episodeByGuid(guid))
        saveAndReport(this, *e);
}

void ShowDetailController::requestStatus(const QString &guid)
{
    if (m_services.requestStatus)
        m_services.requestStatus(m_showId, guid);
}

ShowDetailRegistry *ShowDetailRegistry::instance()
{
    static ShowDetailRegistry registry;
    return &registry;
}

void ShowDetailRegistry::registerController(QObject *route, ShowDetailController *controller)
{
    if (!route)
        return;
    // Tested before the insert, so replacing the controller of a registered route adds no second
    // connection. The cleanup uses the pointer only as a key; without it, a later object at the
    // same address could be given a stale controller.
    if (!m_map.contains(route))
        connect(route, &QObject::destroyed, this, [this, route] { m_map.remove(route); });
    m_map.insert(route, controller);
    Q_EMIT changed();
}

void ShowDetailRegistry::unregisterController(QObject *route, ShowDetailController *controller)
{
    const auto it = m_map.constFind(route);
    // Removes the entry only if it still belongs to the caller: when B has replaced A on a route,
    // a late unregister from A leaves B in place.
    if (it != m_map.constEnd() && it.value() == controller)
        m_map.remove(route);
}

ShowDetailController *ShowDetailRegistry::controllerFor(QObject *route) const
{
    return route ? m_map.value(route) : nullptr;
}
