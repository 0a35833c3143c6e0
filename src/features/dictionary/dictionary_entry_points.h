#pragma once

#include "features/clipboard_lookup/clipboard_lookup_service.h"

#include <QString>

class DictionaryController;
class DictionaryPresenter;
class DictionarySettingsService;
class WordPronouncer;
struct StoragePaths;

// The app's pieces of the word lookup that join services with screens.
namespace DictionaryEntryPoints {

// Glimra clips through the streaming audio engine (caching under `paths`), then Qt
// TextToSpeech; the accent follows the settings.
WordPronouncer *makePronouncer(DictionarySettingsService *settings, const QString &glimraHost,
    const StoragePaths &paths, QObject *parent);

// The clipboard offer's defaults, with the open-lookup test and the card opener of the
// dictionary controller and the presenter.
ClipboardLookupService::Operations clipboardOperations(
    DictionaryController *controller, DictionaryPresenter *presenter);

} // namespace DictionaryEntryPoints
