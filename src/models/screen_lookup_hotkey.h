#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The modifiers a screen lookup hot key holds; the member names are what is stored and sent.
enum class HotkeyModifier { Control, Alt, Shift, Meta };

// A single tap of one right-hand modifier key as the trigger.
enum class ModifierTapKey { ControlRight, AltRight, MetaRight };

// How keys are named to people: the symbols of a Mac keyboard, or the words on a PC's keys.
enum class HotkeyNaming { Symbols, Words };

namespace HotkeyModifiers {
QString name(HotkeyModifier m); // "control", "alt", "shift", "meta"
std::optional<HotkeyModifier> fromName(const QString &name); // exact names only
QString symbol(HotkeyModifier m); // ⌃ ⌥ ⇧ ⌘
QString word(HotkeyModifier m); // Ctrl Alt Shift Super
// The naming of the desktop this was built for: words everywhere but on a Mac.
HotkeyNaming platformNaming();
} // namespace HotkeyModifiers

namespace ModifierTapKeys {
QString name(ModifierTapKey k); // "controlRight", "altRight", "metaRight"
std::optional<ModifierTapKey> fromName(const QString &name);
QString symbol(ModifierTapKey k); // ⌃ ⌥ ⌘
QString word(ModifierTapKey k); // Ctrl Alt Super
} // namespace ModifierTapKeys

// The trigger of screen lookup: modifiers with a key (its USB HID usage, keyboard page 7 in the
// upper 16 bits, and a label for people), or the tap of a right-hand modifier, in which case
// the other fields are empty. A value; only valid hot keys are stored or sent.
struct ScreenLookupHotkey {
    static constexpr qint64 keyboardPage = 0x70000;
    // A stored label longer than this is cut: it is only ever drawn on a key cap.
    static constexpr qsizetype maxLabelLength = 32;

    QList<HotkeyModifier> modifiers; // a set: no duplicates, in the order they were added
    qint64 usbHidUsage = 0;
    QString keyLabel;
    std::optional<ModifierTapKey> tapKey;

    // Control-Option-D.
    static ScreenLookupHotkey defaultHotkey();
    static ScreenLookupHotkey tap(ModifierTapKey key);
    // Adds a modifier unless the set holds it.
    void addModifier(HotkeyModifier m);
    bool hasModifier(HotkeyModifier m) const { return modifiers.contains(m); }

    // A tap key, or a set holding Control or Meta.
    bool isValid() const;
    bool isDefault() const { return *this == defaultHotkey(); }
    // Same tap key, usage and modifier set; the label does not count.
    bool operator==(const ScreenLookupHotkey &other) const;

    // "⌃⌥D" or "Ctrl+Alt+D"; a tap key as `rightWord` (the translated "Right"), a space and
    // its symbol or word.
    QString displayText(const QString &rightWord, HotkeyNaming naming) const;

    // The channel's and the store's map: modifiers by name in the set's order, usbHidUsage,
    // keyLabel, and tapKey only when set.
    QVariantMap toVariantMap() const;
    QJsonObject toJson() const;
    // The stored map read back; none when it is not a map of the right shape or not valid.
    static std::optional<ScreenLookupHotkey> fromJson(const QJsonValue &value);

    // The label of a key press: letters, digits, F1..F12 and Space by usage, otherwise the
    // logical key's own label, upper-cased when it is one character.
    static QString labelFor(qint64 usbHidUsage, const QString &logicalLabel);
};
