#pragma once

#include "features/feedback/feedback_form_controller.h"
#include "features/settings/about_page_controller.h"
#include "features/settings/information_pages.h"
#include "features/settings/local_dict_page_controller.h"
#include "features/settings/settings_tab_controller.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class ApiClient;
class AppResetService;
class AppRuntimeConfigService;
class AppThemeController;
class AppVersionController;
class AudioPlayerService;
class AuthController;
class DevModeService;
class DictionarySettingsService;
class LanguageSettingsService;
class LocalDictService;
class LocalizationController;
class LocalizationService;
class MdictService;
class MinorModeService;
class QJSEngine;
class QQmlEngine;
class ScreenLookupController;
class WindowCloseService;

// The deployment the app runs against, as the about and app-info pages show and switch it.
struct SettingsDeployment {
    QList<AboutPageController::Environment> environments; // in their order
    QString currentEnvironment;
    QString track; // "prod" or "test"
    QString apiBaseUrl;
    QString authBaseUrl;
    QUrl privacyPolicyUrl; // the base address, localized per language
    // Remembers the environment for the next start; false: unknown or not stored.
    std::function<bool(const QString &name)> saveEnvironment;
};

// What the Settings tab's pages use of the service graph.
struct SettingsScreensInputs {
    // The dictionary page.
    DictionarySettingsService *dictionarySettings = nullptr;
    LocalDictService *localDict = nullptr;
    MdictService *mdict = nullptr;
    bool clipboardLookup = false; // the clipboard lookup exists
    ScreenLookupController *screenLookup = nullptr;
    // The tab's root page.
    AuthController *auth = nullptr;
    LocalizationController *localization = nullptr;
    AppThemeController *theme = nullptr;
    LanguageSettingsService *language = nullptr;
    WindowCloseService *windowClose = nullptr;
    MinorModeService *minorMode = nullptr;
    AudioPlayerService *player = nullptr; // stopped before a sign-out
    std::function<QCoro::Task<bool>()> requireLogin;
    // The about page and the information pages.
    DevModeService *devMode = nullptr;
    AppResetService *appReset = nullptr;
    AppVersionController *appVersion = nullptr; // the manual update check
    AppRuntimeConfigService *runtimeConfig = nullptr;
    LocalizationService *locale = nullptr; // the privacy page in the user's language
    std::function<void()> invalidateCharts; // the Discover tab's charts load again
    SettingsDeployment deployment;
    ApiClient *api = nullptr; // the feedback form sends through it
    Translator translate;
};

// The Settings tab's screens, built by the service graph; QML's `SettingsScreens` singleton is
// the instance the graph built.
class SettingsScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = SettingsScreensInputs;
    explicit SettingsScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static SettingsScreens *create(QQmlEngine *, QJSEngine *);
    static void install(SettingsScreens *screens);

    // The dictionary settings page ("/settings/local-dict", in the Settings tab or over the
    // whole window; it reads neither argument nor tab), owned by `owner`.
    Q_INVOKABLE LocalDictPageController *createLocalDictPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;

    // The tab's root page (nav id 3; no argument).
    Q_INVOKABLE SettingsTabController *createSettingsTab(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;
    // "/about", "/settings/app-info", "/settings/contact-us" (no argument).
    Q_INVOKABLE AboutPageController *createAboutPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;
    Q_INVOKABLE AppInfoPageController *createAppInfoPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;
    Q_INVOKABLE ContactPageController *createContactPage(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;
    // "/feedback": the argument is the page's route (its arguments a FeedbackArguments or nothing),
    // or those arguments themselves.
    Q_INVOKABLE FeedbackFormController *createFeedbackForm(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;

    // Where the feedback form's picker starts: the user's pictures folder.
    Q_INVOKABLE static QUrl picturesFolder();
    // A page of the settings tab whose screen file exists.
    Q_INVOKABLE static bool pageExists(const QString &route);
    // The in-app web page exists (its links are hidden until then).
    Q_INVOKABLE static bool webViewExists();
    // The localized privacy page, the filing site, the credits' sources (product settings).
    Q_INVOKABLE QUrl privacyPolicyUrl() const;
    Q_INVOKABLE static QUrl filingWebsiteUrl();
    // This deployment's regulatory filing number, trimmed; empty when it has none.
    Q_INVOKABLE static QString filingNumber();
    static QString filingNumberFrom(const QString &setting);
    Q_INVOKABLE static QString creditSource(const QString &name);

private:
    Inputs m_in;
};
