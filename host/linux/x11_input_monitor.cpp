/*
 * Watches raw XInput2 presses on the root window and turns them into two notifications,
 * onMouseDown and onEscape. start() looks up the Escape key codes in the current keymap, then
 * select() asks the server for raw events; they arrive through the connection's onEvent and are
 * sorted in handleEvent(), which queues the matching callback. The connection is made by the first
 * start that needs it and kept across stop(), so a later start only selects again. m_running gates
 * both ends: it is tested when an event arrives and again when the queued callback runs.
 */
#include "x11_input_monitor.h"

#include "linux/x11_event_connection.h"

#include <QMetaObject>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

namespace {

constexpr quint32 escapeKeysym = 0xFF1B;

// Buttons 4 to 7 are wheel steps: scrolling is not a click.
bool isWheel(quint32 button)
{
    return button >= 4 && button <= 7;
}

} // namespace

X11InputMonitor::X11InputMonitor(const QByteArray &displayName, QObject *parent)
    : QObject(parent)
    , m_displayName(displayName)
{ }

X11InputMonitor::~X11InputMonitor()
{
    stop();
}

bool X11InputMonitor::ensureConnection()
{
    if (!m_x) {
        m_x = new X11EventConnection(m_displayName, this);
        m_x->onEvent
            = [this](xcb_generic_event_t *event, const xcb_generic_event_t *) { handleEvent(event); };
        if (!m_x->isValid())
            return false;
        xcb_connection_t *c = m_x->connection();
        const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_input_id);
        if (!extension || !extension->present)
            return false;
        m_xinputOpcode = extension->major_opcode;
        xcb_input_xi_query_version_reply_t *version
            = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
        // The request offers 2.2, and an answer from 2.1 up is enough: 2.0 leaves m_xinput false,
        // 2.1 or 3.0 sets it. Below 2.1, another client's grab would hide raw events.
        m_xinput = version
            && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
        free(version);
        m_x->scheduleDrain();
    }
    return m_x->isValid() && m_xinput;
}

bool X11InputMonitor::start()
{
    stop();
    if (X11EventConnection::waylandSession() || !ensureConnection())
        return false;
    xcb_connection_t *c = m_x->connection();
    m_escapeCodes.clear();
    if (xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c)) {
        if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, escapeKeysym)) {
            // Several keys can carry Escape, so the whole list up to its XCB_NO_SYMBOL end is
            // kept. If there is none, the monitor still starts and reports clicks.
            for (xcb_keycode_t *code = codes; *code != XCB_NO_SYMBOL; ++code)
                m_escapeCodes.append(*code);
            free(codes);
        }
        xcb_key_symbols_free(symbols);
    }
    select(true);
    m_running = true;
    return true;
}

void X11InputMonitor::stop()
{
    if (m_running)
        select(false);
    m_running = false;
}

void X11InputMonitor::select(bool on)
{
    if (!m_x || !m_x->isValid() || !m_xinput)
        return;
    // The request reads mask_len 32-bit words directly behind the header, so the bits must follow
    // it in memory.
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask;
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    // An empty mask withdraws this client's selection.
    mask.bits = on ? (XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0;
    xcb_input_xi_select_events(m_x->connection(), m_x->root(), 1, &mask.head);
    xcb_flush(m_x->connection());
}

void X11InputMonitor::sync()
{
    if (m_x)
        m_x->sync();
}

void X11InputMonitor::handleEvent(const void *data)
{
    // Which key or button it was decides only whether to report; nothing is kept.
    const auto *event = static_cast<const xcb_generic_event_t *>(data);
    // The top bit of response_type only marks an event sent by another client, so it is masked off
    // before the comparison.
    if (!m_running || (event->response_type & 0x7F) != XCB_GE_GENERIC)
        return;
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    if (generic->extension != m_xinputOpcode)
        return;
    std::function<void()> ScreenLookupInputMonitor::*report = nullptr;
    if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
        const auto *raw = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
        if (!isWheel(raw->detail))
            report = &ScreenLookupInputMonitor::onMouseDown;
    } else if (generic->event_type == XCB_INPUT_RAW_KEY_PRESS) {
        const auto *raw = reinterpret_cast<const xcb_input_raw_key_press_event_t *>(event);
        // The detail is 32 bits wide: without the range check, 265 would narrow to 9 and could
        // match a key code.
        if (raw->detail <= 255 && m_escapeCodes.contains(quint8(raw->detail)))
            report = &ScreenLookupInputMonitor::onEscape;
    }
    if (!report)
        return;
    // Queued: the handler may stop this monitor, which must not happen inside its own read.
    QMetaObject::invokeMethod(
        this,
        [this, report] {
            // The callback is read on delivery, so one that was replaced or cleared in the
            // meantime is respected.
            if (m_running && this->*report)
                (this->*report)();
        },
        Qt::QueuedConnection);
}
