#include "features/episode_detail/episode_screens.h"
#include "features/vocabulary/vocabulary_holder.h"

#include "app/screens/link_screens.h"
#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/detail_lookup/detail_lookup_launcher.h"
#include "features/notes/note_controller.h"
#include "features/notes/note_episode_source.h"
#include "features/player/player_expansion.h"
#include "models/feedback_arguments.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_debug_api.h"
#include "services/api/podcast_fave_api.h"
#include "services/audio/audio_player_service.h"
#include "services/catalog/takedown_service.h"
#include "services/language/language_settings_service.h"
#include "services/logger/log.h"
#include "services/podcast/podcast_feed_service.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/transcript_status_store.h"
#include "services/subtitle/transcription_controller.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"

#include <QDesktopServices>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {

// The navigator that holds `route`: one of the shell's tabs, else the root.
Navigator *navigatorOf(NavRoute *route)
{
    if (!route)
        return nullptr;
    for (int navId = 1; navId <= 3; ++navId)
        if (Navigator *nav = NestedNavigatorRegistry::find(navId); nav && nav->routes().contains(route))
            return nav;
    if (Navigator *root = AppNav::rootNavigator(); root && root->routes().contains(route))
        return root;
    return nullptr;
}

int navIdOf(Navigator *nav)
{
    for (int navId = 1; navId <= 3; ++navId)
        if (NestedNavigatorRegistry::find(navId) == nav)
            return navId;
    return 1;
}

} // namespace

EpisodeScreens *EpisodeScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new EpisodeScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

EpisodeDetailServices EpisodeScreens::services(QObject *routeObject)
{
    auto &locator = ServiceLocator::instance();
    EpisodeDetailServices s;
    s.player = locator.find<AudioPlayerService>();
    s.subtitles = locator.find<SubtitleController>();
    s.expansion = locator.find<PlayerExpansion>();
    s.takedowns = locator.find<TakedownService>();
    s.statuses = locator.find<TranscriptStatusStore>();
    s.faves = locator.find<PodcastFaveApi>();
    s.feeds = locator.find<PodcastFeedService>();
    if (QPointer<PodcastApi> catalog = locator.find<PodcastApi>()) {
        s.getShow = [catalog](QString showId) -> QCoro::Task<Show> {
            if (!catalog)
                throw std::runtime_error("no catalog API");
            Show show = co_await catalog->getShow(showId);
            co_return show;
        };
    }
    if (QPointer<TranscriptionController> transcription = locator.find<TranscriptionController>()) {
        s.setPlayerActive = [transcription](bool active) {
            if (transcription)
                transcription->setPlayerActive(active);
        };
    }
    s.signedIn = &Gates::signedIn;
    s.requireLogin = &Gates::requireLogin;
    if (QPointer<LanguageSettingsService> language = locator.find<LanguageSettingsService>())
        s.nativeLang = [language] { return language ? language->nativeLang() : QString(); };
    s.minorMode = &Gates::minorMode;

    QPointer<NavRoute> route = qobject_cast<NavRoute *>(routeObject);
    s.isCurrentRoute = [route] {
        Navigator *nav = navigatorOf(route);
        return nav && nav->top() == route && route->name() == u"/episode";
    };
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
    if (auto *links = ServiceLocator::instance().find<PodcastLinkService>()) {
        QPointer<PodcastLinkService> l(links);
        s.share = [l](const EpisodeDetailArguments &args) {
            if (!l)
                return;
            const RssEpisode &e = args.episode;
            LinkScreens::requestEpisodeShare(args.showId, e.guid,
                l->buildEpisodeLink(args.showId, e.guid, e.title, e.durationMs, e.publishedAt));
        };
    }
    if (ServiceLocator::instance().isRegistered<PodcastDebugApi>()) {
        s.toggleTakedown = [](const EpisodeDetailArguments &args, bool restore) {
            LinkScreens::requestEpisodeTakedown(args.showId, args.episode.guid, args.episode.title, restore);
        };
    }
    s.notify = [](const QString &message) { NoticeQueue::instance()->show(nullptr, message); };
    s.translate = Gates::translator();
    return s;
}

EpisodeDetailController *EpisodeScreens::createEpisodeDetail(
    const QVariant &routeArgument, QObject *route, QObject *owner)
{
    const QVariant args = Gates::unwrap(routeArgument);
    std::optional<EpisodeDetailArguments> parsed;
    if (args.metaType() == QMetaType::fromType<EpisodeDetailArguments>())
        parsed = args.value<EpisodeDetailArguments>();
    auto *controller = new EpisodeDetailController(services(route), parsed, owner);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

NotesSectionServices EpisodeScreens::notesServices()
{
    auto &locator = ServiceLocator::instance();
    NotesSectionServices s;
    s.signedIn = &Gates::signedIn;
    s.requireLogin = &Gates::requireLogin;
    if (QPointer<VocabularyHolder> vocabulary = locator.find<VocabularyHolder>())
        s.ensureVocabulary = [vocabulary]() -> SavedWordsSource * {
            return vocabulary ? vocabulary->controller() : nullptr;
        };
    if (NoteController *notes = ServiceLocator::instance().find<NoteController>()) {
        static QPointer<NoteEpisodeSource> source;
        if (!source || source->parent() != notes)
            source = new NoteEpisodeSource(notes, notes);
        s.notes = source;
    }
    if (QPointer<PodcastApi> api = locator.find<PodcastApi>()) {
        s.fetchStatuses = [api](QList<TranscriptRef> refs) -> QCoro::Task<QList<EpisodeTranscriptStatus>> {
            if (!api)
                throw std::runtime_error("no catalog API");
            QList<EpisodeTranscriptStatus> statuses = co_await api->getTranscriptStatuses(refs);
            co_return statuses;
        };
    }
    s.notify = [](const QString &message) { NoticeQueue::instance()->show(nullptr, message); };
    s.translate = Gates::translator();
    return s;
}

EpisodeNotesSectionController *EpisodeScreens::createNotesSection(
    const QString &showId, const QString &guid, QObject *owner)
{
    auto *controller = new EpisodeNotesSectionController(notesServices(), showId, guid, owner);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}
