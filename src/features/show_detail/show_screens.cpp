/*
 * Turns the services and functions in Inputs into the sets of callbacks that the show page, its
 * episode rows and the author page work with, and builds their controllers on top. The two page
 * factories settle the tab, read the route argument, fill the callbacks and start the loading.
 * Callbacks that use a service hold it in a QPointer and test it when called, so a call made after
 * the service is gone takes a fallback. Navigation goes through guarded, which logs a failure.
 * Minor mode and network state are pulled on demand, so the page controllers are also connected to
 * the matching change signals.
 */
#include "features/show_detail/show_screens.h"

#include "models/feedback_arguments.h"
#include "services/api/podcast_api.h"
#include "services/language/language_settings_service.h"
#include "services/logger/log.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/net_state/net_state_service.h"
#include "services/queue/play_queue_service.h"
#include "services/queue/temp_playlist_service.h"
#include "services/subtitle/show_transcribable_store.h"
#include "services/subtitle/transcript_status_store.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/qml_argument.h"
#include "shell/navigation/route_tables.h"
#include "shell/screens/built_screens.h"

using namespace Qt::StringLiterals;

namespace {

// Runs f and logs a std::exception with the action named in what, so a failed navigation does not
// unwind into the caller. Something thrown that does not derive from std::exception still passes
// through.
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
    // toInt gives 0 for a missing or non-numeric value, and that 0 goes through the same lookup as
    // a real id. An id NavIds does not list becomes the Discover tab.
    const int id = navId.toInt();
    return NavIds::indexOf(id) >= 0 ? id : NavIds::discover;
}

} // namespace

ShowScreens::ShowScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{
    QPointer<LanguageSettingsService> language(m_in.language);
    // The getter captures the QPointer instead of this object. Once the service is gone it returns
    // nullopt, which transcriptOriginalOnly treats like an unknown native language.
    m_badges = new TranscriptBadgeSource(
        m_in.statuses,
        [language]() -> std::optional<QString> {
            if (!language)
                return std::nullopt;
            return language->nativeLang();
        },
        this);
    // originalOnly depends on the native language as well as on the store, so a language change
    // has to raise the revision too; otherwise bindings would keep the answer for the old
    // language.
    if (language)
        connect(language, &LanguageSettingsService::nativeLanguageChanged, m_badges,
            &TranscriptBadgeSource::bump);
}

ShowScreens *ShowScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<ShowScreens>::forEngine();
}

void ShowScreens::install(ShowScreens *screens)
{
    BuiltScreens<ShowScreens>::install(screens);
}

ShowScreens *ShowScreens::installed()
{
    return BuiltScreens<ShowScreens>::installed();
}

ShowDetailServices ShowScreens::showDetailServices() const
{
    ShowDetailServices s;
    s.faves = m_in.faves;
    s.feeds = m_in.feeds;
    QPointer<PodcastApi> catalog(m_in.catalog);
    // The captured pointer lives in the closure, not in the coroutine frame, so it is read only
    // before the first suspension. showId is taken by value and therefore stays valid across the
    // co_await.
    s.getShow = [catalog](QString showId) -> QCoro::Task<Show> {
        if (!catalog)
            throw std::runtime_error("no catalog API");
        Show show = co_await catalog->getShow(showId);
        co_return show;
    };
    s.takedowns = m_in.takedowns;
    s.requireLogin = m_in.requireLogin;
    s.currentUserId = m_in.currentUserId;
    QPointer<ShowTranscribableStore> transcribable(m_in.transcribable);
    s.recordTranscribable = [transcribable](const QString &showId, bool flag) {
        if (transcribable)
            transcribable->put(showId, flag);
    };
    QPointer<TranscriptStatusStore> statuses(m_in.statuses);
    s.requestStatus = [statuses](const QString &showId, const QString &guid) {
        if (statuses)
            statuses->requestStatus(showId, guid);
    };
    QPointer<MinorModeService> minor(m_in.minorMode);
    // Reads the setting at each call, so a switch of minor mode counts without new services being
    // built. Without the service nothing is hidden.
    s.hideExplicit = [minor] { return minor && minor->isEnabled(); };
    s.translate = m_in.translate;
    return s;
}

ShowDetailController *ShowScreens::createShowDetail(const QVariant &routeArguments, QObject *owner) const
{
    // The argument is converted to a plain value before readShowId looks at it. If no id can be
    // read, the controller is still made and loaded, with an empty id.
    const QVariant args = QmlArgument::plain(routeArguments);
    auto *controller = new ShowDetailController(
        showDetailServices(), ShowDetailController::readShowId(args).value_or(QString()), owner);
    controller->loadShow();
    return controller;
}

ShowEpisodeActionServices ShowScreens::episodeActionServices(int navId) const
{
    ShowEpisodeActionServices s;
    QPointer<PlayQueueService> queue(m_in.queue);
    // The service is tested twice for different reasons: without a queue now, playNext stays unset
    // and a caller can see that the feature is absent; if the queue goes away later, the set
    // function answers false.
    if (queue)
        s.playNext = [queue](PlaybackRecord record) -> QCoro::Task<bool> {
            if (!queue)
                co_return false;
            const bool queued = co_await queue->playNext(std::move(record));
            co_return queued;
        };
    // navId is copied into the closure, so the episode opens in the tab the page was made for,
    // whichever tab is current by then.
    s.openEpisode = [navId](const EpisodeDetailArguments &args) {
        guarded("open episode", [&] { AppNav::pushInTab(u"/episode"_s, navId, QVariant::fromValue(args)); });
    };
    s.openPlayer = [](const AppNav::EpisodePlayerRequest &request) {
        guarded("open player", [&] { AppNav::openEpisodePlayer(request); });
    };
    s.notify = [](QObject *context, const QString &title, const QString &message, int durationMs,
                   bool closePrevious) {
        QVariantMap options { { u"duration"_s, durationMs }, { u"closePrevious"_s, closePrevious } };
        // An empty title leaves the key out instead of passing an empty text: a duration of 3000
        // with no title gives a map of just duration and closePrevious.
        if (!title.isEmpty())
            options.insert(u"title"_s, title);
        NoticeQueue::instance()->show(context, message, options);
    };
    s.translate = m_in.translate;
    return s;
}

ShowDetailPageServices ShowScreens::showDetailPageServices(int navId) const
{
    ShowDetailPageServices s;
    QPointer<MinorModeService> minor(m_in.minorMode);
    s.minorMode = [minor] { return minor && minor->isEnabled(); };
    QPointer<NetStateService> net(m_in.netState);
    // networkRestricted and playAll stay unset when their service is missing, whereas minorMode
    // above is set regardless and then answers false.
    if (net)
        s.networkRestricted = [net] { return net && net->isRestricted(); };
    QPointer<TempPlaylistService> temp(m_in.tempPlaylist);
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

AuthorShowsServices ShowScreens::authorShowsServices(int navId) const
{
    AuthorShowsServices s;
    QPointer<PodcastApi> api(m_in.catalog);
    s.listShowsByAuthor = [api](QString author) -> QCoro::Task<QList<AuthorShowItem>> {
        // The exception is kept in the task and rethrown where it is awaited, so a missing API can
        // be told apart from an author with no shows.
        if (!api)
            throw std::runtime_error("no catalog API");
        QList<AuthorShowItem> items = co_await api->listShowsByAuthor(author);
        co_return items;
    };
    QPointer<MinorModeService> minor(m_in.minorMode);
    s.minorMode = [minor] { return minor && minor->isEnabled(); };
    s.openShow = [navId](const QString &showId) {
        guarded("open show", [&] { AppNav::pushInTab(u"/show"_s, navId, showId); });
    };
    s.translate = m_in.translate;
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
    // createShowDetail already starts the show load, before the actions and the page controller
    // exist. Both are then built over this one controller and the same tab.
    ShowDetailController *detail = createShowDetail(routeArgument, nullptr);
    auto *actions = new ShowEpisodeActions(detail, episodeActionServices(tab));
    auto *page = new ShowDetailPageController(detail, actions, showDetailPageServices(tab), owner);
    // The page's services only answer when asked, so these connections tell it when to ask again.
    // With page as the receiver, Qt drops them when the page is destroyed.
    if (m_in.minorMode)
        connect(m_in.minorMode, &MinorModeService::isEnabledChanged, page,
            &ShowDetailPageController::minorModeChanged);
    if (m_in.netState)
        connect(
            m_in.netState, &NetStateService::stateChanged, page, &ShowDetailPageController::networkChanged);
    return page;
}

AuthorShowsController *ShowScreens::createAuthorShows(
    const QVariant &routeArgument, const QVariant &navId, QObject *owner)
{
    auto *c = new AuthorShowsController(authorShowsServices(tabOf(navId)),
        AuthorShowsController::readAuthor(QmlArgument::plain(routeArgument)).value_or(QString()), owner);
    if (m_in.minorMode)
        connect(
            m_in.minorMode, &MinorModeService::isEnabledChanged, c, &AuthorShowsController::refreshVisible);
    // Loading starts last, after the minor mode connection is in place, so a switch during the
    // load also reaches refreshVisible.
    c->reload();
    return c;
}
