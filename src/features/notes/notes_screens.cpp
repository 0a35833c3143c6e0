/*
 * Builds the controllers behind the notes list and the note detail, and supplies the functions
 * they use for navigation, playback, notices and translation. A create method gathers these from
 * m_in and the app's navigation, makes the controller with the caller's owner as parent and keeps
 * it out of the QML engine's hands. The navigation functions look at the app when they are called,
 * not when the controller is made.
 */
#include "features/notes/notes_screens.h"

#include "features/notes/note_controller.h"
#include "services/logger/log.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/qml_argument.h"
#include "shell/navigation/route_tables.h"
#include "shell/navigation/shell_hooks.h"
#include "shell/screens/built_screens.h"
#include "utils/note_text.h"

#include <QCoroFuture>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace {
// Fills the player request from what the note itself carries. Missing text fields become empty
// strings, except the title, which falls back to the note's sentence.
void openInPlayer(const PodcastNote &note, qint64 positionMs)
{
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
    // A failed opening is logged here, so a standard exception doesn't reach the caller of
    // openEpisode.
    try {
        AppNav::openEpisodePlayer(r);
    } catch (const std::exception &e) {
        Log::warning(u"[notes] open episode failed: "_s + QString::fromUtf8(e.what()));
    }
}
} // namespace

NotesScreens::NotesScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{
    // The default is set once here, so detailServices() can pass openEpisode on without checking
    // it.
    if (!m_in.openEpisode)
        m_in.openEpisode = &openInPlayer;
}

NotesScreens *NotesScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<NotesScreens>::forEngine();
}

void NotesScreens::install(NotesScreens *screens)
{
    BuiltScreens<NotesScreens>::install(screens);
}

NotesListController::Services NotesScreens::listServices() const
{
    NotesListController::Services s;
    s.notes = m_in.notes;
    // Asked anew on each call, so a change of window width counts at once. The layout must be wide
    // and the vocabulary tab's navigator registered.
    s.canOpenInPane = [] { return AppNav::isWide() && NestedNavigatorRegistry::find(NavIds::vocabulary); };
    // The lambda captures nothing, because a coroutine reaches captures through the closure, which
    // may be gone after a suspension. The note is a reference for the same concern: it is copied
    // into the QVariant before the first wait and not read afterwards.
    s.openInPane = [](const PodcastNote &note) -> QCoro::Task<> {
        QPointer<NavRoute> route
            = AppNav::pushInTab(u"/note"_s, NavIds::vocabulary, QVariant::fromValue(note), true);
        // With no route there is no page to wait for, so the task completes at once.
        if (!route)
            co_return;
        // The future is held in the coroutine itself, so the wait doesn't depend on the route
        // object, which may be deleted as its page closes.
        QFuture<QVariant> done = route->resultFuture();
        co_await done;
    };
    s.clearPane = [] { AppNav::clearTabPane(); };
    s.signedIn = m_in.signedIn;
    s.notify = [](const QString &message) { NoticeQueue::instance()->show(nullptr, message); };
    s.translate = m_in.translate;
    return s;
}

NoteDetailController::Services NotesScreens::detailServices() const
{
    NoteDetailController::Services s;
    s.notes = m_in.notes;
    s.openEpisode = m_in.openEpisode;
    s.notify = [](const QString &message) { NoticeQueue::instance()->show(nullptr, message); };
    s.translate = m_in.translate;
    return s;
}

NotesListController *NotesScreens::createNotesList(const QVariant &, int, QObject *owner) const
{
    auto *c = new NotesListController(listServices(), owner);
    // The garbage collector must not delete an object that a QObject parent owns, so its lifetime
    // follows the owner.
    QQmlEngine::setObjectOwnership(c, QQmlEngine::CppOwnership);
    return c;
}

NoteDetailController *NotesScreens::createNoteDetail(const QVariant &routeArgument, int, QObject *owner) const
{
    const QVariant arg = QmlArgument::plain(routeArgument);
    PodcastNote note;
    // The type must be exactly PodcastNote, which is why the argument is made plain first. An
    // argument that is neither a note nor a string leaves the note empty, with no id.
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
