/*
 * Wraps one INI-format QSettings and syncs after each write or removal, so a change does not wait
 * for the deferred write of QSettings. Reads go straight to the same object.
 */
#include "services/storage/preferences_store.h"

PreferencesStore::PreferencesStore(const QString &iniPath, QObject *parent)
    : QObject(parent)
    , m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{ }

QVariant PreferencesStore::value(const QString &key, const QVariant &fallback) const
{
    return m_settings->value(key, fallback);
}

// A missing key gives an empty string and so false. The text match is exact: "TRUE" and "1" are
// false too.
bool PreferencesStore::boolean(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    // INI files give text back; accept the two spellings we write.
    return v.typeId() == QMetaType::Bool ? v.toBool() : v.toString() == QLatin1String("true");
}

bool PreferencesStore::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QStringList PreferencesStore::keys() const
{
    return m_settings->allKeys();
}

void PreferencesStore::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
}

void PreferencesStore::remove(const QString &key)
{
    m_settings->remove(key);
    m_settings->sync();
}

bool PreferencesStore::sync()
{
    m_settings->sync();
    // status() reports the outcome, which setValue() and remove() leave unread.
    return m_settings->status() == QSettings::NoError;
}
