/*
 * Assembles the pieces that the screen lookup controller and its settings section take as options.
 * appOptions hands the controller functions of this namespace as callbacks: showIssueDialog
 * suspends until its route is answered, interactionScript joins script resources into one text,
 * and panelPage passes the script carried by a request on to the document builder.
 * startAppearanceBridge runs the other way, with theme and language changes triggering a rebuild
 * for the controller.
 */
#include "features/screen_lookup/screen_lookup_entry_points.h"

#include "app/wiring/gates.h"
#include "features/dictionary/dictionary_entry_points.h"
#include "features/screen_lookup/screen_lookup_appearance.h"
#include "features/screen_lookup/screen_lookup_hotkey_catcher.h"
#include "services/dict/mdict_document.h"
#include "services/logger/log.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/route_tables.h"
#include "shell/theme/qml_theme.h"

#include <QCoroFuture>
#include <QFile>

using namespace Qt::StringLiterals;

namespace ScreenLookupEntryPoints {

ScreenLookupController::Options appOptions(
    DictionarySettingsService *settings, const QString &glimraHost, const StoragePaths &paths, QObject *owner)
{
    // The clock, ticker factory and watchLifecycle keep their defaults, so the app polls with a
    // QTimer on the system clock and follows its foreground state.
    ScreenLookupController::Options options;
    options.pronouncer = DictionaryEntryPoints::makePronouncer(settings, glimraHost, paths, owner);
    options.issueDialog = &showIssueDialog;
    options.translate = Gates::translator();
    options.glimraHost = glimraHost;
    options.interactionScript = &interactionScript;
    options.mdictPage = &panelPage;
    return options;
}

QCoro::Task<bool> showIssueDialog(ScreenLookupIssue issue)
{
    const QVariantMap properties { { u"message"_s, issue.message(Gates::translator()) },
        { u"issueKey"_s, issue.key() } };
    QPointer<NavRoute> route = AppNav::showGlobalDialog(
        PageUrls::inModule(u"features/screen_lookup/ScreenLookupIssueDialog.qml"_s), properties, false);
    // Without a route there is no one to ask, which counts as not choosing to change the settings.
    if (!route)
        co_return false;
    // Through the route's future: a resume queued to a route already deleted would be lost.
    QFuture<QVariant> answer = route->resultFuture();
    const QVariant result = co_await answer;
    // Only a real bool counts: a dialog closed without a result gives an invalid variant and so
    // false, and a string "true" is not converted.
    const bool change = result.typeId() == QMetaType::Bool && result.toBool();
    co_return change;
}

std::optional<QString> interactionScript()
{
    // The web channel's client when Qt WebChannel is loaded, the "mdict" bridge over it, and
    // the interaction script: the card's page script, so both pages speak the same events.
    QString text;
    // Unlike the two parts below, an absent channel client is skipped and the rest is still
    // returned.
    if (QFile channel(u":/qtwebchannel/qwebchannel.js"_s); channel.open(QIODevice::ReadOnly))
        text += QString::fromUtf8(channel.readAll()) + u'\n';
    for (const QString &path : { u":/assets/mdict/bridge.js"_s, u":/assets/mdict/interaction.js"_s }) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            Log::warning(u"Screen lookup: MDict page script part missing: "_s + path);
            return std::nullopt;
        }
        // The newline keeps a part that ends in a line comment from swallowing the start of the
        // next.
        text += QString::fromUtf8(file.readAll()) + u'\n';
    }
    return text;
}

std::optional<QString> panelPage(const ScreenLookupController::MdictPageRequest &request)
{
    return MdictDocument::build(
        request.entry, request.accent, request.dark, request.bundle.definitionLanguage, request.script);
}

ScreenLookupAppearanceBridge *startAppearanceBridge(
    ScreenLookupController *controller, LocalizationService *localization, QObject *owner)
{
    // The scheme is passed as a function, so a rebuild can read the current one instead of a copy
    // from startup.
    auto *bridge = new ScreenLookupAppearanceBridge(
        controller, [] { return QmlTheme::instance()->scheme(); }, Gates::translator(), owner);
    QObject::connect(
        QmlTheme::instance(), &QmlTheme::changed, bridge, &ScreenLookupAppearanceBridge::rebuild);
    if (localization)
        QObject::connect(localization, &LocalizationService::currentLocaleChanged, bridge,
            &ScreenLookupAppearanceBridge::rebuild);
    // The signals report later changes only, so the first state is sent by hand.
    bridge->rebuild();
    return bridge;
}

ScreenLookupSectionController::Options sectionOptions()
{
    ScreenLookupSectionController::Options options;
    options.translate = Gates::translator();
    options.native = ScreenLookupHotkeyCatcher::nativeKeys();
    options.localeNotifier = LocalizationService::instance();
    return options;
}

} // namespace ScreenLookupEntryPoints
