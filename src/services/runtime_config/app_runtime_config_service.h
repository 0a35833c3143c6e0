#pragma once

#include "models/catalog_models.h"
#include "services/runtime_config/app_runtime_config.h"

#include <QObject>

#include <chrono>
#include <optional>

class KeyValueStore;

// Holds the runtime configuration: the cached one from the moment it is built, replaced by each
// bootstrap answer, and a developer override of the captcha provider kept in memory.
class AppRuntimeConfigService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString configVersion READ configVersion NOTIFY configChanged)
    Q_PROPERTY(qint64 ttlSeconds READ ttlSeconds NOTIFY configChanged)
    Q_PROPERTY(QString captchaProviderName READ captchaProviderName NOTIFY captchaProviderChanged)
public:
    static constexpr const char *cacheKey = "app_runtime_config.cached";

    // Reads the cached configuration from `store` at once (defaults when none or unreadable).
    explicit AppRuntimeConfigService(KeyValueStore *store, QObject *parent = nullptr);

    const AppRuntimeConfig &config() const { return m_config; }
    std::optional<CaptchaProvider> captchaProviderOverride() const { return m_override; }
    CaptchaProvider captchaProvider() const;
    std::chrono::seconds bootstrapTtl() const { return std::chrono::seconds(m_config.ttlSeconds); }
    // Where show search goes under the configuration in force.
    PodcastSearchSource podcastSearchSource() const
    {
        return PodcastSearchSources::fromRuntimeExtras(m_config.extras);
    }

    // Clears the override, caches the configuration (written on the next event-loop turn),
    // sets it and logs it.
    void applyRemoteConfig(const AppRuntimeConfig &config);
    // Flips the override between the slider and Turnstile; returns the provider now in force.
    CaptchaProvider toggleCaptchaProviderOverride();

    QString configVersion() const { return m_config.configVersion; }
    qint64 ttlSeconds() const { return m_config.ttlSeconds; }
    QString captchaProviderName() const { return CaptchaProviders::wireValue(captchaProvider()); }

Q_SIGNALS:
    void configChanged();
    void captchaProviderChanged();

private:
    void setOverride(std::optional<CaptchaProvider> provider);
    KeyValueStore *m_store;
    AppRuntimeConfig m_config;
    std::optional<CaptchaProvider> m_override;
};
