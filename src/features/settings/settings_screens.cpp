/*
 * Builds the controllers of the Settings tab's pages from the service graph's inputs, and answers
 * small questions QML asks about routes, addresses and credits. Each create method copies values
 * or closures out of m_in into the page's own Services or Facts struct, then parents the
 * controller to the given owner. Some values are fixed when the page is made, such as version
 * labels and the privacy address; others, such as the minor-mode state, are asked for again on
 * each call. Closures hold weak pointers to services that may be gone when they run.
 */
#include "features/settings/settings_screens.h"

#include "features/app_version/app_version_controller.h"
#include "features/screen_lookup/screen_lookup_controller.h"
#include "services/api/api_client.h"
#include "services/app_info/app_info_service.h"
#include "services/app_reset/app_reset_service.h"
#include "services/app_reset/app_restart.h"
#include "services/app_version/update_urls.h"
#include "services/audio/audio_player_service.h"
#include "services/auth/auth_controller.h"
#include "services/dev_mode/dev_mode_service.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/local_dict_service.h"
#include "services/dict/mdict_service.h"
#include "services/language/language_settings_service.h"
#include "services/logger/log.h"
#include "services/minor_mode/minor_mode_service.h"
#include "services/runtime_config/app_runtime_config_service.h"
#include "services/window/window_close_service.h"
#include "shell/layout/notice_queue.h"
#include "shell/localization/localization_service.h"
#include "shell/navigation/app_nav.h"
#include "shell/navigation/navigator.h"
#include "shell/navigation/qml_argument.h"
#include "shell/navigation/route_tables.h"
#include "shell/screens/built_screens.h"
#include "shell/theme/app_theme_controller.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// Keeps the QML engine from garbage-collecting a controller returned by an invokable; its QObject
// parent deletes it instead.
template<typename T> T *owned(T *controller)
{
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

// A notice over the current pane, closing the one on screen.
void showNotice(const QString &title, const QString &message, int durationMs)
{
    NoticeQueue::instance()->show(nullptr, message,
        { { u"title"_s, title }, { u"duration"_s, durationMs }, { u"closePrevious"_s, true } });
}

} // namespace

SettingsScreens::SettingsScreens(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_in(std::move(inputs))
{ }

SettingsScreens *SettingsScreens::create(QQmlEngine *, QJSEngine *)
{
    return BuiltScreens<SettingsScreens>::forEngine();
}

void SettingsScreens::install(SettingsScreens *screens)
{
    BuiltScreens<SettingsScreens>::install(screens);
}

LocalDictPageController *SettingsScreens::createLocalDictPage(
    const QVariant &, const QVariant &, QObject *owner) const
{
    LocalDictPageController::Services services;
    services.settings = m_in.dictionarySettings;
    services.localDict = m_in.localDict;
    services.language = m_in.language;
    services.mdict = m_in.mdict;
    services.clipboardLookup = m_in.clipboardLookup;
    services.screenLookup = m_in.screenLookup;
    return owned(new LocalDictPageController(services, owner));
}

bool SettingsScreens::pageExists(const QString &route)
{
    // Two conditions must hold: the settings tab's route table knows the route, and its page
    // resolves to something other than the placeholder. A route that is listed but has no screen
    // counts as absent.
    const auto row = TabRoutes::find(NavIds::settings, route);
    return row && PageUrls::resolve(row->page) != PageUrls::placeholder();
}

bool SettingsScreens::webViewExists()
{
    return PageUrls::resolve(u"features/webview/ZuWebViewPage.qml"_s) != PageUrls::placeholder();
}

QUrl SettingsScreens::privacyPolicyUrl() const
{
    const QUrl base = m_in.deployment.privacyPolicyUrl;
    // Without a localization service the base address is used unchanged.
    return m_in.locale ? m_in.locale->localizedPrivacyPolicyUrl(base) : base;
}

QUrl SettingsScreens::filingWebsiteUrl()
{
    return QUrl(u"https://beian.miit.gov.cn/"_s);
}

QString SettingsScreens::filingNumberFrom(const QString &setting)
{
    // One line at most: a setting with a line break would stretch the page's text button.
    const QString line = setting.section(u'\n', 0, 0).trimmed();
    // The order matters: first line, then trim, then at most 64 UTF-16 units. " AB 12 \r\nnote"
    // gives "AB 12", while a setting that starts with a line break gives an empty string, as its
    // first line is empty.
    return line.left(64);
}

QString SettingsScreens::filingNumber()
{
    return filingNumberFrom(QString::fromUtf8(MERLOWAVE_FILING_NUMBER));
}

// Names match exactly, case included; an unknown name gives an empty string.
QString SettingsScreens::creditSource(const QString &name)
{
    if (name == u"ECDICT")
        return u"https://github.com/skywind3000/ECDICT"_s;
    if (name == u"Glimra")
        return u"https://glimra.org"_s;
    return {};
}

SettingsTabController *SettingsScreens::createSettingsTab(
    const QVariant &, const QVariant &, QObject *owner) const
{
    SettingsTabController::Services s;
    s.auth = m_in.auth;
    s.localization = m_in.localization;
    s.theme = m_in.theme;
    s.language = m_in.language;
    s.windowClose = m_in.windowClose;
    s.minorMode = m_in.minorMode;
    // Both page checks are made once, when the tab's controller is created.
    s.minorModePage = pageExists(u"/settings/minor-mode"_s);
    s.profilePage = pageExists(u"/settings/profile"_s);
    // Without a player the callback stays unset. The second check inside covers a player destroyed
    // later. A lambda coroutine's captures live in the closure, not in the coroutine frame, so
    // player is read before the first suspension.
    if (QPointer<AudioPlayerService> player = m_in.player)
        s.stopPlayback = [player]() -> QCoro::Task<> {
            if (player)
                co_await player->stop();
        };
    s.openLoginRoot = [] {
        if (Navigator *root = AppNav::rootNavigator())
            root->pushNamed(u"/login"_s);
    };
    s.requireLogin = m_in.requireLogin;
    s.pushInTab = [](const QString &route) {
        // A route that cannot be opened is logged; the exception must not travel on into the page
        // that asked for it.
        try {
            AppNav::pushInTab(route, NavIds::settings, {}, true);
        } catch (const std::exception &e) {
            Log::warning(u"[Settings] cannot open "_s + route + u": "_s + QString::fromUtf8(e.what()));
        }
    };
    const Translator text = m_in.translate;
    s.logoutFailed = [text] { showNotice(text(u"auth.logout"_s), text(u"auth.logoutFailed"_s), 3000); };
    return owned(new SettingsTabController(std::move(s), owner));
}

AboutPageController *SettingsScreens::createAboutPage(
    const QVariant &, const QVariant &, QObject *owner) const
{
    AboutPageController::Services s;
    s.devMode = m_in.devMode;
    s.versionName = AppInfoService::instance().versionName();
    s.buildNumber = AppInfoService::instance().buildNumber();
    QPointer<MinorModeService> minor(m_in.minorMode);
    // Asked on each call, so a change of minor mode while the page is open is seen; a destroyed
    // service counts as off.
    s.minorModeOn = [minor] { return minor && minor->isEnabled(); };
    QPointer<AppResetService> reset = m_in.appReset;
    s.resetAll = [reset]() -> QCoro::Task<> {
        // Throws instead of returning, since a quiet return would look like a completed reset to
        // whoever awaits it.
        if (!reset)
            throw std::runtime_error("no reset service");
        // A wipe that cannot finish fails here, so the page never restarts half wiped.
        co_await reset->resetAll(true);
    };
    s.restart = [] { return tryRestartApp(); };
    // Left unset when there is no version controller, so the page can tell that no manual check is
    // available.
    if (QPointer<AppVersionController> version = m_in.appVersion)
        s.checkForUpdate = [version] {
            if (version)
                version->requestManualCheck();
        };
    s.invalidateCharts = m_in.invalidateCharts;
    s.environments = m_in.deployment.environments;
    s.currentEnvironment = m_in.deployment.currentEnvironment;
    s.saveEnvironment = m_in.deployment.saveEnvironment;
    s.pageExists = [](const QString &route) { return pageExists(route); };
    const QUrl storePage(UpdateUrls::Settings::fromBuild().releasePage);
    // An address that cannot be opened leaves storeUrls as it was, rather than offering a dead
    // link.
    if (UpdateUrls::isOpenable(storePage))
        s.storeUrls = { storePage };
    // The check runs first and short-circuits: a refused address is not handed to the desktop, and
    // the result is false, the same as for a failed open.
    s.openUrl = [](const QUrl &url) { return UpdateUrls::isOpenable(url) && QDesktopServices::openUrl(url); };
    s.privacyPolicyUrl = privacyPolicyUrl();
    const Translator text = m_in.translate;
    s.notify = [text](const QString &title, const QString &message, int ms) {
        // Title and message are both translation keys here, unlike the feedback form's notify,
        // whose message is shown as it comes.
        showNotice(text(title), text(message), ms);
    };
    return owned(new AboutPageController(std::move(s), owner));
}

AppInfoPageController *SettingsScreens::createAppInfoPage(
    const QVariant &, const QVariant &, QObject *owner) const
{
    AppInfoPageController::Facts facts;
    // Facts are a snapshot taken at creation; the runtime configuration is passed as a service of
    // its own beside them.
    facts.versionLabel = AppInfoService::instance().currentVersionLabel();
    facts.track = m_in.deployment.track;
    facts.apiBaseUrl = m_in.deployment.apiBaseUrl;
    facts.authBaseUrl = m_in.deployment.authBaseUrl;
    facts.privacyPolicyUrl = privacyPolicyUrl();
    facts.channel = AppInfoService::instance().resolveChannel();
    return owned(new AppInfoPageController(facts, m_in.runtimeConfig, owner));
}

ContactPageController *SettingsScreens::createContactPage(
    const QVariant &, const QVariant &, QObject *owner) const
{
    const AppRuntimeConfigService *runtime = m_in.runtimeConfig;
    // The contact details are copied once, so the page keeps the values it opened with. Without
    // the runtime service a default-constructed contact is used.
    const AppRuntimeContactConfig contact = runtime ? runtime->config().contact : AppRuntimeContactConfig();
    ContactPageController::Services s;
    s.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    s.copy = [](const QString &t) {
        if (auto *clip = QGuiApplication::clipboard())
            clip->setText(t);
    };
    const Translator text = m_in.translate;
    s.notify = [text](const QString &key) { showNotice(text(u"contact.title"_s), text(key), 2000); };
    s.minorMode = m_in.minorMode;
    return owned(new ContactPageController(contact, std::move(s), owner));
}

QUrl SettingsScreens::picturesFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Falls back to the home folder when the platform reports no pictures location, so the picker
    // gets a real starting point.
    return QUrl::fromLocalFile(pictures.isEmpty() ? QDir::homePath() : pictures);
}

FeedbackFormController *SettingsScreens::createFeedbackForm(
    const QVariant &routeArgument, const QVariant &, QObject *owner) const
{
    FeedbackFormController::Services s;
    FeedbackApi *feedbackApi = nullptr;
    // Without an API client, send stays unset and no FeedbackApi is made. Otherwise it is created
    // without a parent, because the controller that will own it needs the finished Services first.
    if (m_in.api) {
        feedbackApi = new FeedbackApi(m_in.api);
        QPointer<FeedbackApi> guard(feedbackApi);
        s.send = [guard](FeedbackApi::Submission submission) -> QCoro::Task<FeedbackApi::Answer> {
            // The FeedbackApi is deleted with the form, so a send started after that fails with an
            // exception instead of using a dead object.
            if (!guard)
                throw ApiException(u"feedback form closed"_s);
            co_return co_await guard->submit(std::move(submission));
        };
    }
    const Translator text = m_in.translate;
    s.notify = [text](const QString &message) { showNotice(text(u"feedback.title"_s), message, 2000); };
    s.translate = m_in.translate;
    // The route itself: its arguments reach the form as they were given, whichever navigator
    // (the tab's in a wide window, the root's in a narrow one) shows the page.
    QVariant arguments = QmlArgument::plain(routeArgument);
    // A route object is unwrapped to its arguments; any other value is taken as the arguments
    // themselves.
    if (auto *route = qobject_cast<NavRoute *>(arguments.value<QObject *>()))
        arguments = route->arguments();
    auto *controller = new FeedbackFormController(FeedbackArguments::from(arguments), std::move(s), owner);
    // From here on the form owns its FeedbackApi and deletes it along with itself. Any new early
    // exit between its creation and this line would leak it.
    if (feedbackApi)
        feedbackApi->setParent(controller);
    return owned(controller);
}
