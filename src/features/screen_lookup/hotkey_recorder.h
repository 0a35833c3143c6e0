#pragma once

#include "models/screen_lookup_hotkey.h"

#include <QSet>
#include <QString>

#include <optional>

// One key event as the recorder reads it. Qt gives neither USB HID usages nor the side of a
// modifier key, so the native codes come along: X11 key codes and keysyms, or macOS virtual
// key codes.
struct RecorderKey {
    bool press = true;
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers;
    quint32 nativeScanCode = 0;
    quint32 nativeVirtualKey = 0;
    QString logicalLabel; // the key's own label ("K", ",", "Return")
    qint64 timestampMs = 0;
    bool autoRepeat = false;
};

// Which native codes the events carry.
enum class NativeKeys { None, X11, Mac };

namespace HotkeyKeys {
// The physical key's USB HID usage (page 7); none for a key outside the table.
std::optional<qint64> usageFor(const RecorderKey &event, NativeKeys native);
// The right-hand Control, Option/Alt or Command/Super key, when the event is one.
std::optional<ModifierTapKey> rightModifier(const RecorderKey &event, NativeKeys native);
// Control, Alt, Shift, Meta on either side, Caps Lock, Fn and the like.
bool isModifierKey(const RecorderKey &event, NativeKeys native);
// The modifiers held during the event. On macOS Qt reports Command as Control and Control as
// Meta; `macSwap` undoes that.
QList<HotkeyModifier> heldModifiers(Qt::KeyboardModifiers modifiers, bool macSwap);
// A press of an ordinary key with the modifiers held; none for releases, modifier keys and keys
// without a usage. The result may be invalid (no Control or Meta).
std::optional<ScreenLookupHotkey> fromKeyDown(const RecorderKey &event, NativeKeys native);
} // namespace HotkeyKeys

// The rules of recording a new trigger from key events. Escape stops; a right-hand modifier
// pressed while no other key is held and released within tapLimitMs is a tap key; otherwise a
// press of a key with Control or Meta held is the hot key. Everything else is swallowed.
class HotkeyRecorder {
public:
    static constexpr qint64 tapLimitMs = 400;

    struct Result {
        bool stop = false; // Escape: stop without saving
        std::optional<ScreenLookupHotkey> save; // save it and stop
    };

    explicit HotkeyRecorder(NativeKeys native = NativeKeys::None)
        : m_native(native)
    { }
    Result feed(const RecorderKey &event);
    // Forgets the keys held and the pending tap (a new recording starts clean).
    void reset();

private:
    quint64 identity(const RecorderKey &event) const;

    NativeKeys m_native;
    std::optional<ModifierTapKey> m_pendingTap;
    qint64 m_pressedAtMs = 0;
    QSet<quint64> m_held;
};
