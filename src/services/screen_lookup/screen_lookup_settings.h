#pragma once

#include "models/screen_lookup_hotkey.h"

#include <QObject>
#include <QPointer>

class KeyValueStore;

// Whether screen lookup is on, whether it may fall back to text recognition, and its trigger,
// each kept in the key-value store. A setter changes the value first and then writes it, so a
// failed write still leaves the change for this run of the app.
class ScreenLookupSettings : public QObject {
    Q_OBJECT
public:
    static inline const QString enabledKey = QStringLiteral("screen_lookup.enabled.v1");
    static inline const QString enhancedKey = QStringLiteral("screen_lookup.enhanced.v1");
    static inline const QString hotkeyKey = QStringLiteral("screen_lookup.hotkey.v1");

    // Reads the three keys at once; a null store keeps the defaults and writes nothing.
    explicit ScreenLookupSettings(KeyValueStore *store, QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    bool enhanced() const { return m_enhanced; }
    ScreenLookupHotkey hotkey() const { return m_hotkey; }

    void setEnabled(bool on);
    void setEnhanced(bool on);
    // An invalid hot key is refused; an equal one (another label included) changes nothing.
    void setHotkey(const ScreenLookupHotkey &hotkey);

Q_SIGNALS:
    void enabledChanged();
    void enhancedChanged();
    void hotkeyChanged();

private:
    QPointer<KeyValueStore> m_store;
    bool m_enabled = false;
    bool m_enhanced = false;
    ScreenLookupHotkey m_hotkey = ScreenLookupHotkey::defaultHotkey();
};
