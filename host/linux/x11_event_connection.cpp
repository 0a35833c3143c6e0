/*
 * Opens an xcb connection and hands its events to onEvent. Three paths lead into drain(): the
 * socket notifier, sync() after its round trip, and the zero timer of scheduleDrain(). A failed
 * setup leaves m_connection or m_root empty, which isValid() reports.
 */
#include "x11_event_connection.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

X11EventConnection::X11EventConnection(const QByteArray &displayName, QObject *parent)
    : QObject(parent)
{
    if (displayName.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    int screenNumber = 0;
    m_connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    // xcb_connect does not return null on failure; the error object it gives must still be
    // disconnected.
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // For display ":0.1" screenNumber is 1, so one step is taken. If the screens run out, m_root
    // stays 0.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (it.rem)
        m_root = it.data->root;
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11EventConnection::drain);
}

X11EventConnection::~X11EventConnection()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11EventConnection::isValid() const
{
    return m_connection && m_root && !xcb_connection_has_error(m_connection);
}

void X11EventConnection::sync()
{
    if (!isValid())
        return;
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    drain();
}

void X11EventConnection::scheduleDrain()
{
    if (m_drainScheduled || !isValid())
        return;
    m_drainScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_drainScheduled = false;
        drain();
    });
}

void X11EventConnection::drain()
{
    if (!m_connection)
        return;
    // All events are collected before the first is handled, so each handler can see the successor;
    // they are freed only after the loop.
    std::vector<xcb_generic_event_t *> events;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        events.push_back(event);
    for (size_t i = 0; i < events.size(); ++i) {
        if (onEvent)
            onEvent(events[i], i + 1 < events.size() ? events[i + 1] : nullptr);
    }
    for (xcb_generic_event_t *event : events)
        free(event);
    // The socket of a broken connection stays readable and would wake the event loop endlessly.
    if (xcb_connection_has_error(m_connection) && m_notifier)
        m_notifier->setEnabled(false);
}

bool X11EventConnection::waylandSession()
{
    if (QGuiApplication::platformName() == u"wayland"_s)
        return true;
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(u"wayland"_s, Qt::CaseInsensitive) == 0;
}
