#pragma once

#include "screen_lookup_input_monitor.h"

#include <QList>
#include <QObject>

class X11EventConnection;

// The session's button presses and Escape presses from XInput2 raw events on the root
// window, on a connection of its own: they come for every window, focused or not, and during
// another client's grab.
class X11InputMonitor : public QObject, public ScreenLookupInputMonitor {
    Q_OBJECT
public:
    explicit X11InputMonitor(const QByteArray &displayName = {}, QObject *parent = nullptr);
    ~X11InputMonitor() override;

    bool start() override;
    void stop() override;
    bool isRunning() const override { return m_running; }

    // Handles every event the server has sent so far (tests, after synthetic input).
    void sync();

private:
    bool ensureConnection();
    void select(bool on);
    void handleEvent(const void *event);

    X11EventConnection *m_x = nullptr;
    QByteArray m_displayName;
    quint8 m_xinputOpcode = 0;
    bool m_xinput = false;
    bool m_running = false;
    QList<quint8> m_escapeCodes;
};
