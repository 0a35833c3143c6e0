/*
 * Wires the word lookup to the rest of the app by filling structs of callbacks, one for the
 * pronouncer and one for the clipboard offer. The callbacks run long after these functions return,
 * so they hold QObjects through QPointer and other values by copy.
 */
#include "features/dictionary/dictionary_entry_points.h"

#include "features/dictionary/dictionary_controller.h"
#include "features/dictionary/dictionary_presenter.h"
#include "features/dictionary/qt_speech_engine.h"
#include "services/audio/audio_cache.h"
#include "services/audio/streaming_audio_engine.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/tts/word_pronouncer.h"
#include "utils/storage_paths.h"

#include <QPointer>

namespace DictionaryEntryPoints {

WordPronouncer *makePronouncer(DictionarySettingsService *settingsObject, const QString &glimraHost,
    const StoragePaths &paths, QObject *parent)
{
    QPointer<DictionarySettingsService> settings(settingsObject);
    WordPronouncer::Dependencies deps;
    // Read at each call, so a changed setting applies without rebuilding the pronouncer. Once the
    // settings object is gone, no accent is given.
    deps.accent = [settings]() -> std::optional<PronunciationAccent> {
        if (settings)
            return settings->accent();
        return std::nullopt;
    };
    deps.glimraHost = glimraHost;
    // `paths` is captured by copy because the caller's reference may be dead when the factory
    // runs. Each call makes a fresh engine.
    deps.clipPlayer = [paths]() -> AudioEngine * { return new StreamingAudioEngine(AudioCache(paths)); };
    deps.speechEngine = []() -> SpeechEngine * { return new QtSpeechEngine(); };
    return new WordPronouncer(std::move(deps), parent);
}

ClipboardLookupService::Operations clipboardOperations(
    DictionaryController *controllerObject, DictionaryPresenter *presenterObject)
{
    QPointer<DictionaryController> controller(controllerObject);
    QPointer<DictionaryPresenter> presenter(presenterObject);
    ClipboardLookupService::Operations ops = ClipboardLookupService::defaultOperations();
    ops.lookupOpen = [controller] { return controller && controller->lookupOpen(); };
    // The empty anchor leaves the request without a tap position, and `false` turns off adding the
    // word to the vocabulary.
    ops.openLookup = [presenter](QObject *context, const QString &word) {
        if (presenter)
            presenter->show(context, word, {}, false);
    };
    return ops;
}

} // namespace DictionaryEntryPoints
