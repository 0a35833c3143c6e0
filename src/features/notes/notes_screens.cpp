#include "features/notes/notes_screens.h"

#include "app/service_locator.h"
#include "app/wiring/gates.h"
#include "features/notes/note_controller.h"
#include "services/logger/log.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"
#include "utils/note_text.h"

#include <QCoroFuture>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

NotesScreens *NotesScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new NotesScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

NoteController *NotesScreens::noteController()
{
    return ServiceLocator::instance().find<NoteController>();
}

NotesListController::Services NotesScreens::listServices()
{
    NotesListController::Services s;
    s.notes = noteController();
    s.canOpenInPane = [] { return AppNav::isWide() && NestedNavigatorRegistry::find(NavIds::vocabulary); };
    s.openInPane = [](const PodcastNote &note) -> QCoro::Task<> {
        QPointer<NavRoute> route
            = AppNav::pushInTab(u"/note"_s, NavIds::vocabulary, QVariant::fromValue(note), true);
        if (!route)
            co_return;
        QFuture<QVariant> done = route->resultFuture();
        co_await done;
    };
    s.clearPane = [] { AppNav::clearTabPane(); };
    s.signedIn = &Gates::signedIn;
    s.notify = [](const QString &message) { NoticeQueue::instance()->show(nullptr, message); };
    s.translate = Gates::translator();
    return s;
}

namespace {
NotesScreens::EpisodeOpener &episodeOpener()
{
    static NotesScreens::EpisodeOpener opener;
    return opener;
}
} // namespace

void NotesScreens::setEpisodeOpener(EpisodeOpener opener)
{
    episodeOpener() = std::move(opener);
}

NoteDetailController::Services NotesScreens::detailServices()
{
    NoteDetailController::Services s;
    s.notes = noteController();
    s.openEpisode = [](const PodcastNote &note, qint64 positionMs) {
        if (episodeOpener()) {
            episodeOpener()(note, positionMs);
            return;
        }
        AppNav::EpisodePlayerRequest r;
        r.episode.guid = note.rssGuid.value_or(QString());
        r.episode.title = note.episodeTitle.value_or(note.sentence);
        r.episode.audioUrl = note.audioUrl.value_or(QString());
        r.episode.durationMs = note.episodeDurationMs;
        r.coverUrl = note.showCoverUrl.value_or(QString());
        r.showId = note.showId.value_or(QString());
        r.showTitle = note.showTitle.value_or(QString());
        r.startAtMs = positionMs;
        r.replaceStack = true;
        try {
            AppNav::openEpisodePlayer(r);
        } catch (const std::exception &e) {
            Log::warning(u"[notes] open episode failed: "_s + QString::fromUtf8(e.what()));
        }
    };
    s.notify = [](const QString &message) { NoticeQueue::instance()->show(nullptr, message); };
    s.translate = Gates::translator();
    return s;
}

NotesListController *NotesScreens::createNotesList(const QVariant &, int, QObject *owner)
{
    auto *c = new NotesListController(listServices(), owner);
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    return c;
}

NoteDetailController *NotesScreens::createNoteDetail(const QVariant &routeArgument, int, QObject *owner)
{
    const QVariant arg = Gates::unwrap(routeArgument);
    PodcastNote note;
    if (arg.metaType() == QMetaType::fromType<PodcastNote>())
        note = arg.value<PodcastNote>();
    else if (arg.typeId() == QMetaType::QString)
        note.id = arg.toString(); // a bare id: the detail fetches the note

    auto *c = new NoteDetailController(detailServices(), note, owner);
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    return c;
}

QString NotesScreens::highlightHtml(const QString &sentence, const QString &target, const QString &color)
{
    return NoteText::highlightedHtml(sentence, target, color);
}
