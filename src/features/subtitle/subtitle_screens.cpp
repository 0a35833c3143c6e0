#include "features/subtitle/subtitle_screens.h"

#include "app/service_locator.h"
#include "app/wiring/gates.h"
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

#include <QQmlEngine>

using namespace Qt::StringLiterals;

template<typename T> static T *owned(T *object)
{
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

SubtitleScreens *SubtitleScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new SubtitleScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

SubtitleStageController *SubtitleScreens::createStage(QObject *owner) const
{
    auto &locator = ServiceLocator::instance();
    SubtitleStageController::Services s;
    s.player = locator.find<AudioPlayerService>();
    s.subtitles = locator.find<SubtitleController>();
    s.settings = locator.find<SubtitleSettingsService>();
    s.auth = locator.find<AuthController>();
    s.transcription = locator.find<TranscriptionController>();
    s.transcribable = locator.find<ShowTranscribableStore>();
    s.devMode = locator.find<DevModeService>();
    s.language = locator.find<LanguageSettingsService>();
    if (auto *debug = locator.find<PodcastDebugApi>()) {
        QPointer<PodcastDebugApi> api(debug);
        s.triggerTranslation = [api](QString episodeId) -> QCoro::Task<> {
            if (!api)
                throw std::runtime_error("debug api gone");
            co_await api->triggerEpisodeTranslation(episodeId);
        };
    }
    s.requireLogin = &Gates::requireLogin;
    return owned(new SubtitleStageController(std::move(s), owner));
}

SubtitleListModel *SubtitleScreens::createList(QObject *owner) const
{
    auto &locator = ServiceLocator::instance();
    SubtitleListModel::Dependencies d;
    d.controller = locator.find<SubtitleController>();
    if (auto *presenter = locator.find<DictionaryPresenter>()) {
        QPointer<DictionaryPresenter> p(presenter);
        d.showDictionaryLookup = [p](QObject *context, DictionaryLookupRequest request) {
            if (!p)
                return;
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
    d.requireLogin = &Gates::requireLogin;
    if (NoteController *notes = ServiceLocator::instance().find<NoteController>()) {
        QPointer<NoteController> n(notes);
        d.notes = notes;
        d.signedIn = &Gates::signedIn;
        d.saveNote = [n](QObject *context, ExplainSubject subject) {
            NoteSaveFlow::Hooks hooks;
            hooks.requireLogin = &Gates::requireLogin;
            hooks.askAnnotation = &NoteSaveFlow::askAnnotation;
            hooks.notify = [](QObject *context, const QString &message) {
                NoticeQueue::instance()->show(context, message);
            };
            hooks.translate = Gates::translator();
            NoteSaveFlow::saveSentence(n, context, std::move(subject), std::move(hooks));
        };
    }
    if (auto *explain = locator.find<PodcastExplainApi>()) {
        QPointer<PodcastExplainApi> api(explain);
        d.showExplainSheet = [api](QObject *context, ExplainSubject subject) {
            auto &locator = ServiceLocator::instance();
            ExplainSheetFlow::Deps deps;
            deps.requireLogin = &Gates::requireLogin;
            deps.api = api;
            deps.notes = ServiceLocator::instance().find<NoteController>();
            if (auto *language = locator.find<LanguageSettingsService>()) {
                QPointer<LanguageSettingsService> l(language);
                deps.nativeLang = [l] { return l ? l->nativeLang() : QString(); };
            }
            deps.player = locator.find<AudioPlayerService>();
            deps.hooks.askAnnotation = &NoteSaveFlow::askAnnotation;
            deps.hooks.notify = [translate = Gates::translator()](QObject *context, const QString &key) {
                NoticeQueue::instance()->show(context, translate(key));
            };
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
