/*
 * Tells a short tap of a single key from its use in a chord, and names the outcomes of registering
 * a hot key. Arming stores the keys that count together with those already down. While armed, each
 * event updates the held set, and a qualifying press stays pending until a release confirms it or
 * another key cancels it.
 */
#include "screen_lookup_hot_key.h"
#include "screen_lookup_modifier_tap.h"

using namespace Qt::StringLiterals;

QString screenLookupHotKeyStatusName(ScreenLookupHotKeyStatus status)
{
    switch (status) {
    case ScreenLookupHotKeyStatus::Ok:
        return u"ok"_s;
    case ScreenLookupHotKeyStatus::Conflict:
        return u"conflict"_s;
    case ScreenLookupHotKeyStatus::Restricted:
        return u"restricted"_s;
    }
    return u"restricted"_s;
}

bool ScreenLookupModifierTap::isKeyName(const QString &keyName)
{
    return keyName == u"controlRight"_s || keyName == u"altRight"_s || keyName == u"metaRight"_s;
}

void ModifierTapState::arm(const QList<quint8> &tapKeys, const HeldKeys &held)
{
    m_tapKeys = tapKeys;
    m_held = held;
    m_down = false;
}

void ModifierTapState::disarm()
{
    m_tapKeys.clear();
    m_held.reset();
    m_down = false;
}

// The caller has already added keyCode to the held set, so it is taken out of a copy before
// asking.
bool ModifierTapState::othersHeld(quint8 keyCode) const
{
    HeldKeys others = m_held;
    others.reset(keyCode);
    return others.any();
}

bool ModifierTapState::keyEvent(bool press, quint8 keyCode, quint32 timeMs)
{
    if (!isArmed())
        return false;
    const bool tapKey = m_tapKeys.contains(keyCode);
    if (press) {
        // Auto-repeat of the key already down changes nothing.
        const bool repeat = m_held.test(keyCode);
        m_held.set(keyCode);
        if (repeat && tapKey)
            return false;
        if (tapKey && !othersHeld(keyCode)) {
            m_down = true;
            m_downKey = keyCode;
            m_downAt = timeMs;
        } else {
            // Another key held or pressed makes this a chord, so the later release gives no tap.
            m_down = false;
        }
        return false;
    }
    m_held.reset(keyCode);
    if (!tapKey || !m_down || keyCode != m_downKey) {
        m_down = false;
        return false;
    }
    // Press at 4294967290 and release at 100 give 106 ms.
    m_down = false;
    // Server time is 32-bit milliseconds and wraps; the difference does not.
    return quint32(timeMs - m_downAt) <= tapWindowMs;
}
