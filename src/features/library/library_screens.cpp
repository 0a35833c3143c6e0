/*
 * Connects the library's controllers to the app's services and navigation. services() packs the
 * service calls into callbacks, so the controllers need not know the navigation or most service
 * classes. The timeline and favourites controllers are made on first request, kept in QPointers
 * and tied by follow() to the user and the minor-mode switch. The download and followed-shows
 * controllers are made anew on each request and belong to the caller's owner object.
 */
#include "features/library/library_screens.h"

#include "models/episode_detail_arguments.h"
#include "services/api/podcast_fave_api.h"
#include "services/auth/auth_controller.h"
#include "services/catalog/takedown_service.h"
#include "services/download/episode_download_service.h"
#include "services/logger/log.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/podcast/podcast_feed_service.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/subtitle/transcript_status_store.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/route_tables.h"
#include "shell/screens/built_screens.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {

// Runs fn at once and turns a standard exception into a log line, so a failed navigation doesn't
// propagate into the calling controller.
void guarded(const char *what, const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        Log::warning(
            u"[Library] "_s + QString::fromLatin1(what) + u" failed: "_s + QString::fromUtf8(e.what()));
    }
}

} // namespace

LibraryScreens::LibraryScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{
    if (m_in.auth)
        connect(m_in.auth, &AuthController::sessionChanged, this, &LibraryScreens::signedInChanged);
}

LibraryScreens *LibraryScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<LibraryScreens>::forEngine();
}

void LibraryScreens::install(LibraryScreens *screens)
{
    BuiltScreens<LibraryScreens>::install(screens);
}

LibraryScreens *LibraryScreens::installed()
{
    return BuiltScreens<LibraryScreens>::installed();
}

// Keeps a controller on the session's user and the minor-mode switch.
template<typename C> void LibraryScreens::follow(C *controller) const
{
    // A copy of the function is captured, so the connection below doesn't depend on this object.
    const std::function<QString()> userId = m_in.currentUserId;
    auto current = [userId] { return userId ? userId() : QString(); };
    // Sets the current user straight away, because the signal only reports later changes. A new
    // favourites controller hasn't been used yet, so this fetches nothing for it.
    controller->setUserId(current());
    // The controller is the connection's context object, so Qt drops the connection when the
    // controller is destroyed.
    if (m_in.auth)
        connect(m_in.auth, &AuthController::sessionChanged, controller,
            [controller, current] { controller->setUserId(current()); });
    if (m_in.minorMode) {
        controller->setHideExplicit(m_in.minorMode->isEnabled());
        QPointer<MinorModeService> m(m_in.minorMode);
        connect(m_in.minorMode, &MinorModeService::isEnabledChanged, controller,
            [controller, m] { controller->setHideExplicit(m && m->isEnabled()); });
    }
}

LibraryServices LibraryScreens::services() const
{
    LibraryServices s;
    // Held weakly because the controllers keep copies of these callbacks and may outlive the
    // service.
    QPointer<PodcastFaveApi> faves(m_in.faves);
    s.listFaves = [faves](FaveTargetType type) -> QCoro::Task<QList<FaveItem>> {
        // Thrown inside a coroutine, so it reaches the caller when the task is awaited, just like
        // a failed request.
        if (!faves)
            throw std::runtime_error("no favourites API");
        // Captures live in the lambda object, not in the coroutine's frame. `faves` is therefore
        // used only before the suspension and must not be read after it, when the controller
        // holding the lambda may be gone.
        QList<FaveItem> items = co_await faves->listFaves(type);
        co_return items;
    };
    s.feeds = m_in.feeds;
    s.takedowns = m_in.takedowns;
    RssFeedCacheStore *cache = m_in.feedCache; // lives for the process
    s.cachedFeed
        = [cache](const QString &showId) { return cache ? cache->read(showId) : QList<RssEpisode>(); };
    QPointer<TranscriptStatusStore> statuses(m_in.statuses);
    s.requestStatus = [statuses](const QString &showId, const QString &guid) {
        if (statuses)
            statuses->requestStatus(showId, guid);
    };
    // Without a store the task completes at once, so a pull to refresh waits only for the list.
    s.refreshStatuses = [statuses]() -> QCoro::Task<> {
        if (statuses)
            co_await statuses->refreshAll();
    };
    s.openEpisode = [](const LibraryEpisodeTarget &t) {
        // Capturing by reference works because guarded() calls the function before it returns.
        guarded("open episode", [&t] {
            const auto args = EpisodeDetailArguments::forCatalogRow(
                t.episode, t.showId, t.showTitle, t.showAuthor, t.coverUrl);
            AppNav::pushInTab(u"/episode"_s, NavIds::discover, QVariant::fromValue(args), true);
        });
    };
    s.playEpisode = [](const LibraryEpisodeTarget &t) {
        guarded("play episode", [&t] {
            AppNav::EpisodePlayerRequest request;
            request.episode = t.episode;
            request.coverUrl = t.coverUrl.value_or(QString());
            request.showId = t.showId;
            request.showTitle = t.showTitle;
            request.showAuthor = t.showAuthor.value_or(QString());
            request.replaceStack = true;
            AppNav::openEpisodePlayer(request);
        });
    };
    s.openShow = [](const QString &showId) {
        guarded("open show", [&showId] { AppNav::pushInTab(u"/show"_s, NavIds::discover, showId, true); });
    };
    s.openFollowedShows = [] { guarded("open followed shows", [] { AppNav::openFollowedShows(); }); };
    s.translate = m_in.translate;
    return s;
}

MineTimelineController *LibraryScreens::ensureTimeline()
{
    if (m_timeline)
        return m_timeline;
    auto *c = new MineTimelineController(services(), this);
    // These controllers are handed to QML, whose engine could otherwise claim them for garbage
    // collection; this object is the parent and destroys them.
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    m_timeline = c;
    // Applies the user and the filter before the controller is handed out, so the caller's first
    // load already runs for the right user.
    follow(c);
    return c;
}

FavedEpisodesController *LibraryScreens::ensureFaved()
{
    if (m_faved)
        return m_faved;
    auto *c = new FavedEpisodesController(services(), this);
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    m_faved = c;
    follow(c);
    return c;
}

void LibraryScreens::setControllersForTests(MineTimelineController *timeline, FavedEpisodesController *faved)
{
    // The former controllers are not deleted, and the given ones are not passed to follow(), so
    // they don't react to session or minor-mode changes.
    m_timeline = timeline;
    m_faved = faved;
}

bool LibraryScreens::signedIn() const
{
    return m_in.signedIn && m_in.signedIn();
}

QObject *LibraryScreens::statuses() const
{
    return m_in.statuses;
}

MineTimelineController *LibraryScreens::openTabs()
{
    FavedEpisodesController *faved = ensureFaved();
    MineTimelineController *timeline = ensureTimeline();
    // Both loads are started without being awaited; their progress shows through the controllers'
    // signals.
    timeline->reload(true);
    faved->reload();
    return timeline;
}

LibraryDownloadsController *LibraryScreens::createDownloads(QObject *owner) const
{
    return new LibraryDownloadsController(m_in.downloads, services(), owner);
}

FollowedShowsController *LibraryScreens::createFollowedShows(
    const QVariant &, const QVariant &navId, QObject *owner)
{
    MineTimelineController *timeline = ensureTimeline();
    timeline->reload(false);
    // An id that indexOf() can't find falls back to the Discover tab. The tab is fixed here and
    // captured, so shows opened later still go to it.
    const int tab = NavIds::indexOf(navId.toInt()) >= 0 ? navId.toInt() : NavIds::discover;
    auto openShow = [tab](const QString &showId) {
        guarded("open show", [&showId, tab] { AppNav::pushInTab(u"/show"_s, tab, showId, false); });
    };
    // The timeline is shared with the library page, so follows loaded there are shown here too.
    return new FollowedShowsController(timeline, openShow, owner);
}

void LibraryScreens::requireLogin() const
{
    // The returned task isn't awaited and its result is ignored.
    if (m_in.requireLogin)
        m_in.requireLogin();
}

void LibraryScreens::requestStatus(const QString &showId, const QString &guid) const
{
    if (m_in.statuses)
        m_in.statuses->requestStatus(showId, guid);
}
