#include "features/library/library_screens.h"

#include "app/service_locator.h"
#include "app/wiring/gates.h"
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
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/route_tables.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {

QPointer<MineTimelineController> g_timeline;
QPointer<FavedEpisodesController> g_faved;

void guarded(const char *what, const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const std::exception &e) {
        Log::warning(
            u"[Library] "_s + QString::fromLatin1(what) + u" failed: "_s + QString::fromUtf8(e.what()));
    }
}

// Keeps a controller on the session's user and the minor-mode switch.
template<typename C> void follow(C *controller)
{
    auto &locator = ServiceLocator::instance();
    if (auto *auth = locator.find<AuthController>()) {
        controller->setUserId(auth->userId());
        QPointer<AuthController> a(auth);
        QObject::connect(auth, &AuthController::sessionChanged, controller,
            [controller, a] { controller->setUserId(a ? a->userId() : QString()); });
    }
    if (auto *minor = locator.find<MinorModeService>()) {
        controller->setHideExplicit(minor->isEnabled());
        QPointer<MinorModeService> m(minor);
        QObject::connect(minor, &MinorModeService::isEnabledChanged, controller,
            [controller, m] { controller->setHideExplicit(m && m->isEnabled()); });
    }
}

} // namespace

LibraryScreens::LibraryScreens(QObject *parent)
    : QObject(parent)
{
    if (auto *auth = ServiceLocator::instance().find<AuthController>())
        connect(auth, &AuthController::sessionChanged, this, &LibraryScreens::signedInChanged);
}

LibraryScreens *LibraryScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new LibraryScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

LibraryServices LibraryScreens::services()
{
    auto &locator = ServiceLocator::instance();
    LibraryServices s;
    QPointer<PodcastFaveApi> faves(locator.find<PodcastFaveApi>());
    s.listFaves = [faves](FaveTargetType type) -> QCoro::Task<QList<FaveItem>> {
        if (!faves)
            throw std::runtime_error("no favourites API");
        QList<FaveItem> items = co_await faves->listFaves(type);
        co_return items;
    };
    s.feeds = locator.find<PodcastFeedService>();
    s.takedowns = locator.find<TakedownService>();
    s.cachedFeed = [](const QString &showId) {
        auto *cache = ServiceLocator::instance().find<RssFeedCacheStore>();
        return cache ? cache->read(showId) : QList<RssEpisode>();
    };
    QPointer<TranscriptStatusStore> statuses(locator.find<TranscriptStatusStore>());
    s.requestStatus = [statuses](const QString &showId, const QString &guid) {
        if (statuses)
            statuses->requestStatus(showId, guid);
    };
    s.refreshStatuses = [statuses]() -> QCoro::Task<> {
        if (statuses)
            co_await statuses->refreshAll();
    };
    s.openEpisode = [](const LibraryEpisodeTarget &t) {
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
    s.translate = Gates::translator();
    return s;
}

MineTimelineController *LibraryScreens::ensureTimeline()
{
    if (g_timeline)
        return g_timeline;
    auto *c = new MineTimelineController(services(), QCoreApplication::instance());
    g_timeline = c;
    follow(c);
    return c;
}

FavedEpisodesController *LibraryScreens::ensureFaved()
{
    if (g_faved)
        return g_faved;
    auto *c = new FavedEpisodesController(services(), QCoreApplication::instance());
    g_faved = c;
    follow(c);
    return c;
}

MineTimelineController *LibraryScreens::heldTimeline()
{
    return g_timeline;
}

void LibraryScreens::setControllersForTests(MineTimelineController *timeline, FavedEpisodesController *faved)
{
    g_timeline = timeline;
    g_faved = faved;
}

bool LibraryScreens::signedIn() const
{
    return Gates::signedIn();
}

QObject *LibraryScreens::statuses() const
{
    return ServiceLocator::instance().find<TranscriptStatusStore>();
}

MineTimelineController *LibraryScreens::openTabs()
{
    FavedEpisodesController *faved = ensureFaved();
    MineTimelineController *timeline = ensureTimeline();
    timeline->reload(true);
    faved->reload();
    return timeline;
}

LibraryDownloadsController *LibraryScreens::createDownloads(QObject *owner) const
{
    return new LibraryDownloadsController(
        ServiceLocator::instance().find<EpisodeDownloadService>(), services(), owner);
}

FollowedShowsController *LibraryScreens::createFollowedShows(
    const QVariant &, const QVariant &navId, QObject *owner) const
{
    MineTimelineController *timeline = ensureTimeline();
    timeline->reload(false);
    const int tab = NavIds::indexOf(navId.toInt()) >= 0 ? navId.toInt() : NavIds::discover;
    auto openShow = [tab](const QString &showId) {
        guarded("open show", [&showId, tab] { AppNav::pushInTab(u"/show"_s, tab, showId, false); });
    };
    return new FollowedShowsController(timeline, openShow, owner);
}

void LibraryScreens::requireLogin() const
{
    Gates::requireLogin();
}

void LibraryScreens::requestStatus(const QString &showId, const QString &guid) const
{
    if (auto *statuses = ServiceLocator::instance().find<TranscriptStatusStore>())
        statuses->requestStatus(showId, guid);
}
