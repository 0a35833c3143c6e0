#pragma once

#include "services/screen_lookup/screen_lookup_platform.h"
#include "utils/translator.h"

#include <QString>

#include <optional>

enum class ScreenLookupIssueKind {
    Accessibility,
    Restricted,
    Conflict,
    SystemShortcut,
    SecureInput,
    Wayland
};

// Why the screen lookup trigger cannot work right now. Two issues are the same when their keys
// are, so the user is told once per problem.
struct ScreenLookupIssue {
    ScreenLookupIssueKind kind = ScreenLookupIssueKind::Accessibility;
    std::optional<QString> app; // the secure-input holder

    static QString kindName(ScreenLookupIssueKind kind); // "accessibility", ...
    // "secureInput:Terminal", "conflict:".
    QString key() const;
    // The translation key of the message, and its parameters.
    QString messageKey() const;
    QString message(const Translator &translate) const;
    bool operator==(const ScreenLookupIssue &other) const { return key() == other.key(); }

    // The first that holds, while active: a trigger refused on a Wayland desktop (where
    // nothing the user chooses would help), accessibility missing, a restricted or conflicting
    // hot key, a system shortcut on the same keys, a secure-input holder that has lasted.
    static std::optional<ScreenLookupIssue> evaluate(bool accessibility, bool active,
        const HotkeyHealth &health, bool secureInputLasting, HotkeyStatus status,
        bool waylandSession = false);
};
