// Screen lookup from the trigger to the word, on a real X server with another application
// showing text (this program started again with --show): a label (the accessibility path's
// static text), a read-only line edit (its character range) and a sentence in large print
// (text recognition). Keys are sent with XTest, as a keyboard would.
// - trigger: from the hot key's key press (Ctrl+Alt+D) sent to onPressed, and from a tap of
//   right Control released to onTap;
// - accessibility: readAccessibility on a thread of its own (it includes the 50 ms pause
//   before the element is asked for again), over the label and over a word of the line edit;
// - recognition: readRecognizedText to its completion (capture, Tesseract, box matching); the
//   first read loads the model and is shown apart;
// - trigger to word: the trigger's median plus each reader's.
//
//   build/bench/bench/bench_screen_word_reader [--rounds 20]
// Without a display it runs itself under xvfb-run, without a session bus under dbus-run-session.
#include "linux/linux_screen_word_reader.h"
#include "linux/x11_hot_key.h"
#include "linux/x11_modifier_tap.h"
#include "services/logger/log.h"

#include <QAccessible>
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// The program plays two parts. Started with --show, it puts up three texts and prints a screen
// point for each as one JSON line; otherwise it starts that copy, reads the points, and times the
// triggers, the accessibility reads and the recognition reads in turn. Each kind collects its
// times in a Series, and only reads that return the expected word count. waitUntil keeps this
// thread's event loop turning while it polls, so callbacks that need the loop can arrive; it
// returns false once the limit has passed.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class Edit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // Puts the cursor on both sides of the character and takes the midpoint. The index must be
    // below the text length, or both positions would be the end of the text. Index 6 of "The
    // quick" is the i of "quick", so the point lies well inside the word.
    QPoint characterCentre(int index)
    {
        setCursorPosition(index);
        const QPoint left = mapToGlobal(cursorRect().center());
        setCursorPosition(index + 1);
        const QPoint right = mapToGlobal(cursorRect().center());
        setCursorPosition(0);
        return QPoint((left.x() + right.x()) / 2, left.y());
    }
};

QJsonArray jsonOf(QPoint p)
{
    return { p.x(), p.y() };
}

int runOtherApplication(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The parent accepts only a line that starts with { and ends with }, so the message must carry
    // no prefix.
    qSetMessagePattern(u"%{message}"_s);
    // The widgets are made once accessibility is active, or after 20 s without it.
    QDeadlineTimer patience(20000);
    while (!QAccessible::isActive() && !patience.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(40, 40, 900, 300);
    QLabel label(u"Hello"_s, &window);
    label.setGeometry(20, 20, 200, 30);
    Edit edit(u"The quick brown fox jumps over the lazy dog"_s, &window);
    edit.setReadOnly(true);
    edit.setGeometry(20, 70, 700, 40);
    QFont medium = edit.font();
    medium.setPixelSize(22);
    edit.setFont(medium);
    QLabel sentence(u"Merlowave reads every single word"_s, &window);
    QFont big(u"DejaVu Sans"_s);
    big.setPixelSize(26);
    sentence.setFont(big);
    sentence.setGeometry(20, 150, 800, 40);
    window.show();
    // The points below are global, so they are taken only after the window is on the screen.
    waitUntil(
        [&] { return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(); },
        10000);
    // The middle of "single" is the width of the text before it plus half its own, measured in the
    // label's font. If the text before took 280 px and the word 80, the point would be 320 px from
    // the label's left edge.
    const int singleAt = QFontMetrics(big).horizontalAdvance(u"Merlowave reads every "_s);
    const int singleWidth = QFontMetrics(big).horizontalAdvance(u"single"_s);
    const QJsonObject places { { u"label"_s, jsonOf(label.mapToGlobal(QPoint(10, 15))) },
        { u"edit"_s, jsonOf(edit.characterCentre(6)) },
        { u"sentence"_s, jsonOf(sentence.mapToGlobal(QPoint(singleAt + singleWidth / 2, 20))) } };
    // qInfo writes to standard error by default, and that is the channel the parent reads. The
    // compact form keeps the object on one line.
    qInfo().noquote() << QJsonDocument(places).toJson(QJsonDocument::Compact);
    return app.exec();
}

struct Series {
    QString name;
    QList<double> ms;
    // Sorts a copy, so the samples stay in the order taken. An even count gives the upper of the
    // two middle values: with 20 samples, index 10. An empty series gives 0.
    double median() const
    {
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? 0 : s.at(s.size() / 2);
    }
    void print() const
    {
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        if (s.isEmpty()) {
            std::printf("%-44s no samples\n", qPrintable(name));
            return;
        }
        // With 20 samples the index is 19, the last one, so p95 equals the maximum; with 100 it is
        // 95, the 96th smallest.
        const double p95 = s.at(std::min<qsizetype>(s.size() - 1, qsizetype(s.size() * 0.95)));
        std::printf("%-44s median %7.1f ms  p95 %7.1f ms  max %7.1f ms  (%lld)\n", qPrintable(name), median(),
            p95, s.last(), static_cast<long long>(s.size()));
    }
};

// Presses in the given order and releases in reverse, so the modifiers are still down when the
// last key goes down. Xlib buffers requests; without the flush the events could stay in this
// connection while the caller waits for them.
void sendKeys(Display *display, std::initializer_list<KeySym> keys)
{
    for (KeySym key : keys)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
    XFlush(display);
}

QPoint pointOf(const QJsonValue &v)
{
    return QPoint(v.toArray().at(0).toInt(), v.toArray().at(1).toInt());
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before anything else because the other part makes its own QApplication, and a process
    // can hold only one.
    if (argc > 1 && std::strcmp(argv[1], "--show") == 0)
        return runOtherApplication(argc, argv);
    // With no display, the same command line is run again under xvfb-run, which starts
    // dbus-run-session, which starts this program. That copy finds both variables set and goes on
    // below, and its exit code is handed back.
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        QStringList args { u"-a"_s, u"-s"_s, u"-screen 0 1920x1080x24"_s, u"dbus-run-session"_s, u"--"_s,
            QString::fromLocal8Bit(argv[0]) };
        for (int i = 1; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            args = args.mid(3);
        return QProcess::execute(
            qEnvironmentVariableIsEmpty("DISPLAY") ? u"xvfb-run"_s : u"dbus-run-session"_s, args);
    }
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({ u"rounds"_s, u"reads of each kind"_s, u"n"_s, u"20"_s });
    cli.process(app);
    // Zero, a negative number or text that is no number all become one round.
    const int rounds = std::max(1, cli.value(u"rounds"_s).toInt());
    Log::setSink([](Log::Level, const QString &) {});

    // The accessibility bus runs before the other application starts.
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(u"org.a11y.Bus"_s, u"/org/a11y/bus"_s,
                                           u"org.a11y.Bus"_s, u"GetAddress"_s),
        QDBus::Block, 20000);
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt then turns accessibility on without waiting for an assistive tool to ask, which the other
    // application waits for before it builds its window.
    env.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(), { u"--show"_s });
    other.waitForStarted();
    QJsonObject places;
    QByteArray output;
    // The output is gathered over all passes, so a line that arrives in two pieces is recognised
    // once it is complete. The wait also ends early if the other application exits.
    waitUntil(
        [&] {
            output += other.readAllStandardError();
            for (const QByteArray &line : output.split('\n')) {
                if (line.startsWith('{') && line.endsWith('}'))
                    places = QJsonDocument::fromJson(line).object();
            }
            return !places.isEmpty() || other.state() != QProcess::Running;
        },
        30000);
    if (places.isEmpty()) {
        std::fprintf(stderr, "the other application did not start: %s\n", output.constData());
        return 1;
    }

    Display *display = XOpenDisplay(nullptr);
    X11HotKey hotKey;
    int presses = 0;
    hotKey.onPressed = [&presses] { ++presses; };
    // Without the key, each round below would only run out its 5 s wait.
    if (hotKey.registerHotKey({ u"control"_s, u"alt"_s }, 0x70007) != ScreenLookupHotKeyStatus::Ok) {
        std::fprintf(stderr, "the hot key could not be registered\n");
        return 1;
    }
    X11ModifierTap tap;
    int taps = 0;
    tap.onTap = [&taps] { ++taps; };
    tap.start(u"controlRight"_s);

    Series hot { u"trigger: hot key press to onPressed"_s };
    Series tapped { u"trigger: right Control tap to onTap"_s };
    QElapsedTimer clock;
    for (int i = 0; i < rounds; ++i) {
        // The wait compares with the count from before the keys were sent, so earlier presses
        // cannot end it. A press that does not arrive in 5 s leaves no sample.
        const int before = presses;
        clock.start();
        sendKeys(display, { XK_Control_L, XK_Alt_L, XK_d });
        if (waitUntil([&] { return presses > before; }, 5000))
            hot.ms << clock.nsecsElapsed() / 1e6;
        const int tapsBefore = taps;
        clock.start();
        sendKeys(display, { XK_Control_R });
        if (waitUntil([&] { return taps > tapsBefore; }, 5000))
            tapped.ms << clock.nsecsElapsed() / 1e6;
    }

    LinuxScreenWordReader reader;
    // The read runs on a pool thread while this one goes on handling events. The time returned
    // includes handing the work over and noticing its end. If 30 s pass, result() still blocks
    // until the read is done.
    auto readAx = [&reader](QPoint point, ScreenWordResult *result) {
        QElapsedTimer t;
        t.start();
        QFuture<ScreenWordResult> f
            = QtConcurrent::run([&reader, point] { return reader.readAccessibility(point); });
        waitUntil([&f] { return f.isFinished(); }, 30000);
        *result = f.result();
        return t.nsecsElapsed() / 1e6;
    };
    // The other application joins the accessibility bus after its first frame.
    ScreenWordResult result;
    // Repeats the label read until it gives a word, for about 30 s at most. These times are
    // dropped, so the wait for the other application does not enter the series.
    waitUntil(
        [&] {
            readAx(pointOf(places[u"label"_s]), &result);
            return result.isWord();
        },
        30000);
    Series label { u"accessibility: label (static text)"_s };
    Series edit { u"accessibility: line edit (character range)"_s };
    for (int i = 0; i < rounds; ++i) {
        const double labelMs = readAx(pointOf(places[u"label"_s]), &result);
        // A read that fails quickly or finds another word would distort the median, so it is left
        // out.
        if (result == ScreenWordResult::found(u"Hello"_s))
            label.ms << labelMs;
        const double editMs = readAx(pointOf(places[u"edit"_s]), &result);
        if (result == ScreenWordResult::found(u"quick"_s))
            edit.ms << editMs;
        else if (i == 0)
            std::fprintf(
                stderr, "line edit read: %s %s\n", qPrintable(result.kindName()), qPrintable(result.word));
    }

    Series ocrFirst { u"recognition: first read (loads the model)"_s };
    Series ocr { u"recognition: later reads"_s };
    // One read more than the rounds: read 0 goes to ocrFirst, the others to ocr. With 20 rounds
    // that makes 21 reads.
    for (int i = 0; i <= rounds; ++i) {
        // Empty again in each round, so a value can only mean that this round's read has
        // completed.
        std::optional<ScreenWordResult> word;
        clock.start();
        reader.readRecognizedText(
            pointOf(places[u"sentence"_s]), [&word](const ScreenWordResult &r) { word = r; });
        waitUntil([&word] { return word.has_value(); }, 60000);
        const double ms = clock.nsecsElapsed() / 1e6;
        if (word && *word == ScreenWordResult::found(u"single"_s))
            (i == 0 ? ocrFirst : ocr).ms << ms;
        else if (i == 0)
            std::fprintf(stderr, "recognition read: %s\n", word ? qPrintable(word->kindName()) : "none");
    }

    for (const Series *s : { &hot, &tapped, &label, &edit, &ocrFirst, &ocr })
        s->print();
    // Only the hot key's median enters the sums; the tap is shown in its own line. With a trigger
    // of 2 ms and a label median of 55 ms, the label figure is 57 ms.
    const double trigger = hot.median();
    std::printf("trigger to word (medians): accessibility %.1f ms (label), %.1f ms (line edit); "
                "recognition %.1f ms\n",
        trigger + label.median(), trigger + edit.median(), trigger + ocr.median());
    XCloseDisplay(display);
    // The other application stays in its event loop, so it is killed. The wait lets QProcess see
    // the end before it is destroyed.
    other.kill();
    other.waitForFinished();
    return 0;
}
