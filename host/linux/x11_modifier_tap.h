#pragma once

#include "screen_lookup_modifier_tap.h"

#include <QObject>
#include <xcb/xcb.h>

class X11EventConnection;

// The modifier tap on XInput2 raw key events of the root window, which every key of the
// session produces whichever window has the focus (and whatever grab is active), on a
// connection of its own. The right-hand key is found by its keysym in the current keymap.
class X11ModifierTap : public QObject, public ScreenLookupModifierTap {
    Q_OBJECT
public:
    explicit X11ModifierTap(const QByteArray &displayName = {}, QObject *parent = nullptr);
    ~X11ModifierTap() override;

    bool start(const QString &keyName) override;
    void stop() override;
    bool isArmed() const override { return m_state.isArmed(); }

    // Handles every key event the server has sent so far (tests, after synthetic keys).
    void sync();

private:
    bool ensureConnection();
    void select(bool on);
    void handleEvent(xcb_generic_event_t *event);

    X11EventConnection *m_x = nullptr;
    QByteArray m_displayName;
    quint8 m_xinputOpcode = 0;
    bool m_xinput = false;
    ModifierTapState m_state;
};
