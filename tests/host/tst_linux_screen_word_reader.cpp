// MERLOWAVE_TEST_NEEDS_X11 MERLOWAVE_TEST_NEEDS_DBUS: both word readers against another
// application: this test started again as a small Qt Quick program and a small Qt Widgets one, whose text
// the reader finds through AT-SPI on the session's accessibility bus and through a capture of
// the screen read by Tesseract.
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
