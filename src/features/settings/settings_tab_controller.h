#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AppThemeController;
class AuthController;
class LanguageSettingsService;
class LocalizationController;
class WindowCloseService;
class MinorModeService;

// The Settings tab's rows. It owns no data: every value is read from the service that owns
// it and follows that service's signal, and every choice goes back through that service.
// Texts that the user's language decides are handed out as translation keys (`...Key`), raw
// texts (a nickname, a phone) as they are.
class SettingsTabController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SettingsScreens.createSettingsTab")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY accountChanged)
    Q_PROPERTY(QString accountTitleKey READ accountTitleKey NOTIFY accountChanged)
    Q_PROPERTY(QString accountTitleText READ accountTitleText NOTIFY accountChanged)
    Q_PROPERTY(QString accountSubtitleKey READ accountSubtitleKey NOTIFY accountChanged)
    Q_PROPERTY(QString accountSubtitleText READ accountSubtitleText NOTIFY accountChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY accountChanged)
    Q_PROPERTY(bool accountOpens READ accountOpens NOTIFY accountChanged)
    Q_PROPERTY(QString languageLabelKey READ languageLabelKey NOTIFY languageChanged)
    Q_PROPERTY(QString paletteName READ paletteName NOTIFY themeChanged)
    Q_PROPERTY(QString paletteLabelKey READ paletteLabelKey NOTIFY themeChanged)
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY themeChanged)
    Q_PROPERTY(QString themeModeLabelKey READ themeModeLabelKey NOTIFY themeChanged)
    Q_PROPERTY(QString nativeLanguageLabelKey READ nativeLanguageLabelKey NOTIFY nativeLanguageChanged)
    Q_PROPERTY(bool windowCloseShown READ windowCloseShown CONSTANT)
    Q_PROPERTY(QString windowCloseLabelKey READ windowCloseLabelKey NOTIFY windowCloseChanged)
    Q_PROPERTY(bool minorModeShown READ minorModeShown CONSTANT)
    Q_PROPERTY(QString minorModeLabelKey READ minorModeLabelKey NOTIFY minorModeChanged)
    Q_PROPERTY(bool signOutShown READ signOutShown NOTIFY accountChanged)
    Q_PROPERTY(bool loggingOut READ loggingOut NOTIFY loggingOutChanged)
public:
    struct Services {
        QPointer<AuthController> auth; // none: no account card session, no sign out
        QPointer<LocalizationController> localization;
        QPointer<AppThemeController> theme;
        QPointer<LanguageSettingsService> language;
        QPointer<WindowCloseService> windowClose; // none: no close-behaviour row
        QPointer<MinorModeService> minorMode;
        bool minorModePage = false; // the minor-mode page exists
        bool profilePage = false; // the profile editor exists
        // Stops playback (saving its position) before a sign-out; none without a player.
        std::function<QCoro::Task<>()> stopPlayback;
        // Navigation: "/login" as a root route, the login gate, a page pushed into this tab.
        std::function<void()> openLoginRoot;
        std::function<QCoro::Task<bool>()> requireLogin;
        std::function<void(const QString &route)> pushInTab;
        // A notice titled "Sign out" saying the sign-out failed.
        std::function<void()> logoutFailed;
    };

    explicit SettingsTabController(Services services, QObject *parent = nullptr);

    bool signedIn() const;
    // The signed-in user's id (empty for none): the account links section is made per user.
    QString userId() const;
    QString accountTitleKey() const;
    QString accountTitleText() const;
    QString accountSubtitleKey() const;
    QString accountSubtitleText() const;
    QString avatarUrl() const;
    // A tap on the account card does something (signed in: only once the profile page exists).
    bool accountOpens() const { return !signedIn() || m_services.profilePage; }
    QString languageLabelKey() const;
    QString paletteName() const;
    QString paletteLabelKey() const { return QStringLiteral("theme.palette.") + paletteName(); }
    QString themeMode() const;
    QString themeModeLabelKey() const;
    QString nativeLanguageLabelKey() const;
    bool windowCloseShown() const { return !m_services.windowClose.isNull(); }
    QString windowCloseLabelKey() const;
    bool minorModeShown() const { return m_services.minorModePage && !m_services.minorMode.isNull(); }
    QString minorModeLabelKey() const;
    bool signOutShown() const { return signedIn(); }
    bool loggingOut() const { return m_loggingOut; }

    // "+81" numbers against Japan, every other against China; a number that is not valid
    // there stays as stored.
    static QString maskPhone(const QString &phone);

    // Option lists for the option sheet: [{labelKey, selected, value}].
    Q_INVOKABLE QVariantList appLanguageOptions() const;
    Q_INVOKABLE QVariantList nativeLanguageOptions() const;
    Q_INVOKABLE QVariantList windowCloseOptions() const;
    // What the sheet gave back; undefined (dismissed) changes nothing.
    Q_INVOKABLE void chooseAppLanguage(const QVariant &value);
    Q_INVOKABLE void chooseNativeLanguage(const QVariant &value);
    Q_INVOKABLE void chooseWindowClose(const QVariant &value);
    Q_INVOKABLE void setThemeMode(const QString &name);
    Q_INVOKABLE void setPalette(const QString &name);
    // The palettes in their order, and a palette's swatch colours (lighter accent, accent) in
    // the brightness in force.
    Q_INVOKABLE QStringList paletteNames() const;
    Q_INVOKABLE QVariantList swatchColors(const QString &paletteName) const;

    Q_INVOKABLE void openAccount();
    QCoro::Task<> runOpenAccount();
    // After the confirm dialog: stop playback, then sign out.
    Q_INVOKABLE void logout();
    QCoro::Task<> runLogout();

Q_SIGNALS:
    void accountChanged();
    void languageChanged();
    void themeChanged();
    void nativeLanguageChanged();
    void windowCloseChanged();
    void minorModeChanged();
    void loggingOutChanged();

private:
    Services m_services;
    bool m_loggingOut = false;
};
