/*
 * Loads three settings from the store at construction and writes each one back when it changes.
 * The setters share one order: skip an unchanged value, update the member, signal, then store.
 * Listeners thus read the new value from the getter before it has been handed to the store.
 */
#include "services/screen_lookup/screen_lookup_settings.h"

#include "services/storage/key_value_store.h"

ScreenLookupSettings::ScreenLookupSettings(KeyValueStore *store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    if (!m_store)
        return;
    // Only the boolean true counts; a hot key that does not read back gives the default.
    m_enabled = m_store->value(enabledKey) == QJsonValue(true);
    m_enhanced = m_store->value(enhancedKey) == QJsonValue(true);
    m_hotkey = ScreenLookupHotkey::fromJson(m_store->value(hotkeyKey))
                   .value_or(ScreenLookupHotkey::defaultHotkey());
}

void ScreenLookupSettings::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    Q_EMIT enabledChanged();
    if (m_store)
        m_store->setValue(enabledKey, on);
}

void ScreenLookupSettings::setEnhanced(bool on)
{
    if (m_enhanced == on)
        return;
    m_enhanced = on;
    Q_EMIT enhancedChanged();
    if (m_store)
        m_store->setValue(enhancedKey, on);
}

void ScreenLookupSettings::setHotkey(const ScreenLookupHotkey &hotkey)
{
    // Checked before anything changes, so an invalid hot key leaves the current one in force and
    // stored.
    if (!hotkey.isValid() || hotkey == m_hotkey)
        return;
    m_hotkey = hotkey;
    Q_EMIT hotkeyChanged();
    if (m_store)
        m_store->setValue(hotkeyKey, hotkey.toJson());
}
