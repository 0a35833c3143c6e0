/*
 * Converts the bootstrap answer between JSON and value types, replacing unusable values one by one
 * instead of rejecting the whole. AppBootstrapPayload::fromJson splits the answer and passes
 * "runtime_config" to AppRuntimeConfig::fromJson, which bounds the TTL, reads the contacts through
 * AppRuntimeContactConfig and keeps unknown keys in extras. toJson writes the same keys that
 * fromJson reads, so a stored configuration can be loaded again through the same path.
 */
#include "services/runtime_config/app_runtime_config.h"

#include "models/json_read.h"
#include "services/logger/log.h"

#include <QJsonDocument>

namespace {

// The order of the list is the priority, and the result is trimmed: "  " followed by " a@b " gives
// "a@b". If every candidate is blank, the result is an empty string, which hasActionTarget relies
// on.
QString firstNonBlank(std::initializer_list<const QString *> values)
{
    for (const QString *v : values) {
        const QString trimmed = v->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return {};
}

QString typeName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        // QJsonValue has one type for all numbers, so whole ones are told apart here to make the
        // warning in readTtl precise.
        return JsonRead::wholeNumber(v) ? QStringLiteral("int") : QStringLiteral("double");
    case QJsonValue::String:
        return QStringLiteral("String");
    case QJsonValue::Array:
        return QStringLiteral("List");
    case QJsonValue::Object:
        return QStringLiteral("Map");
    default:
        return QStringLiteral("Null");
    }
}

// A missing or null value takes the default silently, while a value that is present but unreadable
// is logged as well.
qint64 readTtl(const QJsonValue &v)
{
    qint64 ttl = AppRuntimeConfig::defaultTtlSeconds;
    if (!v.isNull() && !v.isUndefined()) {
        // Only decimal integers count as text; "7200.5" or "true" do not.
        if (const auto parsed = JsonRead::truncatedInt(v)) {
            ttl = *parsed;
        } else {
            Log::warning(QStringLiteral("[RuntimeConfig] failed to parse \"ttl_seconds\" as int: value=")
                + JsonRead::text(v) + QStringLiteral(" (") + typeName(v)
                + QStringLiteral("); keeping fallback ")
                + QString::number(AppRuntimeConfig::defaultTtlSeconds));
        }
    }
    // The bounds apply to whatever was read: 60 becomes 3600, 1000000 becomes 604800, and the
    // fallback 86400 passes unchanged.
    return std::clamp(ttl, AppRuntimeConfig::minTtlSeconds, AppRuntimeConfig::maxTtlSeconds);
}

// Builds the built-in defaults; url is left empty.
AppRuntimeContactMethod method(AppRuntimeContactType type, QString text, QString email = {})
{
    AppRuntimeContactMethod m;
    m.type = type;
    m.text = std::move(text);
    m.email = std::move(email);
    return m;
}

} // namespace

// Null and unrecognized text both give nullopt, so AppRuntimeContactMethod::fromJson looks at the
// raw value again to decide whether to warn. " URL " is accepted as Url.
std::optional<AppRuntimeContactType> AppRuntimeContactTypes::fromValue(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    const QString text = JsonRead::text(value).trimmed().toLower();
    if (text == QLatin1String("text"))
        return AppRuntimeContactType::Text;
    if (text == QLatin1String("url"))
        return AppRuntimeContactType::Url;
    if (text == QLatin1String("email"))
        return AppRuntimeContactType::Email;
    return std::nullopt;
}

// Must return words that fromValue accepts, or a cached contact would turn into its fallback when
// read back.
QString AppRuntimeContactTypes::wireValue(AppRuntimeContactType type)
{
    switch (type) {
    case AppRuntimeContactType::Url:
        return QStringLiteral("url");
    case AppRuntimeContactType::Email:
        return QStringLiteral("email");
    default:
        return QStringLiteral("text");
    }
}

// The address may be sent only in text, so an Email contact with an empty email field still has a
// target.
QString AppRuntimeContactMethod::emailTarget() const
{
    return firstNonBlank({ &email, &text });
}

QString AppRuntimeContactMethod::urlTarget() const
{
    return firstNonBlank({ &url, &text });
}

QString AppRuntimeContactMethod::copyText() const
{
    return firstNonBlank({ &text, &email, &url });
}

// The fields that count depend on the type. A Url contact that carries only an email has no
// target, whereas a Text contact with the same fields does, because copyText looks at all three.
bool AppRuntimeContactMethod::hasActionTarget() const
{
    switch (type) {
    case AppRuntimeContactType::Url:
        return !urlTarget().isEmpty();
    case AppRuntimeContactType::Email:
        return !emailTarget().isEmpty();
    default:
        return !copyText().isEmpty();
    }
}

// The fallback replaces the whole contact and is never merged field by field, so a received text
// cannot end up beside a default email.
AppRuntimeContactMethod AppRuntimeContactMethod::fromJson(
    const QJsonValue &json, const AppRuntimeContactMethod &fallback, const QString &label)
{
    if (!json.isObject())
        return fallback;
    const QJsonObject o = json.toObject();
    const QJsonValue typeValue = o.value(QStringLiteral("type"));
    const auto type = AppRuntimeContactTypes::fromValue(typeValue);
    if (!type) {
        // A missing type is passed over quietly; only a type that was sent but not recognized is
        // worth a warning.
        if (!typeValue.isNull() && !typeValue.isUndefined())
            Log::warning(QStringLiteral("[RuntimeConfig] unknown \"") + label + QStringLiteral(".type\": ")
                + JsonRead::text(typeValue) + QStringLiteral("; keeping fallback"));
        return fallback;
    }
    AppRuntimeContactMethod m;
    m.type = *type;
    m.text = JsonRead::text(o.value(QStringLiteral("text")));
    m.url = JsonRead::text(o.value(QStringLiteral("url")));
    m.email = JsonRead::text(o.value(QStringLiteral("email")));
    // A known type alone is not enough: {"type": "url"} with blank url and text gives the
    // fallback, while the same type with a filled text is kept.
    return m.hasActionTarget() ? m : fallback;
}

// The type has to be written even for the default Text, since fromJson gives up on an object
// without one.
QJsonObject AppRuntimeContactMethod::toJson() const
{
    return QJsonObject { { QStringLiteral("type"), AppRuntimeContactTypes::wireValue(type) },
        { QStringLiteral("text"), text }, { QStringLiteral("url"), url },
        { QStringLiteral("email"), email } };
}

AppRuntimeContactMethod AppRuntimeContactConfig::defaultWechat()
{
    return method(AppRuntimeContactType::Text, QStringLiteral("merlowave_app"));
}

AppRuntimeContactMethod AppRuntimeContactConfig::defaultRednote()
{
    return method(AppRuntimeContactType::Text, QStringLiteral("Merlowave"));
}

AppRuntimeContactMethod AppRuntimeContactConfig::defaultEmail()
{
    return method(AppRuntimeContactType::Email, QString(), QStringLiteral("support@merlowave.app"));
}

// A value that is not an object leaves the member defaults in place. Otherwise each contact falls
// back on its own, so a bad "wechat" does not affect "rednote" or "email".
AppRuntimeContactConfig AppRuntimeContactConfig::fromJson(const QJsonValue &json)
{
    AppRuntimeContactConfig c;
    if (!json.isObject())
        return c;
    const QJsonObject o = json.toObject();
    c.wechat = AppRuntimeContactMethod::fromJson(
        o.value(QStringLiteral("wechat")), defaultWechat(), QStringLiteral("contact.wechat"));
    c.rednote = AppRuntimeContactMethod::fromJson(
        o.value(QStringLiteral("rednote")), defaultRednote(), QStringLiteral("contact.rednote"));
    c.email = AppRuntimeContactMethod::fromJson(
        o.value(QStringLiteral("email")), defaultEmail(), QStringLiteral("contact.email"));
    return c;
}

QJsonObject AppRuntimeContactConfig::toJson() const
{
    return QJsonObject { { QStringLiteral("wechat"), wechat.toJson() },
        { QStringLiteral("rednote"), rednote.toJson() }, { QStringLiteral("email"), email.toJson() } };
}

// The configured name is stored as text and mapped on each call; the slider's name stands in when
// no value was stored.
CaptchaProvider AppRuntimeConfig::captchaProvider() const
{
    return CaptchaProviders::fromConfigValue(
        captchaProviderValue.value_or(QStringLiteral("zu_slider_captcha")));
}

AppRuntimeConfig AppRuntimeConfig::fromJson(const QJsonObject &json)
{
    AppRuntimeConfig c;
    c.configVersion = JsonRead::text(json.value(QStringLiteral("config_version")));
    c.ttlSeconds = readTtl(json.value(QStringLiteral("ttl_seconds")));
    c.captchaProviderValue = JsonRead::optionalText(json.value(QStringLiteral("captcha_provider")));
    c.contact = AppRuntimeContactConfig::fromJson(json.value(QStringLiteral("contact")));
    // Start from the full object and remove what was read above. A field newly parsed here must
    // also join this key list, or it would stay in extras and be reported as unrecognized.
    c.extras = json;
    for (const char *key : { "config_version", "ttl_seconds", "captcha_provider", "contact" })
        c.extras.remove(QLatin1String(key));
    return c;
}

QJsonObject AppRuntimeConfig::toJson() const
{
    QJsonObject o { { QStringLiteral("config_version"), configVersion },
        { QStringLiteral("ttl_seconds"), ttlSeconds }, { QStringLiteral("contact"), contact.toJson() } };
    // Left out when absent, so the stored form does not gain a provider that was never configured.
    if (captchaProviderValue)
        o.insert(QStringLiteral("captcha_provider"), *captchaProviderValue);
    // The typed fields are inserted first and win over an extra with the same key.
    for (auto it = extras.begin(); it != extras.end(); ++it)
        if (!o.contains(it.key()))
            o.insert(it.key(), it.value());
    return o;
}

// toObject() gives an empty object for a missing part or one of another type, so each part is then
// parsed as if it were {}. For the runtime configuration that means a TTL of 86400 and the default
// contacts.
AppBootstrapPayload AppBootstrapPayload::fromJson(const QJsonObject &data)
{
    AppBootstrapPayload p;
    p.versionPolicy = AppVersionPolicy::fromJson(data.value(QStringLiteral("version_policy")).toObject());
    p.runtimeConfig = AppRuntimeConfig::fromJson(data.value(QStringLiteral("runtime_config")).toObject());
    return p;
}
