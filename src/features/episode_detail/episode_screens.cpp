/*
 * Turns the app's services into the callback structs that the episode page and its notes section
 * run on, and builds the two controllers for QML. The callbacks hold guarded pointers and copies
 * of the input functions, so a controller keeps the wiring it was made with when setInputs swaps
 * the inputs later. Navigation works from the page's route: the navigator that holds it is looked
 * up at the time of each call, and from it come the tab id and the page that is replaced. A
 * feature whose service is null gets no callback.
 */
#include "features/episode_detail/episode_screens.h"

#include "features/detail_lookup/detail_lookup_launcher.h"
#include "features/notes/note_controller.h"
#include "features/notes/note_episode_source.h"
#include "features/player/player_expansion.h"
#include "features/vocabulary/vocabulary_holder.h"
#include "models/feedback_arguments.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_fave_api.h"
#include "services/audio/audio_player_service.h"
#include "services/catalog/takedown_service.h"
#include "services/language/language_settings_service.h"
#include "services/links/podcast_link_service.h"
#include "services/logger/log.h"
#include "services/podcast/podcast_feed_service.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/transcript_status_store.h"
#include "services/subtitle/transcription_controller.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/qml_argument.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"
#include "shell/screens/built_screens.h"

#include <QDesktopServices>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {

// The navigator that holds `route`: one of the shell's tabs, else the root.
Navigator *navigatorOf(NavRoute *route)
{
    // The callbacks keep the route in a QPointer, so a page that is already destroyed arrives here
    // as null.
    if (!route)
        return nullptr;
    for (int navId = 1; navId <= 3; ++navId)
        if (Navigator *nav = NestedNavigatorRegistry::find(navId); nav && nav->routes().contains(route))
            return nav;
    // The root is asked last, so a route found in a tab is reported with that tab's navigator.
    if (Navigator *root = AppNav::rootNavigator(); root && root->routes().contains(route))
        return root;
    return nullptr;
}

int navIdOf(Navigator *nav)
{
    for (int navId = 1; navId <= 3; ++navId)
        if (NestedNavigatorRegistry::find(navId) == nav)
            return navId;
    // The root navigator is not one of tabs 1 to 3, so a page shown on it opens its show and
    // author in tab 1.
    return 1;
}

} // namespace

EpisodeScreens::EpisodeScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

EpisodeScreens *EpisodeScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<EpisodeScreens>::forEngine();
}

void EpisodeScreens::install(EpisodeScreens *screens)
{
    BuiltScreens<EpisodeScreens>::install(screens);
}

EpisodeScreens *EpisodeScreens::installed()
{
    return BuiltScreens<EpisodeScreens>::installed();
}

void EpisodeScreens::setInputs(Inputs inputs)
{
    m_in = std::move(inputs);
    // The pointer is forgotten, not deleted: the old source belongs to its note controller, and
    // sections made earlier still use it. Without the clear, notesServices would go on handing out
    // the source of the old controller.
    m_noteSource.clear();
}

EpisodeDetailServices EpisodeScreens::services(QObject *routeObject) const
{
    EpisodeDetailServices s;
    s.player = m_in.player;
    s.subtitles = m_in.subtitles;
    s.expansion = m_in.expansion;
    s.takedowns = m_in.takedowns;
    s.statuses = m_in.statuses;
    s.faves = m_in.faves;
    s.feeds = m_in.feeds;
    // The pointer is tested twice: here to decide whether the callback exists, and at call time
    // because the API may be gone by then. The coroutine then throws, so the awaiting caller sees
    // a failure and not an empty Show.
    if (QPointer<PodcastApi> catalog = m_in.catalog) {
        s.getShow = [catalog](QString showId) -> QCoro::Task<Show> {
            if (!catalog)
                throw std::runtime_error("no catalog API");
            Show show = co_await catalog->getShow(showId);
            co_return show;
        };
    }
    if (QPointer<TranscriptionController> transcription = m_in.transcription) {
        s.setPlayerActive = [transcription](bool active) {
            if (transcription)
                transcription->setPlayerActive(active);
        };
    }
    s.signedIn = m_in.signedIn;
    s.requireLogin = m_in.requireLogin;
    if (QPointer<LanguageSettingsService> language = m_in.language)
        s.nativeLang = [language] { return language ? language->nativeLang() : QString(); };
    s.minorMode = m_in.minorMode;

    // The cast gives null for an object that is not a NavRoute; isCurrentRoute then answers false
    // and replacePage does nothing.
    QPointer<NavRoute> route = qobject_cast<NavRoute *>(routeObject);
    s.isCurrentRoute = [route] {
        Navigator *nav = navigatorOf(route);
        return nav && nav->top() == route && route->name() == u"/episode";
    };
    // Precondition: the page is on top of its navigator, which isCurrentRoute tells, since
    // replaceTop swaps the top route and not `route` by name. When the tab has no "/episode" entry
    // the current page stays.
    s.replacePage = [route](const EpisodeDetailArguments &args) {
        Navigator *nav = navigatorOf(route);
        if (!nav)
            return;
        const int navId = navIdOf(nav);
        const auto spec = TabRoutes::find(navId, u"/episode"_s);
        if (!spec)
            return;
        const QVariant arguments = QVariant::fromValue(args);
        auto *next = new NavRoute(u"/episode"_s, arguments);
        next->setPageUrl(PageUrls::resolve(spec->page));
        next->setTransition(NavRoute::Transition::None);
        // The route itself keeps the raw arguments, while the page gets them in the form that the
        // tab's route entry reads them into.
        next->setPageProperties({ { u"argument"_s, TabRoutes::readArgument(spec->argument, arguments) },
            { u"navId"_s, navId }, { u"pageName"_s, u"EpisodeDetailPage"_s } });
        nav->replaceTop(next);
    };
    s.applyPreferredPlayerMode = [] { AppNav::applyPreferredPlayerMode(); };
    // The show and the author open in the episode page's own tab.
    s.openShow = [route](const QString &showId) {
        try {
            AppNav::pushInTab(u"/show"_s, navIdOf(navigatorOf(route)), showId);
        } catch (const NavigationError &e) {
            Log::warning(u"Open show failed: "_s + QString::fromUtf8(e.what()));
        }
    };
    s.openAuthor = [route](const QString &author) {
        try {
            AppNav::pushInTab(u"/author"_s, navIdOf(navigatorOf(route)), author);
        } catch (const NavigationError &e) {
            Log::warning(u"Open author failed: "_s + QString::fromUtf8(e.what()));
        }
    };
    s.openUrl = [](const QUrl &url) {
        // Web links go through the app's opener (tests record it); mail links to the mail client.
        if (url.scheme() == u"mailto")
            QDesktopServices::openUrl(url);
        else
            DetailLookupLauncher::instance()->openLink(url.toString());
    };
    s.openFeedback = [](const EpisodeDetailArguments &args) {
        const FeedbackArguments feedback = FeedbackArguments::forEpisode(
            args.showId, args.showTitleText(), args.episode.guid, args.episode.title);
        AppNav::pushModal(u"/feedback"_s, QVariant::fromValue(feedback));
    };
    // Sharing needs both the link builder and the share sheet; with either one missing the
    // callback stays unset.
    if (m_in.links && m_in.requestShare) {
        QPointer<PodcastLinkService> l(m_in.links);
        s.share = [l, request = m_in.requestShare](const EpisodeDetailArguments &args) {
            if (!l)
                return;
            const RssEpisode &e = args.episode;
            request(args.showId, e.guid,
                l->buildEpisodeLink(args.showId, e.guid, e.title, e.durationMs, e.publishedAt));
        };
    }
    if (m_in.requestTakedown) {
        s.toggleTakedown
            = [request = m_in.requestTakedown](const EpisodeDetailArguments &args, bool restore) {
                  request(args.showId, args.episode.guid, args.episode.title, restore);
              };
    }
    s.notify = [](const QString &message) { NoticeQueue::instance()->show(nullptr, message); };
    s.translate = m_in.translate;
    return s;
}

EpisodeDetailController *EpisodeScreens::createEpisodeDetail(
    const QVariant &routeArgument, QObject *route, QObject *owner)
{
    const QVariant args = QmlArgument::plain(routeArgument);
    std::optional<EpisodeDetailArguments> parsed;
    // The type must match exactly. QVariant::value would turn any other type into
    // default-constructed arguments, and the controller could not tell a wrong argument from a
    // real episode; `parsed` stays empty instead.
    if (args.metaType() == QMetaType::fromType<EpisodeDetailArguments>())
        parsed = args.value<EpisodeDetailArguments>();
    auto *controller = new EpisodeDetailController(services(route), parsed, owner);
    // QML may claim an object returned from an invokable method and collect it as garbage. This
    // keeps its lifetime with `owner`.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

NotesSectionServices EpisodeScreens::notesServices()
{
    NotesSectionServices s;
    s.signedIn = m_in.signedIn;
    s.requireLogin = m_in.requireLogin;
    if (QPointer<VocabularyHolder> vocabulary = m_in.vocabulary)
        s.ensureVocabulary = [vocabulary]() -> SavedWordsSource * {
            return vocabulary ? vocabulary->controller() : nullptr;
        };
    if (NoteController *notes = m_in.notes) {
        // One source serves the sections made over the same note controller. As a child of that
        // controller it is destroyed with it, which resets the QPointer, so the next call that has
        // a controller makes a new one.
        if (!m_noteSource)
            m_noteSource = new NoteEpisodeSource(notes, notes);
        s.notes = m_noteSource;
    }
    if (QPointer<PodcastApi> api = m_in.catalog) {
        // The list is taken by value because a coroutine may outlive its caller's variables while
        // it waits for the reply.
        s.fetchStatuses = [api](QList<TranscriptRef> refs) -> QCoro::Task<QList<EpisodeTranscriptStatus>> {
            if (!api)
                throw std::runtime_error("no catalog API");
            QList<EpisodeTranscriptStatus> statuses = co_await api->getTranscriptStatuses(refs);
            co_return statuses;
        };
    }
    s.notify = [](const QString &message) { NoticeQueue::instance()->show(nullptr, message); };
    s.translate = m_in.translate;
    return s;
}

EpisodeNotesSectionController *EpisodeScreens::createNotesSection(
    const QString &showId, const QString &guid, QObject *owner)
{
    auto *controller = new EpisodeNotesSectionController(notesServices(), showId, guid, owner);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}
