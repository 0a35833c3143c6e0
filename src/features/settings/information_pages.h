#pragma once

#include "services/runtime_config/app_runtime_config.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AppRuntimeConfigService;
class MinorModeService;

// "/settings/app-info": the build and configuration facts of this copy of the app.
class AppInfoPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SettingsScreens.createAppInfoPage")
    // [{icon, titleKey, value, valueKey, tappable}]: valueKey is a translation key used
    // when set; an empty value shows "Not configured".
    Q_PROPERTY(QVariantList rows READ rows CONSTANT)
    Q_PROPERTY(bool runtimeConfigShown READ runtimeConfigShown CONSTANT)
    Q_PROPERTY(QString configVersion READ configVersion NOTIFY runtimeConfigChanged)
    Q_PROPERTY(QString bootstrapTtl READ bootstrapTtl NOTIFY runtimeConfigChanged)
    Q_PROPERTY(QUrl privacyPolicyUrl READ privacyPolicyUrl CONSTANT)
public:
    struct Facts {
        QString versionLabel;
        QString track;
        QString apiBaseUrl;
        QString authBaseUrl;
        QUrl privacyPolicyUrl;
        QString channel = QStringLiteral("dmg");
    };
    AppInfoPageController(Facts facts, AppRuntimeConfigService *runtimeConfig, QObject *parent = nullptr);

    QVariantList rows() const;
    bool runtimeConfigShown() const { return !m_runtime.isNull(); }
    QString configVersion() const;
    QString bootstrapTtl() const;
    QUrl privacyPolicyUrl() const { return m_facts.privacyPolicyUrl; }

    // "0 s", "86400 s (24 h)", "5400 s (90 min)", "61 s".
    static QString formatSeconds(qint64 seconds);

Q_SIGNALS:
    void runtimeConfigChanged();

private:
    Facts m_facts;
    QPointer<AppRuntimeConfigService> m_runtime;
};

// "/settings/contact-us": the runtime configuration's contact methods and the feedback entry.
class ContactPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SettingsScreens.createContactPage")
    // [{titleKey, trailing}] for WeChat, Xiaohongshu and Email.
    Q_PROPERTY(QVariantList methods READ methods CONSTANT)
    Q_PROPERTY(bool feedbackShown READ feedbackShown NOTIFY feedbackShownChanged)
public:
    struct Services {
        std::function<bool(const QUrl &)> openUrl; // false: the system refused
        std::function<void(const QString &)> copy;
        // A 2-second notice titled "Contact Us"; the text is a translation key.
        std::function<void(const QString &messageKey)> notify;
        QPointer<MinorModeService> minorMode;
    };
    ContactPageController(AppRuntimeContactConfig contact, Services services, QObject *parent = nullptr);

    QVariantList methods() const;
    bool feedbackShown() const;

    // A text is copied; a URL or an e-mail address opens with the system, only http(s) and
    // mailto; anything else, or a failure to open, copies instead.
    Q_INVOKABLE void activate(int index);
    // The address the method would open, or an empty URL when it would copy.
    static QUrl openTarget(const AppRuntimeContactMethod &method);

Q_SIGNALS:
    void feedbackShownChanged();

private:
    void copy(const QString &text, const QString &messageKey);
    QList<AppRuntimeContactMethod> m_methods;
    Services m_services;
};
