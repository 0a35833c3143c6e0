#pragma once

#include "screen_lookup_hot_key.h"

#include <QList>
#include <QObject>
#include <xcb/xcb.h>

class X11EventConnection;
struct _XCBKeySymbols;

// The hot key as a passive key grab on the X root window, made on a connection of its own:
// the key with its modifiers, and again with Caps Lock, Num Lock and both, so that a lock
// being on does not hide the key. A grab another client already holds (BadAccess) is a
// conflict; a Wayland session, or no X server, is restricted.
class X11HotKey : public QObject, public ScreenLookupHotKey {
    Q_OBJECT
public:
    explicit X11HotKey(const QByteArray &displayName = {}, QObject *parent = nullptr);
    ~X11HotKey() override;

    ScreenLookupHotKeyStatus registerHotKey(const QStringList &modifiers, qint64 usage) override;
    void unregister() override;
    bool isRegistered() const override { return !m_grabs.isEmpty(); }

    // Handles every key event the server has sent so far (tests, after a synthetic press).
    void sync();

private:
    struct Grab {
        quint8 keyCode;
        quint16 modifiers;
    };
    struct ModifierBits {
        quint16 alt = 0;
        quint16 meta = 0;
        quint16 numLock = 0;
    };

    bool ensureConnection();
    ModifierBits modifierBits();
    void handleEvent(xcb_generic_event_t *event, const xcb_generic_event_t *next);
    void ungrabAll();

    X11EventConnection *m_x = nullptr;
    QByteArray m_displayName;
    _XCBKeySymbols *m_symbols = nullptr;
    QList<Grab> m_grabs;
    QStringList m_modifiers;
    qint64 m_usage = 0;
    QList<quint8> m_down; // grabbed keys held: their repeats are no new presses
    quint8 m_repeatPress = 0; // the press of an auto-repeat pair, to be dropped
};
