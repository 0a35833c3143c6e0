#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// How the library names the hot key: modifier names and a USB HID usage (page in the bits from
// 16 up, usage ID in the low 16 bits). Only the keyboard page 7 is taken, and of it only the
// 66 keys below; everything else (Escape, Backspace, Caps Lock, F13 and up, the navigation
// block, the keypad, the modifier keys) cannot be a hot key.
namespace ScreenLookupKeys {

enum Modifier : unsigned {
    Control = 1u << 0,
    Alt = 1u << 1,
    Shift = 1u << 2,
    Meta = 1u << 3,
};

// "control", "alt", "shift", "meta", matched exactly; other names and repeats add nothing.
unsigned modifiers(const QStringList &names);

// The usage ID of a keyboard-page usage that is one of the 66 keys; none otherwise.
std::optional<quint16> keyboardUsageId(qint64 usage);
// The X11 keysym of that key (the unshifted symbol: a lower-case letter, a digit, ...).
std::optional<quint32> keysymForUsage(qint64 usage);
// The key's virtual key code in the system-shortcut tables of the health probe.
std::optional<quint16> systemKeyCodeForUsage(qint64 usage);

} // namespace ScreenLookupKeys
