// The hot key through the desktop portal's GlobalShortcuts, against a stand-in portal on a
// private bus (a process of its own: the key's calls block): the session and the binding with
// the key as the preferred trigger, presses only from the portal for our session and shortcut,
// a refused binding, the session closed on unregister, no portal at all.
#include "linux/portal_hot_key.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString shortcutsInterface = u"org.freedesktop.portal.GlobalShortcuts"_s;

// The flush matters because stdout is a pipe here, not a terminal: without it a line would sit in
// the C library's buffer and waitForLine in the test would time out.
void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

// The portal's side of GlobalShortcuts, as little as the key uses. "grants" answers every
// request with success, "refuses" turns the binding down as a user would.
class StandInPortal : public QDBusVirtualObject {
public:
    QString mode;
    // Starts unconnected, since QDBusConnection has no default constructor. runStandInPortal puts
    // the real connection here before the object is registered.
    QDBusConnection bus { QString() };
    // Set by CreateSession and deliberately still set after Close, so "fire" can name a session
    // that the key has already closed.
    QString session;

    QString introspect(const QString &) const override { return {}; }

    // Builds the request path from the caller's unique name and its token, so the caller can work
    // it out too and listen before it calls. Sender ":1.42" with token "t" loses the colon, turns
    // the dot into an underscore and gives "/org/freedesktop/portal/desktop/request/1_42/t".
    static QString requestPath(const QString &sender, const QString &token)
    {
        QString s = sender.mid(1);
        s.replace(u'.', u'_');
        return portalPath + u"/request/"_s + s + u'/' + token;
    }
    // The delay lets the method reply, which carries the request path, go out ahead of the
    // Response signal. The lambda copies its arguments because handleMessage has returned by the
    // time the timer fires.
    void respondLater(const QString &path, uint response, const QVariantMap &results)
    {
        QTimer::singleShot(20, [this, path, response, results] {
            QDBusMessage signal
                = QDBusMessage::createSignal(path, u"org.freedesktop.portal.Request"_s, u"Response"_s);
            signal << response << results;
            bus.send(signal);
        });
    }
    // Plays the portal for the property, session and shortcut calls. Returning true means a reply
    // was sent here; returning false leaves the message unhandled, and Qt answers the caller with
    // an error.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.interface() == u"org.freedesktop.DBus.Properties"_s && message.member() == u"Get"_s) {
            if (args.value(0) != shortcutsInterface || args.value(1) != u"version"_s)
                return false;
            // Properties.Get returns a variant, so the number has to be wrapped in QDBusVariant; a
            // bare uint would have the wrong signature.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        if (message.interface() == u"org.freedesktop.portal.Session"_s && message.member() == u"Close"_s) {
            say("closed " + message.path().toUtf8());
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != shortcutsInterface)
            return false;
        if (message.member() == u"CreateSession"_s) {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
            const QString path = requestPath(message.service(), options.value(u"handle_token"_s).toString());
            QString sender = message.service().mid(1);
            sender.replace(u'.', u'_');
            // Same scheme as requestPath, under "session" and with the session's own token:
            // ":1.42" and "s" end in "/session/1_42/s". The path reaches the caller only in the
            // Response, as a plain string.
            session = portalPath + u"/session/"_s + sender + u'/'
                + options.value(u"session_handle_token"_s).toString();
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
            respondLater(path, 0, { { u"session_handle"_s, session } });
            return true;
        }
        if (message.member() == u"BindShortcuts"_s) {
            QString trigger;
            // The shortcuts arrive as an array of (id, properties) structures that Qt can't unpack
            // by itself, so they are read by hand, and each begin needs its matching end. With
            // several entries the last one would be the one reported.
            const QDBusArgument shortcuts = args.value(1).value<QDBusArgument>();
            shortcuts.beginArray();
            while (!shortcuts.atEnd()) {
                QString id;
                QVariantMap properties;
                shortcuts.beginStructure();
                shortcuts >> id >> properties;
                shortcuts.endStructure();
                trigger = id + u' ' + properties.value(u"preferred_trigger"_s).toString();
            }
            shortcuts.endArray();
            // Gives for example "bind <session path> lookup CTRL+ALT+d", which the test searches
            // for the id and trigger.
            say("bind " + args.value(0).value<QDBusObjectPath>().path().toUtf8() + ' ' + trigger.toUtf8());
            const QVariantMap options = qdbus_cast<QVariantMap>(args.value(3));
            const QString path = requestPath(message.service(), options.value(u"handle_token"_s).toString());
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(path))));
            // Response code 0 is success and 1 is a request the user cancelled. The method reply
            // above is the same in both modes, so the caller learns of a refusal only from this
            // signal.
            respondLater(path, mode == u"refuses"_s ? 1 : 0, {});
            return true;
        }
        return false;
    }
};

// Emits Activated on `bus`, as the portal would.
void activate(const QDBusConnection &bus, const QString &session, const QString &id)
{
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, shortcutsInterface, u"Activated"_s);
    // The argument types must add up to the signal's signature: object path, string, 64-bit
    // timestamp, options map.
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap();
    QDBusConnection(bus).send(signal);
}

// Body of the child process: argv[2] is the bus address and argv[3] the mode, both guaranteed by
// the argc check in main. It exits with 1 if the object or the service name can't be registered.
int runStandInPortal(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString address = QString::fromLocal8Bit(argv[2]);
    StandInPortal portal;
    portal.mode = QString::fromLocal8Bit(argv[3]);
    portal.bus = QDBusConnection::connectToBus(address, u"portal"_s);
    // A second connection has its own unique name on the bus. Its signals carry the same path,
    // interface and arguments as the portal's, so the sender is all that tells them apart.
    QDBusConnection impostor = QDBusConnection::connectToBus(address, u"impostor"_s);
    // SubPath also routes calls on paths below portalPath to this object, which is how Close on a
    // session path gets here. The object comes before the service name, so whoever sees the name
    // finds the object in place.
    if (!portal.bus.registerVirtualObject(portalPath, &portal, QDBusConnection::SubPath)
        || !portal.bus.registerService(u"org.freedesktop.portal.Desktop"_s))
        return 1;
    // Commands from the test, one a line: who sends Activated, for which session and shortcut.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[128] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        // Zero is end of file: stop() closed the write channel, and that is how this process is
        // told to end.
        if (n <= 0) {
            app.quit();
            return;
        }
        // One read may bring several commands, handled in order, so "synced" is printed after the
        // signals asked for before it were sent. The empty piece behind the last newline matches
        // no command.
        for (const QByteArray &command : QByteArray(line, n).split('\n')) {
            if (command == "fire")
                activate(portal.bus, portal.session, u"lookup"_s);
            else if (command == "impostor")
                activate(impostor, portal.session, u"lookup"_s);
            else if (command == "other-session")
                activate(portal.bus, portal.session + u"x"_s, u"lookup"_s);
            else if (command == "other-shortcut")
                activate(portal.bus, portal.session, u"other"_s);
            else if (command == "sync")
                say("synced");
        }
    });
    // Printed once the name is taken and the input is watched; startPortal holds the test back
    // until then.
    say("ready");
    return app.exec();
}

} // namespace

class TestPortalHotKey : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;

    // The stand-in's lines so far.
    static bool waitForLine(QProcess &portal, QByteArray &seen, const QByteArray &start)
    {
        // `seen` keeps growing over calls, so a line that came earlier matches at once. To wait
        // for a second copy of the same line, the caller must clear it first.
        return QTest::qWaitFor(
            [&] {
                seen += portal.readAllStandardOutput();
                for (const QByteArray &line : seen.split('\n'))
                    if (line.startsWith(start))
                        return true;
                return false;
            },
            10000);
    }
    bool startPortal(QProcess &portal, const QString &mode)
    {
        // The test starts its own executable again; the first argument makes main take the
        // portal's branch.
        portal.start(QCoreApplication::applicationFilePath(), { u"--stand-in-portal"_s, m_address, mode });
        QByteArray seen;
        return portal.waitForStarted() && waitForLine(portal, seen, "ready");
    }
    static void stop(QProcess &portal)
    {
        portal.closeWriteChannel();
        if (!portal.waitForFinished(5000))
            portal.kill();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
        if (daemon.isEmpty())
            QSKIP("needs dbus-daemon");
        // With --nofork the daemon stays this QProcess's child, so cleanupTestCase can kill it;
        // its address is the first line on stdout.
        m_bus.start(daemon,
            { u"--session"_s, u"--print-address=1"_s, u"--nofork"_s,
                u"--address=unix:dir="_s + m_dir.path() });
        QVERIFY(m_bus.waitForReadyRead(20000));
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }
    void cleanupTestCase()
    {
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void triggerText_data()
    {
        QTest::addColumn<QStringList>("modifiers");
        QTest::addColumn<qint64>("usage");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("Ctrl+Alt+D") << QStringList { u"control"_s, u"alt"_s } << qint64(0x70007)
                                    << u"CTRL+ALT+d"_s;
        // The modifiers go in as meta, shift and must come out as SHIFT+LOGO: the text follows a
        // set order, not the caller's.
        QTest::newRow("fixed order") << QStringList { u"meta"_s, u"shift"_s } << qint64(0x7002C)
                                     << u"SHIFT+LOGO+space"_s;
        QTest::newRow("F5") << QStringList { u"control"_s } << qint64(0x7003E) << u"CTRL+F5"_s;
        QTest::newRow("Escape is no hot key") << QStringList { u"control"_s } << qint64(0x70029) << QString();
        // The rows above have 7 over the low 16 bits, this one has 8. Such a usage must give an
        // empty text, as Escape does.
        QTest::newRow("another page") << QStringList { u"control"_s } << qint64(0x80004) << QString();
    }
    void triggerText()
    {
        QFETCH(QStringList, modifiers);
        QFETCH(qint64, usage);
        QFETCH(QString, trigger);
        QCOMPARE(PortalHotKey::triggerText(modifiers, usage), trigger);
    }

    void bindsAndFiresOnlyForThePortal()
    {
        QProcess portal;
        QVERIFY(startPortal(portal, u"grants"_s));
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, u"grants"_s);
        QVERIFY(PortalHotKey::available(bus));
        {
            // The inner block destroys the key before its connection is dropped by name below.
            PortalHotKey key(bus);
            int presses = 0;
            key.onPressed = [&presses] { ++presses; };
            QCOMPARE(key.registerHotKey({ u"control"_s, u"alt"_s }, 0x70007), ScreenLookupHotKeyStatus::Ok);
            QByteArray seen;
            QVERIFY(waitForLine(portal, seen, "bind "));
            QVERIFY2(seen.contains(" lookup CTRL+ALT+d"), seen.constData());
            // Polled, because Ok comes back before the portal has answered the binding: the
            // Response is sent 20 ms after the reply.
            QTRY_VERIFY(key.isRegistered());
            // Signals from another client, for another session or another shortcut: nothing.
            portal.write("impostor\nother-session\nother-shortcut\nsync\n");
            QVERIFY(waitForLine(portal, seen, "synced"));
            // "synced" proves only that the signals were sent. The pause gives them time to come
            // through the bus, or a count of 0 would prove nothing.
            QTest::qWait(300);
            QCOMPARE(presses, 0);
            portal.write("fire\n");
            QTRY_COMPARE(presses, 1);
            key.unregister();
            QVERIFY(!key.isRegistered());
            QVERIFY(waitForLine(portal, seen, "closed /org/freedesktop/portal/desktop/session/"));
            portal.write("fire\nsync\n");
            // The "synced" of the first round is still in here and would end the next wait at
            // once. Clearing after the write loses nothing, as new output is added only inside
            // waitForLine.
            seen.clear();
            QVERIFY(waitForLine(portal, seen, "synced"));
            QTest::qWait(300);
            QCOMPARE(presses, 1);
        }
        QDBusConnection::disconnectFromBus(u"grants"_s);
        stop(portal);
    }

    void refusedBindingFiresNothing()
    {
        QProcess portal;
        QVERIFY(startPortal(portal, u"refuses"_s));
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, u"refuses"_s);
        {
            PortalHotKey key(bus);
            int presses = 0;
            key.onPressed = [&presses] { ++presses; };
            // Still Ok: the refusal arrives later, so it shows in isRegistered() and in the
            // absence of presses.
            QCOMPARE(key.registerHotKey({ u"control"_s }, 0x70007), ScreenLookupHotKeyStatus::Ok);
            QByteArray seen;
            QVERIFY(waitForLine(portal, seen, "bind "));
            portal.write("fire\nsync\n");
            QVERIFY(waitForLine(portal, seen, "synced"));
            // Long enough for the delayed refusal as well as for the signal that "fire" sent.
            QTest::qWait(300);
            QVERIFY(!key.isRegistered());
            QCOMPARE(presses, 0);
        }
        QDBusConnection::disconnectFromBus(u"refuses"_s);
        stop(portal);
    }

    void withoutPortal()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, u"none"_s);
        QVERIFY(!PortalHotKey::available(bus));
        {
            PortalHotKey key(bus);
            QCOMPARE(key.registerHotKey({ u"control"_s }, 0x70007), ScreenLookupHotKeyStatus::Restricted);
            // A usage without a trigger text gets the same status as a missing portal.
            QCOMPARE(key.registerHotKey({ u"control"_s }, 0x70029), ScreenLookupHotKeyStatus::Restricted);
        }
        QDBusConnection::disconnectFromBus(u"none"_s);
    }
};

int main(int argc, char **argv)
{
    // Must come before the test's application object: the child creates its own and must not run
    // the tests. The count covers argv[2] and argv[3], which runStandInPortal reads unchecked.
    if (argc > 3 && qstrcmp(argv[1], "--stand-in-portal") == 0)
        return runStandInPortal(argc, argv);
    QGuiApplication app(argc, argv);
    TestPortalHotKey test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portal_hot_key.moc"
