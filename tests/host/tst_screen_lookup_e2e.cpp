// MERLOWAVE_TEST_NEEDS_X11: the real program on the demo backend, signed in with screen lookup
// and enhanced lookup on, with another X client showing an English sentence (no accessibility
// text). The pointer goes to a word, Ctrl+Alt+D is pressed with XTest, and the card shows that
// word's entry (read back from the screen by text recognition): beside the main window, with
// the main window full-size beneath the other client, with an accessible label hidden under a
// window that names no process (never read), and with the main window closed to the tray. The
// session bus is one of the test's own with only the accessibility bus to start, switched on as
// a user who granted it (no keyring, so the session goes to the owner-only file), and the
// test's own tray watcher.
// MERLOWAVE_E2E_SHOTS=<folder> keeps the screenshots.
#include "app/app_paths.h"
#include "auth_client/auth_records.h"
#include "linux/tesseract_text_recognizer.h"
#include "services/auth/app_auth_storage.h"
#include "services/screen_lookup/screen_lookup_settings.h"
#include "services/storage/key_value_store.h"
#include "services/storage/preferences_store.h"
#include "services/storage/secret_store.h"
#include "services/window/window_close_service.h"
#include "support/sentence_window.h"

#include <QAccessible>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString program = QStringLiteral(MERLOWAVE_BINARY_DIR "/host/merlowave");
const QString backendProgram
    = QStringLiteral(MERLOWAVE_BINARY_DIR "/tools/demo_backend/merlowave-demo-backend");

// A tray host's watcher on the test's bus, so closing the window hides it behind a tray icon.
class FakeWatcher : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    explicit FakeWatcher(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    { }
    QStringList registered;
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered; }
public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service) { registered << service; }
    void RegisterStatusNotifierHost(const QString &) { }
};

void writeFile(const QDir &dir, const QString &name, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(dir.filePath(name)).absolutePath());
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(data);
}

// A demo folder with what this test needs: the word's entry and the password account.
void writeDemoFolder(const QDir &dir)
{
    writeFile(dir, u"routes.json"_s, R"({"routes": []})");
    writeFile(dir, u"catalog.json"_s, R"({"charts": {"all": []}})");
    writeFile(dir, u"dictionary.json"_s, R"({"words": {"coffee": {"word": "coffee", "content": {
        "phonetics": [{"label": "US", "us": "/ˈkɔːfi/"}],
        "senses": [{"part_of_speech": "n.", "definition": "咖啡", "definition_en": "a hot drink made from roasted beans"}]}},
        "morning": {"word": "morning", "content": {
        "phonetics": [{"label": "US", "us": "/ˈmɔːrnɪŋ/"}],
        "senses": [{"part_of_speech": "n.", "definition": "早晨", "definition_en": "the early part of the day"}]}}}})");
    writeFile(dir, u"explain.json"_s, R"({"sentences": {}})");
    writeFile(dir, u"search.json"_s, R"({"shows": []})");
    writeFile(dir, u"captcha.json"_s,
        R"({"puzzles": [{"background": "captcha/bg0.png", "slider": "captcha/piece0.png",
        "x": 150, "y": 40, "width": 320, "height": 180, "slider_size": 48}]})");
    writeFile(dir, u"captcha/bg0.png"_s, "background bytes");
    writeFile(dir, u"captcha/piece0.png"_s, "piece bytes");
    writeFile(dir, u"accounts.json"_s,
        R"({"password_account": {"phone": "+8613800000000", "password": "pw-demo"},
        "unconfirmed_account": {"phone": "+8613700000000", "password": "pw-later"},
        "send_fails_phone": "+8613900000000", "browser_sign_in": {}})");
    writeFile(dir, u"files/probe.txt"_s, "ok");
}

QString run(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

struct WindowInfo {
    QString id;
    QRect frame;
};

// The mapped windows of a process, with their frames.
QList<WindowInfo> windowsOf(qint64 pid)
{
    QList<WindowInfo> found;
    const QStringList ids
        = run(u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid) })
              .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        const QString shell = run(u"xdotool"_s, { u"getwindowgeometry"_s, u"--shell"_s, id });
        QHash<QString, int> v;
        for (const QString &line : shell.split(u'\n'))
            v.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        found.append(
            { id, QRect(v.value(u"X"_s), v.value(u"Y"_s), v.value(u"WIDTH"_s), v.value(u"HEIGHT"_s)) });
    }
    return found;
}

// What a window manager sends when the user closes a window (below: Xlib's macros).
void askToClose(const QString &windowId);
// Takes _NET_WM_PID off a window, as some toolkits never set it.
void forgetProcess(const QString &windowId);

// An accessible application with one big label, "coffee", in a frameless window at the frame
// given on the command line; prints "ready" once its accessibility is on and the label shows.
int runLabelWindow(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QDeadlineTimer patience(20000);
    while (!QAccessible::isActive() && !patience.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        Window {
            flags: Qt.FramelessWindowHint
            color: "white"
            visible: true
            Label { anchors.centerIn: parent; text: "coffee"; font.pixelSize: 44 }
            property bool told: false
            onFrameSwapped: if (!told) { told = true; console.info("ready") }
        })")
                          .toUtf8(),
        QUrl(u"qrc:/label.qml"_s));
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QWindow *>(root.get());
    if (!window)
        return 1;
    window->setGeometry(QString::fromLatin1(argv[2]).toInt(), QString::fromLatin1(argv[3]).toInt(),
        QString::fromLatin1(argv[4]).toInt(), QString::fromLatin1(argv[5]).toInt());
    return app.exec();
}

} // namespace

class TestScreenLookupE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void cardForTheWordUnderThePointer();
    void cardOverTheMainWindowBeneath();
    void cardNeverShowsHiddenText();
    void cardWithTheWindowInTheTray();

private:
    QJsonObject post(const QString &path, const QJsonObject &body, const QString &query = {});
    bool signIn(QString *sessionText);
    // Triggers over the word (by default "coffee") and waits for the card with the word and its
    // gloss; the text read from it, or empty.
    QString lookUp(const QString &shotName, std::optional<QPoint> at = {}, const QString &word = u"coffee"_s,
        const QString &gloss = u"hot drink"_s);
    std::optional<WindowInfo> sentenceWindow() const;
    std::optional<WindowInfo> panel() const;
    std::optional<WindowInfo> mainWindow() const;

    QTemporaryDir m_root;
    QString m_base;
    QString m_busAddress;
    QProcess m_bus;
    QProcess m_backend;
    QProcess m_sentence;
    QProcess m_label;
    QString m_sentenceId;
    QProcess m_app;
    QByteArray m_appOutput;
    QPoint m_word;
    FakeWatcher *m_watcher = nullptr;
    QObject m_watcherObject;
};

QJsonObject TestScreenLookupE2e::post(const QString &path, const QJsonObject &body, const QString &query)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(m_base + path + (query.isEmpty() ? QString() : u"?"_s + query)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    request.setRawHeader("apikey", "anon");
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

bool TestScreenLookupE2e::signIn(QString *sessionText)
{
    const QJsonObject puzzle = post(u"/api/v1/captcha/slider/generate"_s, { { u"scene"_s, u"sms"_s } })
                                   .value(u"data"_s)
                                   .toObject();
    const QString ticket = post(u"/api/v1/captcha/slider/verify"_s,
        { { u"token"_s, puzzle.value(u"token"_s) }, { u"x"_s, 150 }, { u"y"_s, 40 },
            { u"trail"_s, QJsonArray() } })
                               .value(u"data"_s)
                               .toObject()
                               .value(u"ticket"_s)
                               .toString();
    if (ticket.isEmpty())
        return false;
    const QJsonObject answer = post(u"/auth/v1/token"_s,
        { { u"phone"_s, u"+8613800000000"_s }, { u"password"_s, u"pw-demo"_s },
            { u"gotrue_meta_security"_s, QJsonObject { { u"captcha_token"_s, ticket } } } },
        u"grant_type=password"_s);
    const std::optional<Session> session = Session::fromJson(answer);
    if (!session)
        return false;
    *sessionText = QString::fromUtf8(session->toJsonText());
    return true;
}

void TestScreenLookupE2e::initTestCase()
{
    QVERIFY2(QFileInfo::exists(program), qPrintable(program));
    QVERIFY2(QFileInfo::exists(backendProgram), qPrintable(backendProgram));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (run under xvfb-run)");
    const QDir root(m_root.path());

    // A session bus of our own: the accessibility bus can start, a keyring cannot.
    QDir().mkpath(root.filePath(u"services"_s));
    QVERIFY(QFile::copy(u"/usr/share/dbus-1/services/org.a11y.Bus.service"_s,
        root.filePath(u"services/org.a11y.Bus.service"_s)));
    writeFile(root, u"bus.conf"_s,
        (u"<busconfig><type>session</type><listen>unix:dir="_s + m_root.path() + u"</listen><servicedir>"_s
            + root.filePath(u"services"_s)
            + u"</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>"_s)
            .toUtf8());
    // The accessibility bus keeps its switch in memory, not in the user's settings.
    QProcessEnvironment busEnv = QProcessEnvironment::systemEnvironment();
    busEnv.insert(u"GSETTINGS_BACKEND"_s, u"memory"_s);
    m_bus.setProcessEnvironment(busEnv);
    m_bus.start(u"dbus-daemon"_s,
        { u"--config-file="_s + root.filePath(u"bus.conf"_s), u"--print-address=1"_s, u"--nofork"_s });
    QVERIFY(m_bus.waitForReadyRead(20000));
    m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
    QVERIFY(!m_busAddress.isEmpty());
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, u"e2e"_s);
    QVERIFY(bus.isConnected());
    // The user granted screen lookup its accessibility: the session's switch is on.
    QDBusMessage enable = QDBusMessage::createMethodCall(
        u"org.a11y.Bus"_s, u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties"_s, u"Set"_s);
    enable << u"org.a11y.Status"_s << u"IsEnabled"_s << QVariant::fromValue(QDBusVariant(true));
    QCOMPARE(bus.call(enable, QDBus::Block, 20000).type(), QDBusMessage::ReplyMessage);
    m_watcher = new FakeWatcher(&m_watcherObject);
    QVERIFY(bus.registerObject(u"/StatusNotifierWatcher"_s, &m_watcherObject));
    QVERIFY(bus.registerService(u"org.kde.StatusNotifierWatcher"_s));

    // The demo backend on a free loopback port.
    writeDemoFolder(QDir(root.filePath(u"demo"_s)));
    const QString portFile = root.filePath(u"port"_s);
    m_backend.start(backendProgram,
        { u"--dir"_s, root.filePath(u"demo"_s), u"--port"_s, u"0"_s, u"--port-file"_s, portFile,
            u"--parent"_s, QString::number(QCoreApplication::applicationPid()) });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(portFile).size() > 0, 20000);
    QFile port(portFile);
    QVERIFY(port.open(QIODevice::ReadOnly));
    m_base = u"http://127.0.0.1:"_s + QString::fromUtf8(port.readAll()).trimmed();

    // The user's folders: signed in, screen lookup and enhanced lookup on, closing to the tray.
    const QString home = root.filePath(u"home"_s);
    const QString data = home + u"/data"_s;
    const QString support = data + u"/Merlowave/Merlowave"_s;
    QVERIFY(QDir().mkpath(support));
    QString sessionText;
    QVERIFY(signIn(&sessionText));
    {
        FileSecretStore secrets(QDir(support).filePath(KeychainSecretStore::fallbackFileName));
        bool written = false;
        secrets.write(authSessionKey(QUrl(m_base)), sessionText,
            [&written](bool ok, const QString &) { written = ok; });
        QTRY_VERIFY(written);
        // A session of an earlier run of this install (a first run drops a stored session).
        PreferencesStore preferences(QDir(support).filePath(u"preferences.ini"_s));
        preferences.setValue(u"auth.appContext.v1."_s + QUrl(m_base).host(), true);
        QVERIFY(preferences.sync());
        KeyValueStore store;
        QVERIFY(store.open(support));
        store.setValue(ScreenLookupSettings::enabledKey, true);
        store.setValue(ScreenLookupSettings::enhancedKey, true);
        store.setValue(QString::fromLatin1(WindowCloseService::storeKey), u"tray"_s);
        QVERIFY(store.save());
    }
    const QString runtime = root.filePath(u"runtime"_s);
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_busAddress);
    env.remove(u"AT_SPI_BUS_ADDRESS"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);

    // The other application: no accessibility at all, as in many toolkits.
    QProcessEnvironment sentenceEnv = env;
    sentenceEnv.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + root.filePath(u"no-bus"_s));
    m_sentence.setProcessEnvironment(sentenceEnv);
    m_sentence.start(QCoreApplication::applicationFilePath(), { u"--sentence"_s });
    QVERIFY(m_sentence.waitForReadyRead(20000));
    const QStringList ready = QString::fromUtf8(m_sentence.readLine()).trimmed().split(u' ');
    QCOMPARE(ready.value(0), u"ready"_s);
    m_word = QPoint(ready.value(1).toInt(), ready.value(2).toInt());
    const std::optional<WindowInfo> sentence = sentenceWindow();
    QVERIFY(sentence);
    m_sentenceId = sentence->id;
    QProcessEnvironment labelEnv = env;
    labelEnv.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
    labelEnv.insert(u"QT_QUICK_CONTROLS_STYLE"_s, u"Basic"_s);
    m_label.setProcessEnvironment(labelEnv);

    // The program.
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    env.insert(u"XDG_DATA_HOME"_s, data);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    for (const char *name :
        { "MERLOWAVE_API_URL", "MERLOWAVE_AUTH_URL", "MERLOWAVE_DICT_URL", "MERLOWAVE_DIRECTORY_URL" })
        env.insert(QString::fromLatin1(name), m_base);
    env.insert(u"MERLOWAVE_NET_PROBE_TARGETS"_s, m_base + u"/files/probe.txt"_s);
    m_app.setProcessEnvironment(env);
    m_app.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_app, &QProcess::readyRead, this, [this] { m_appOutput += m_app.readAll(); });
    m_app.start(program, {});
    QVERIFY(m_app.waitForStarted(20000));
    // Signed in with screen lookup on: the library configures the host, which arms the hot key.
    QTRY_VERIFY2_WITH_TIMEOUT(
        m_appOutput.contains("Screen lookup configure active=1 enhanced=1 trigger=hotkey status=ok"),
        "no configure from the library", 90000);
}

void TestScreenLookupE2e::cleanupTestCase()
{
    if (const QString log = qEnvironmentVariable("MERLOWAVE_E2E_LOG"); !log.isEmpty()) {
        QFile f(log);
        if (f.open(QIODevice::WriteOnly))
            f.write(m_appOutput);
    }
    for (QProcess *p : { &m_app, &m_label, &m_sentence, &m_backend, &m_bus }) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

void TestScreenLookupE2e::cleanup()
{
    // What the program said is the only trace a failure on another machine leaves.
    if (!QTest::currentTestFailed())
        return;
    qWarning().noquote() << "app output (tail):\n" << QString::fromUtf8(m_appOutput.right(6000));
    // A case that failed with its card open must not fail the next one too.
    if (panel()) {
        run(u"xdotool"_s, { u"key"_s, u"Escape"_s });
        QTest::qWaitFor([this] { return !panel(); }, 20000);
    }
}

std::optional<WindowInfo> TestScreenLookupE2e::panel() const
{
    for (const WindowInfo &w : windowsOf(m_app.processId()))
        if (w.frame.width() == 400 && w.frame.height() >= 120)
            return w;
    return std::nullopt;
}

std::optional<WindowInfo> TestScreenLookupE2e::mainWindow() const
{
    for (const WindowInfo &w : windowsOf(m_app.processId()))
        if (w.frame.width() >= 600)
            return w;
    return std::nullopt;
}

std::optional<WindowInfo> TestScreenLookupE2e::sentenceWindow() const
{
    for (const WindowInfo &w : windowsOf(m_sentence.processId()))
        return w;
    return std::nullopt;
}

QString TestScreenLookupE2e::lookUp(
    const QString &shotName, std::optional<QPoint> at, const QString &word, const QString &gloss)
{
    const QPoint point = at.value_or(m_word);
    run(u"xdotool"_s, { u"mousemove"_s, QString::number(point.x()), QString::number(point.y()) });
    const auto press = [] { run(u"xdotool"_s, { u"key"_s, u"ctrl+alt+d"_s }); };
    press();
    // The card shows, then fills with the library's entry (not only the loading card). A busy
    // machine can make the first read slow (the accessibility bus starts, the model loads); a
    // press while no card shows is repeated now and then, which a read in progress ignores.
    QString text;
    std::optional<WindowInfo> card;
    TesseractTextRecognizer recognizer;
    const QString shot = m_root.filePath(shotName + u".png"_s);
    QElapsedTimer sincePress;
    sincePress.start();
    QElapsedTimer sinceRead;
    const bool found = QTest::qWaitFor(
        [&] {
            card = panel();
            if (!card) {
                if (sincePress.elapsed() > 20000) {
                    press();
                    sincePress.restart();
                }
                return false;
            }
            // Reading the card costs a screenshot and a recognition: now and then, not in a
            // busy loop that takes the cores the program needs on a loaded machine.
            if (sinceRead.isValid() && sinceRead.elapsed() < 400)
                return false;
            sinceRead.start();
            run(u"import"_s, { u"-window"_s, u"root"_s, shot });
            const QImage screen(shot);
            if (screen.isNull())
                return false;
            const auto lines
                = recognizer.recognize(screen.copy(card->frame), TesseractTextRecognizer::Level::Accurate);
            text.clear();
            for (const auto &line : lines.value_or(QList<ScreenTextRecognition::RecognizedLine>()))
                text += line.text + u'\n';
            return text.contains(word, Qt::CaseInsensitive) && text.contains(gloss);
        },
        150000);
    if (const QString keep = qEnvironmentVariable("MERLOWAVE_E2E_SHOTS"); !keep.isEmpty()) {
        QDir().mkpath(keep);
        QFile::remove(QDir(keep).filePath(shotName + u".png"_s));
        QFile::copy(shot, QDir(keep).filePath(shotName + u".png"_s));
    }
    if (!found)
        qWarning().noquote() << "card text:" << text << "\napp output:" << m_appOutput.right(3000);
    return found ? text : QString();
}

void TestScreenLookupE2e::cardForTheWordUnderThePointer()
{
    QVERIFY(mainWindow());
    const QString text = lookUp(u"card"_s);
    QVERIFY(!text.isEmpty());
    // Next to the pointer: the word is near the bottom of the screen, so the card is above it.
    const std::optional<WindowInfo> card = panel();
    QVERIFY(card);
    QVERIFY(card->frame.bottom() < m_word.y());
    QVERIFY(qAbs(card->frame.left() - (m_word.x() + 12)) <= 1);
    // Escape in the other application closes it.
    run(u"xdotool"_s, { u"key"_s, u"Escape"_s });
    QTRY_VERIFY_WITH_TIMEOUT(!panel(), 20000);
}

void TestScreenLookupE2e::cardOverTheMainWindowBeneath()
{
    // As on a desktop: the main window fills the screen, the application being read lies on it.
    QVERIFY(!panel());
    const std::optional<WindowInfo> window = mainWindow();
    QVERIFY(window);
    run(u"xdotool"_s, { u"windowmove"_s, window->id, u"0"_s, u"0"_s });
    run(u"xdotool"_s, { u"windowsize"_s, window->id, u"1920"_s, u"1080"_s });
    QTRY_VERIFY_WITH_TIMEOUT(mainWindow() && mainWindow()->frame.height() == 1080, 20000);
    run(u"xdotool"_s, { u"windowraise"_s, m_sentenceId });
    const QString text = lookUp(u"card-over-main"_s);
    QVERIFY(!text.isEmpty());
    run(u"xdotool"_s, { u"key"_s, u"Escape"_s });
    QTRY_VERIFY_WITH_TIMEOUT(!panel(), 20000);
}

void TestScreenLookupE2e::cardNeverShowsHiddenText()
{
    // An accessible label "coffee" right under "morning" of a window that names no process.
    const QRect sentence = TestSupport::sentenceFrame;
    const QPoint morning = TestSupport::SentenceWindow::wordCenterIn(sentence, u"morning"_s);
    const QRect hidden(morning.x() - 150, sentence.top() + 10, 300, sentence.height() - 20);
    m_label.setProcessChannelMode(QProcess::MergedChannels);
    m_label.start(QCoreApplication::applicationFilePath(),
        { u"--label"_s, QString::number(hidden.x()), QString::number(hidden.y()),
            QString::number(hidden.width()), QString::number(hidden.height()) });
    QByteArray labelOutput;
    QVERIFY(QTest::qWaitFor(
        [&] {
            labelOutput += m_label.readAll();
            return labelOutput.contains("ready") || m_label.state() == QProcess::NotRunning;
        },
        30000));
    QVERIFY2(labelOutput.contains("ready"), labelOutput.constData());
    forgetProcess(m_sentenceId);
    run(u"xdotool"_s, { u"windowraise"_s, m_sentenceId });
    // The label reaches the accessibility bus a moment after its first frame.
    QTest::qWait(2000);
    const qsizetype before = m_appOutput.size();
    const QString text = lookUp(u"card-hidden"_s, morning, u"morning"_s, u"early part"_s);
    QVERIFY(!text.isEmpty());
    QVERIFY2(!text.contains(u"coffee"_s, Qt::CaseInsensitive), qPrintable(text));
    // The card can show before the program's log of the read reaches us: wait for the line.
    // The accessibility answer, had there been one, is logged before it.
    QTRY_VERIFY2_WITH_TIMEOUT(m_appOutput.mid(before).contains("Screen lookup OCR result=word"),
        m_appOutput.mid(before).constData(), 20000);
    const QByteArray since = m_appOutput.mid(before);
    QVERIFY2(!since.contains("AX path=static role=label result=word"), since.constData());
    run(u"xdotool"_s, { u"key"_s, u"Escape"_s });
    QTRY_VERIFY_WITH_TIMEOUT(!panel(), 20000);
    m_label.terminate();
    QVERIFY(m_label.waitForFinished(10000));
}

void TestScreenLookupE2e::cardWithTheWindowInTheTray()
{
    QVERIFY(!panel());
    const std::optional<WindowInfo> window = mainWindow();
    QVERIFY(window);
    // With screen lookup on, the tray icon is there already; closing hides the window behind it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_watcher->registered.isEmpty(), 20000);
    askToClose(window->id);
    QTRY_VERIFY_WITH_TIMEOUT(!mainWindow(), 20000);
    QCOMPARE(m_app.state(), QProcess::Running);

    const QString text = lookUp(u"card-tray"_s);
    QVERIFY(!text.isEmpty());
    QVERIFY(!mainWindow());
    run(u"xdotool"_s, { u"key"_s, u"Escape"_s });
    QTRY_VERIFY_WITH_TIMEOUT(!panel(), 20000);
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--sentence") == 0)
        return TestSupport::runSentenceWindow(argc, argv);
    if (argc > 5 && qstrcmp(argv[1], "--label") == 0)
        return runLabelWindow(argc, argv);
    QGuiApplication app(argc, argv);
    TestScreenLookupE2e test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_lookup_e2e.moc"

#include <X11/Xlib.h>

namespace {

void askToClose(const QString &windowId)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(windowId.toULong());
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

void forgetProcess(const QString &windowId)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XDeleteProperty(display, Window(windowId.toULong()), XInternAtom(display, "_NET_WM_PID", False));
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace
