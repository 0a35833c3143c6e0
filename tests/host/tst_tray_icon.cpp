// MERLOWAVE_TEST_NEEDS_DBUS: the tray icon on a private session bus, registered with a
// status-notifier watcher of the test's own and driven through its menu.
#include "channel_names.h"
#include "linux/status_notifier_item.h"
#include "method_channel.h"
#include "window_close_host.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QTest>
#include <QWindow>

using namespace Qt::StringLiterals;

// A tray host's watcher: records the items that register.
class FakeWatcher : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    // The adaptor exports its slots and properties through its parent, so the parent is what gets
    // registered on the bus, and it also deletes the adaptor.
    explicit FakeWatcher(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    { }
    // One entry per registration, in order of arrival and with duplicates kept, so the size counts
    // registrations and the last entry is the newest icon.
    QStringList registered;
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered; }
public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service) { registered << service; }
    void RegisterStatusNotifierHost(const QString &) { }
};

// Plays the library's end of the window channel. The reply comes through a callback, so the event
// loop runs until the result is set; after 20 s without one the caller gets a TEST_TIMEOUT error,
// which fails its check instead of hanging the test.
static MethodResult call(ChannelMessenger *messenger, const QString &method, const QVariant &args = {})
{
    MethodChannel library(messenger, ChannelNames::windowClose, ChannelSide::Library);
    std::optional<MethodResult> result;
    library.invokeMethod(method, args, [&result](const MethodResult &r) { result = r; });
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 20000))
        return MethodResult::error(u"TEST_TIMEOUT"_s);
    return *result;
}

// A single test function, because each step starts from the window, host and watcher state that
// the step before it left.
class TestTrayIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void trayKeepsTheAppWithAMenu()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            QSKIP("no session bus (run under dbus-run-session)");
        ChannelMessenger messenger;
        QWindow window;
        window.resize(400, 700);
        window.show();
        WindowCloseHost host(&messenger, &window);
        int quits = 0;
        // Quitting only raises a counter, so the test process and the host live on after the
        // menu's "Quit".
        host.setQuitFunction([&quits] { ++quits; });
        QVERIFY(call(&messenger, u"configure"_s, u"tray"_s).isSuccess());

        // No watcher yet: no tray, the window is minimised instead of hidden.
        QCOMPARE(call(&messenger, u"trayAvailable"_s).value, QVariant(false));
        window.close();
        QVERIFY(window.isVisible());
        QVERIFY(window.windowStates() & Qt::WindowMinimized);
        window.showNormal();

        QObject watcherObject;
        auto *watcher = new FakeWatcher(&watcherObject);
        // The object goes on the bus before the name does: whoever sees the name appear can call
        // the object at once.
        QVERIFY(bus.registerObject(u"/StatusNotifierWatcher"_s, &watcherObject));
        QVERIFY(bus.registerService(u"org.kde.StatusNotifierWatcher"_s));
        // The same question as before the watcher existed, so an earlier "no" must not stick.
        QCOMPARE(call(&messenger, u"trayAvailable"_s).value, QVariant(true));

        window.close();
        QVERIFY(!window.isVisible());
        QCOMPARE(watcher->registered.size(), 1);
        const QString item = watcher->registered.first();
        QVERIFY(item.startsWith(u"org.kde.StatusNotifierItem-"_s));
        QVERIFY(bus.interface()->isServiceRegistered(item));

        // What a tray host reads: the item's properties and its menu.
        QDBusInterface sni(item, u"/StatusNotifierItem"_s, u"org.kde.StatusNotifierItem"_s, bus);
        QCOMPARE(sni.property("Id").toString(), u"merlowave"_s);
        QCOMPARE(sni.property("Menu").value<QDBusObjectPath>().path(), u"/MenuBar"_s);
        QDBusInterface menu(item, u"/MenuBar"_s, u"com.canonical.dbusmenu"_s, bus);
        // Asks for the tree from the root entry (0), to every depth (-1), with all properties
        // (empty list). The reply holds the layout's revision first and the tree second, hence
        // index 1 below.
        QDBusMessage layout = menu.call(u"GetLayout"_s, 0, -1, QStringList());
        QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
        const DBusMenuLayoutItem root = qdbus_cast<DBusMenuLayoutItem>(layout.arguments().at(1));
        QCOMPARE(root.children.size(), 2);
        QCOMPARE(root.children.at(0).properties.value(u"label"_s).toString().isEmpty(), false);

        // "Show" brings the window back; the icon goes with it (screen lookup is off).
        QDBusMessage shown = menu.call(u"Event"_s, StatusNotifierItem::showItemId, u"clicked"_s,
            QVariant::fromValue(QDBusVariant(QString())), 0u);
        QCOMPARE(shown.type(), QDBusMessage::ReplyMessage);
        // The reply to the click does not prove that the window is up already, so window and bus
        // name are polled.
        QTRY_VERIFY(window.isVisible());
        QTRY_VERIFY(!bus.interface()->isServiceRegistered(item));
        // Closed again: a new icon; activating it shows the window too.
        window.close();
        QVERIFY(!window.isVisible());
        // The first icon's entry is still in the list, so 2 means exactly one new registration.
        QCOMPARE(watcher->registered.size(), 2);
        const QString again = watcher->registered.last();
        QVERIFY(bus.interface()->isServiceRegistered(again));
        QDBusInterface(again, u"/StatusNotifierItem"_s, u"org.kde.StatusNotifierItem"_s, bus)
            .call(u"Activate"_s, 0, 0);
        QTRY_VERIFY(window.isVisible());
        QTRY_VERIFY(!bus.interface()->isServiceRegistered(again));
        // "Quit" quits.
        window.close();
        const QString third = watcher->registered.last();
        QDBusInterface(third, u"/MenuBar"_s, u"com.canonical.dbusmenu"_s, bus)
            .call(u"Event"_s, StatusNotifierItem::quitItemId, u"clicked"_s, QVariant::fromValue(QDBusVariant(0)), 0u);
        QTRY_COMPARE(quits, 1);
        // The quit function ended nothing, so the host must still answer on the channel.
        QVERIFY(call(&messenger, u"hide"_s).isSuccess());

        // While screen lookup is active the icon stays with the window shown, in the library's
        // texts; switched off, showing the window removes it.
        bool lookupActive = true;
        // The flag is captured by reference: setting it to false further down changes the answer
        // without installing a new function.
        host.setScreenLookupActive([&lookupActive] { return lookupActive; });
        host.setStatusTexts(u"Merlowave"_s, u"Show Main Window"_s, u"Quit"_s);
        host.showWindow();
        QVERIFY(window.isVisible());
        QVERIFY(host.trayIcon()->isShown());
        // The name comes from the host's current icon here, not from the watcher's list.
        QDBusInterface texts(host.trayIcon()->serviceName(), u"/MenuBar"_s, u"com.canonical.dbusmenu"_s, bus);
        layout = texts.call(u"GetLayout"_s, 0, -1, QStringList());
        const DBusMenuLayoutItem labelled = qdbus_cast<DBusMenuLayoutItem>(layout.arguments().at(1));
        QCOMPARE(labelled.children.at(0).properties.value(u"label"_s).toString(), u"Show Main Window"_s);
        // Taken from the end, not by index, so the check holds however many entries the menu has.
        QCOMPARE(labelled.children.constLast().properties.value(u"label"_s).toString(), u"Quit"_s);
        lookupActive = false;
        // Changing the flag notifies nobody; this call makes the host ask again and drop the icon
        // while the window stays shown.
        host.updateStatusItem();
        QVERIFY(!host.trayIcon()->isShown());
        bus.unregisterService(u"org.kde.StatusNotifierWatcher"_s);
        bus.unregisterObject(u"/StatusNotifierWatcher"_s);
    }
};

// A real QWindow needs a GUI application object, which this main creates.
QTEST_MAIN(TestTrayIcon)
#include "tst_tray_icon.moc"
