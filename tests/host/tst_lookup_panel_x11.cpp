// MERLOWAVE_TEST_NEEDS_X11: the lookup panel on a real X server, beside another application
// that holds the keyboard focus, driven by xdotool as the user.
#include "lookup_panel_geometry.h"
#include "qml_items.h"
#include "screen_lookup_panel_controller.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

using namespace Qt::StringLiterals;
namespace Geometry = LookupPanelGeometry;

namespace {

QString xdotoolOutput(const QStringList &arguments)
{
    QProcess process;
    process.start(u"xdotool"_s, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(u"xdotool"_s, arguments) == 0;
}

quint32 focusedWindow()
{
    return xdotoolOutput({ u"getwindowfocus"_s }).toUInt();
}

// Another application: a plain X window on a connection of its own, which counts the Escape
// presses it receives.
struct OtherApplication {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_window_t window = 0;
    quint8 escapeCode = 0;
    int escapes = 0;

    OtherApplication()
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        const uint32_t values[] = { screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 700, 100, 800, 600, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
            values);
        xcb_map_window(c, window);
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
        if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, 0xFF1B)) {
            escapeCode = codes[0];
            free(codes);
        }
        xcb_key_symbols_free(symbols);
        xcb_flush(c);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~OtherApplication() { xcb_disconnect(c); }

    bool focus() { return xdotool({ u"windowfocus"_s, u"--sync"_s, QString::number(window) }); }

    // Reads what the server has sent this client so far.
    void read()
    {
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7F) == XCB_KEY_PRESS
                && reinterpret_cast<xcb_key_press_event_t *>(event)->detail == escapeCode)
                ++escapes;
            free(event);
        }
    }
};

// The lookup's space for a point given in Qt's window space.
QPointF lookupPoint(QPoint windowPoint)
{
    return Geometry::fromWindowSpace(QPointF(windowPoint), Geometry::currentScreens().primaryHeight);
}

// Moving with --sync to where the pointer already is waits for a motion that never comes:
// consecutive clicks go to different points.
bool clickAt(QPoint global, int button = 1)
{
    return xdotool({ u"mousemove"_s, u"--sync"_s, QString::number(global.x()), QString::number(global.y()),
        u"click"_s, QString::number(button) });
}

// Lets queued X events (ours and Qt's) arrive and be handled.
void settle(int ms = 150)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

class TestLookupPanelX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenLookupPanelController> panel;
    int dismissed = 0;
    QList<QString> sent;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("no X display (run under xvfb-run)");
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            QSKIP("xdotool is not installed");
    }

    void init()
    {
        panel = std::make_unique<ScreenLookupPanelController>();
        dismissed = 0;
        sent.clear();
        panel->onDismiss = [this] { ++dismissed; };
        panel->model()->setSendHandler(
            [this](const QString &method, const QVariantMap &) { sent.append(method); });
        // Somewhere neutral, away from where the panels appear.
        xdotool({ u"mousemove"_s, u"1900"_s, u"1060"_s });
    }

    void cleanup() { panel.reset(); }

    void neverTakesTheFocus()
    {
        OtherApplication other;
        QVERIFY(other.focus());
        QCOMPARE(focusedWindow(), other.window);

        panel->present(ScreenLookupState::loading(u"run"_s), lookupPoint({ 200, 300 }));
        QVERIFY(QTest::qWaitForWindowExposed(panel->panelWindow()));
        settle(300);
        QCOMPARE(focusedWindow(), other.window);
        QVERIFY(!QGuiApplication::focusWindow());

        // Beside the pointer where X puts it: 12 right of it and 16 under it, sized by the card.
        const QString where
            = xdotoolOutput({ u"getwindowgeometry"_s, QString::number(panel->panelWindow()->winId()) });
        QVERIFY2(where.contains(u"Position: 212,316"_s), qPrintable(where));
        QTRY_COMPARE(panel->panelWindow()->height(), qRound(panel->model()->contentHeight()));
        QVERIFY2(where.contains(u"Geometry: 400x"_s), qPrintable(where));

        // A click into the card works at once, and neither hides it nor takes the focus.
        QQuickItem *settings = TestSupport::findShown(panel->cardItem(), u"card-settings"_s);
        QVERIFY(settings);
        const QPoint centre = panel->panelWindow()->mapToGlobal(
            settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2)).toPoint());
        QVERIFY(clickAt(centre));
        QTRY_COMPARE(sent, QList<QString> { u"openSettings"_s });
        settle();
        QVERIFY(panel->isPanelVisible());
        QCOMPARE(focusedWindow(), other.window);
        QCOMPARE(dismissed, 0);

        // The other application losing and regaining the focus does not hide the card either.
        {
            OtherApplication third;
            QVERIFY(third.focus());
            settle();
            QVERIFY(other.focus());
        }
        settle();
        QVERIFY(panel->isPanelVisible());
        QCOMPARE(dismissed, 0);

        // The toast does not take it either.
        panel->showToast(u"No English word found"_s, lookupPoint({ 300, 300 }));
        QVERIFY(QTest::qWaitForWindowExposed(panel->toastWindow()));
        settle(300);
        QCOMPARE(focusedWindow(), other.window);
        QCOMPARE(dismissed, 1); // the toast took the card's place
        QVERIFY(!panel->isPanelVisible());
    }

    void escapeInAnotherApplication()
    {
        OtherApplication other;
        QVERIFY(other.focus());
        panel->present(ScreenLookupState::loading(u"run"_s), lookupPoint({ 200, 300 }));
        QVERIFY(QTest::qWaitForWindowExposed(panel->panelWindow()));

        // Other keys change nothing.
        QVERIFY(xdotool({ u"key"_s, u"a"_s, u"Return"_s }));
        settle();
        QVERIFY(panel->isPanelVisible());

        QVERIFY(xdotool({ u"key"_s, u"Escape"_s }));
        QTRY_VERIFY(!panel->isPanelVisible());
        settle();
        QCOMPARE(dismissed, 1);
        // The key still reached the application it was meant for.
        other.read();
        QCOMPARE(other.escapes, 1);
        QCOMPARE(focusedWindow(), other.window);

        // With the card hidden Escape does nothing more.
        QVERIFY(xdotool({ u"key"_s, u"Escape"_s }));
        settle();
        QCOMPARE(dismissed, 1);
    }

    void clickElsewhere()
    {
        OtherApplication other;
        QVERIFY(other.focus());
        panel->present(ScreenLookupState::loading(u"run"_s), lookupPoint({ 200, 300 }));
        QVERIFY(QTest::qWaitForWindowExposed(panel->panelWindow()));

        // Scrolling over another window is no click.
        QVERIFY(clickAt({ 1000, 400 }, 4));
        settle();
        QVERIFY(panel->isPanelVisible());

        QVERIFY(clickAt({ 1010, 410 }));
        QTRY_VERIFY(!panel->isPanelVisible());
        settle();
        QCOMPARE(dismissed, 1);

        // A right click on the bare desktop too; the hidden card is left alone afterwards.
        panel->present(ScreenLookupState::loading(u"walk"_s), lookupPoint({ 200, 300 }));
        QVERIFY(QTest::qWaitForWindowExposed(panel->panelWindow()));
        QVERIFY(clickAt({ 100, 900 }, 3));
        QTRY_VERIFY(!panel->isPanelVisible());
        QVERIFY(clickAt({ 1000, 400 }));
        settle();
        QCOMPARE(dismissed, 2);
    }

    void escapeInOurOwnWindowClosesOnlyTheCard()
    {
        // Our main window with an Escape shortcut and an Escape key handler of its own.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            Window {
                id: win
                width: 400; height: 300; x: 800; y: 500; visible: true
                property int shortcuts: 0
                property int keys: 0
                Shortcut { sequence: "Escape"; onActivated: win.shortcuts++ }
                Item { anchors.fill: parent; focus: true; Keys.onEscapePressed: win.keys++ }
            })",
            QUrl(u"main.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        auto *main = qobject_cast<QQuickWindow *>(object.get());
        QVERIFY2(main, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(main));
        main->requestActivate();
        QTRY_COMPARE(QGuiApplication::focusWindow(), main);

        panel->present(ScreenLookupState::loading(u"run"_s), lookupPoint({ 200, 300 }));
        QVERIFY(QTest::qWaitForWindowExposed(panel->panelWindow()));
        settle();
        QCOMPARE(QGuiApplication::focusWindow(), main);

        QVERIFY(xdotool({ u"key"_s, u"Escape"_s }));
        QTRY_VERIFY(!panel->isPanelVisible());
        settle();
        QCOMPARE(dismissed, 1);
        QCOMPARE(main->property("shortcuts").toInt() + main->property("keys").toInt(), 0);

        // Nothing on top any more: the window's own Escape works again.
        QVERIFY(xdotool({ u"key"_s, u"Escape"_s }));
        QTRY_COMPARE(main->property("shortcuts").toInt() + main->property("keys").toInt(), 1);
        QCOMPARE(dismissed, 1);

        // A click in our own window is a click elsewhere.
        panel->present(ScreenLookupState::loading(u"run"_s), lookupPoint({ 200, 300 }));
        QVERIFY(QTest::qWaitForWindowExposed(panel->panelWindow()));
        QVERIFY(clickAt(main->mapToGlobal(QPoint(200, 150))));
        QTRY_VERIFY(!panel->isPanelVisible());
        settle();
        QCOMPARE(dismissed, 2);

        // Closed by the library: no dismissal, and Escape is the window's again.
        panel->present(ScreenLookupState::loading(u"run"_s), lookupPoint({ 200, 300 }));
        QVERIFY(QTest::qWaitForWindowExposed(panel->panelWindow()));
        panel->hidePanel();
        QVERIFY(xdotool({ u"key"_s, u"Escape"_s }));
        QTRY_COMPARE(main->property("shortcuts").toInt() + main->property("keys").toInt(), 2);
        QCOMPARE(dismissed, 2);
    }

    void aSecondToastReplacesTheFirst()
    {
        OtherApplication other;
        QVERIFY(other.focus());
        QElapsedTimer clock;
        clock.start();
        panel->showToast(u"No English word found"_s, lookupPoint({ 300, 300 }));
        QVERIFY(QTest::qWaitForWindowExposed(panel->toastWindow()));
        QQuickItem *message = TestSupport::findItem(panel->toastItem(), u"toast-message"_s);
        QCOMPARE(message->property("text").toString(), u"No English word found"_s);

        settle(int(qMax<qint64>(0, 1000 - clock.elapsed())));
        QVERIFY(panel->isToastVisible());
        QElapsedTimer second;
        second.start();
        panel->showToast(u"This app doesn't support lookup"_s, lookupPoint({ 500, 500 }));
        QCOMPARE(message->property("text").toString(), u"This app doesn't support lookup"_s);
        QCOMPARE(panel->toastWindow()->position(), QPoint(512, 516));

        // Past the first toast's 1.5 s it is still up: the time counts from the second call.
        settle(int(qMax<qint64>(0, 1800 - clock.elapsed())));
        QVERIFY(second.elapsed() < ScreenLookupPanelController::toastMilliseconds);
        QVERIFY(panel->isToastVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isToastVisible(), 5000);
        QVERIFY(second.elapsed() >= ScreenLookupPanelController::toastMilliseconds);
        QCOMPARE(focusedWindow(), other.window);

        // A card shown meanwhile hides the toast at once.
        panel->showToast(u"No English word found"_s, lookupPoint({ 300, 300 }));
        QVERIFY(panel->isToastVisible());
        panel->present(ScreenLookupState::loading(u"run"_s), lookupPoint({ 200, 300 }));
        QVERIFY(!panel->isToastVisible());
        QCOMPARE(dismissed, 0);
    }
};

QTEST_MAIN(TestLookupPanelX11)
#include "tst_lookup_panel_x11.moc"
