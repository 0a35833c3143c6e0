#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// What registering the hot key gave; the lookup controller sends its name to the library.
enum class ScreenLookupHotKeyStatus { Ok, Conflict, Restricted };

// "ok", "conflict" or "restricted".
QString screenLookupHotKeyStatusName(ScreenLookupHotKeyStatus status);

// The global hot key of screen lookup: one key with modifiers, seen whichever application has
// the focus. One instance, owned by the lookup controller; X11HotKey is the Linux one.
class ScreenLookupHotKey {
public:
    virtual ~ScreenLookupHotKey() = default;

    // Replaces any hot key registered before. A usage that is not one of the 66 keys, or a
    // session that cannot grab keys globally, gives Restricted; a key combination another
    // application holds gives Conflict (and nothing stays registered).
    virtual ScreenLookupHotKeyStatus registerHotKey(const QStringList &modifiers, qint64 usage) = 0;
    virtual void unregister() = 0;
    virtual bool isRegistered() const = 0;

    // Called on the UI thread for every press of the registered hot key (not for auto-repeat).
    std::function<void()> onPressed;
};
