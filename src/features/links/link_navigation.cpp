/*
 * Supplies the callbacks through which the link service resolves a link and shows its target.
 * Lookups go through two coroutines that hold the services weakly and fail when one is gone.
 * Navigation goes the other way, through ShellHooks and AppNav, and is logged only when a page was
 * really pushed.
 */
#include "features/links/link_navigation.h"

#include "services/api/podcast_api.h"
#include "services/catalog/takedown_service.h"
#include "services/logger/log.h"
#include "services/podcast/podcast_feed_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"

#include <QCoroFuture>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
// Both parameters are taken by value because the coroutine goes on after the caller has returned,
// when a reference could dangle. A deleted service ends in an exception, which the task keeps and
// rethrows to whoever awaits it.
QCoro::Task<QList<RssEpisode>> loadEpisodes(QPointer<PodcastFeedService> feeds, QString feedUrl)
{
    if (!feeds)
        throw std::runtime_error("no feed service");
    QFuture<QList<RssEpisode>> future = feeds->loadEpisodes(feedUrl);
    QList<RssEpisode> episodes = co_await future;
    co_return episodes;
}

QCoro::Task<Show> getShow(QPointer<PodcastApi> api, QString showId)
{
    if (!api)
        throw std::runtime_error("no catalog API");
    Show show = co_await api->getShow(showId);
    co_return show;
}

void openShowInDiscover(const QString &showId)
{
    // The tab is switched before the push, so the show page opens in the tab in view. Without a
    // shell the hook is empty and this step is skipped.
    if (ShellHooks::switchTab)
        ShellHooks::switchTab.fn(NavIds::discover);
    try {
        if (AppNav::pushInTab(u"/show"_s, NavIds::discover, showId, true))
            Log::info(u"[Links] Opened the show page showId="_s + showId);
    } catch (const NavigationError &) {
        // No shell yet: the link stays unopened rather than opening on the wrong page.
    }
}
} // namespace

namespace LinkNavigation {

PodcastLinkService::Dependencies make(PodcastApi *api, PodcastFeedService *feeds, TakedownService *takedowns)
{
    PodcastLinkService::Dependencies d;
    QPointer<PodcastApi> a(api);
    QPointer<PodcastFeedService> f(feeds);
    d.getShow = [a](QString showId) { return getShow(a, std::move(showId)); };
    d.loadEpisodes = [f](QString feedUrl) { return loadEpisodes(f, std::move(feedUrl)); };
    d.currentRoute = &AppNav::currentRouteName;
    d.openShow = [](QString showId) { openShowInDiscover(showId); };
    d.openEpisodePlayer = [](const PodcastLinkService::Dependencies::Player &p) {
        AppNav::EpisodePlayerRequest request;
        request.episode = p.episode;
        request.coverUrl = p.coverUrl;
        request.showId = p.showId;
        request.showTitle = p.showTitle;
        request.showAuthor = p.showAuthor;
        request.replaceStack = true;
        if (AppNav::openEpisodePlayer(request))
            Log::info(u"[Links] Opened the episode page showId="_s + p.showId);
    };
    // The key is translated when the notice is shown, not when the dependencies are built.
    d.notice = [](QString key) {
        NoticeQueue::instance()->show(nullptr, translate(key), { { u"closePrevious"_s, true } });
    };
    d.takedowns = takedowns;
    return d;
}

} // namespace LinkNavigation
