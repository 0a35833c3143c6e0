/*
 * Grabs one key combination on the X server and calls onPressed once for a press, however long the
 * key is held. registerHotKey() turns the usage into key codes and the names into a modifier mask,
 * then grabs every code in four lock states, all or nothing. handleEvent() receives what
 * X11EventConnection reads, drops auto-repeat with the help of m_down and m_repeatPress, and
 * queues the callback. When the keyboard mapping changes, it queues a new registration from the
 * remembered m_modifiers and m_usage.
 */
#include "x11_hot_key.h"

#include "linux/x11_event_connection.h"
#include "screen_lookup_keys.h"
#include "services/logger/log.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 keysymNumLock = 0xFF7F;
constexpr quint32 keysymAltL = 0xFFE9;
constexpr quint32 keysymAltR = 0xFFEA;
constexpr quint32 keysymMetaL = 0xFFE7;
constexpr quint32 keysymMetaR = 0xFFE8;
constexpr quint32 keysymSuperL = 0xFFEB;
constexpr quint32 keysymSuperR = 0xFFEC;
constexpr quint8 errorBadAccess = 10;

} // namespace

X11HotKey::X11HotKey(const QByteArray &displayName, QObject *parent)
    : QObject(parent)
    , m_displayName(displayName)
{ }

X11HotKey::~X11HotKey()
{
    // The connection is a child object and is deleted only after this body, so the keys can still
    // be released through it.
    ungrabAll();
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
}

bool X11HotKey::ensureConnection()
{
    // The connection is opened once, on the first registration, and the object is kept whether or
    // not it is valid.
    if (!m_x) {
        m_x = new X11EventConnection(m_displayName, this);
        m_x->onEvent = [this](xcb_generic_event_t *event, const xcb_generic_event_t *next) {
            handleEvent(event, next);
        };
        if (m_x->isValid())
            m_symbols = xcb_key_symbols_alloc(m_x->connection());
    }
    return m_x->isValid() && m_symbols;
}

X11HotKey::ModifierBits X11HotKey::modifierBits()
{
    // Which of Mod1..Mod5 carries Alt, Super and Num Lock depends on the keymap.
    ModifierBits bits;
    xcb_connection_t *c = m_x->connection();
    xcb_get_modifier_mapping_reply_t *reply
        = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (reply) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        // The reply holds eight rows of perModifier codes: Shift, Lock, Control, then Mod1 to
        // Mod5. With four codes per row, Mod4 is row 6, codes[24] to codes[27], and its mask bit
        // is 1 << 6 = 64.
        for (int mod = 3; mod < 8; ++mod) { // Mod1 .. Mod5
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[mod * perModifier + i];
                // Zero marks an unused slot in the row.
                if (!code)
                    continue;
                for (int column = 0; column < 4; ++column) {
                    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(m_symbols, code, column);
                    const quint16 bit = quint16(1u << mod);
                    if (sym == keysymNumLock && !bits.numLock)
                        bits.numLock = bit;
                    else if ((sym == keysymAltL || sym == keysymAltR) && !bits.alt)
                        bits.alt = bit;
                    else if ((sym == keysymSuperL || sym == keysymSuperR || sym == keysymMetaL
                                 || sym == keysymMetaR)
                        && !bits.meta)
                        bits.meta = bit;
                }
            }
        }
        free(reply);
    }
    // The customary places, Mod1, Mod4 and Mod2, stand in when the reply failed or the keymap
    // names no such key.
    if (!bits.alt)
        bits.alt = XCB_MOD_MASK_1;
    if (!bits.meta)
        bits.meta = XCB_MOD_MASK_4;
    if (!bits.numLock)
        bits.numLock = XCB_MOD_MASK_2;
    return bits;
}

ScreenLookupHotKeyStatus X11HotKey::registerHotKey(const QStringList &modifiers, qint64 usage)
{
    // The old grabs go first, so a failure further down leaves no hot key registered.
    unregister();
    const std::optional<quint32> keysym = ScreenLookupKeys::keysymForUsage(usage);
    if (!keysym)
        return ScreenLookupHotKeyStatus::Restricted;
    // The Wayland test comes first, so no X connection is opened in such a session.
    if (X11EventConnection::waylandSession() || !ensureConnection())
        return ScreenLookupHotKeyStatus::Restricted;

    const ModifierBits bits = modifierBits();
    const unsigned names = ScreenLookupKeys::modifiers(modifiers);
    quint16 mask = 0;
    if (names & ScreenLookupKeys::Control)
        mask |= XCB_MOD_MASK_CONTROL;
    if (names & ScreenLookupKeys::Shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (names & ScreenLookupKeys::Alt)
        mask |= bits.alt;
    if (names & ScreenLookupKeys::Meta)
        mask |= bits.meta;

    // One keysym can sit on several keys, and each of them has to be grabbed. The list from xcb
    // ends with XCB_NO_SYMBOL and may name a code more than once.
    QList<quint8> keyCodes;
    if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, *keysym)) {
        for (xcb_keycode_t *code = codes; *code != XCB_NO_SYMBOL; ++code) {
            if (!keyCodes.contains(*code))
                keyCodes.append(*code);
        }
        free(codes);
    }
    if (keyCodes.isEmpty()) {
        Log::warning(u"Screen lookup hotkey register failed: the key is not on this keyboard"_s);
        return ScreenLookupHotKeyStatus::Restricted;
    }

    xcb_connection_t *c = m_x->connection();
    // A grab matches the exact modifier state, so with Caps Lock or Num Lock on a single grab
    // would miss. Control with Alt on Mod1 is 4 + 8 = 12; with Num Lock on Mod2 the grabs are 12,
    // 14, 28 and 30.
    const quint16 locks[] = { 0, XCB_MOD_MASK_LOCK, bits.numLock, quint16(XCB_MOD_MASK_LOCK | bits.numLock) };
    // All requests are sent before the first answer is awaited, which spares a round trip for each
    // grab.
    QList<std::pair<Grab, xcb_void_cookie_t>> requests;
    for (quint8 code : keyCodes) {
        for (quint16 lock : locks) {
            const Grab grab { code, quint16(mask | lock) };
            requests.append({ grab,
                xcb_grab_key_checked(c, 1, m_x->root(), grab.modifiers, grab.keyCode, XCB_GRAB_MODE_ASYNC,
                    XCB_GRAB_MODE_ASYNC) });
        }
    }
    int failure = 0;
    for (const auto &[grab, cookie] : requests) {
        // A null result means the grab was granted. Only granted ones enter m_grabs, so
        // ungrabAll() releases just what this client holds; of several errors the first is
        // reported.
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            if (!failure)
                failure = error->error_code;
            free(error);
        } else {
            m_grabs.append(grab);
        }
    }
    m_x->scheduleDrain();
    // A partial set would work in some lock states and not in others, so it is given back.
    // BadAccess means that another client already holds the combination.
    if (failure) {
        ungrabAll();
        Log::warning(u"Screen lookup hotkey register failed status="_s + QString::number(failure));
        return failure == errorBadAccess ? ScreenLookupHotKeyStatus::Conflict
                                         : ScreenLookupHotKeyStatus::Restricted;
    }
    m_modifiers = modifiers;
    m_usage = usage;
    return ScreenLookupHotKeyStatus::Ok;
}

void X11HotKey::unregister()
{
    ungrabAll();
    m_modifiers.clear();
    m_usage = 0;
}

void X11HotKey::ungrabAll()
{
    // Without a valid connection there is nothing to release: the server drops a client's grabs
    // when its connection closes.
    if (m_grabs.isEmpty() || !m_x || !m_x->isValid()) {
        m_grabs.clear();
        return;
    }
    xcb_connection_t *c = m_x->connection();
    for (const Grab &grab : std::as_const(m_grabs))
        xcb_ungrab_key(c, grab.keyCode, m_x->root(), grab.modifiers);
    // Once unregistered, the keys are free for any other client: wait until the server has
    // let them go.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    m_x->scheduleDrain();
    // With the list empty, presses still waiting in the queue are ignored by handleEvent(). m_down
    // is emptied because the release of a held key may no longer be delivered, and the key would
    // then count as down at its next press.
    m_grabs.clear();
    m_down.clear();
}

void X11HotKey::sync()
{
    if (m_x)
        m_x->sync();
}

void X11HotKey::handleEvent(xcb_generic_event_t *event, const xcb_generic_event_t *next)
{
    // The top bit only marks events sent by another client through SendEvent; it is masked off to
    // get the type.
    switch (event->response_type & 0x7F) {
    case XCB_KEY_PRESS: {
        const auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
        const bool grabbed = std::any_of(
            m_grabs.cbegin(), m_grabs.cend(), [press](const Grab &g) { return g.keyCode == press->detail; });
        if (!grabbed)
            return;
        // Auto-repeat: the press of a repeat pair, or more presses without a release.
        if (m_repeatPress == press->detail) {
            // The mark serves for one press only. The key stays in m_down, since it was never
            // really released.
            m_repeatPress = 0;
            return;
        }
        if (m_down.contains(press->detail))
            return;
        m_down.append(press->detail);
        // Queued, so the callback runs after drain() has finished with its events and may itself
        // register or unregister. onPressed is tested when the call runs, not when it is queued.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (onPressed)
                    onPressed();
            },
            Qt::QueuedConnection);
        return;
    }
    case XCB_KEY_RELEASE: {
        const auto *release = reinterpret_cast<xcb_key_release_event_t *>(event);
        // The server repeats a held key as a release and a press sent together with the same
        // time stamp; a real release is not followed by its own key at the same instant.
        if (next && (next->response_type & 0x7F) == XCB_KEY_PRESS) {
            const auto *again = reinterpret_cast<const xcb_key_press_event_t *>(next);
            if (again->detail == release->detail && again->time == release->time) {
                // Example: key code 38 is released and pressed at time 5000. The release sets the
                // mark and leaves 38 in m_down; the press clears the mark and returns, so
                // onPressed is not called again.
                m_repeatPress = release->detail;
                return;
            }
        }
        m_down.removeAll(release->detail);
        return;
    }
    case XCB_MAPPING_NOTIFY: {
        // The symbol table must be refreshed first, because registerHotKey() looks up the key
        // codes in it.
        auto *mapping = reinterpret_cast<xcb_mapping_notify_event_t *>(event);
        if (m_symbols)
            xcb_refresh_keyboard_mapping(m_symbols, mapping);
        // The key may sit on another key code now: grab it again.
        if (isRegistered() && mapping->request != XCB_MAPPING_POINTER) {
            // Copies are needed: registerHotKey() takes the list by reference and starts with
            // unregister(), which clears m_modifiers and m_usage. Pointer mappings concern mouse
            // buttons only and are skipped.
            const QStringList modifiers = m_modifiers;
            const qint64 usage = m_usage;
            QMetaObject::invokeMethod(
                this, [this, modifiers, usage] { registerHotKey(modifiers, usage); }, Qt::QueuedConnection);
        }
        return;
    }
    default:
        return;
    }
}
