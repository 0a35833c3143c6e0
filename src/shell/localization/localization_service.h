#pragma once

#include "shell/localization/app_translations.h"
#include "utils/translator.h"

#include <QLocale>
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

class KeyValueStore;

// The locale in force (one of zh_CN, en_US, ja_JP), the stored per-user choice and the
// translation lookup. One instance, made and named (setInstance) by start-up. QML reads
// `currentLocale` and calls tr(key, params); bind to currentLocale so texts rebuild on a
// switch, e.g. `text: i18n.currentLocale, i18n.tr("appLog.title")`.
class LocalizationService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString currentLocale READ currentLocaleTag NOTIFY currentLocaleChanged)
public:
    using LocaleSource = std::function<QLocale()>;
    static inline const QString storeKeyBase = QStringLiteral("app_locale.v2");

    explicit LocalizationService(
        KeyValueStore *store, QObject *parent = nullptr, const AppTranslations *translations = nullptr);

    // The app's service, or null; start-up (or a test) names it when it registers it.
    static LocalizationService *instance();
    static void setInstance(LocalizationService *service);

    // The system's preferred locale; QLocale::system() unless a test replaces it.
    void setSystemLocaleSource(LocaleSource source) { m_systemLocale = std::move(source); }
    QLocale systemLocale() const;

    static const QList<QLocale> &supportedLocales();
    static QLocale fallbackLocale() { return QLocale(QLocale::English, QLocale::UnitedStates); }
    const AppTranslations &translations() const { return *m_translations; }

    // Marks the service initialised and takes the guest's stored choice or the system locale.
    void init();
    bool isInitialised() const { return m_initialised; }

    QLocale currentLocale() const { return m_current; }
    QString currentLocaleTag() const { return localeToTag(m_current); }
    void setCurrentLocale(const QLocale &locale);
    // "en-US" style, for the Accept-Language header.
    QString localeHeaderValue() const;

    QLocale readStoredLocale() const;
    std::optional<QLocale> readStoredPreference(const QString &userId = {}) const;
    // Makes the choice current and stores it ("system" when none is given).
    void persistLocale(const std::optional<QLocale> &locale, const QString &userId = {});

    static QLocale resolveLocale(const QLocale &locale);
    static QLocale localeFromTag(const QString &tag);
    static QString localeToTag(const QLocale &locale);
    static QString localeToShortCode(const QLocale &locale);

    // The privacy page for the current language: privacy-en.html, privacy-ja.html, or the base.
    QUrl localizedPrivacyPolicyUrl(const QUrl &base) const;

    Q_INVOKABLE QString tr(const QString &key, const QVariantMap &params = {}) const;
    QString translate(const QString &key) const;
    QString translateWith(const QString &key, const QVariantMap &params) const;
    // This service's lookup and locale, for the services and helpers that show texts.
    Translator translator() const;

Q_SIGNALS:
    void currentLocaleChanged();

private:
    static QString keyFor(const QString &userId);
    KeyValueStore *m_store;
    const AppTranslations *m_translations;
    LocaleSource m_systemLocale;
    QLocale m_current = QLocale(QLocale::Chinese, QLocale::China);
    bool m_initialised = false;
};

// The lookup every screen uses, through the registered service; the key itself without one.
QString translate(const QString &key);
QString translateWith(const QString &key, const QVariantMap &params);

// The long-lived locale choice that the settings tab drives: follow the system or a picked
// language, per signed-in user.
class LocalizationController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString locale READ localeTag NOTIFY localeChanged)
    Q_PROPERTY(bool followsSystem READ followsSystem NOTIFY followsSystemChanged)
    Q_PROPERTY(QString languageLabelKey READ languageLabelKey NOTIFY localeChanged)
public:
    using UserIdFunction = std::function<QString()>;
    LocalizationController(
        LocalizationService *service, UserIdFunction currentUserId, QObject *parent = nullptr);

    // Reads the current user's choice; the service graph calls it again on every user change.
    void loadStoredLocale();

    QLocale locale() const { return m_locale; }
    QString localeTag() const { return LocalizationService::localeToTag(m_locale); }
    bool followsSystem() const { return m_followsSystem; }
    QString languageLabelKey() const;

    Q_INVOKABLE void setLocale(const QString &tag);
    void setLocale(const QLocale &locale);
    Q_INVOKABLE void followSystem();
    // The system's locale list changed.
    void didChangeLocales();

Q_SIGNALS:
    void localeChanged();
    void followsSystemChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply(const QLocale &locale);
    void setFollowsSystem(bool value);
    LocalizationService *m_service;
    UserIdFunction m_currentUserId;
    QLocale m_locale;
    bool m_followsSystem = true;
};
