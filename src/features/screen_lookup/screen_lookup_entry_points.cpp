#include "features/screen_lookup/screen_lookup_entry_points.h"

#include "app/localization/localization_service.h"
#include "app/navigation/app_nav.h"
#include "app/navigation/navigator.h"
#include "app/navigation/route_tables.h"
#include "app/theme/qml_theme.h"
#include "app/wiring/gates.h"
#include "features/dictionary/dictionary_entry_points.h"
#include "features/screen_lookup/screen_lookup_appearance.h"
#include "features/screen_lookup/screen_lookup_hotkey_catcher.h"
#include "services/logger/log.h"

#include <QCoroSignal>
#include <QFile>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace ScreenLookupEntryPoints {

ScreenLookupController::Options appOptions(
    DictionarySettingsService *settings, const QString &glimraHost, const StoragePaths &paths, QObject *owner)
{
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
    if (!route)
        co_return false;
    QVariant result;
    if (!route->isCompleted()) {
        const QVariant answered = co_await qCoro(route.data(), &NavRoute::completed);
        result = answered;
    }
    co_return result.typeId() == QMetaType::Bool &&result.toBool();
}

std::optional<QString> interactionScript()
{
    QFile file(u":/assets/mdict/interaction.js"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::warning(u"Screen lookup: no MDict interaction script"_s);
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

std::optional<QString> panelPage(const ScreenLookupController::MdictPageRequest &request)
{
    QByteArray random(18, Qt::Uninitialized);
    QRandomGenerator::system()->generate(random.begin(), random.end());
    const QString nonce = QString::fromLatin1(
        random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QString script = request.script;
    script.replace(u"</"_s, u"<\\/"_s); // the script cannot end its own element
    const QString csp = u"default-src 'none'; img-src mdict-resource: data:; media-src mdict-resource:; "
                        u"font-src mdict-resource: data:; style-src mdict-resource: 'unsafe-inline'; "
                        u"script-src 'nonce-"_s
        + nonce + u"'"_s;
    return u"<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
           u"<meta http-equiv=\"Content-Security-Policy\" content=\""_s
        + csp + u"\"><meta name=\"color-scheme\" content=\""_s + (request.dark ? u"dark"_s : u"light"_s)
        + u"\"></head><body data-accent=\""_s + request.accent + u"\" data-definition-language=\""_s
        + definitionLanguageName(request.bundle.definitionLanguage) + u"\">"_s + request.entry.html
        + u"<script nonce=\""_s + nonce + u"\">"_s + script + u"</script></body></html>"_s;
}

ScreenLookupAppearanceBridge *startAppearanceBridge(
    ScreenLookupController *controller, LocalizationService *localization, QObject *owner)
{
    auto *bridge = new ScreenLookupAppearanceBridge(
        controller, [] { return QmlTheme::instance()->scheme(); }, Gates::translator(), owner);
    QObject::connect(
        QmlTheme::instance(), &QmlTheme::changed, bridge, &ScreenLookupAppearanceBridge::rebuild);
    if (localization)
        QObject::connect(localization, &LocalizationService::currentLocaleChanged, bridge,
            &ScreenLookupAppearanceBridge::rebuild);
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
