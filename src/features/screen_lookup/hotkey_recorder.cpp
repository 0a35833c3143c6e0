/*
 * Turns raw key events into a hot key to save: either a key with the modifiers held, or a quick
 * tap of a right-hand modifier alone. feed() takes presses and releases in order and keeps two
 * things between calls, the keys still down and a tap that may yet complete. On a press,
 * fromKeyDown reads the combination and finds the main key through tables from native codes to HID
 * usage ids, so that the key's place counts and not its letter. A tap is settled at the release.
 * reset() forgets both.
 */
#include "features/screen_lookup/hotkey_recorder.h"

#include <array>
#include <utility>

namespace HotkeyKeys {

namespace {
using Pair = std::pair<quint32, quint16>; // native code, HID usage id

// X11 key codes (the evdev code + 8) of the keys a hot key can use.
constexpr std::array<Pair, 78> x11Keys { {
    { 24, 0x14 }, { 25, 0x1A }, { 26, 0x08 }, { 27, 0x15 }, { 28, 0x17 }, { 29, 0x1C }, { 30, 0x18 },
    { 31, 0x0C }, { 32, 0x12 }, { 33, 0x13 }, // Q W E R T Y U I O P
    { 38, 0x04 }, { 39, 0x16 }, { 40, 0x07 }, { 41, 0x09 }, { 42, 0x0A }, { 43, 0x0B }, { 44, 0x0D },
    { 45, 0x0E }, { 46, 0x0F }, // A S D F G H J K L
    { 52, 0x1D }, { 53, 0x1B }, { 54, 0x06 }, { 55, 0x19 }, { 56, 0x05 }, { 57, 0x11 }, { 58, 0x10 }, // Z..M
    { 10, 0x1E }, { 11, 0x1F }, { 12, 0x20 }, { 13, 0x21 }, { 14, 0x22 }, { 15, 0x23 }, { 16, 0x24 },
    { 17, 0x25 }, { 18, 0x26 }, { 19, 0x27 }, // 1..9 0
    { 9, 0x29 }, { 20, 0x2D }, { 21, 0x2E }, { 22, 0x2A }, { 23, 0x2B }, { 34, 0x2F }, { 35, 0x30 },
    { 36, 0x28 }, { 47, 0x33 }, { 48, 0x34 }, { 49, 0x35 }, { 51, 0x31 }, { 59, 0x36 }, { 60, 0x37 },
    { 61, 0x38 }, { 65, 0x2C }, { 94, 0x64 }, { 67, 0x3A }, { 68, 0x3B }, { 69, 0x3C }, { 70, 0x3D },
    { 71, 0x3E }, { 72, 0x3F }, { 73, 0x40 }, { 74, 0x41 }, { 75, 0x42 }, { 76, 0x43 }, { 95, 0x44 },
    { 96, 0x45 }, // F1..F12
    { 110, 0x4A }, { 111, 0x52 }, { 112, 0x4B }, { 113, 0x50 }, { 114, 0x4F }, { 115, 0x4D }, { 116, 0x51 },
    { 117, 0x4E }, { 118, 0x49 }, { 119, 0x4C }, // Home Up PgUp Left Right End Down PgDn Ins Del
    { 107, 0x46 }, { 78, 0x47 }, { 127, 0x48 }, // Print, Scroll Lock, Pause
} };

// macOS virtual key codes.
constexpr std::array<Pair, 73> macKeys { {
    { 0, 0x04 }, { 11, 0x05 }, { 8, 0x06 }, { 2, 0x07 }, { 14, 0x08 }, { 3, 0x09 }, { 5, 0x0A }, { 4, 0x0B },
    { 34, 0x0C }, { 38, 0x0D }, { 40, 0x0E }, { 37, 0x0F }, { 46, 0x10 }, { 45, 0x11 }, { 31, 0x12 },
    { 35, 0x13 }, { 12, 0x14 }, { 15, 0x15 }, { 1, 0x16 }, { 17, 0x17 }, { 32, 0x18 }, { 9, 0x19 },
    { 13, 0x1A }, { 7, 0x1B }, { 16, 0x1C }, { 6, 0x1D }, // A..Z
    { 18, 0x1E }, { 19, 0x1F }, { 20, 0x20 }, { 21, 0x21 }, { 23, 0x22 }, { 22, 0x23 }, { 26, 0x24 },
    { 28, 0x25 }, { 25, 0x26 }, { 29, 0x27 }, // 1..9 0
    { 36, 0x28 }, { 53, 0x29 }, { 51, 0x2A }, { 48, 0x2B }, { 49, 0x2C }, { 27, 0x2D }, { 24, 0x2E },
    { 33, 0x2F }, { 30, 0x30 }, { 42, 0x31 }, { 41, 0x33 }, { 39, 0x34 }, { 50, 0x35 }, { 43, 0x36 },
    { 47, 0x37 }, { 44, 0x38 }, { 122, 0x3A }, { 120, 0x3B }, { 99, 0x3C }, { 118, 0x3D }, { 96, 0x3E },
    { 97, 0x3F }, { 98, 0x40 }, { 100, 0x41 }, { 101, 0x42 }, { 109, 0x43 }, { 103, 0x44 },
    { 111, 0x45 }, // F1..F12
    { 115, 0x4A }, { 116, 0x4B }, { 117, 0x4C }, { 119, 0x4D }, { 121, 0x4E }, { 124, 0x4F }, { 123, 0x50 },
    { 125, 0x51 }, { 126, 0x52 }, // Home PgUp ForwardDelete End PgDn Right Left Down Up
} };

// Keys Qt names the same on every layout, for events without native codes.
std::optional<quint16> usageOfQtKey(int key)
{
    // HID numbers the letters in alphabetical order from 0x04, so C gives 0x04 + 2 = 0x06; the
    // digits 1 to 9 and F1 to F12 run on in the same way.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return quint16(0x04 + (key - Qt::Key_A));
    if (key >= Qt::Key_1 && key <= Qt::Key_9)
        return quint16(0x1E + (key - Qt::Key_1));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return quint16(0x3A + (key - Qt::Key_F1));
    // 0 is listed by name because its usage 0x27 comes after that of 9 (0x26), not before that of
    // 1.
    static const std::array<Pair, 27> named { {
        { Qt::Key_0, 0x27 },
        { Qt::Key_Return, 0x28 },
        { Qt::Key_Enter, 0x28 },
        { Qt::Key_Escape, 0x29 },
        { Qt::Key_Backspace, 0x2A },
        { Qt::Key_Tab, 0x2B },
        { Qt::Key_Space, 0x2C },
        { Qt::Key_Minus, 0x2D },
        { Qt::Key_Equal, 0x2E },
        { Qt::Key_BracketLeft, 0x2F },
        { Qt::Key_BracketRight, 0x30 },
        { Qt::Key_Backslash, 0x31 },
        { Qt::Key_Semicolon, 0x33 },
        { Qt::Key_Apostrophe, 0x34 },
        { Qt::Key_QuoteLeft, 0x35 },
        { Qt::Key_Comma, 0x36 },
        { Qt::Key_Period, 0x37 },
        { Qt::Key_Slash, 0x38 },
        { Qt::Key_Insert, 0x49 },
        { Qt::Key_Home, 0x4A },
        { Qt::Key_PageUp, 0x4B },
        { Qt::Key_Delete, 0x4C },
        { Qt::Key_End, 0x4D },
        { Qt::Key_PageDown, 0x4E },
        { Qt::Key_Right, 0x4F },
        { Qt::Key_Left, 0x50 },
        { Qt::Key_Down, 0x51 },
    } };
    if (key == Qt::Key_Up)
        return quint16(0x52);
    for (const Pair &p : named)
        if (int(p.first) == key)
            return p.second;
    return std::nullopt;
}

// Returns the first match. A table's declared size must equal its number of entries: a larger one
// would add {0, 0} pairs that could match code 0.
template<std::size_t N> std::optional<quint16> find(const std::array<Pair, N> &table, quint32 code)
{
    for (const Pair &p : table)
        if (p.first == code)
            return p.second;
    return std::nullopt;
}
} // namespace

std::optional<qint64> usageFor(const RecorderKey &event, NativeKeys native)
{
    // On the Mac 0 is a real virtual key code (A), so it counts as missing only when the scan code
    // is 0 too. Events without native codes go by Qt key, except those of the keypad, whose 1
    // would otherwise pass for the main row's 0x1E.
    std::optional<quint16> id;
    // Once there is a scan code, the table alone decides: a key it lacks gives nothing, with no
    // second try by Qt key.
    if (native == NativeKeys::X11 && event.nativeScanCode != 0)
        id = find(x11Keys, event.nativeScanCode); // the physical key, whatever the layout
    else if (native == NativeKeys::Mac && (event.nativeVirtualKey != 0 || event.nativeScanCode != 0))
        id = find(macKeys, event.nativeVirtualKey);
    else if (!event.modifiers.testFlag(Qt::KeypadModifier))
        id = usageOfQtKey(event.key);
    if (!id)
        return std::nullopt;
    return ScreenLookupHotkey::keyboardPage + *id;
}

std::optional<ModifierTapKey> rightModifier(const RecorderKey &event, NativeKeys native)
{
    if (native == NativeKeys::X11) {
        switch (event.nativeScanCode) {
        case 105:
            return ModifierTapKey::ControlRight;
        case 108:
            return ModifierTapKey::AltRight;
        case 134:
            return ModifierTapKey::MetaRight;
        default:
            break;
        }
        // Reached when the scan code is not one of the three above; the keysym can still tell a
        // right modifier that sits on another key.
        switch (event.nativeVirtualKey) { // keysyms: Control_R, Alt_R, ISO_Level3_Shift, Meta_R, Super_R
        case 0xffe4:
            return ModifierTapKey::ControlRight;
        case 0xffea:
        case 0xfe03:
            return ModifierTapKey::AltRight;
        case 0xffe8:
        case 0xffec:
            return ModifierTapKey::MetaRight;
        default:
            break;
        }
    } else if (native == NativeKeys::Mac) {
        switch (event.nativeVirtualKey) {
        case 62:
            return ModifierTapKey::ControlRight;
        case 61:
            return ModifierTapKey::AltRight;
        case 54:
            return ModifierTapKey::MetaRight;
        default:
            return std::nullopt;
        }
    }
    if (event.key == Qt::Key_Super_R)
        return ModifierTapKey::MetaRight;
    return std::nullopt;
}

bool isModifierKey(const RecorderKey &event, NativeKeys native)
{
    // Keeps a modifier from becoming the main key of a combination. The Qt key is tested first, so
    // Caps Lock moved to scan code 9 is refused although x11Keys has that code.
    switch (event.key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        break;
    }
    // The range takes in 54, 61 and 62, the right-hand keys of rightModifier, so those presses
    // never turn into combinations.
    if (native == NativeKeys::Mac)
        return event.nativeVirtualKey >= 54 && event.nativeVirtualKey <= 63;
    if (native == NativeKeys::X11) {
        switch (event.nativeScanCode) {
        case 37:
        case 50:
        case 62:
        case 64:
        case 66:
        case 105:
        case 108:
        case 133:
        case 134:
            return true;
        default:
            break;
        }
    }
    return false;
}

QList<HotkeyModifier> heldModifiers(Qt::KeyboardModifiers modifiers, bool macSwap)
{
    // On the Mac Qt reports the Control key as MetaModifier and Command as ControlModifier, so the
    // two are swapped back here.
    const bool control = modifiers.testFlag(macSwap ? Qt::MetaModifier : Qt::ControlModifier);
    const bool meta = modifiers.testFlag(macSwap ? Qt::ControlModifier : Qt::MetaModifier);
    // Filled in a fixed order, whatever order the keys went down in, so the same combination gives
    // the same list.
    QList<HotkeyModifier> out;
    if (control)
        out << HotkeyModifier::Control;
    if (modifiers.testFlag(Qt::AltModifier))
        out << HotkeyModifier::Alt;
    if (modifiers.testFlag(Qt::ShiftModifier))
        out << HotkeyModifier::Shift;
    if (meta)
        out << HotkeyModifier::Meta;
    return out;
}

std::optional<ScreenLookupHotkey> fromKeyDown(const RecorderKey &event, NativeKeys native)
{
    if (!event.press || isModifierKey(event, native))
        return std::nullopt;
    const std::optional<qint64> usage = usageFor(event, native);
    if (!usage)
        return std::nullopt;
    ScreenLookupHotkey h;
    h.modifiers = heldModifiers(event.modifiers, native == NativeKeys::Mac);
    h.usbHidUsage = *usage;
    h.keyLabel = ScreenLookupHotkey::labelFor(*usage, event.logicalLabel);
    return h;
}

} // namespace HotkeyKeys

// Bit 32 keeps the two kinds of number apart: scan code 24 becomes 0x100000018, which no 32-bit Qt
// key value can equal. A key must give the same identity on press and release, or it stays in
// m_held.
quint64 HotkeyRecorder::identity(const RecorderKey &event) const
{
    // The physical key when the event names it, else the logical one.
    if (event.nativeScanCode != 0)
        return (quint64(1) << 32) | event.nativeScanCode;
    return quint32(event.key);
}

void HotkeyRecorder::reset()
{
    // A key whose release never arrives stays in m_held and keeps taps from starting; clearing the
    // set lifts that.
    m_pendingTap.reset();
    m_held.clear();
}

HotkeyRecorder::Result HotkeyRecorder::feed(const RecorderKey &event)
{
    using namespace HotkeyKeys;
    Result result;
    // Repeats of a held key would otherwise cancel a pending tap or complete it too early.
    if (event.autoRepeat)
        return result;
    if (event.press) {
        // Escape stops the recording whatever modifiers are held, so it never becomes a main key.
        if (event.key == Qt::Key_Escape) {
            result.stop = true;
            return result;
        }
        const std::optional<ModifierTapKey> right = rightModifier(event, m_native);
        // Only the key itself may be held: no other key, and no modifier but its own.
        Qt::KeyboardModifiers others = event.modifiers & ~Qt::KeypadModifier;
        // An event may carry the flag of the very key it reports, so that flag is dropped; right
        // Alt can also show as GroupSwitchModifier. The left twin shares the flag but is still
        // caught by m_held.
        if (right == ModifierTapKey::ControlRight)
            others &= ~(m_native == NativeKeys::Mac ? Qt::MetaModifier : Qt::ControlModifier);
        else if (right == ModifierTapKey::AltRight)
            others &= ~(Qt::AltModifier | Qt::GroupSwitchModifier);
        else if (right == ModifierTapKey::MetaRight)
            others &= ~(m_native == NativeKeys::Mac ? Qt::ControlModifier : Qt::MetaModifier);
        const bool alone = m_held.isEmpty() && others == Qt::NoModifier;
        // Added only after alone is worked out, or the key would count as another key held beside
        // itself.
        m_held.insert(identity(event));
        if (right && alone) {
            m_pendingTap = right;
            m_pressedAtMs = event.timestampMs;
        } else {
            // A second key ends the tap: right Alt and then C clears it here, and fromKeyDown
            // below reads Alt with C.
            m_pendingTap.reset();
        }
    } else {
        m_held.remove(identity(event));
        // Taken and cleared in one step, so the release of any key ends the tap. It counts only if
        // that key is the pending one and the time is within the limit, the limit itself included.
        const std::optional<ModifierTapKey> pending = std::exchange(m_pendingTap, std::nullopt);
        if (pending && rightModifier(event, m_native) == pending
            && event.timestampMs - m_pressedAtMs <= tapLimitMs) {
            result.save = ScreenLookupHotkey::tap(*pending);
            return result;
        }
    }
    // Releases get here too, but fromKeyDown gives nothing for them, so a combination is saved on
    // the press.
    if (const std::optional<ScreenLookupHotkey> h = fromKeyDown(event, m_native); h && h->isValid())
        result.save = h;
    return result;
}
