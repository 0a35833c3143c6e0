#pragma once

#include "services/dict/native_language_source.h"

#include <QString>
#include <QStringList>
#include <functional>

class KeyValueStore;

// The learner's native language ("zh-Hans" or "ja") and whether onboarding was completed; both
// device-wide, not per user.
class LanguageSettingsService : public NativeLanguageSource {
    Q_OBJECT
    Q_PROPERTY(QString nativeLang READ nativeLang NOTIFY nativeLanguageChanged)
public:
    static constexpr const char *nativeLangKey = "language_settings.native_lang.v1";
    static constexpr const char *onboardingCompletedKey = "onboarding.completed.v1";
    static const QStringList &supported();

    // `systemLanguage` gives the system's preferred locale name (e.g. "ja_JP"); the default reads
    // QLocale::system().
    explicit LanguageSettingsService(KeyValueStore *store, QObject *parent = nullptr);
    LanguageSettingsService(
        KeyValueStore *store, std::function<QString()> systemLanguage, QObject *parent = nullptr);

    QString nativeLang() const { return m_nativeLang; }
    std::optional<QString> nativeLanguage() const override { return m_nativeLang; }
    // "ja" for a Japanese system, "zh-Hans" for every other.
    QString deviceDefault() const;
    static bool isSupported(const QString &lang) { return supported().contains(lang); }

    // An unsupported language stores the device default instead.
    void setNativeLang(const QString &lang);
    bool onboardingCompleted() const;
    void completeOnboarding(const QString &lang);

private:
    KeyValueStore *m_store;
    std::function<QString()> m_systemLanguage;
    QString m_nativeLang;
};
