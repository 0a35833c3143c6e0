/*
 * Holds the trigger of screen lookup: it names keys for storage and for people, checks and
 * compares hot keys, and converts them to and from their stored map. The name functions are the
 * single source of spellings, and the fromName functions search through them. A tap key takes
 * precedence over a key combination both when shown and when read back. fromJson returns only hot
 * keys that pass isValid, so callers need not check its result again.
 */
#include "models/screen_lookup_hotkey.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// Drives name lookup, equality and the order of the display text. A modifier missing here could
// not be read back and would be ignored when comparing.
constexpr HotkeyModifier allModifiers[]
    = { HotkeyModifier::Control, HotkeyModifier::Alt, HotkeyModifier::Shift, HotkeyModifier::Meta };
constexpr ModifierTapKey allTapKeys[]
    = { ModifierTapKey::ControlRight, ModifierTapKey::AltRight, ModifierTapKey::MetaRight };

// A JSON number that is a whole number a 64-bit integer holds.
std::optional<qint64> wholeNumber(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    // The limit lies just below 2^53 (9007199254740992), up to which a double holds each whole
    // number exactly, so the conversion to qint64 loses nothing.
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15)
        return std::nullopt;
    return v.toInteger(qint64(d));
}
} // namespace

// These spellings are stored: if one changes, fromJson drops the modifier from hot keys saved
// under the old name. The last case leaves the switch, so the function ends in a return on every
// path.
QString HotkeyModifiers::name(HotkeyModifier m)
{
    switch (m) {
    case HotkeyModifier::Control:
        return u"control"_s;
    case HotkeyModifier::Alt:
        return u"alt"_s;
    case HotkeyModifier::Shift:
        return u"shift"_s;
    case HotkeyModifier::Meta:
        break;
    }
    return u"meta"_s;
}

std::optional<HotkeyModifier> HotkeyModifiers::fromName(const QString &name)
{
    for (HotkeyModifier m : allModifiers)
        if (HotkeyModifiers::name(m) == name)
            return m;
    return std::nullopt;
}

QString HotkeyModifiers::symbol(HotkeyModifier m)
{
    switch (m) {
    case HotkeyModifier::Control:
        return u"\u2303"_s;
    case HotkeyModifier::Alt:
        return u"\u2325"_s;
    case HotkeyModifier::Shift:
        return u"\u21E7"_s;
    case HotkeyModifier::Meta:
        break;
    }
    return u"\u2318"_s;
}

// Stored as well, but with a harder effect than a modifier's name: fromJson rejects the whole hot
// key when it does not know the tap key.
QString ModifierTapKeys::name(ModifierTapKey k)
{
    switch (k) {
    case ModifierTapKey::ControlRight:
        return u"controlRight"_s;
    case ModifierTapKey::AltRight:
        return u"altRight"_s;
    case ModifierTapKey::MetaRight:
        break;
    }
    return u"metaRight"_s;
}

std::optional<ModifierTapKey> ModifierTapKeys::fromName(const QString &name)
{
    for (ModifierTapKey k : allTapKeys)
        if (ModifierTapKeys::name(k) == name)
            return k;
    return std::nullopt;
}

QString HotkeyModifiers::word(HotkeyModifier m)
{
    switch (m) {
    case HotkeyModifier::Control:
        return u"Ctrl"_s;
    case HotkeyModifier::Alt:
        return u"Alt"_s;
    case HotkeyModifier::Shift:
        return u"Shift"_s;
    case HotkeyModifier::Meta:
        break;
    }
    return u"Super"_s;
}

HotkeyNaming HotkeyModifiers::platformNaming()
{
#ifdef Q_OS_MACOS
    return HotkeyNaming::Symbols;
#else
    return HotkeyNaming::Words;
#endif
}

// Gives the plain modifier word without its side; displayText puts the translated "Right" in
// front.
QString ModifierTapKeys::word(ModifierTapKey k)
{
    switch (k) {
    case ModifierTapKey::ControlRight:
        return HotkeyModifiers::word(HotkeyModifier::Control);
    case ModifierTapKey::AltRight:
        return HotkeyModifiers::word(HotkeyModifier::Alt);
    case ModifierTapKey::MetaRight:
        break;
    }
    return HotkeyModifiers::word(HotkeyModifier::Meta);
}

QString ModifierTapKeys::symbol(ModifierTapKey k)
{
    switch (k) {
    case ModifierTapKey::ControlRight:
        return HotkeyModifiers::symbol(HotkeyModifier::Control);
    case ModifierTapKey::AltRight:
        return HotkeyModifiers::symbol(HotkeyModifier::Alt);
    case ModifierTapKey::MetaRight:
        break;
    }
    return HotkeyModifiers::symbol(HotkeyModifier::Meta);
}

ScreenLookupHotkey ScreenLookupHotkey::defaultHotkey()
{
    ScreenLookupHotkey h;
    h.modifiers = { HotkeyModifier::Control, HotkeyModifier::Alt };
    // Usage 0x70007. labelFor maps it to the fourth letter, "D", which is the label set below, so
    // the two must change together.
    h.usbHidUsage = keyboardPage + 0x07;
    h.keyLabel = u"D"_s;
    return h;
}

ScreenLookupHotkey ScreenLookupHotkey::tap(ModifierTapKey key)
{
    ScreenLookupHotkey h;
    h.tapKey = key;
    return h;
}

void ScreenLookupHotkey::addModifier(HotkeyModifier m)
{
    if (!modifiers.contains(m))
        modifiers.append(m);
}

bool ScreenLookupHotkey::isValid() const
{
    // Alt or Shift alone is not enough: Alt+Shift+D fails and Ctrl+D passes. Usage and label are
    // not looked at.
    return tapKey || hasModifier(HotkeyModifier::Control) || hasModifier(HotkeyModifier::Meta);
}

bool ScreenLookupHotkey::operator==(const ScreenLookupHotkey &other) const
{
    if (tapKey != other.tapKey || usbHidUsage != other.usbHidUsage)
        return false;
    // Compares membership and not the lists, which keep the order of adding: Alt then Control
    // equals Control then Alt.
    for (HotkeyModifier m : allModifiers)
        if (hasModifier(m) != other.hasModifier(m))
            return false;
    return true;
}

QString ScreenLookupHotkey::displayText(const QString &rightWord, HotkeyNaming naming) const
{
    const bool words = naming == HotkeyNaming::Words;
    // A tap key has no key or modifiers to show, so the text ends here, as in "Right Ctrl".
    if (tapKey)
        return rightWord + u' ' + (words ? ModifierTapKeys::word(*tapKey) : ModifierTapKeys::symbol(*tapKey));
    QString out;
    // Walks the fixed order and not the order of adding, so the same set always reads the same.
    // Words carry a "+" each, giving "Ctrl+Alt+D"; symbols are simply joined, giving "⌃⌥D".
    for (HotkeyModifier m : allModifiers) {
        if (!hasModifier(m))
            continue;
        out += words ? HotkeyModifiers::word(m) + u'+' : HotkeyModifiers::symbol(m);
    }
    return out + keyLabel;
}

QVariantMap ScreenLookupHotkey::toVariantMap() const
{
    QVariantList names;
    for (HotkeyModifier m : modifiers)
        names.append(HotkeyModifiers::name(m));
    QVariantMap map { { u"modifiers"_s, names }, { u"usbHidUsage"_s, usbHidUsage },
        { u"keyLabel"_s, keyLabel } };
    // Left out when unset, because fromJson takes a string under this key as the sign of a tap hot
    // key.
    if (tapKey)
        map.insert(u"tapKey"_s, ModifierTapKeys::name(*tapKey));
    return map;
}

// Must write the same keys and names as toVariantMap, and the ones fromJson looks up.
QJsonObject ScreenLookupHotkey::toJson() const
{
    QJsonArray names;
    for (HotkeyModifier m : modifiers)
        names.append(HotkeyModifiers::name(m));
    QJsonObject json { { u"modifiers"_s, names }, { u"usbHidUsage"_s, usbHidUsage },
        { u"keyLabel"_s, keyLabel } };
    if (tapKey)
        json.insert(u"tapKey"_s, ModifierTapKeys::name(*tapKey));
    return json;
}

std::optional<ScreenLookupHotkey> ScreenLookupHotkey::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject json = value.toObject();
    const QJsonValue tapValue = json.value(u"tapKey"_s);
    // A string here decides alone: the other fields are not read, and an unknown name gives none
    // instead of falling back to them. A null or other non-string value is passed over.
    if (tapValue.isString()) {
        const std::optional<ModifierTapKey> key = ModifierTapKeys::fromName(tapValue.toString());
        if (!key)
            return std::nullopt;
        return tap(*key);
    }
    const std::optional<qint64> usage = wholeNumber(json.value(u"usbHidUsage"_s));
    const QJsonValue label = json.value(u"keyLabel"_s);
    const QJsonValue names = json.value(u"modifiers"_s);
    if (!usage || !label.isString() || !names.isArray())
        return std::nullopt;
    ScreenLookupHotkey h;
    h.usbHidUsage = *usage;
    h.keyLabel = label.toString().left(maxLabelLength);
    // Unknown names and non-strings are skipped and duplicates merge. The validity check below
    // then judges what is left: "control" with an unknown name is accepted as Control, "alt" with
    // an unknown name is rejected.
    for (const QJsonValue &n : names.toArray())
        if (n.isString())
            if (const std::optional<HotkeyModifier> m = HotkeyModifiers::fromName(n.toString()))
                h.addModifier(*m);
    if (!h.isValid())
        return std::nullopt;
    return h;
}

QString ScreenLookupHotkey::labelFor(qint64 usage, const QString &logicalLabel)
{
    // Position within the keyboard page, 0x70004 giving 0x04. Usages from other pages fall outside
    // the ranges below and end with the logical label.
    const qint64 id = usage - keyboardPage;
    if (id >= 0x04 && id <= 0x1D)
        return QString(QChar(u'A' + char16_t(id - 0x04)));
    // The digits run from 1 to 9 and then 0, so 0x1E gives "1", 0x26 gives "9", and 0 needs its
    // own case.
    if (id >= 0x1E && id <= 0x26)
        return QString(QChar(u'1' + char16_t(id - 0x1E)));
    if (id == 0x27)
        return u"0"_s;
    // 0x3A gives "F1" and 0x45 gives "F12" (0x45 - 0x3A + 1 = 12).
    if (id >= 0x3A && id <= 0x45)
        return u"F"_s + QString::number(id - 0x3A + 1);
    if (id == 0x2C)
        return u"Space"_s;
    // Reached only by keys without a fixed name above, so for letters and digits the logical label
    // has no effect.
    if (logicalLabel.size() == 1)
        return logicalLabel.toUpper();
    return logicalLabel.left(maxLabelLength);
}
