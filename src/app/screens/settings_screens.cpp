/*
 * Builds the dictionary settings page's controller out of services found in the locator. The
 * lookups happen when the page is created, so the service graph must be registered by then; a
 * service registered later does not reach a page already made.
 */
#include "app/screens/settings_screens.h"

#include "app/service_locator.h"
#include "app/standins/service_standins.h"
#include "features/clipboard_lookup/clipboard_lookup_service.h"
#include "features/screen_lookup/screen_lookup_controller.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/local_dict_service.h"
#include "services/dict/mdict_service.h"
#include "services/language/language_settings_service.h"

#include <QQmlEngine>

SettingsScreens *SettingsScreens::create(QQmlEngine *, QJSEngine *)
{
    auto *s = new SettingsScreens;
    QQmlEngine::setObjectOwnership(s, QQmlEngine::JavaScriptOwnership);
    return s;
}

LocalDictPageController *SettingsScreens::createLocalDictPage(
    const QVariant &, const QVariant &, QObject *owner)
{
    auto &locator = ServiceLocator::instance();
    LocalDictPageController::Services services;
    services.settings = locator.find<DictionarySettingsService>();
    // find() returns null for an unregistered type, and these pointers are passed on unchecked, so
    // the page controller has to cope with a service that is absent.
    services.localDict = locator.find<LocalDictService>();
    services.language = locator.find<LanguageSettingsService>();
    services.mdict = locator.find<MdictService>();
    // Only a yes or no is handed over here, not the service itself.
    services.clipboardLookup = locator.isRegistered<ClipboardLookupService>();
    services.screenLookup = locator.find<ScreenLookupController>();
    auto *page = new LocalDictPageController(services, owner);
    QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
    return page;
}
