/*
 * Recognises a tap of one right-hand modifier by feeding raw key presses and releases from the
 * root window to m_state, which holds the tap rule. start() goes from key name to keysyms to key
 * codes, reads which keys are down, arms the state and then selects the events. handleEvent()
 * passes on direction, key code and server time, and queues onTap when the state answers true. The
 * armed state doubles as the running flag, so stop() has to read it before disarming.
 */
#include "x11_modifier_tap.h"

#include "linux/x11_event_connection.h"

#include <QMetaObject>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>

using namespace Qt::StringLiterals;

namespace {

// Gives the keysyms the named key may carry, as layouts differ. An unknown name gives an empty
// list, on which start() fails before it opens a connection.
QList<quint32> keysymsFor(const QString &keyName)
{
    if (keyName == u"controlRight"_s)
        return { 0xFFE4 }; // Control_R
    if (keyName == u"altRight"_s)
        return { 0xFFEA, 0xFE03 }; // Alt_R; ISO_Level3_Shift where the right Alt key is AltGr
    if (keyName == u"metaRight"_s)
        return { 0xFFEC, 0xFFE8 }; // Super_R, Meta_R
    return {};
}

} // namespace

X11ModifierTap::X11ModifierTap(const QByteArray &displayName, QObject *parent)
    : QObject(parent)
    , m_displayName(displayName)
{ }

X11ModifierTap::~X11ModifierTap()
{
    stop();
}

bool X11ModifierTap::ensureConnection()
{
    // Only the first call connects and negotiates. Its outcome stays in m_x and m_xinput, so later
    // calls just report it.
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
        // Raw events reach every client that selects them, grabs or not, from XInput 2.1.
        xcb_input_xi_query_version_reply_t *version
            = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
        m_xinput = version
            && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
        free(version);
        m_x->scheduleDrain();
    }
    return m_x->isValid() && m_xinput;
}

bool X11ModifierTap::start(const QString &keyName)
{
    // Stopping first means that a start which fails further down leaves the tap disarmed, not
    // running on the previous key.
    stop();
    const QList<quint32> keysyms = keysymsFor(keyName);
    if (keysyms.isEmpty() || X11EventConnection::waylandSession() || !ensureConnection())
        return false;

    xcb_connection_t *c = m_x->connection();
    QList<quint8> keyCodes;
    if (xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c)) {
        for (quint32 keysym : keysyms) {
            if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
                for (xcb_keycode_t *code = codes; *code != XCB_NO_SYMBOL; ++code) {
                    // One key code can carry two of the keysyms on different shift levels, and it
                    // must be listed once.
                    if (!keyCodes.contains(*code))
                        keyCodes.append(*code);
                }
                free(codes);
            }
        }
        xcb_key_symbols_free(symbols);
    }
    if (keyCodes.isEmpty())
        return false;

    // Keys already down when the tap is armed count as held.
    ModifierTapState::HeldKeys held;
    // If this query fails, held stays empty and the tap is armed as if no key were down.
    if (xcb_query_keymap_reply_t *keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)) {
        for (int code = 0; code < 256; ++code) {
            // The keymap is 32 bytes with one bit per key code, lowest bit first: code 108 is byte
            // 13, bit 4.
            if (keymap->keys[code / 8] & (1u << (code % 8)))
                held.set(code);
        }
        free(keymap);
    }
    // Armed before selecting, so the first event already meets the right key codes and held keys.
    m_state.arm(keyCodes, held);
    select(true);
    // While xcb waits for a reply or flushes, it may move events from the socket into its own
    // queue, and the socket then gives no further notice of them.
    m_x->scheduleDrain();
    return true;
}

void X11ModifierTap::stop()
{
    if (m_state.isArmed())
        select(false);
    m_state.disarm();
}

void X11ModifierTap::select(bool on)
{
    if (!m_x || !m_x->isValid() || !m_xinput)
        return;
    struct {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask;
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.bits = on ? (XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE) : 0;
    xcb_input_xi_select_events(m_x->connection(), m_x->root(), 1, &mask.head);
    // Requests wait in xcb's output buffer; without the flush the server might not see the new
    // selection until some later request.
    xcb_flush(m_x->connection());
}

void X11ModifierTap::sync()
{
    if (m_x)
        m_x->sync();
}

void X11ModifierTap::handleEvent(xcb_generic_event_t *event)
{
    // What was pressed is only fed to the tap rule: never logged, never kept.
    if ((event->response_type & 0x7F) != XCB_GE_GENERIC)
        return;
    const auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
    if (generic->extension != m_xinputOpcode)
        return;
    if (generic->event_type != XCB_INPUT_RAW_KEY_PRESS && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)
        return;
    // Raw press and release events share one layout, so the press type serves for both.
    const auto *raw = reinterpret_cast<xcb_input_raw_key_press_event_t *>(event);
    if (raw->detail > 255)
        return;
    if (m_state.keyEvent(generic->event_type == XCB_INPUT_RAW_KEY_PRESS, quint8(raw->detail), raw->time)) {
        // Queued so that onTap runs outside the connection's read and may stop the tap. With this
        // object as context, the call is dropped if the object is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (onTap)
                    onTap();
            },
            Qt::QueuedConnection);
    }
}
