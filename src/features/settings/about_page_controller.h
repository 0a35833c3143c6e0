#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class DevModeService;

// The About page: identity, the menu of information pages, and two hidden actions (five taps
// on the version label switch developer mode, five taps on the app name offer the factory
// reset). With developer mode on, the developer rows mirror DevModeService. Tap counts live
// as long as the controller, that is the page.
class AboutPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SettingsScreens.createAboutPage")
    Q_PROPERTY(bool devModeAvailable READ devModeAvailable CONSTANT)
    Q_PROPERTY(bool devModeOn READ devModeOn NOTIFY devModeChanged)
    Q_PROPERTY(QString versionName READ versionName CONSTANT)
    Q_PROPERTY(int buildNumber READ buildNumber CONSTANT)
    // "settings.about.version" or, in developer mode, "settings.about.versionFull".
    Q_PROPERTY(QString versionLabelKey READ versionLabelKey NOTIFY devModeChanged)
    Q_PROPERTY(QString chartStorefront READ chartStorefront NOTIFY devModeChanged)
    Q_PROPERTY(bool langTag READ langTag NOTIFY devModeChanged)
    Q_PROPERTY(bool daiTag READ daiTag NOTIFY devModeChanged)
    Q_PROPERTY(bool translateEpisode READ translateEpisode NOTIFY devModeChanged)
    Q_PROPERTY(bool audioProxy READ audioProxy NOTIFY devModeChanged)
    Q_PROPERTY(bool queueSync READ queueSync NOTIFY devModeChanged)
    Q_PROPERTY(QString debugTokenLabelKey READ debugTokenLabelKey NOTIFY devModeChanged)
    Q_PROPERTY(QString environmentName READ environmentName CONSTANT)
    Q_PROPERTY(bool resetRunning READ resetRunning NOTIFY resetRunningChanged)
    Q_PROPERTY(int versionTaps READ versionTaps NOTIFY tapsChanged)
    Q_PROPERTY(int appNameTaps READ appNameTaps NOTIFY tapsChanged)
    // Developer rows whose page belongs to another part of the app: shown once it exists.
    Q_PROPERTY(bool appLogPage READ appLogPage CONSTANT)
    Q_PROPERTY(bool appInfoPage READ appInfoPage CONSTANT)
    Q_PROPERTY(bool correctionsPage READ correctionsPage CONSTANT)
    Q_PROPERTY(bool takedownsPage READ takedownsPage CONSTANT)
    Q_PROPERTY(bool storeAvailable READ storeAvailable CONSTANT)
    Q_PROPERTY(QUrl privacyPolicyUrl READ privacyPolicyUrl CONSTANT)
public:
    struct Environment {
        QString name; // "prod", "test1", "test2"
        QString apiUrl;
    };
    struct Services {
        QPointer<DevModeService> devMode; // none: rows 1-4 only
        QString versionName;
        int buildNumber = 1;
        std::function<bool()> minorModeOn;
        // The full reset (throws on failure) and the restart (false: refused or failed).
        std::function<QCoro::Task<>()> resetAll;
        std::function<QCoro::Task<bool>()> restart;
        std::function<void()> checkForUpdate; // none: the "failed" notice
        std::function<void()> invalidateCharts; // none: no discover controller
        QList<Environment> environments; // in their order
        QString currentEnvironment;
        std::function<bool(const QString &name)> saveEnvironment;
        std::function<bool(const QString &route)> pageExists;
        // The store page's addresses, tried in order; the opener answers whether it opened.
        QList<QUrl> storeUrls;
        std::function<bool(const QUrl &)> openUrl;
        QUrl privacyPolicyUrl;
        // A notice: title key, message key, duration (ms); it closes the one on screen.
        std::function<void(const QString &titleKey, const QString &messageKey, int durationMs)> notify;
    };

    explicit AboutPageController(Services services, QObject *parent = nullptr);

    bool devModeAvailable() const { return !m_services.devMode.isNull(); }
    bool devModeOn() const;
    QString versionName() const { return m_services.versionName; }
    int buildNumber() const { return m_services.buildNumber; }
    QString versionLabelKey() const;
    QString chartStorefront() const;
    bool langTag() const;
    bool daiTag() const;
    bool translateEpisode() const;
    bool audioProxy() const;
    bool queueSync() const;
    QString debugTokenLabelKey() const;
    QString environmentName() const { return m_services.currentEnvironment; }
    bool resetRunning() const { return m_resetRunning; }
    int versionTaps() const { return m_versionTaps; }
    int appNameTaps() const { return m_appNameTaps; }
    bool appLogPage() const { return exists(QStringLiteral("/settings/app-log")); }
    bool appInfoPage() const { return exists(QStringLiteral("/settings/app-info")); }
    bool correctionsPage() const { return exists(QStringLiteral("/settings/subtitle-corrections")); }
    bool takedownsPage() const { return exists(QStringLiteral("/settings/takedowns")); }
    bool storeAvailable() const { return !m_services.storeUrls.isEmpty(); }
    QUrl privacyPolicyUrl() const { return m_services.privacyPolicyUrl; }

    Q_INVOKABLE void tapVersion();
    // Emits resetConfirmRequested() at the fifth tap (or the minor-mode notice).
    Q_INVOKABLE void tapAppName();
    Q_INVOKABLE void performReset();
    QCoro::Task<> runReset();

    Q_INVOKABLE void cycleStorefront();
    Q_INVOKABLE void setLangTag(bool on);
    Q_INVOKABLE void setDaiTag(bool on);
    Q_INVOKABLE void setTranslateEpisode(bool on);
    Q_INVOKABLE void setAudioProxy(bool on);
    Q_INVOKABLE void setQueueSync(bool on);
    // For the editor's hidden field only.
    Q_INVOKABLE QString storedDebugToken() const;
    Q_INVOKABLE void saveDebugToken(const QString &token);

    // [{name, labelKey, apiUrl, selected}] in the environments' order.
    Q_INVOKABLE QVariantList environmentOptions() const;
    // True when the choice needs the restart confirmation (another environment than the current).
    Q_INVOKABLE bool environmentNeedsConfirm(const QVariant &choice) const;
    Q_INVOKABLE void switchEnvironment(const QString &name);
    QCoro::Task<> runSwitchEnvironment(QString name);

    Q_INVOKABLE void checkForUpdate();
    Q_INVOKABLE void openStorePage();

Q_SIGNALS:
    void devModeChanged();
    void tapsChanged();
    void resetRunningChanged();
    void resetConfirmRequested();

private:
    bool exists(const QString &route) const { return m_services.pageExists && m_services.pageExists(route); }
    void notify(const QString &title, const QString &message, int ms) const
    {
        if (m_services.notify)
            m_services.notify(title, message, ms);
    }
    Services m_services;
    int m_versionTaps = 0;
    int m_appNameTaps = 0;
    bool m_resetRunning = false;
};
