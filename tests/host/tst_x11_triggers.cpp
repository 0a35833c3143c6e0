// MERLOWAVE_TEST_NEEDS_X11: the global hot key and the modifier tap on a real X server, driven
// by xdotool as another client.
#include "linux/x11_hot_key.h"
#include "linux/x11_modifier_tap.h"
#include "services/logger/log.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 usageD = 0x70007;
const QStringList controlAlt { u"control"_s, u"alt"_s };

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_s, arguments) == 0;
}

// Records the log while alive.
struct LogLines {
    QStringList lines;
    LogLines()
    {
        Log::setSink([this](Log::Level, const QString &m) { lines << m; });
    }
    ~LogLines() { Log::setSink({}); }
};

// Another X client holding a grab of its own.
struct OtherClient {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ~OtherClient() { xcb_disconnect(c); }
    bool grab(xcb_keysym_t keysym, quint16 modifiers)
    {
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        xcb_key_symbols_free(symbols);
        if (!codes)
            return false;
        const xcb_keycode_t code = codes[0];
        free(codes);
        xcb_generic_error_t *error = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        free(error);
        return !error;
    }
    void ungrabAll()
    {
        xcb_ungrab_key(c, XCB_GRAB_ANY, root, XCB_MOD_MASK_ANY);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
};

// The key code of a keysym, as text for xdotool: given a modifier's keysym, xdotool also
// presses the left key of that modifier, which a real tap does not.
QString keyCode(xcb_keysym_t keysym)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const QString code = codes ? QString::number(codes[0]) : QString();
    free(codes);
    xcb_key_symbols_free(symbols);
    xcb_disconnect(c);
    return code;
}

} // namespace

class TestX11Triggers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("no X display (run under xvfb-run)");
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            QSKIP("xdotool is not installed");
    }

    void hotKeyFiresOncePerPress()
    {
        X11HotKey hotKey;
        int presses = 0;
        hotKey.onPressed = [&presses] { ++presses; };
        QCOMPARE(hotKey.registerHotKey(controlAlt, usageD), ScreenLookupHotKeyStatus::Ok);
        QVERIFY(hotKey.isRegistered());

        QVERIFY(xdotool({ u"key"_s, u"ctrl+alt+d"_s }));
        hotKey.sync();
        QTRY_COMPARE(presses, 1);
        hotKey.sync();
        QCoreApplication::processEvents();
        QCOMPARE(presses, 1);

        // Held for a second, the server repeats the key: still one press.
        QVERIFY(
            xdotool({ u"keydown"_s, u"ctrl+alt+d"_s, u"sleep"_s, u"1.2"_s, u"keyup"_s, u"ctrl+alt+d"_s }));
        hotKey.sync();
        QTRY_COMPARE(presses, 2);
        hotKey.sync();
        QCoreApplication::processEvents();
        QCOMPARE(presses, 2);
        presses = 1;

        // The key alone, or with other modifiers, is not the hot key.
        QVERIFY(xdotool({ u"key"_s, u"d"_s, u"ctrl+d"_s, u"ctrl+alt+shift+d"_s }));
        hotKey.sync();
        QCoreApplication::processEvents();
        QCOMPARE(presses, 1);

        // With Num Lock or Caps Lock on it still is.
        QVERIFY(xdotool({ u"key"_s, u"Num_Lock"_s, u"ctrl+alt+d"_s, u"Num_Lock"_s }));
        hotKey.sync();
        QTRY_COMPARE(presses, 2);
        QVERIFY(xdotool({ u"key"_s, u"Caps_Lock"_s, u"ctrl+alt+d"_s, u"Caps_Lock"_s }));
        hotKey.sync();
        QTRY_COMPARE(presses, 3);

        // Replaced by another combination, the old one is gone.
        QCOMPARE(hotKey.registerHotKey({ u"control"_s, u"shift"_s }, 0x7003A), ScreenLookupHotKeyStatus::Ok);
        QVERIFY(xdotool({ u"key"_s, u"ctrl+alt+d"_s, u"ctrl+shift+F1"_s }));
        hotKey.sync();
        QTRY_COMPARE(presses, 4);
        hotKey.sync();
        QCoreApplication::processEvents();
        QCOMPARE(presses, 4);

        hotKey.unregister();
        QVERIFY(!hotKey.isRegistered());
        QVERIFY(xdotool({ u"key"_s, u"ctrl+shift+F1"_s }));
        hotKey.sync();
        QCoreApplication::processEvents();
        QCOMPARE(presses, 4);
    }

    void aKeyHeldByAnotherClientIsAConflict()
    {
        X11HotKey first;
        X11HotKey second;
        int firstPresses = 0;
        int secondPresses = 0;
        first.onPressed = [&firstPresses] { ++firstPresses; };
        second.onPressed = [&secondPresses] { ++secondPresses; };
        QCOMPARE(first.registerHotKey(controlAlt, usageD), ScreenLookupHotKeyStatus::Ok);
        {
            LogLines log;
            QCOMPARE(second.registerHotKey(controlAlt, usageD), ScreenLookupHotKeyStatus::Conflict);
            QCOMPARE(log.lines, QStringList { u"Screen lookup hotkey register failed status=10"_s });
        }
        QVERIFY(!second.isRegistered());
        QVERIFY(xdotool({ u"key"_s, u"ctrl+alt+d"_s }));
        first.sync();
        second.sync();
        QTRY_COMPARE(firstPresses, 1);
        QCOMPARE(secondPresses, 0);

        first.unregister();
        QCOMPARE(second.registerHotKey(controlAlt, usageD), ScreenLookupHotKeyStatus::Ok);
        second.unregister();
    }

    void aPartialConflictLeavesNothingGrabbed()
    {
        // Another client holds only the Num Lock form of the combination.
        OtherClient other;
        QVERIFY(other.grab(0x64 /* d */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2));
        X11HotKey hotKey;
        QCOMPARE(hotKey.registerHotKey(controlAlt, usageD), ScreenLookupHotKeyStatus::Conflict);
        QVERIFY(!hotKey.isRegistered());
        other.ungrabAll();
        // The forms it did grab before the refusal were let go: a third client gets them all.
        OtherClient third;
        QVERIFY(third.grab(0x64, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
        QVERIFY(third.grab(0x64, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK));
    }

    void keysThatCannotBeAHotKey()
    {
        X11HotKey hotKey;
        LogLines log;
        QCOMPARE(hotKey.registerHotKey(controlAlt, 0x70029), ScreenLookupHotKeyStatus::Restricted);
        QCOMPARE(hotKey.registerHotKey(controlAlt, 0x80004), ScreenLookupHotKeyStatus::Restricted);
        QVERIFY(log.lines.isEmpty());
        qputenv("WAYLAND_DISPLAY", "wayland-0");
        const ScreenLookupHotKeyStatus wayland = hotKey.registerHotKey(controlAlt, usageD);
        X11ModifierTap tap;
        const bool tapStarted = tap.start(u"controlRight"_s);
        qunsetenv("WAYLAND_DISPLAY");
        QCOMPARE(wayland, ScreenLookupHotKeyStatus::Restricted);
        QVERIFY(!tapStarted);
        QVERIFY(!hotKey.isRegistered());
    }

    void rightControlTap()
    {
        X11ModifierTap tap;
        int taps = 0;
        tap.onTap = [&taps] { ++taps; };
        const QString rightControl = keyCode(0xFFE4);
        const QString leftControl = keyCode(0xFFE3);
        const QString shift = keyCode(0xFFE1);
        QVERIFY(!rightControl.isEmpty() && !leftControl.isEmpty() && !shift.isEmpty());
        LogLines log;
        QVERIFY(tap.start(u"controlRight"_s));
        QVERIFY(tap.start(u"controlRight"_s)); // armed twice: still one tap per tap

        QVERIFY(xdotool({ u"key"_s, rightControl }));
        tap.sync();
        QTRY_COMPARE(taps, 1);
        tap.sync();
        QCoreApplication::processEvents();
        QCOMPARE(taps, 1);

        // Held too long, with a letter typed, with Shift, or the left key: no tap.
        QVERIFY(xdotool({ u"keydown"_s, rightControl, u"sleep"_s, u"0.6"_s, u"keyup"_s, rightControl }));
        QVERIFY(xdotool({ u"keydown"_s, rightControl, u"key"_s, u"a"_s, u"keyup"_s, rightControl }));
        QVERIFY(xdotool({ u"keydown"_s, shift, u"key"_s, rightControl, u"keyup"_s, shift }));
        QVERIFY(xdotool({ u"keydown"_s, leftControl, u"key"_s, rightControl, u"keyup"_s, leftControl }));
        QVERIFY(xdotool({ u"key"_s, leftControl }));
        tap.sync();
        QCoreApplication::processEvents();
        QCOMPARE(taps, 1);

        QVERIFY(xdotool({ u"key"_s, rightControl }));
        tap.sync();
        QTRY_COMPARE(taps, 2);
        QVERIFY2(log.lines.isEmpty(), "keys seen while armed are never logged");

        // An unknown name disarms; stop does too.
        QVERIFY(!tap.start(u"shiftRight"_s));
        QVERIFY(!tap.isArmed());
        QVERIFY(tap.start(u"altRight"_s));
        tap.stop();
        QVERIFY(xdotool({ u"key"_s, rightControl, keyCode(0xFFEA) }));
        tap.sync();
        QCoreApplication::processEvents();
        QCOMPARE(taps, 2);
    }

    void tapWhileAnotherClientGrabsTheKeyboard()
    {
        // An open menu elsewhere holds the whole keyboard; raw key events still come.
        OtherClient menu;
        xcb_grab_keyboard_reply_t *grab = xcb_grab_keyboard_reply(menu.c,
            xcb_grab_keyboard(
                menu.c, 0, menu.root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        QVERIFY(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
        free(grab);
        X11ModifierTap tap;
        int taps = 0;
        tap.onTap = [&taps] { ++taps; };
        QVERIFY(tap.start(u"metaRight"_s));
        QVERIFY(xdotool({ u"key"_s, keyCode(0xFFEC) }));
        tap.sync();
        QTRY_COMPARE(taps, 1);
    }
};

QTEST_MAIN(TestX11Triggers)
#include "tst_x11_triggers.moc"
