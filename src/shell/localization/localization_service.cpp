/*
 * Narrows any requested locale to a supported one and keeps it as the language that text lookups
 * use. A stored choice is looked for under the user, then under the guest, and the system locale
 * stands in when neither names a language. The controller keeps its own copy of the locale and a
 * follow-system flag, passes changes on to the service and signals QML. The store is neither read
 * nor written until init() has run, so a controller built before that starts from the system
 * locale.
 */
#include "localization_service.h"

#include "services/storage/key_value_store.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>

LocalizationService::LocalizationService(
    KeyValueStore *store, QObject *parent, const AppTranslations *translations)
    : QObject(parent)
    , m_store(store)
    , m_translations(translations ? translations : &AppTranslations::builtIn())
{ }

namespace {
// Guarded, so instance() gives null again once the registered service is destroyed and the free
// functions go back to returning the key.
QPointer<LocalizationService> g_instance;
} // namespace

LocalizationService *LocalizationService::instance()
{
    return g_instance;
}

void LocalizationService::setInstance(LocalizationService *service)
{
    g_instance = service;
}

QLocale LocalizationService::systemLocale() const
{
    return m_systemLocale ? m_systemLocale() : QLocale::system();
}

const QList<QLocale> &LocalizationService::supportedLocales()
{
    // Each language appears once, so a match by language alone in resolveLocale has a single
    // possible result.
    static const QList<QLocale> locales = {
        QLocale(QLocale::Chinese, QLocale::China),
        QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::Japanese, QLocale::Japan),
    };
    return locales;
}

void LocalizationService::init()
{
    // Must be set first: readStoredPreference gives nothing while the flag is false, and the
    // stored choice would be passed over.
    m_initialised = true;
    setCurrentLocale(readStoredLocale());
}

void LocalizationService::setCurrentLocale(const QLocale &locale)
{
    const QLocale resolved = resolveLocale(locale);
    // Compared after resolving, so asking for en_GB while en_US is current emits nothing.
    if (resolved == m_current)
        return;
    m_current = resolved;
    Q_EMIT currentLocaleChanged();
}

QString LocalizationService::localeHeaderValue() const
{
    return currentLocaleTag().replace(QLatin1Char('_'), QLatin1Char('-'));
}

QLocale LocalizationService::readStoredLocale() const
{
    return readStoredPreference().value_or(resolveLocale(systemLocale()));
}

QString LocalizationService::keyFor(const QString &userId)
{
    const QString id = userId.trimmed();
    // The id " 42 " gives "app_locale.v2.42"; a blank one gives "app_locale.v2.guest".
    return storeKeyBase + QLatin1Char('.') + (id.isEmpty() ? QStringLiteral("guest") : id);
}

std::optional<QLocale> LocalizationService::readStoredPreference(const QString &userId) const
{
    if (!m_initialised || !m_store)
        return std::nullopt;
    QString value;
    if (!userId.trimmed().isEmpty())
        value = m_store->string(keyFor(userId)).trimmed();
    // A user without a value of their own inherits the guest's. A stored "system" is not empty, so
    // it stops here: that user follows the system even when the guest picked ja_JP.
    if (value.isEmpty())
        value = m_store->string(keyFor({})).trimmed();
    if (value.isEmpty() || value == QLatin1String("system"))
        return std::nullopt;
    return localeFromTag(value);
}

void LocalizationService::persistLocale(const std::optional<QLocale> &locale, const QString &userId)
{
    // Without a choice the system's locale becomes current, but the word "system" is stored
    // instead of its tag, so the next start asks the system again. Before init() the locale still
    // switches and nothing is stored.
    const QLocale resolved = resolveLocale(locale.value_or(systemLocale()));
    setCurrentLocale(resolved);
    if (m_initialised && m_store)
        m_store->setValue(keyFor(userId), locale ? localeToTag(resolved) : QStringLiteral("system"));
}

QLocale LocalizationService::resolveLocale(const QLocale &locale)
{
    // An exact language and territory match wins over language alone: en_GB ends as en_US, zh_TW
    // as zh_CN, and fr_FR, matching neither way, as the en_US fallback.
    for (const QLocale &supported : supportedLocales()) {
        if (supported.language() == locale.language() && supported.territory() == locale.territory())
            return supported;
    }
    for (const QLocale &supported : supportedLocales()) {
        if (supported.language() == locale.language())
            return supported;
    }
    return fallbackLocale();
}

QLocale LocalizationService::localeFromTag(const QString &tag)
{
    QString normalised = tag.trimmed();
    normalised.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList parts = normalised.split(QLatin1Char('_'));
    // Parts after the second are dropped: "zh-Hans-CN" becomes "zh_Hans", which still resolves to
    // zh_CN by its language.
    const QString name = parts.size() == 1 ? parts.at(0) : parts.at(0) + QLatin1Char('_') + parts.at(1);
    return resolveLocale(QLocale(name));
}

QString LocalizationService::localeToTag(const QLocale &locale)
{
    const QString language = QLocale::languageToCode(locale.language());
    // A locale without a territory gives the bare language, "en" and not "en_".
    const QString country = locale.territory() == QLocale::AnyTerritory
        ? QString()
        : QLocale::territoryToCode(locale.territory());
    return country.isEmpty() ? language : language + QLatin1Char('_') + country;
}

QString LocalizationService::localeToShortCode(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::English:
        return QStringLiteral("en");
    case QLocale::Japanese:
        return QStringLiteral("ja");
    default:
        return QStringLiteral("zh");
    }
}

QUrl LocalizationService::localizedPrivacyPolicyUrl(const QUrl &base) const
{
    QString suffix;
    if (m_current.language() == QLocale::English)
        suffix = QStringLiteral("-en");
    else if (m_current.language() == QLocale::Japanese)
        suffix = QStringLiteral("-ja");
    QString path = base.path();
    if (suffix.isEmpty() || !path.endsWith(QLatin1String(".html")))
        return base;
    // The 5 is the length of ".html", so "/privacy.html" becomes "/privacy-en.html". Only the path
    // is replaced; a query or fragment of the base stays.
    path.insert(path.size() - 5, suffix);
    QUrl url = base;
    url.setPath(path);
    return url;
}

QString LocalizationService::tr(const QString &key, const QVariantMap &params) const
{
    return params.isEmpty() ? translate(key) : translateWith(key, params);
}

QString LocalizationService::translate(const QString &key) const
{
    return m_translations->lookup(currentLocaleTag(), key);
}

QString LocalizationService::translateWith(const QString &key, const QVariantMap &params) const
{
    return AppTranslations::substitute(translate(key), params);
}

Translator LocalizationService::translator() const
{
    // The functions hold a guarded pointer, so a Translator that outlives the service answers with
    // the key and the fallback locale.
    QPointer<const LocalizationService> self(this);
    return {
        [self](const QString &key, const QVariantMap &params) {
            return self ? self->translateWith(key, params) : key;
        },
        [self] { return self ? self->currentLocale() : fallbackLocale(); },
    };
}

QString translate(const QString &key)
{
    auto *service = LocalizationService::instance();
    return service ? service->translate(key) : key;
}

QString translateWith(const QString &key, const QVariantMap &params)
{
    auto *service = LocalizationService::instance();
    return service ? service->translateWith(key, params) : AppTranslations::substitute(key, params);
}

LocalizationController::LocalizationController(
    LocalizationService *service, UserIdFunction currentUserId, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_currentUserId(std::move(currentUserId))
    , m_locale(service->currentLocale())
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    loadStoredLocale();
}

void LocalizationController::loadStoredLocale()
{
    const auto preference = m_service->readStoredPreference(m_currentUserId ? m_currentUserId() : QString());
    // No stored preference means following the system. The flag goes first, so languageLabelKey is
    // already right when apply signals a new locale.
    setFollowsSystem(!preference);
    apply(preference.value_or(LocalizationService::resolveLocale(m_service->systemLocale())));
}

QString LocalizationController::languageLabelKey() const
{
    return m_followsSystem ? QStringLiteral("language.system")
                           : QStringLiteral("language.") + LocalizationService::localeToShortCode(m_locale);
}

void LocalizationController::setLocale(const QString &tag)
{
    setLocale(LocalizationService::localeFromTag(tag));
}

void LocalizationController::setLocale(const QLocale &locale)
{
    const QLocale resolved = LocalizationService::resolveLocale(locale);
    setFollowsSystem(false);
    if (resolved != m_locale) {
        m_locale = resolved;
        Q_EMIT localeChanged();
    }
    // Called even when the locale is unchanged: picking the language the system already has must
    // still replace a stored "system".
    m_service->persistLocale(resolved, m_currentUserId ? m_currentUserId() : QString());
}

void LocalizationController::followSystem()
{
    setFollowsSystem(true);
    m_service->persistLocale(std::nullopt, m_currentUserId ? m_currentUserId() : QString());
    // persistLocale has already switched the service to the system's locale; this brings the
    // controller's copy in line.
    apply(m_service->currentLocale());
    Q_EMIT localeChanged(); // the label key changes even when the locale does not
}

void LocalizationController::didChangeLocales()
{
    // A picked language is kept whatever the system changes to.
    if (m_followsSystem)
        apply(LocalizationService::resolveLocale(m_service->systemLocale()));
}

bool LocalizationController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LocaleChange && watched == QCoreApplication::instance())
        didChangeLocales();
    // The event is only observed; the base returns false, so it still reaches the application
    // object.
    return QObject::eventFilter(watched, event);
}

// Switches the service before signalling, so slots on localeChanged already look up texts in the
// new language. Nothing is stored here, which lets loadStoredLocale and system changes use it
// without overwriting the user's choice.
void LocalizationController::apply(const QLocale &locale)
{
    const QLocale resolved = LocalizationService::resolveLocale(locale);
    m_service->setCurrentLocale(resolved);
    if (resolved != m_locale) {
        m_locale = resolved;
        Q_EMIT localeChanged();
    }
}

void LocalizationController::setFollowsSystem(bool value)
{
    if (m_followsSystem == value)
        return;
    m_followsSystem = value;
    Q_EMIT followsSystemChanged();
    Q_EMIT localeChanged(); // languageLabelKey depends on it
}
