#pragma once

#include "models/app_version_policy.h"
#include "services/captcha/captcha_provider.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

enum class AppRuntimeContactType { Text, Url, Email };

namespace AppRuntimeContactTypes {
// None for null; otherwise the trimmed, lower-cased text form against "text", "url", "email".
std::optional<AppRuntimeContactType> fromValue(const QJsonValue &value);
QString wireValue(AppRuntimeContactType type);
} // namespace AppRuntimeContactTypes

struct AppRuntimeContactMethod {
    AppRuntimeContactType type = AppRuntimeContactType::Text;
    QString text;
    QString url;
    QString email;

    QString emailTarget() const; // email, then text (first non-blank, trimmed)
    QString urlTarget() const; // url, then text
    QString copyText() const; // text, then email, then url
    bool hasActionTarget() const;

    // A value that is not an object, has an unknown type or offers nothing to open, mail or
    // copy gives `fallback`; `label` names it in warnings ("contact.wechat").
    static AppRuntimeContactMethod fromJson(
        const QJsonValue &json, const AppRuntimeContactMethod &fallback, const QString &label);
    QJsonObject toJson() const;
    bool operator==(const AppRuntimeContactMethod &) const = default;
};

struct AppRuntimeContactConfig {
    // The maker's own contact methods (product settings).
    static AppRuntimeContactMethod defaultWechat();
    static AppRuntimeContactMethod defaultRednote();
    static AppRuntimeContactMethod defaultEmail();

    AppRuntimeContactMethod wechat = defaultWechat();
    AppRuntimeContactMethod rednote = defaultRednote();
    AppRuntimeContactMethod email = defaultEmail();

    static AppRuntimeContactConfig fromJson(const QJsonValue &json);
    QJsonObject toJson() const;
    bool operator==(const AppRuntimeContactConfig &) const = default;
};

// The backend's runtime configuration ("runtime_config" of the bootstrap answer).
struct AppRuntimeConfig {
    static constexpr qint64 defaultTtlSeconds = 86400;
    static constexpr qint64 minTtlSeconds = 3600;
    static constexpr qint64 maxTtlSeconds = 604800;

    QString configVersion;
    qint64 ttlSeconds = defaultTtlSeconds;
    std::optional<QString> captchaProviderValue;
    AppRuntimeContactConfig contact;
    QJsonObject extras; // every other key, untouched

    CaptchaProvider captchaProvider() const;

    static AppRuntimeConfig fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const AppRuntimeConfig &) const = default;
};

// The "data" of the bootstrap answer.
struct AppBootstrapPayload {
    AppVersionPolicy versionPolicy;
    AppRuntimeConfig runtimeConfig;

    static AppBootstrapPayload fromJson(const QJsonObject &data);
};
