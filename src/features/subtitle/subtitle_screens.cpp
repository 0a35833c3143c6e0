/*
 * Builds the stage controller and the list model for QML from one stored set of service pointers
 * and callbacks. Each create call copies what it needs into a fresh dependency struct, turning a
 * service that is present into a callback and leaving the callback empty otherwise, which switches
 * that feature off in the list or stage. The callbacks guard the services they use with QPointer,
 * since they can run long after the create call. The dictionary and explain callbacks start
 * coroutines that nobody awaits, so they log their own failures.
 */
#include "features/subtitle/subtitle_screens.h"

#include "features/dictionary/dictionary_controller.h"
#include "features/dictionary/dictionary_presenter.h"
#include "features/explain/explain_sheet_flow.h"
#include "features/notes/note_controller.h"
#include "features/notes/note_save_flow.h"
#include "services/api/podcast_debug_api.h"
#include "services/api/podcast_explain_api.h"
#include "services/audio/audio_player_service.h"
#include "services/auth/auth_controller.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/language/language_settings_service.h"
#include "services/logger/log.h"
#include "services/subtitle/show_transcribable_store.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/subtitle_settings_service.h"
#include "services/subtitle/transcription_controller.h"
#include "shell/layout/notice_queue.h"
#include "shell/navigation/app_nav.h"
#include "shell/screens/built_screens.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

// An object returned to QML from an invokable may otherwise be taken over by the JavaScript
// collector when it has no parent. With C++ ownership set, only the parent's destruction or an
// explicit delete ends it.
template<typename T> static T *owned(T *object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

SubtitleScreens::SubtitleScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

SubtitleScreens *SubtitleScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<SubtitleScreens>::forEngine();
}

void SubtitleScreens::install(SubtitleScreens *screens)
{
    BuiltScreens<SubtitleScreens>::install(screens);
}

SubtitleScreens *SubtitleScreens::installed()
{
    return BuiltScreens<SubtitleScreens>::installed();
}

void SubtitleScreens::setInputs(Inputs inputs)
{
    m_in = std::move(inputs);
}

SubtitleStageController *SubtitleScreens::createStage(QObject *owner) const
{
    SubtitleStageController::Services s;
    s.player = m_in.player;
    s.subtitles = m_in.subtitles;
    s.settings = m_in.settings;
    s.auth = m_in.auth;
    s.transcription = m_in.transcription;
    s.transcribable = m_in.transcribable;
    s.devMode = m_in.devMode;
    s.language = m_in.language;
    if (auto *debug = m_in.debug) {
        QPointer<PodcastDebugApi> api(debug);
        s.triggerTranslation = [api](QString episodeId) -> QCoro::Task<> {
            // Throwing makes a vanished service look like a failed request to whoever awaits the
            // task. `api` is a capture and lives in the closure, not in the coroutine frame, so
            // use it only before the first suspension.
            if (!api)
                throw std::runtime_error("debug api gone");
            co_await api->triggerEpisodeTranslation(episodeId);
        };
    }
    s.requireLogin = m_in.requireLogin;
    return owned(new SubtitleStageController(std::move(s), owner));
}

SubtitleListModel *SubtitleScreens::createList(QObject *owner) const
{
    SubtitleListModel::Dependencies d;
    d.controller = m_in.subtitles;
    if (auto *presenter = m_in.presenter) {
        QPointer<DictionaryPresenter> p(presenter);
        d.showDictionaryLookup = [p](QObject *context, DictionaryLookupRequest request) {
            if (!p)
                return;
            // The coroutine lambda captures nothing and takes everything as parameters, because
            // parameters are copied into the coroutine frame while captures would die with this
            // temporary lambda at the end of the statement. The QPointer to the context lets it
            // become null if the item goes away meanwhile.
            [](QPointer<DictionaryPresenter> p, QPointer<QObject> context,
                DictionaryLookupRequest request) -> QCoro::Task<> {
                try {
                    co_await p->showDictionaryLookup(context, std::move(request));
                } catch (const std::exception &e) {
                    Log::warning(u"[subtitle] word lookup failed: "_s + QString::fromUtf8(e.what()));
                }
            }(p, context, std::move(request));
        };
        d.lookedUpWordSource = presenter->controller();
    }
    d.requireLogin = m_in.requireLogin;
    // Without a note controller both signedIn and saveNote stay unset, so the list offers no note
    // action.
    if (NoteController *notes = m_in.notes) {
        QPointer<NoteController> n(notes);
        d.notes = notes;
        d.signedIn = m_in.signedIn;
        d.saveNote = [n, requireLogin = m_in.requireLogin, translate = m_in.translate](
                         QObject *context, ExplainSubject subject) {
            NoteSaveFlow::Hooks hooks;
            hooks.requireLogin = requireLogin;
            hooks.askAnnotation = &NoteSaveFlow::askAnnotation;
            // The message is shown as it comes, as the flow gets `translate` as a hook of its own;
            // the explain sheet's notify below receives a key and translates it here.
            hooks.notify = [](QObject *context, const QString &message) {
                NoticeQueue::instance()->show(context, message);
            };
            hooks.translate = translate;
            NoteSaveFlow::saveSentence(n, context, std::move(subject), std::move(hooks));
        };
    }
    if (auto *explain = m_in.explain) {
        QPointer<PodcastExplainApi> api(explain);
        QPointer<NoteController> notes(m_in.notes);
        QPointer<LanguageSettingsService> language(m_in.language);
        QPointer<AudioPlayerService> player(m_in.player);
        d.showExplainSheet = [api, notes, language, player, requireLogin = m_in.requireLogin,
                                 translate = m_in.translate](QObject *context, ExplainSubject subject) {
            // The dependencies are filled at each tap, not when the list is made, so a service
            // destroyed in between arrives as null. Notes and player may be null from the start;
            // only the explain service decides whether the sheet is offered.
            ExplainSheetFlow::Deps deps;
            deps.requireLogin = requireLogin;
            deps.api = api;
            deps.notes = notes;
            // Checked twice: here to leave the callback unset without a language service, and
            // inside the callback because the service may go away while the sheet is open, which
            // then gives an empty string.
            if (language)
                deps.nativeLang = [language] { return language ? language->nativeLang() : QString(); };
            deps.player = player;
            deps.hooks.askAnnotation = &NoteSaveFlow::askAnnotation;
            deps.hooks.notify = [translate](QObject *context, const QString &key) {
                NoticeQueue::instance()->show(context, translate(key));
            };
            // Parameters instead of captures, for the same lifetime reason as the word lookup
            // above.
            [](QPointer<QObject> context, ExplainSubject subject,
                ExplainSheetFlow::Deps deps) -> QCoro::Task<> {
                try {
                    co_await ExplainSheetFlow::show(context, std::move(subject), std::move(deps));
                } catch (const std::exception &e) {
                    Log::warning(u"[explain] sheet failed: "_s + QString::fromUtf8(e.what()));
                }
            }(context, std::move(subject), std::move(deps));
        };
    }
    return owned(new SubtitleListModel(std::move(d), owner));
}
