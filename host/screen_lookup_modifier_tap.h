#pragma once

#include <QList>
#include <QString>
#include <bitset>
#include <functional>

// The other trigger of screen lookup: a single tap of a right-side modifier key, pressed alone
// and released within 400 ms. One instance, owned by the lookup controller; X11ModifierTap is
// the Linux one. It sees every key of the session while armed: key events are never logged.
class ScreenLookupModifierTap {
public:
    virtual ~ScreenLookupModifierTap() = default;

    // "controlRight", "altRight" or "metaRight": true when the tap is armed. Any other name,
    // or a session where keys cannot be watched, arms nothing (and disarms a tap armed before).
    virtual bool start(const QString &keyName) = 0;
    // Disarms; safe at any time.
    virtual void stop() = 0;
    virtual bool isArmed() const = 0;

    // Called on the UI thread for every completed tap.
    std::function<void()> onTap;

    static bool isKeyName(const QString &keyName);
};

// The tap rule on raw key events of the whole session, by key code, with the server's
// millisecond timestamps: the tap key going down while no other key is held starts a tap; any
// other key going down or up cancels it; the tap key coming up within 400 ms completes it.
// Keys held when armed count as held. Lock states (Caps Lock, Num Lock) are not keys held.
class ModifierTapState {
public:
    static constexpr quint32 tapWindowMs = 400;
    using HeldKeys = std::bitset<256>;

    void arm(const QList<quint8> &tapKeys, const HeldKeys &held = {});
    void disarm();
    bool isArmed() const { return !m_tapKeys.isEmpty(); }

    // One key event; true when it completes a tap.
    bool keyEvent(bool press, quint8 keyCode, quint32 timeMs);

private:
    bool othersHeld(quint8 keyCode) const;

    QList<quint8> m_tapKeys;
    HeldKeys m_held;
    bool m_down = false; // the tap key went down alone and nothing else happened since
    quint8 m_downKey = 0;
    quint32 m_downAt = 0;
};
