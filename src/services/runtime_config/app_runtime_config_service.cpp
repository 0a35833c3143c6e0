/*
 * Keeps the configuration in force, loaded from the store at construction and replaced by
 * applyRemoteConfig. The captcha provider is derived on demand, from the override first and the
 * configuration second. Methods that change either source therefore compare the provider before
 * and after, and signal only a real difference.
 */
#include "services/runtime_config/app_runtime_config_service.h"

#include "services/logger/log.h"
#include "services/storage/key_value_store.h"

#include <QJsonDocument>

namespace {
// Cached text passes through the same fromJson as a remote answer, so the TTL bounds and contact
// fallbacks hold for it too.
AppRuntimeConfig readCache(KeyValueStore *store)
{
    if (!store)
        return {};
    const QString text = store->string(QString::fromLatin1(AppRuntimeConfigService::cacheKey));
    if (text.isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON such as [1] parses without an error but is no object, hence the second message.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        Log::warning(QStringLiteral("Failed to parse cached app runtime config: ")
            + (error.error != QJsonParseError::NoError ? error.errorString()
                                                       : QStringLiteral("not a JSON object")));
        return {};
    }
    return AppRuntimeConfig::fromJson(doc.object());
}
} // namespace

AppRuntimeConfigService::AppRuntimeConfigService(KeyValueStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_config(readCache(store))
{ }

CaptchaProvider AppRuntimeConfigService::captchaProvider() const
{
    return m_override.value_or(m_config.captchaProvider());
}

void AppRuntimeConfigService::setOverride(std::optional<CaptchaProvider> provider)
{
    const CaptchaProvider before = captchaProvider();
    m_override = provider;
    if (captchaProvider() != before)
        Q_EMIT captchaProviderChanged();
}

void AppRuntimeConfigService::applyRemoteConfig(const AppRuntimeConfig &config)
{
    // Must be read before the override and m_config change, or the comparison below would never
    // see a difference.
    const CaptchaProvider before = captchaProvider();
    m_override.reset(); // a developer override lasts until the next configuration
    const QString json = QString::fromUtf8(QJsonDocument(config.toJson()).toJson(QJsonDocument::Compact));
    if (m_store)
        m_store->setValue(QString::fromLatin1(cacheKey), json);
    m_config = config;
    // Emitted after m_config is replaced, so that listeners read the new values.
    Q_EMIT configChanged();
    if (captchaProvider() != before)
        Q_EMIT captchaProviderChanged();
    Log::info(QStringLiteral("[RuntimeConfig] applied ") + json);
    QStringList unknown = config.extras.keys();
    // Edits only the list of names for the warning; "podcast" itself stays in extras.
    unknown.removeAll(QStringLiteral("podcast"));
    if (!unknown.isEmpty())
        Log::warning(
            QStringLiteral(
                "[RuntimeConfig] fields not recognized by this client version (kept in extras untouched): ")
            + unknown.join(QStringLiteral(", ")));
}

// Flips the provider in force, not the stored override: with no override and the slider
// configured, the first call sets Turnstile. The second sets the slider as an explicit override
// and does not clear it.
CaptchaProvider AppRuntimeConfigService::toggleCaptchaProviderOverride()
{
    setOverride(captchaProvider() == CaptchaProvider::ZuSliderCaptcha ? CaptchaProvider::CloudflareTurnstile
                                                                      : CaptchaProvider::ZuSliderCaptcha);
    return captchaProvider();
}
