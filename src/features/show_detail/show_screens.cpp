#include "features/show_detail/show_screens.h"

#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "models/feedback_arguments.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_fave_api.h"
#include "services/auth/auth_controller.h"
#include "services/catalog/takedown_service.h"
#include "services/language/language_settings_service.h"
#include "services/logger/log.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/net_state/net_state_service.h"
#include "services/podcast/podcast_feed_service.h"
#include "services/queue/play_queue_service.h"
#include "services/queue/temp_playlist_service.h"
#include "services/subtitle/show_transcribable_store.h"
#include "services/subtitle/transcript_status_store.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/route_tables.h"

using namespace Qt::StringLiterals;

namespace {

template<typename F> void guarded(const char *what, F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        Log::warning(u"[Nav] "_s + QString::fromLatin1(what) + u" failed: "_s + QString::fromUtf8(e.what()));
    }
}

int tabOf(const QVariant &navId)
{
    const int id = navId.toInt();
    return NavIds::indexOf(id) >= 0 ? id : NavIds::discover;
}

} // namespace

ShowScreens *ShowScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new ShowScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

ShowDetailServices ShowScreens::showDetailServices()
{
    auto &locator = ServiceLocator::instance();
    ShowDetailServices s;
    s.faves = locator.find<PodcastFaveApi>();
    s.feeds = locator.find<PodcastFeedService>();
    QPointer<PodcastApi> catalog(locator.find<PodcastApi>());
    s.getShow = [catalog](QString showId) -> QCoro::Task<Show> {
        if (!catalog)
            throw std::runtime_error("no catalog API");
        Show show = co_await catalog->getShow(showId);
        co_return show;
    };
    s.takedowns = locator.find<TakedownService>();
    s.requireLogin = &Gates::requireLogin;
    s.currentUserId = &Gates::currentUserId;
    QPointer<ShowTranscribableStore> transcribable(locator.find<ShowTranscribableStore>());
    s.recordTranscribable = [transcribable](const QString &showId, bool flag) {
        if (transcribable)
            transcribable->put(showId, flag);
    };
    QPointer<TranscriptStatusStore> statuses(locator.find<TranscriptStatusStore>());
    s.requestStatus = [statuses](const QString &showId, const QString &guid) {
        if (statuses)
            statuses->requestStatus(showId, guid);
    };
    s.hideExplicit = &Gates::minorMode;
    s.translate = Gates::translator();
    return s;
}

ShowDetailController *ShowScreens::createShowDetail(const QVariant &routeArguments, QObject *owner)
{
    const QVariant args = Gates::unwrap(routeArguments);
    auto *controller = new ShowDetailController(
        showDetailServices(), ShowDetailController::readShowId(args).value_or(QString()), owner);
    controller->loadShow();
    return controller;
}

ShowEpisodeActionServices ShowScreens::episodeActionServices(int navId)
{
    auto &locator = ServiceLocator::instance();
    ShowEpisodeActionServices s;
    QPointer<PlayQueueService> queue(locator.find<PlayQueueService>());
    if (queue)
        s.playNext = [queue](PlaybackRecord record) -> QCoro::Task<bool> {
            if (!queue)
                co_return false;
            const bool queued = co_await queue->playNext(std::move(record));
            co_return queued;
        };
    s.openEpisode = [navId](const EpisodeDetailArguments &args) {
        guarded("open episode", [&] { AppNav::pushInTab(u"/episode"_s, navId, QVariant::fromValue(args)); });
    };
    s.openPlayer = [](const AppNav::EpisodePlayerRequest &request) {
        guarded("open player", [&] { AppNav::openEpisodePlayer(request); });
    };
    s.notify = [](QObject *context, const QString &title, const QString &message, int durationMs,
                   bool closePrevious) {
        QVariantMap options { { u"duration"_s, durationMs }, { u"closePrevious"_s, closePrevious } };
        if (!title.isEmpty())
            options.insert(u"title"_s, title);
        NoticeQueue::instance()->show(context, message, options);
    };
    s.translate = Gates::translator();
    return s;
}

ShowDetailPageServices ShowScreens::showDetailPageServices(int navId)
{
    auto &locator = ServiceLocator::instance();
    ShowDetailPageServices s;
    s.minorMode = &Gates::minorMode;
    QPointer<NetStateService> net(locator.find<NetStateService>());
    if (net)
        s.networkRestricted = [net] { return net && net->isRestricted(); };
    QPointer<TempPlaylistService> temp(locator.find<TempPlaylistService>());
    if (temp)
        s.playAll = [temp](QList<RssEpisode> episodes, QString feedUrl, bool newestFirst,
                        std::optional<QString> cover, QString showId, std::optional<QString> title) {
            if (temp)
                temp->enterAndPlay(std::move(episodes), std::move(feedUrl), newestFirst, std::move(cover),
                    std::move(showId), std::move(title));
        };
    s.openAuthor = [navId](const QString &author) {
        guarded("open author", [&] { AppNav::pushInTab(u"/author"_s, navId, author); });
    };
    s.openFeedback = [](const QString &showId, const QString &showTitle) {
        const QVariant args = QVariant::fromValue(FeedbackArguments::forShow(showId, showTitle));
        guarded("open feedback", [&] { AppNav::pushModal(u"/feedback"_s, args); });
    };
    return s;
}

AuthorShowsServices ShowScreens::authorShowsServices(int navId)
{
    AuthorShowsServices s;
    QPointer<PodcastApi> api(ServiceLocator::instance().find<PodcastApi>());
    s.listShowsByAuthor = [api](QString author) -> QCoro::Task<QList<AuthorShowItem>> {
        if (!api)
            throw std::runtime_error("no catalog API");
        QList<AuthorShowItem> items = co_await api->listShowsByAuthor(author);
        co_return items;
    };
    s.minorMode = &Gates::minorMode;
    s.openShow = [navId](const QString &showId) {
        guarded("open show", [&] { AppNav::pushInTab(u"/show"_s, navId, showId); });
    };
    s.translate = Gates::translator();
    return s;
}

ShowEpisodeActions *ShowScreens::createEpisodeActions(
    ShowDetailController *controller, const QVariant &navId, QObject *owner)
{
    return new ShowEpisodeActions(controller, episodeActionServices(tabOf(navId)), owner);
}

ShowDetailPageController *ShowScreens::createShowDetailPage(
    const QVariant &routeArgument, const QVariant &navId, QObject *owner)
{
    const int tab = tabOf(navId);
    ShowDetailController *detail = createShowDetail(Gates::unwrap(routeArgument), nullptr);
    auto *actions = new ShowEpisodeActions(detail, episodeActionServices(tab));
    auto *page = new ShowDetailPageController(detail, actions, showDetailPageServices(tab), owner);
    auto &locator = ServiceLocator::instance();
    if (auto *minor = locator.find<MinorModeService>())
        connect(
            minor, &MinorModeService::isEnabledChanged, page, &ShowDetailPageController::minorModeChanged);
    if (auto *net = locator.find<NetStateService>())
        connect(net, &NetStateService::stateChanged, page, &ShowDetailPageController::networkChanged);
    return page;
}

AuthorShowsController *ShowScreens::createAuthorShows(
    const QVariant &routeArgument, const QVariant &navId, QObject *owner)
{
    auto *c = new AuthorShowsController(authorShowsServices(tabOf(navId)),
        AuthorShowsController::readAuthor(Gates::unwrap(routeArgument)).value_or(QString()), owner);
    if (auto *minor = ServiceLocator::instance().find<MinorModeService>())
        connect(minor, &MinorModeService::isEnabledChanged, c, &AuthorShowsController::refreshVisible);
    c->reload();
    return c;
}

TranscriptBadgeSource *ShowScreens::transcriptBadges()
{
    if (m_badges)
        return m_badges;
    auto &locator = ServiceLocator::instance();
    QPointer<LanguageSettingsService> language(locator.find<LanguageSettingsService>());
    m_badges = new TranscriptBadgeSource(
        locator.find<TranscriptStatusStore>(),
        [language]() -> std::optional<QString> {
            if (!language)
                return std::nullopt;
            return language->nativeLang();
        },
        this);
    if (language)
        connect(language, &LanguageSettingsService::nativeLanguageChanged, m_badges.data(),
            &TranscriptBadgeSource::bump);
    return m_badges;
}
