#pragma once

#include "features/screen_lookup/screen_lookup_controller.h"
#include "features/screen_lookup/screen_lookup_section_controller.h"

class DictionarySettingsService;
class LocalizationService;
class ScreenLookupAppearanceBridge;
struct StoragePaths;

// The app's pieces of screen lookup that join the controller with screens and assets.
namespace ScreenLookupEntryPoints {

// The pronouncer, the app's texts, the issue dialog, the interaction script and the panel's
// MDict page.
ScreenLookupController::Options appOptions(DictionarySettingsService *settings, const QString &glimraHost,
    const StoragePaths &paths, QObject *owner);

// "Screen Lookup shortcut is unavailable" over the current pane; true for "Change".
QCoro::Task<bool> showIssueDialog(ScreenLookupIssue issue);

// The script the panel's MDict page runs (the bridge and the interaction script of the app's
// assets); none when a part is missing.
std::optional<QString> interactionScript();

// The panel's page of an MDict entry: the app's MDict entry document (MdictDocument::build).
std::optional<QString> panelPage(const ScreenLookupController::MdictPageRequest &request);

// Sends the theme and texts to the panel now and on every change of either.
ScreenLookupAppearanceBridge *startAppearanceBridge(
    ScreenLookupController *controller, LocalizationService *localization, QObject *owner);

// The settings section's platform, texts and language.
ScreenLookupSectionController::Options sectionOptions();

} // namespace ScreenLookupEntryPoints
