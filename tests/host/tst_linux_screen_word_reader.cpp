// MERLOWAVE_TEST_NEEDS_X11 MERLOWAVE_TEST_NEEDS_DBUS: both word readers against another
// application: this test started again as a small Qt Quick program and a small Qt Widgets one, whose text
// the reader finds through AT-SPI on the session's accessibility bus (only for the window on top at
// the point) and through a capture of the screen read by Tesseract (over our own windows too).
#include "linux/linux_screen_word_reader.h"
#include "services/logger/log.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFuture>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

// The other application: labels, a read-only text field and a sentence in large print. Once
// its first frame is on the screen it prints where each piece of text is, in global
// coordinates, as one line of JSON.
const char *otherApplication = R"(
import QtQuick
import QtQuick.Controls
Window {
    id: window
    x: 40; y: 40; width: 900; height: 420
    flags: Qt.FramelessWindowHint
    color: "white"
    visible: true
    FontMetrics { id: metrics; font: sentence.font }
    Label { id: hello; x: 20; y: 20; text: "Hello"; font.pixelSize: 20 }
    Label { id: two; x: 20; y: 70; text: "Two words"; font.pixelSize: 20 }
    Label { id: longRun; x: 220; y: 20; text: "x".repeat(70); font.pixelSize: 10 }
    TextArea { id: field; x: 20; y: 120; width: 800; readOnly: true; font.pixelSize: 20; padding: 0
               background: null; text: "The quick brown fox jumps over the lazy dog" }
    Text { id: sentence; x: 20; y: 240; text: "Merlowave reads every single word"
           font.family: "DejaVu Sans"; font.pixelSize: 26; color: "black" }
    function place(item) {
        const p = item.mapToGlobal(0, 0)
        return [Math.round(p.x), Math.round(p.y), Math.round(item.width), Math.round(item.height)]
    }
    function wordsOf(item) {
        const out = {}
        const p = item.mapToGlobal(0, 0)
        let at = 0
        for (const w of item.text.split(" ")) {
            const start = item.text.indexOf(w, at)
            const left = metrics.advanceWidth(item.text.substring(0, start))
            out[w] = [Math.round(p.x + left), Math.round(p.y), Math.round(metrics.advanceWidth(w)), Math.round(item.height)]
            at = start + w.length
        }
        return out
    }
    function fieldCharacter(index) {
        const r = field.positionToRectangle(index)
        const p = field.mapToGlobal(r.x, r.y)
        return [Math.round(p.x), Math.round(p.y), Math.round(r.width), Math.round(r.height)]
    }
    property bool reported: false
    onFrameSwapped: {
        if (reported) return
        reported = true
        console.info(JSON.stringify({ hello: place(hello), two: place(two), longRun: place(longRun),
            field: place(field), fieldQuick: fieldCharacter(6), sentence: place(sentence), words: wordsOf(sentence) }))
    }
}
)";

// A read-only line edit that tells where its characters are.
class SentenceEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    QRect characterRect(int index)
    {
        setCursorPosition(index);
        const int left = mapToGlobal(cursorRect().center()).x();
        setCursorPosition(index + 1);
        const QPoint right = mapToGlobal(cursorRect().center());
        return QRect(left, right.y() - 5, std::max(1, right.x() - left), 10);
    }
};

QJsonArray jsonOf(const QRect &r)
{
    return { r.x(), r.y(), r.width(), r.height() };
}

// Started with the session's accessibility on, as a user's applications are: Qt Quick
// makes its text items accessible only when they are created after that.
void awaitAccessibility()
{
    QDeadlineTimer patience(20000);
    while (!QAccessible::isActive() && !patience.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

int runQuickApplication(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    qSetMessagePattern(u"%{message}"_s);
    awaitAccessibility();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(otherApplication, QUrl(u"qrc:/other.qml"_s));
    std::unique_ptr<QObject> window(component.create());
    if (!window) {
        qWarning().noquote() << component.errorString();
        return 1;
    }
    return app.exec();
}

int runWidgetsApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    qSetMessagePattern(u"%{message}"_s);
    awaitAccessibility();
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(40, 500, 700, 60);
    SentenceEdit edit(u"The quick brown fox jumps over the lazy dog"_s, &window);
    edit.setReadOnly(true);
    edit.setGeometry(10, 10, 680, 40);
    QFont font = edit.font();
    font.setPixelSize(22);
    edit.setFont(font);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    const QJsonObject places { { u"editQuick"_s, jsonOf(edit.characterRect(6)) },
        { u"editSpace"_s, jsonOf(edit.characterRect(9)) }, { u"editDog"_s, jsonOf(edit.characterRect(41)) } };
    edit.setCursorPosition(0);
    qInfo().noquote() << QJsonDocument(places).toJson(QJsonDocument::Compact);
    return app.exec();
}

QRect rectOf(const QJsonValue &v)
{
    const QJsonArray a = v.toArray();
    return QRect(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt(), a.at(3).toInt());
}

// The reader's accessibility path runs on a thread of its own, never the UI thread.
ScreenWordResult readAccessibility(LinuxScreenWordReader &reader, QPoint point)
{
    QFuture<ScreenWordResult> future
        = QtConcurrent::run([&reader, point] { return reader.readAccessibility(point); });
    if (!QTest::qWaitFor([&future] { return future.isFinished(); }, 30000))
        return ScreenWordResult::unsupported();
    return future.result();
}

std::optional<ScreenWordResult> readRecognizedText(LinuxScreenWordReader &reader, QPoint point)
{
    std::optional<ScreenWordResult> result;
    int completions = 0;
    reader.readRecognizedText(point, [&](const ScreenWordResult &r) {
        result = r;
        ++completions;
    });
    if (result)
        return std::nullopt; // must not complete inside the call
    // Generous: on a busy machine one recognition has taken tens of seconds.
    if (!QTest::qWaitFor([&result] { return result.has_value(); }, 180000))
        return std::nullopt;
    QCoreApplication::processEvents();
    return completions == 1 ? result : std::nullopt;
}

// A window of this process with text on it.
class OwnWindow : public QRasterWindow {
public:
    QString text;
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect area(QPoint(0, 0), size());
        p.fillRect(area, Qt::white);
        QFont f(u"DejaVu Sans"_s);
        f.setPixelSize(26);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(area, Qt::AlignCenter, text);
    }
};

// The X side of the tests: a connection of the test's own, a bare window that names no process
// (as some toolkits' windows do), and the other application's window found by its process.
class X11 {
public:
    X11()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen ? screen->root : 0;
        m_pidAtom = atom("_NET_WM_PID");
    }
    ~X11() { xcb_disconnect(m_connection); }

    // An override-redirect window, mapped and white, on top of everything; no _NET_WM_PID.
    xcb_window_t bareWindow(const QRect &frame)
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const uint32_t values[] = { screen->white_pixel, 1 };
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, qint16(frame.x()),
            qint16(frame.y()), quint16(frame.width()), quint16(frame.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
            values);
        xcb_map_window(m_connection, window);
        sync();
        return window;
    }
    void destroy(xcb_window_t window)
    {
        xcb_destroy_window(m_connection, window);
        sync();
    }
    // The mapped top-level window whose _NET_WM_PID is `pid`.
    xcb_window_t windowOf(qint64 pid)
    {
        xcb_query_tree_reply_t *tree
            = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        xcb_window_t found = 0;
        const xcb_window_t *children = tree ? xcb_query_tree_children(tree) : nullptr;
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
            const bool mapped = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
            free(a);
            if (mapped && pidOf(children[i]) == pid)
                found = children[i];
        }
        free(tree);
        return found;
    }
    std::optional<quint32> pidOf(xcb_window_t window)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<quint32> pid;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            pid = *static_cast<const quint32 *>(xcb_get_property_value(reply));
        free(reply);
        return pid;
    }
    void setPid(xcb_window_t window, std::optional<quint32> pid)
    {
        if (pid)
            xcb_change_property(
                m_connection, XCB_PROP_MODE_REPLACE, window, m_pidAtom, XCB_ATOM_CARDINAL, 32, 1, &*pid);
        else
            xcb_delete_property(m_connection, window, m_pidAtom);
        sync();
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, quint16(qstrlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : 0;
        free(reply);
        return a;
    }
    void sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
};

} // namespace

char *toString(const ScreenWordResult &r)
{
    return QTest::toString(r.kindName() + u' ' + r.word);
}

class TestLinuxScreenWordReader : public QObject {
    Q_OBJECT
    QProcess m_quick;
    QProcess m_widgets;
    QJsonObject m_places;

    // Starts the other application in one of its forms and adds the places it reports.
    bool startOther(QProcess &process, const QString &form)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        env.insert(u"QT_ACCESSIBILITY"_s, u"1"_s);
        env.insert(u"QT_QUICK_BACKEND"_s, u"software"_s);
        env.insert(u"QT_QUICK_CONTROLS_STYLE"_s, u"Basic"_s);
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), { form });
        if (!process.waitForStarted())
            return false;
        // Its places come on a line of their own among what Qt writes on its error output.
        QByteArray output;
        QJsonObject places;
        QTest::qWaitFor(
            [&] {
                output += process.readAllStandardError();
                for (const QByteArray &line : output.split('\n')) {
                    if (line.startsWith('{') && line.endsWith('}'))
                        places = QJsonDocument::fromJson(line).object();
                }
                return !places.isEmpty() || process.state() != QProcess::Running;
            },
            30000);
        if (places.isEmpty())
            qWarning().noquote() << output;
        for (auto it = places.constBegin(); it != places.constEnd(); ++it)
            m_places.insert(it.key(), it.value());
        return !places.isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            QSKIP("needs an X display (run under xvfb-run)");
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus (run under dbus-run-session)");
        // The accessibility bus must run before the other application starts, or it never
        // turns its accessibility on.
        const QDBusMessage reply
            = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(u"org.a11y.Bus"_s,
                                                     u"/org/a11y/bus"_s, u"org.a11y.Bus"_s, u"GetAddress"_s),
                QDBus::Block, 20000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);

        QVERIFY(startOther(m_quick, u"--show-quick"_s));
        QVERIFY(startOther(m_widgets, u"--show-widgets"_s));
    }

    void cleanupTestCase()
    {
        for (QProcess *process : { &m_quick, &m_widgets }) {
            process->kill();
            process->waitForFinished();
        }
    }

    void accessibilityReadsTheOtherApplication()
    {
        LinuxScreenWordReader reader;
        QVERIFY(reader.accessibilityAvailable());
        const QPoint hello = rectOf(m_places[u"hello"_s]).center();
        // The other application joins the accessibility bus shortly after its first frame.
        ScreenWordResult result;
        QVERIFY(QTest::qWaitFor(
            [&] {
                result = readAccessibility(reader, hello);
                return result.isWord();
            },
            30000));
        QCOMPARE(result, ScreenWordResult::found(u"Hello"_s));

        QCOMPARE(
            readAccessibility(reader, rectOf(m_places[u"two"_s]).center()), ScreenWordResult::unsupported());
        QCOMPARE(readAccessibility(reader, rectOf(m_places[u"longRun"_s]).center()),
            ScreenWordResult::unsupported());
        // Qt Quick's text field tells no character positions: its whole text is no single word.
        QCOMPARE(readAccessibility(reader, rectOf(m_places[u"fieldQuick"_s]).center()),
            ScreenWordResult::unsupported());
        // A widget line edit does: the character under the pointer decides.
        QCOMPARE(readAccessibility(reader, rectOf(m_places[u"editQuick"_s]).center()),
            ScreenWordResult::found(u"quick"_s));
        QCOMPARE(readAccessibility(reader, rectOf(m_places[u"editDog"_s]).center()),
            ScreenWordResult::found(u"dog"_s));
        QCOMPARE(
            readAccessibility(reader, rectOf(m_places[u"editSpace"_s]).center()), ScreenWordResult::noWord());
    }

    void accessibilityOverOwnWindowAndNowhere()
    {
        LinuxScreenWordReader reader;
        OwnWindow own;
        own.text = u"Mine"_s;
        own.setFlags(Qt::FramelessWindowHint);
        own.setGeometry(1000, 600, 300, 100);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        QCOMPARE(readAccessibility(reader, QPoint(1150, 650)), ScreenWordResult::ownApp());
        // The bare root window: no application there.
        QCOMPARE(readAccessibility(reader, QPoint(1800, 1000)), ScreenWordResult::unsupported());
    }

    // Only the window on top at the point answers: a window that names no process, over the
    // label, hides it; an accessible window that names none is still read when its frame is
    // the window's own.
    void accessibilityOnlyForTheTopmostWindow()
    {
        LinuxScreenWordReader reader;
        X11 x11;
        const QRect hello = rectOf(m_places[u"hello"_s]);
        QCOMPARE(readAccessibility(reader, hello.center()), ScreenWordResult::found(u"Hello"_s));
        const xcb_window_t cover = x11.bareWindow(hello.adjusted(-10, -10, 60, 10));
        QCOMPARE(readAccessibility(reader, hello.center()), ScreenWordResult::unsupported());
        x11.destroy(cover);
        QCOMPARE(readAccessibility(reader, hello.center()), ScreenWordResult::found(u"Hello"_s));

        const xcb_window_t widgets = x11.windowOf(m_widgets.processId());
        QVERIFY(widgets);
        const std::optional<quint32> pid = x11.pidOf(widgets);
        x11.setPid(widgets, std::nullopt);
        const ScreenWordResult unnamed = readAccessibility(reader, rectOf(m_places[u"editQuick"_s]).center());
        x11.setPid(widgets, pid);
        QCOMPARE(unnamed, ScreenWordResult::found(u"quick"_s));
    }

    void recognitionReadsTheWordUnderThePointer()
    {
        LinuxScreenWordReader reader;
        QVERIFY(reader.screenCaptureAvailable());
        const QJsonObject words = m_places[u"words"_s].toObject();
        for (const QString &word : { u"reads"_s, u"Merlowave"_s, u"single"_s }) {
            const QPoint at = rectOf(words[word]).center();
            QCursor::setPos(at);
            const auto result = readRecognizedText(reader, at);
            QVERIFY2(result, "exactly one completion, after the call");
            QCOMPARE(*result, ScreenWordResult::found(word));
        }
        // Blank space 25 pixels below the sentence: the strip holds the sentence, the point no word.
        const QRect sentence = rectOf(m_places[u"sentence"_s]);
        const auto blank = readRecognizedText(reader, QPoint(sentence.center().x(), sentence.bottom() + 25));
        QVERIFY(blank);
        QCOMPARE(*blank, ScreenWordResult::noWord());
    }

    void recognitionLeavesOwnWindowsOut()
    {
        LinuxScreenWordReader reader;
        const QRect single = rectOf(m_places[u"words"_s].toObject()[u"single"_s]);
        // A window of ours over the other application's next word, in the captured strip.
        OwnWindow own;
        own.text = u"secret"_s;
        own.setFlags(Qt::FramelessWindowHint);
        own.setGeometry(single.right() + 8, single.top() - 10, 140, single.height() + 20);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        const LinuxScreenWordReader::Capture shot = reader.capture(single.center());
        QVERIFY(!shot.failure);
        const QRect ownInShot
            = own.frameGeometry().translated(-shot.region.topLeft()).intersected(shot.image.rect());
        QVERIFY(!ownInShot.isEmpty());
        for (int y = ownInShot.top(); y <= ownInShot.bottom(); ++y) {
            for (int x = ownInShot.left(); x <= ownInShot.right(); ++x)
                QCOMPARE(shot.image.pixel(x, y), qRgb(255, 255, 255));
        }
        const auto result = readRecognizedText(reader, single.center());
        QVERIFY(result);
        QCOMPARE(*result, ScreenWordResult::found(u"single"_s));
    }

    // Our window beneath the other application's (as a main window behind the application
    // being read): only what of ours is visible would be painted out, and here none of it is.
    void recognitionOverOwnWindowBeneath()
    {
        LinuxScreenWordReader reader;
        OwnWindow own;
        own.text = u"secret"_s;
        own.setFlags(Qt::FramelessWindowHint);
        own.setGeometry(QGuiApplication::primaryScreen()->geometry());
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        own.lower();
        const QRect reads = rectOf(m_places[u"words"_s].toObject()[u"reads"_s]);
        // The word's own dark pixels are in the capture (once the other application has
        // painted again what our window covered).
        const auto darkPixels = [&] {
            const LinuxScreenWordReader::Capture shot = reader.capture(reads.center());
            if (shot.failure)
                return -1;
            const QRect word = reads.translated(-shot.region.topLeft());
            int dark = 0;
            for (int y = word.top(); y <= word.bottom(); ++y)
                for (int x = word.left(); x <= word.right(); ++x)
                    dark += qGray(shot.image.pixel(x, y)) < 128;
            return dark;
        };
        QTRY_VERIFY_WITH_TIMEOUT(darkPixels() > 50, 10000);
        const auto result = readRecognizedText(reader, reads.center());
        QVERIFY(result);
        QCOMPARE(*result, ScreenWordResult::found(u"reads"_s));
    }

    void recognitionOffTheScreen()
    {
        LinuxScreenWordReader reader;
        const auto result = readRecognizedText(reader, QPoint(-500, -500));
        QVERIFY(result);
        QCOMPARE(*result, ScreenWordResult::unsupported());
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--show-quick") == 0)
        return runQuickApplication(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--show-widgets") == 0)
        return runWidgetsApplication(argc, argv);
    QGuiApplication app(argc, argv);
    TestLinuxScreenWordReader test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linux_screen_word_reader.moc"
