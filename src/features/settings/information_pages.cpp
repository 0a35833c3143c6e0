/*
 * Backs two settings pages for QML: a list of app facts beside the live runtime configuration, and
 * a list of contact methods that open or copy when tapped. Facts and contact methods are taken in
 * at construction and stay fixed, while the configuration and minor-mode services are held weakly
 * and their change signals passed on. A tap runs from activate through openTarget to the openUrl
 * callback, and ends in copy with a notice when nothing was opened.
 */
#include "features/settings/information_pages.h"

#include "services/minor_mode/minor_mode_service.h"
#include "services/runtime_config/app_runtime_config_service.h"

using namespace Qt::StringLiterals;

namespace {
QVariantMap row(const QString &icon, const QString &titleKey, const QString &value,
    const QString &valueKey = {}, bool tappable = false)
{
    return { { u"icon"_s, icon }, { u"titleKey"_s, titleKey }, { u"value"_s, value },
        { u"valueKey"_s, valueKey }, { u"tappable"_s, tappable } };
}
} // namespace

AppInfoPageController::AppInfoPageController(
    Facts facts, AppRuntimeConfigService *runtimeConfig, QObject *parent)
    : QObject(parent)
    , m_facts(std::move(facts))
    , m_runtime(runtimeConfig)
{
    // The service may be null: configVersion and bootstrapTtl then stay empty and
    // runtimeConfigShown is false.
    if (runtimeConfig)
        connect(runtimeConfig, &AppRuntimeConfigService::configChanged, this,
            &AppInfoPageController::runtimeConfigChanged);
}

QVariantList AppInfoPageController::rows() const
{
    // Without a service this is false, so the captcha row then shows the slider value.
    const bool turnstile = m_runtime && m_runtime->captchaProvider() == CaptchaProvider::CloudflareTurnstile;
    return {
        row(u"\u24D8"_s, u"settings.appInfo.appName"_s, {}, u"app.name"_s),
        row(u"\u2116"_s, u"settings.appInfo.version"_s, m_facts.versionLabel),
        row(u"\u2318"_s, u"settings.appInfo.clientAppName"_s, u"merlowave"_s),
        row(u"\u21C4"_s, u"settings.appInfo.appChannel"_s, m_facts.channel),
        row(u"\u2691"_s, u"settings.appInfo.appTrack"_s, m_facts.track),
        row(u"\u2601"_s, u"settings.appInfo.apiBaseUrl"_s, m_facts.apiBaseUrl),
        row(u"\u2302"_s, u"settings.appInfo.supabaseUrl"_s, m_facts.authBaseUrl),
        row(u"\u2713"_s, u"settings.appInfo.captchaProvider"_s,
            turnstile ? u"turnstile"_s : u"zu_slider_captcha"_s),
        row(u"\u00A7"_s, u"settings.appInfo.privacyPolicyUrl"_s, m_facts.privacyPolicyUrl.toString(), {},
            !m_facts.privacyPolicyUrl.isEmpty()),
    };
}

QString AppInfoPageController::configVersion() const
{
    return m_runtime ? m_runtime->config().configVersion : QString();
}

QString AppInfoPageController::bootstrapTtl() const
{
    return m_runtime ? formatSeconds(m_runtime->config().ttlSeconds) : QString();
}

// Zero and negative values both give "0 s"; without that first test, 0 would divide evenly by 3600
// and come out as "0 s (0 h)".
QString AppInfoPageController::formatSeconds(qint64 seconds)
{
    if (seconds < 1)
        return u"0 s"_s;
    const QString s = QString::number(seconds) + u" s"_s;
    // Hours go before minutes because a whole hour is also a whole number of minutes: 7200 gives
    // "7200 s (2 h)", while 5400 leaves 1800 here and falls through to "(90 min)".
    if (seconds % 3600 == 0)
        return s + u" ("_s + QString::number(seconds / 3600) + u" h)"_s;
    if (seconds % 60 == 0)
        return s + u" ("_s + QString::number(seconds / 60) + u" min)"_s;
    return s;
}

ContactPageController::ContactPageController(
    AppRuntimeContactConfig contact, Services services, QObject *parent)
    : QObject(parent)
    , m_methods { contact.wechat, contact.rednote, contact.email }
    , m_services(std::move(services))
{
    if (auto *m = m_services.minorMode.data())
        connect(m, &MinorModeService::isEnabledChanged, this, &ContactPageController::feedbackShownChanged);
}

QVariantList ContactPageController::methods() const
{
    // Paired by position with m_methods, so this order must stay the one the constructor fills in:
    // wechat, rednote, email.
    static const QStringList titles { u"contact.wechat"_s, u"contact.rednote"_s, u"contact.email"_s };
    QVariantList out;
    for (int i = 0; i < m_methods.size(); ++i)
        out << QVariantMap { { u"titleKey"_s, titles.at(i) }, { u"trailing"_s, m_methods.at(i).copyText() } };
    return out;
}

bool ContactPageController::feedbackShown() const
{
    // Only an enabled minor mode hides the entry; with no service it is shown.
    return !(m_services.minorMode && m_services.minorMode->isEnabled());
}

// An empty result tells activate to copy instead. It opens nothing itself, so the rule can be
// checked on its own.
QUrl ContactPageController::openTarget(const AppRuntimeContactMethod &method)
{
    QUrl url;
    switch (method.type) {
    case AppRuntimeContactType::Text:
        return {};
    case AppRuntimeContactType::Url:
        url = QUrl(method.urlTarget().trimmed(), QUrl::StrictMode);
        // QUrl lowercases the scheme while parsing, so an upper-case HTTPS passes too. The host
        // test drops links that have a scheme but name no server.
        if (url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http") && !url.host().isEmpty())
            return url;
        return {};
    case AppRuntimeContactType::Email: {
        const QString address = method.emailTarget().trimmed();
        // One plain address: no second recipient, header or body smuggled in after it.
        if (address.isEmpty() || address.contains(u'?') || address.contains(u',') || address.contains(u' ')
            || address.count(u'@') != 1)
            return {};
        url = QUrl(u"mailto:"_s + address, QUrl::StrictMode);
        return url.isValid() ? url : QUrl();
    }
    }
    // Reached only when the type holds a value that has no case above.
    return {};
}

void ContactPageController::activate(int index)
{
    // The index comes from QML, and at() requires one in range.
    if (index < 0 || index >= m_methods.size())
        return;
    const AppRuntimeContactMethod &method = m_methods.at(index);
    if (method.type == AppRuntimeContactType::Text) {
        copy(method.copyText(), u"common.copied"_s);
        return;
    }
    const QUrl target = openTarget(method);
    bool opened = false;
    try {
        // Evaluated left to right: an empty target or an unset callback stops the chain before the
        // call. A callback that throws counts as a refusal, so the user still gets the text
        // copied.
        opened = target.isValid() && !target.isEmpty() && m_services.openUrl && m_services.openUrl(target);
    } catch (...) {
        opened = false;
    }
    if (!opened)
        copy(method.copyText(), u"contact.openFailedCopied"_s);
}

void ContactPageController::copy(const QString &text, const QString &messageKey)
{
    // With nothing to copy, the clipboard keeps its content and no notice claims otherwise.
    if (text.isEmpty())
        return;
    if (m_services.copy)
        m_services.copy(text);
    if (m_services.notify)
        m_services.notify(messageKey);
}
