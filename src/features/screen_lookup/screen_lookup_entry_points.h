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

// The script every MDict page runs, from the app's assets; none when it is not there.
std::optional<QString> interactionScript();

// The panel's page of an MDict entry: the record under a content security policy that lets
// only the interaction script run (with a fresh nonce) and loads resources only from the
// bundle's "mdict-resource" host.
std::optional<QString> panelPage(const ScreenLookupController::MdictPageRequest &request);

// Sends the theme and texts to the panel now and on every change of either.
ScreenLookupAppearanceBridge *startAppearanceBridge(
    ScreenLookupController *controller, LocalizationService *localization, QObject *owner);

// The settings section's platform, texts and language.
ScreenLookupSectionController::Options sectionOptions();

} // namespace ScreenLookupEntryPoints
