/*
 * Turns the library's description of a hot key into the numbers the platform code works with. One
 * constant table holds a row per accepted key; the three usage lookups all go through entryFor and
 * differ only in the column they return, so a key is known to all of them or to none. Modifier
 * names are handled apart, as a bit mask.
 */
#include "screen_lookup_keys.h"

#include <array>

using namespace Qt::StringLiterals;

namespace ScreenLookupKeys {

namespace {

// One key under its three numberings. The usage ID is what entryFor searches by and must stay
// unique, as the first match wins.
struct KeyEntry {
    quint16 usageId;
    quint32 keysym;
    quint16 systemKeyCode;
};

// Usage IDs and names from the USB HID keyboard page; keysyms from the X11 keysym table.
constexpr std::array<KeyEntry, 66> keys { {
    // A to Z
    { 0x04, 0x61, 0 },
    { 0x05, 0x62, 11 },
    { 0x06, 0x63, 8 },
    { 0x07, 0x64, 2 },
    { 0x08, 0x65, 14 },
    { 0x09, 0x66, 3 },
    { 0x0A, 0x67, 5 },
    { 0x0B, 0x68, 4 },
    { 0x0C, 0x69, 34 },
    { 0x0D, 0x6A, 38 },
    { 0x0E, 0x6B, 40 },
    { 0x0F, 0x6C, 37 },
    { 0x10, 0x6D, 46 },
    { 0x11, 0x6E, 45 },
    { 0x12, 0x6F, 31 },
    { 0x13, 0x70, 35 },
    { 0x14, 0x71, 12 },
    { 0x15, 0x72, 15 },
    { 0x16, 0x73, 1 },
    { 0x17, 0x74, 17 },
    { 0x18, 0x75, 32 },
    { 0x19, 0x76, 9 },
    { 0x1A, 0x77, 13 },
    { 0x1B, 0x78, 7 },
    { 0x1C, 0x79, 16 },
    { 0x1D, 0x7A, 6 },
    // 1 to 9, 0
    { 0x1E, 0x31, 18 },
    { 0x1F, 0x32, 19 },
    { 0x20, 0x33, 20 },
    { 0x21, 0x34, 21 },
    { 0x22, 0x35, 23 },
    { 0x23, 0x36, 22 },
    { 0x24, 0x37, 26 },
    { 0x25, 0x38, 28 },
    { 0x26, 0x39, 25 },
    { 0x27, 0x30, 29 },
    // Return
    { 0x28, 0xFF0D, 36 },
    // Tab, Space, minus, equals, left bracket, right bracket, backslash
    { 0x2B, 0xFF09, 48 },
    { 0x2C, 0x20, 49 },
    { 0x2D, 0x2D, 27 },
    { 0x2E, 0x3D, 24 },
    { 0x2F, 0x5B, 33 },
    { 0x30, 0x5D, 30 },
    { 0x31, 0x5C, 42 },
    // semicolon, apostrophe, grave accent, comma, period, slash
    { 0x33, 0x3B, 41 },
    { 0x34, 0x27, 39 },
    { 0x35, 0x60, 50 },
    { 0x36, 0x2C, 43 },
    { 0x37, 0x2E, 47 },
    { 0x38, 0x2F, 44 },
    // F1 to F12
    { 0x3A, 0xFFBE, 122 },
    { 0x3B, 0xFFBF, 120 },
    { 0x3C, 0xFFC0, 99 },
    { 0x3D, 0xFFC1, 118 },
    { 0x3E, 0xFFC2, 96 },
    { 0x3F, 0xFFC3, 97 },
    { 0x40, 0xFFC4, 98 },
    { 0x41, 0xFFC5, 100 },
    { 0x42, 0xFFC6, 101 },
    { 0x43, 0xFFC7, 109 },
    { 0x44, 0xFFC8, 103 },
    { 0x45, 0xFFC9, 111 },
    // right, left, down, up arrow
    { 0x4F, 0xFF53, 124 },
    { 0x50, 0xFF51, 123 },
    { 0x51, 0xFF54, 125 },
    { 0x52, 0xFF52, 126 },
} };

// Linear search; the pointer leads into the constant table, so it never dangles, and it is null
// for a usage without a row.
const KeyEntry *entryFor(qint64 usage)
{
    // Has to come before the cut to 16 bits: 0x90004 would otherwise lose its page and pass for
    // 0x70004, the letter A. Negative values stop here too.
    if (usage < 0x70000 || usage > 0x7FFFF)
        return nullptr;
    const auto id = quint16(usage & 0xFFFF);
    for (const KeyEntry &entry : keys) {
        if (entry.usageId == id)
            return &entry;
    }
    return nullptr;
}

} // namespace

unsigned modifiers(const QStringList &names)
{
    // Bits are joined with OR, so the order of names does not matter: control and shift give 1 | 4
    // = 5.
    unsigned result = 0;
    for (const QString &name : names) {
        if (name == u"control"_s)
            result |= Control;
        else if (name == u"alt"_s)
            result |= Alt;
        else if (name == u"shift"_s)
            result |= Shift;
        else if (name == u"meta"_s)
            result |= Meta;
    }
    return result;
}

std::optional<quint16> keyboardUsageId(qint64 usage)
{
    if (const KeyEntry *entry = entryFor(usage))
        return entry->usageId;
    return std::nullopt;
}

std::optional<quint32> keysymForUsage(qint64 usage)
{
    if (const KeyEntry *entry = entryFor(usage))
        return entry->keysym;
    return std::nullopt;
}

std::optional<quint16> systemKeyCodeForUsage(qint64 usage)
{
    // The test is on the entry, not on the code: 0x70004 (A) yields an optional holding 0, while
    // 0x70029, which has no row, yields an empty one.
    if (const KeyEntry *entry = entryFor(usage))
        return entry->systemKeyCode;
    return std::nullopt;
}

} // namespace ScreenLookupKeys
