/*
 * Reduces the state of the trigger to at most one problem and gives that problem its wording.
 * evaluate picks the issue by a fixed order of precedence, messageKey and message turn it into
 * text, and key supplies the identity that operator== compares. No state is kept between calls, so
 * equal inputs give equal issues.
 */
#include "features/screen_lookup/screen_lookup_issue.h"

#include "models/screen_lookup_hotkey.h"

using namespace Qt::StringLiterals;

// SecureInput breaks out to the return after the switch, so a value outside the enum still gets a
// name.
QString ScreenLookupIssue::kindName(ScreenLookupIssueKind kind)
{
    switch (kind) {
    case ScreenLookupIssueKind::Accessibility:
        return u"accessibility"_s;
    case ScreenLookupIssueKind::Restricted:
        return u"restricted"_s;
    case ScreenLookupIssueKind::Conflict:
        return u"conflict"_s;
    case ScreenLookupIssueKind::SystemShortcut:
        return u"systemShortcut"_s;
    case ScreenLookupIssueKind::Wayland:
        return u"wayland"_s;
    case ScreenLookupIssueKind::SecureInput:
        break;
    }
    return u"secureInput"_s;
}

// The app is part of the identity: secure input held by another app counts as a new issue. Without
// an app the key ends in the colon, as in "wayland:".
QString ScreenLookupIssue::key() const
{
    return kindName(kind) + u':' + app.value_or(QString());
}

QString ScreenLookupIssue::messageKey() const
{
    switch (kind) {
    case ScreenLookupIssueKind::Accessibility:
        return u"screenLookup.issue.accessibility"_s;
    case ScreenLookupIssueKind::Restricted:
        return HotkeyModifiers::platformNaming() == HotkeyNaming::Symbols
            ? u"screenLookup.issue.restricted"_s
            : u"screenLookup.issue.restricted.linux"_s;
    case ScreenLookupIssueKind::Wayland:
        return u"screenLookup.issue.wayland"_s;
    case ScreenLookupIssueKind::Conflict:
        return u"screenLookup.hotkey.conflict"_s;
    case ScreenLookupIssueKind::SystemShortcut:
        return u"screenLookup.issue.systemShortcut"_s;
    case ScreenLookupIssueKind::SecureInput:
        break;
    }
    // An empty optional compares unequal to a string, so an unknown holder gets the general key.
    return app == u"loginwindow"_s ? u"screenLookup.issue.secureInputLogin"_s
                                   : u"screenLookup.issue.secureInput"_s;
}

QString ScreenLookupIssue::message(const Translator &translate) const
{
    // Only the general secure-input text receives an app name; the login window has a text of its
    // own.
    if (kind == ScreenLookupIssueKind::SecureInput && app != u"loginwindow"_s)
        return translate(messageKey(), { { u"app"_s, app.value_or(QString()) } });
    return translate(messageKey());
}

std::optional<ScreenLookupIssue> ScreenLookupIssue::evaluate(bool accessibility, bool active,
    const HotkeyHealth &health, bool secureInputLasting, HotkeyStatus status, bool waylandSession)
{
    if (!active)
        return std::nullopt;
    // Nothing the user grants or chooses helps there.
    if (waylandSession && status == HotkeyStatus::Restricted)
        return ScreenLookupIssue { ScreenLookupIssueKind::Wayland, std::nullopt };
    // Tested after the Wayland case: a restricted trigger there reports Wayland even when
    // accessibility is missing too.
    if (!accessibility)
        return ScreenLookupIssue { ScreenLookupIssueKind::Accessibility, std::nullopt };
    if (status == HotkeyStatus::Restricted)
        return ScreenLookupIssue { ScreenLookupIssueKind::Restricted, std::nullopt };
    if (status == HotkeyStatus::Conflict)
        return ScreenLookupIssue { ScreenLookupIssueKind::Conflict, std::nullopt };
    if (health.systemShortcut)
        return ScreenLookupIssue { ScreenLookupIssueKind::SystemShortcut, std::nullopt };
    // Both are needed: a holder that has not lasted yet gives no issue. The holder becomes app,
    // and through it part of the key.
    if (health.secureInputHolder && secureInputLasting)
        return ScreenLookupIssue { ScreenLookupIssueKind::SecureInput, health.secureInputHolder };
    return std::nullopt;
}
