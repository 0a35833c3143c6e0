/*
 * Settles on one of two supported language codes and keeps it in memory, so reads don't touch the
 * store. A value passes isSupported() on its way in from the store or from setNativeLang(); one
 * that fails is replaced by deviceDefault().
 */
#include "services/language/language_settings_service.h"

#include "services/storage/key_value_store.h"

#include <QLocale>

using namespace Qt::StringLiterals;

const QStringList &LanguageSettingsService::supported()
{
    static const QStringList langs { u"zh-Hans"_s, u"ja"_s };
    return langs;
}

LanguageSettingsService::LanguageSettingsService(KeyValueStore *store, QObject *parent)
    : LanguageSettingsService(
        store, [] { return QLocale::system().name(); }, parent)
{ }

LanguageSettingsService::LanguageSettingsService(
    KeyValueStore *store, std::function<QString()> systemLanguage, QObject *parent)
    : NativeLanguageSource(parent)
    , m_store(store)
    , m_systemLanguage(std::move(systemLanguage))
{
    // Without a store this is an empty text, which is unsupported, so the device default is used.
    // The default is not written back here.
    const QString stored = m_store ? m_store->string(QString::fromLatin1(nativeLangKey)) : QString();
    // An old or damaged value is ignored (and stays until the next choice overwrites it).
    m_nativeLang = isSupported(stored) ? stored : deviceDefault();
}

QString LanguageSettingsService::deviceDefault() const
{
    const QString name = m_systemLanguage ? m_systemLanguage() : QString();
    // QLocale canonicalises the language ("iw" -> "he"); only its language matters.
    const QLocale locale(name);
    // For example "ja_JP" gives the code "ja"; "en_US" gives "en" and so ends as "zh-Hans".
    const QString code = QLocale::languageToCode(locale.language()).toLower();
    return code == u"ja" ? u"ja"_s : u"zh-Hans"_s;
}

void LanguageSettingsService::setNativeLang(const QString &lang)
{
    const QString value = isSupported(lang) ? lang : deviceDefault();
    const bool changed = value != m_nativeLang;
    m_nativeLang = value;
    // Stored even when unchanged, so that a default so far held in memory becomes a saved choice.
    if (m_store)
        m_store->setValue(QString::fromLatin1(nativeLangKey), value);
    if (changed)
        Q_EMIT nativeLanguageChanged();
}

bool LanguageSettingsService::onboardingCompleted() const
{
    return m_store && m_store->value(QString::fromLatin1(onboardingCompletedKey)).toBool(false);
}

void LanguageSettingsService::completeOnboarding(const QString &lang)
{
    // The language goes first: listeners to its change still see onboarding as it was before.
    setNativeLang(lang);
    if (m_store)
        m_store->setValue(QString::fromLatin1(onboardingCompletedKey), true);
}
