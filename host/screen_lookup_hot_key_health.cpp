/*
 * Answers two questions from injected sources: which other process holds secure input, and whether
 * a key combination is already a system shortcut. For the second, the user's table is laid over
 * the built-in defaults, the combination is turned into a key code and a modifier mask, and the
 * two are compared. A source that is not set gives "no holder" or "no conflict".
 */
#include "screen_lookup_hot_key_health.h"

#include "screen_lookup_keys.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Booleans count, so a flag may come as true, 1 or 1.0; text such as "1" does not.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

std::optional<ScreenLookupHotKeyHealth::SecureInputHolder> ScreenLookupHotKeyHealth::secureInputHolder() const
{
    if (!m_sources.secureInputPid)
        return std::nullopt;
    const QVariant entry = m_sources.secureInputPid();
    if (!isNumber(entry))
        return std::nullopt;
    const qint64 pid = entry.toLongLong();
    // This process's own hold is not reported, only another's.
    if (pid <= 0 || pid == m_sources.ownPid)
        return std::nullopt;
    // The name falls back in steps, application, process, then "PID 123", so a holder always has
    // some name to show.
    QString name = m_sources.applicationName ? m_sources.applicationName(pid) : QString();
    if (name.isEmpty() && m_sources.processName)
        name = m_sources.processName(pid);
    if (name.isEmpty())
        name = u"PID "_s + QString::number(pid);
    return SecureInputHolder { pid, name };
}

bool ScreenLookupHotKeyHealth::conflictsWithSystemShortcut(const QStringList &modifiers, qint64 usage) const
{
    if (!m_sources.symbolicHotKeys)
        return false;
    const std::optional<QVariantMap> user = m_sources.symbolicHotKeys();
    // An unreadable table means no conflict at all, while an empty one still has the defaults
    // checked.
    if (!user)
        return false;
    return clashes(effectiveSymbolicHotKeys(*user), modifiers, usage);
}

// Each entry holds the enabled flag, key code and mask. The masks use the bits of shortcutMask:
// 0x120000 is Meta (0x100000) with Shift (0x20000), and 0x160000 adds Control (0x40000).
QMap<QString, ScreenLookupHotKeyHealth::SymbolicHotKey> ScreenLookupHotKeyHealth::defaultSymbolicHotKeys()
{
    return {
        { u"28"_s, { true, 20, 0x120000 } },
        { u"29"_s, { true, 20, 0x160000 } },
        { u"30"_s, { true, 21, 0x120000 } },
        { u"31"_s, { true, 21, 0x160000 } },
        { u"184"_s, { true, 23, 0x120000 } },
        { u"52"_s, { true, 2, 0x180000 } },
        { u"60"_s, { true, 49, 0x40000 } },
        { u"61"_s, { true, 49, 0xC0000 } },
        { u"64"_s, { true, 49, 0x100000 } },
        { u"65"_s, { true, 49, 0x180000 } },
    };
}

QMap<QString, ScreenLookupHotKeyHealth::SymbolicHotKey> ScreenLookupHotKeyHealth::effectiveSymbolicHotKeys(
    const QVariantMap &user)
{
    QMap<QString, SymbolicHotKey> table = defaultSymbolicHotKeys();
    for (auto it = user.cbegin(); it != user.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = it.value().toMap();
        const QVariant enabledValue = entry.value(u"enabled"_s);
        // A missing or non-numeric flag counts as off.
        const bool enabled = isNumber(enabledValue) && enabledValue.toDouble() != 0;
        const QVariant value = entry.value(u"value"_s);
        std::optional<QVariantList> parameters;
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariant p = value.toMap().value(u"parameters"_s);
            if (p.typeId() == QMetaType::QVariantList) {
                const QVariantList list = p.toList();
                // The second and third values are read below as key code and mask, so a shorter or
                // non-numeric list is treated as having no parameters.
                if (list.size() >= 3 && std::all_of(list.cbegin(), list.cend(), isNumber))
                    parameters = list;
            }
        }
        if (parameters) {
            table.insert(
                it.key(), { enabled, parameters->at(1).toLongLong(), parameters->at(2).toLongLong() });
        } else if (table.contains(it.key())) {
            // Without usable parameters only the flag changes: "64" switched off keeps key code 49
            // and its mask. An unknown id is dropped, as there is no key to compare.
            table[it.key()].enabled = enabled;
        }
    }
    return table;
}

qint64 ScreenLookupHotKeyHealth::shortcutMask(const QStringList &modifiers)
{
    const unsigned set = ScreenLookupKeys::modifiers(modifiers);
    qint64 mask = 0;
    if (set & ScreenLookupKeys::Shift)
        mask |= 0x20000;
    if (set & ScreenLookupKeys::Control)
        mask |= 0x40000;
    if (set & ScreenLookupKeys::Alt)
        mask |= 0x80000;
    if (set & ScreenLookupKeys::Meta)
        mask |= 0x100000;
    return mask;
}

bool ScreenLookupHotKeyHealth::clashes(
    const QMap<QString, SymbolicHotKey> &table, const QStringList &modifiers, qint64 usage)
{
    const std::optional<quint16> keyCode = ScreenLookupKeys::systemKeyCodeForUsage(usage);
    // A key without a system key code cannot match an entry.
    if (!keyCode)
        return false;
    const qint64 mask = shortcutMask(modifiers);
    for (const SymbolicHotKey &entry : table) {
        // 0x1E0000 is the four modifier bits together, so other bits in an entry are ignored:
        // 0x920000 compares as 0x120000. The modifiers must match exactly; one more or one fewer
        // is no clash.
        if (entry.enabled && entry.keyCode == *keyCode && (entry.mask & 0x1E0000) == mask)
            return true;
    }
    return false;
}
