#pragma once

#include <QByteArray>
#include <QObject>
#include <functional>
#include <xcb/xcb.h>

class QSocketNotifier;

// A connection of our own to the X server, read on the UI thread's event loop only when the
// server has sent something, so no X call waits there for events. The global key triggers
// each keep one: key grabs belong to a client, and a connection of their own keeps them apart
// from Qt's.
class X11EventConnection : public QObject {
    Q_OBJECT
public:
    // displayName empty: $DISPLAY.
    explicit X11EventConnection(const QByteArray &displayName = {}, QObject *parent = nullptr);
    ~X11EventConnection() override;

    bool isValid() const;
    xcb_connection_t *connection() const { return m_connection; }
    quint32 root() const { return m_root; }

    // Every event the server sends, on the UI thread, with the one that came right after it
    // in the same read (or null); both are freed afterwards.
    std::function<void(xcb_generic_event_t *event, const xcb_generic_event_t *next)> onEvent;

    // A round trip to the server, then every event it queued for us is handled: what the
    // server did before this call has then been seen.
    void sync();
    // A request answered elsewhere may have read events into the queue without the socket
    // becoming readable again; they are handled on the next turn of the event loop.
    void scheduleDrain();

    // Whether this session gives no global keys to X clients (a Wayland session).
    static bool waylandSession();

private:
    void drain();

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    QSocketNotifier *m_notifier = nullptr;
    bool m_drainScheduled = false;
};
