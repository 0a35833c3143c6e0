#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

// Why a registered hot key may still not fire: another process holding secure keyboard input,
// or an enabled system shortcut on the same keys. The answers come from sources given at
// construction; a default-constructed probe has none, which is the Linux case (neither exists
// there), so it reports no holder and no clash. The rules stay pure so they are tested on
// fixtures.
class ScreenLookupHotKeyHealth {
public:
    struct SecureInputHolder {
        qint64 pid = 0;
        QString name;
        friend bool operator==(const SecureInputHolder &, const SecureInputHolder &) = default;
    };
    struct SymbolicHotKey {
        bool enabled = false;
        qint64 keyCode = 0;
        qint64 mask = 0;
        friend bool operator==(const SymbolicHotKey &, const SymbolicHotKey &) = default;
    };

    struct Sources {
        // The process id the session reports as holding secure input (any QVariant; only a
        // number counts); invalid when there is no session information.
        std::function<QVariant()> secureInputPid;
        std::function<QString(qint64 pid)> applicationName;
        std::function<QString(qint64 pid)> processName;
        // The user's system-shortcut preferences; none where the system has no such table.
        std::function<std::optional<QVariantMap>()> symbolicHotKeys;
        qint64 ownPid = 0;
    };

    ScreenLookupHotKeyHealth() = default;
    explicit ScreenLookupHotKeyHealth(Sources sources)
        : m_sources(std::move(sources))
    { }

    std::optional<SecureInputHolder> secureInputHolder() const;
    bool conflictsWithSystemShortcut(const QStringList &modifiers, qint64 usage) const;

    // The system's own defaults, assumed for ids the user's preferences do not list.
    static QMap<QString, SymbolicHotKey> defaultSymbolicHotKeys();
    // The user's entries merged over the defaults.
    static QMap<QString, SymbolicHotKey> effectiveSymbolicHotKeys(const QVariantMap &user);
    // Modifier names as the shortcut table's mask (shift, control, alt/option, meta/command).
    static qint64 shortcutMask(const QStringList &modifiers);
    static bool clashes(
        const QMap<QString, SymbolicHotKey> &table, const QStringList &modifiers, qint64 usage);

private:
    Sources m_sources;
};
