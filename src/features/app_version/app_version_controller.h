#pragma once

#include "services/app_version/app_version_check.h"
#include "services/app_version/update_urls.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>

class ApiClient;
class KeyValueStore;
class MethodChannel;
class ChannelMessenger;

// Decides whether this build must or may be updated and acts on it: the blocking force page,
// the optional prompt, and opening the update. Checks run at start and on resume (both gated
// by the time to live), on the user's request, and a 426 from any request adopts its policy.
class AppVersionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the service graph")
    Q_PROPERTY(bool isBootstrapping READ isBootstrapping NOTIFY isBootstrappingChanged)
    Q_PROPERTY(bool isCheckingManually READ isCheckingManually NOTIFY isCheckingManuallyChanged)
    Q_PROPERTY(bool isOpeningUpdate READ isOpeningUpdate NOTIFY isOpeningUpdateChanged)
    Q_PROPERTY(bool promptShowing READ promptShowing NOTIFY promptShowingChanged)
    // The policy's own texts for the optional prompt; empty: the prompt's translated ones.
    Q_PROPERTY(QString promptTitle READ promptTitle NOTIFY promptShowingChanged)
    Q_PROPERTY(QString promptMessage READ promptMessage NOTIFY promptShowingChanged)
    Q_PROPERTY(double androidApkDownloadProgress READ androidApkDownloadProgress CONSTANT)
    Q_PROPERTY(QString androidApkProgressLabel READ androidApkProgressLabel CONSTANT)
public:
    static constexpr const char *dismissedBuildKey = "app_version.dismissed_optional_build";
    static constexpr const char *forceRoute = "/force-upgrade";

    // What the controller does on screen; the wiring binds these to the navigator and notices.
    struct Ui {
        std::function<QString()> currentRoute;
        std::function<void(const QString &)> replaceStack;
        // Shows the optional prompt (title and message may be empty: the prompt's own texts);
        // the dialog calls dismissOptionalUpdate / updateNowFromPrompt, and promptEnded when it
        // has closed in any way.
        std::function<void(AppVersionController *, const QString &title, const QString &message)> showPrompt;
        std::function<void()> closePrompt;
        std::function<void(const QString &titleKey, const QString &messageKey)> notice;
    };
    struct Dependencies {
        AppVersionCheck *check = nullptr;
        KeyValueStore *store = nullptr;
        ChannelMessenger *messenger = nullptr; // the updater channel; null: no updater
        QString channel; // distribution channel ("dmg", "deb", ...)
        UpdateUrls::Settings urls;
        std::function<bool(const QUrl &)> openUrl; // in an external application
        Ui ui;
    };

    explicit AppVersionController(Dependencies deps, QObject *parent = nullptr);
    ~AppVersionController() override;

    // Installs the 426 hook on the API client (and removes it when the controller goes).
    void onInit(ApiClient *api);

    bool isBootstrapping() const { return m_bootstrapping; }
    bool isCheckingManually() const { return m_checkingManually; }
    bool isOpeningUpdate() const { return m_opening; }
    bool promptShowing() const { return m_promptShowing; }
    QString promptTitle() const { return m_promptTitle; }
    QString promptMessage() const { return m_promptMessage; }
    double androidApkDownloadProgress() const { return 0; } // no installer on this platform
    QString androidApkProgressLabel() const { return {}; }
    std::optional<AppVersionPolicy> policy() const { return m_check->policy(); }
    AppVersionCheck *check() const { return m_check; }
    bool bootstrapStarted() const { return m_startup != Startup::NotStarted; }

    // Start-up: the first call runs the shared check, later calls wait for it and act on the
    // policy it left. Then the caller reads the route: "/force-upgrade" means stop.
    QCoro::Task<> bootstrap();
    // Return to the foreground; nothing before the start-up check has finished.
    QCoro::Task<> handleAppResumed();
    QCoro::Task<> checkUpdateManually();
    QCoro::Task<> openUpdate();
    void handleUpgradePayload(const QJsonObject &data);

    // From QML: the buttons.
    Q_INVOKABLE void requestOpenUpdate();
    Q_INVOKABLE void requestManualCheck();
    Q_INVOKABLE void dismissOptionalUpdate();
    Q_INVOKABLE void updateNowFromPrompt();
    Q_INVOKABLE void promptEnded();

Q_SIGNALS:
    void isBootstrappingChanged();
    void isCheckingManuallyChanged();
    void isOpeningUpdateChanged();
    void promptShowingChanged();
    void startupCheckFinished();

private:
    enum class Startup { NotStarted, Running, Done };
    void goToForceUpgradePage();
    void scheduleOptionalPrompt(const AppVersionPolicy &policy);
    void showOptionalPrompt(const AppVersionPolicy &policy, bool ignoreDismissed);
    void closeOptionalPrompt();
    void setBootstrapping(bool v);
    void setOpening(bool v);
    void setCheckingManually(bool v);
    QString currentRoute() const;

    AppVersionCheck *m_check;
    KeyValueStore *m_store;
    MethodChannel *m_updater = nullptr;
    QString m_channel;
    UpdateUrls::Settings m_urls;
    std::function<bool(const QUrl &)> m_openUrl;
    Ui m_ui;
    QPointer<ApiClient> m_api;
    Startup m_startup = Startup::NotStarted;
    bool m_bootstrapping = false;
    bool m_checkingManually = false;
    bool m_opening = false;
    bool m_promptShowing = false;
    QString m_promptTitle;
    QString m_promptMessage;
};
