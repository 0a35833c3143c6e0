// MERLOWAVE_TEST_NEEDS_X11 MERLOWAVE_TEST_NEEDS_DBUS: the real program, fresh home, on the demo
// backend with the demo's own content, driven with real input (xdotool's XTest) the way a
// listener goes through it. Each step awaits what the screen (read back by text recognition)
// and the backend's request record show, keeps a screenshot in <build>/product_drive/ and fails
// with its name and what it saw. Steps are a table, in the order a listener meets them.
// Only the Release build runs it (what users run); a sanitizer build is too slow for the waits.
#include "linux/tesseract_text_recognizer.h"
#include "support/sentence_window.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <xcb/xcb.h>
#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

const QString program = QStringLiteral(MERLOWAVE_BINARY_DIR "/host/merlowave");
const QString backendProgram
    = QStringLiteral(MERLOWAVE_BINARY_DIR "/tools/demo_backend/merlowave-demo-backend");
const QString fingerprintProgram
    = QStringLiteral(MERLOWAVE_BINARY_DIR "/tools/fingerprint/merlowave-fingerprint");
const QString shotDir = QStringLiteral(MERLOWAVE_BINARY_DIR "/product_drive");
constexpr int stepTimeoutMs = 40000;

QString run(const QString &tool, const QStringList &args, int timeoutMs = 20000)
{
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The demo content as scripts/run makes it: once per version of its sources, shared with it.
QString demoFolder(QString *error)
{
    QStringList files;
    QDirIterator it(
        QStringLiteral(MERLOWAVE_SOURCE_DIR "/demo/content"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    std::sort(files.begin(), files.end(),
        [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
    files.prepend(QStringLiteral(MERLOWAVE_SOURCE_DIR "/demo/make_demo.py"));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &name : files) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = u"cannot read "_s + name;
            return {};
        }
        hash.addData(f.readAll());
    }
    const QString root = QStringLiteral(MERLOWAVE_SOURCE_DIR "/build/demo");
    const QString folder = root + u'/' + QString::fromLatin1(hash.result().toHex().left(16));
    if (QFileInfo::exists(folder + u"/routes.json"_s))
        return folder;
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    make.start(u"python3"_s,
        { QStringLiteral(MERLOWAVE_SOURCE_DIR "/demo/make_demo.py"), u"--out"_s, folder + u".part"_s,
            u"--fingerprint-tool"_s, fingerprintProgram });
    if (!make.waitForFinished(15 * 60 * 1000) || make.exitCode() != 0) {
        *error = u"make_demo.py failed: "_s + QString::fromUtf8(make.readAll().right(2000));
        return {};
    }
    if (!QDir().rename(folder + u".part"_s, folder)) {
        *error = u"cannot move the demo content into place"_s;
        return {};
    }
    return folder;
}

// Where to look: a part of the main window (fractions of it) and, when set, a text the same
// line must also hold (a tab's neighbour, so a badge of the same name is not taken for it).
struct Where {
    QRectF area { 0, 0, 1, 1 };
    QString sameLineAs;
    bool wholeLine = false; // a button's label alone, not the same words inside a title
    bool tallest = false; // of several, the one in the largest type (a card's headword)
    bool lightOnColour = false; // white words on a coloured card: read as dark words on white
};
// The detail pane of the wide layout, right of the tab's list.
const Where detailPane { QRectF(0.35, 0, 0.65, 1), {} };

struct Found {
    QString text; // every line read, for the failure message
    std::optional<QPoint> at; // the centre of the wanted text, in screen pixels
    QRect box; // the wanted text's bounds, in screen pixels
};

// A line read by the Chinese model, in screen pixels.
struct TextLine {
    QString text;
    QRect box;
};

// The marked row's warm tint (as currentRow finds it).
bool highlightTint(const QColor &c)
{
    return c.red() > 225 && c.red() - c.green() >= 10 && c.red() - c.blue() >= 14;
}

using TestSupport::lookupWord;

} // namespace

class TestProductDrive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void drive_data();
    void drive();

private:
    using StepFn = bool (TestProductDrive::*)(QString *saw);
    struct Step {
        const char *name;
        StepFn run;
    };
    static const QList<Step> &steps();

    // The steps.
    bool firstStart(QString *saw);
    bool openShowAndEpisode(QString *saw);
    bool signInFromThePrompt(QString *saw);
    bool followsTheAudio(QString *saw);
    bool wordToVocabulary(QString *saw);
    bool pausePlayer(QString *saw);
    static QString firstGloss(const QString &word);
    bool settingsSignOutQuit(QString *saw);
    bool closeQuitsTheProgram(QString *saw);
    bool noteAndExplanation(QString *saw);
    bool switchAppLanguage(QString *saw);
    bool openSettingsTab(QString *saw);
    // A tab of the bar by its label or, when that reads poorly, by its place from "Vocabulary"
    // (the tabs are 95 px apart).
    bool clickTab(const QString &label, int fromVocabulary, QString *saw);
    bool saveAnnotation(const QString &annotation, const QString &shotName, QString *saw);
    qsizetype notesSaved() const;
    bool reviewOneWord(QString *saw);
    bool dictionaryFromZip(QString *saw);
    bool screenLookupCard(QString *saw);
    bool openDictionarySettings(QString *saw);
    bool pausedNow(QString *saw);
    std::optional<QRect> lookupPanel() const;
    QString configText() const;
    QStringList processesOfHome() const;
    void closeMainWindow();

    struct Sentence {
        int startMs;
        int endMs;
        QString text;
    };
    QList<Sentence> sentences(const QString &episode) const;
    std::optional<QRect> currentRow(const QImage &screen);
    bool checkCurrentRow(const QList<Sentence> &transcript, int shiftMs, int fromSecond, int *second, QString *saw);
    static bool sameWords(const QString &readText, const QString &sentence);

    // Helpers.
    QRect windowFrame() const;
    // A part of the screen as the fractions of the main window `Where` takes.
    QRectF areaOf(const QRect &onScreen) const;
    QImage screenshot(const QString &name);
    // Reads the main window until `wanted` is on it (case-insensitive); its centre, or nothing.
    Found await(const QString &wanted, const QString &shotName, const Where &where = {},
        int timeoutMs = stepTimeoutMs);
    Found read(const QImage &screen, const QString &wanted, const Where &where);
    bool awaitRequest(const QString &call, int timeoutMs = stepTimeoutMs);
    bool clickText(const QString &wanted, const QString &shotName, QString *saw, const Where &where = {});
    void click(QPoint at);
    // Clicks `wanted` until `next` shows (a click during an animation or a busy moment is lost).
    bool clickThen(const QString &wanted, const Where &where, const QString &next, const Where &nextWhere,
        const QString &shotName, QString *saw);
    void type(const QString &text);
    // Moves the pointer onto `at` and awaits the tooltip naming what is there (its small words
    // do not always read: the caller checks what the click brings, and names this in its failure).
    bool hoverFor(QPoint at, const QString &tooltip, const QString &shotName);
    // The bounds of the filled (coloured) button in a part of the screen: a dialog's primary
    // action, the segment in force of a segmented control. Empty when there is none.
    QRect colouredIn(const QRect &part, const QString &shotName, int minPixels = 300);
    // Lines of a part of the screen read with the Chinese model (English words read too).
    QList<TextLine> readChinese(const QImage &screen, const QRect &part);
    void key(const QString &name);
    void drag(QPoint from, int dx, int dy = 0);
    QString requests() const;

    QTemporaryDir m_root;
    QString m_demo;
    QString m_log;
    QString m_base;
    QProcess m_backend;
    QProcess m_app;
    QProcess m_keyring;
    QProcess m_sentence; // the screen lookup's other application
    QByteArray m_keyringOutput;
    QByteArray m_appOutput;
    TesseractTextRecognizer m_recognizer;
    std::unique_ptr<tesseract::TessBaseAPI> m_chinese;
    QString m_currentStep;
    int m_shotCount = 0;
    bool m_failed = false;
    int m_puzzleX = 0;
    int m_puzzleWidth = 0;
    int m_puzzleY = 0;
    int m_puzzleSlider = 0;
};

const QList<TestProductDrive::Step> &TestProductDrive::steps()
{
    static const QList<Step> table {
        { "first start: onboarding, then Discover with the demo's shows", &TestProductDrive::firstStart },
        { "a show, an episode, play: the subtitles ask a guest to sign in",
            &TestProductDrive::openShowAndEpisode },
        { "sign in with the demo's password account from the subtitle prompt",
            &TestProductDrive::signInFromThePrompt },
        { "the subtitle list follows the audio, on the ad episode too", &TestProductDrive::followsTheAudio },
        { "a word's card, added to the vocabulary, listed and due in the Vocabulary tab",
            &TestProductDrive::wordToVocabulary },
        { "review a due word: flip, rate; the backend records the rating", &TestProductDrive::reviewOneWord },
        { "a subtitle line saved as a note, explained (streamed) and saved; the notes list shows both",
            &TestProductDrive::noteAndExplanation },
        { "Settings: the app language switched to Chinese and back", &TestProductDrive::switchAppLanguage },
        { "an MDict ZIP imported and selected: its entry on a word's card",
            &TestProductDrive::dictionaryFromZip },
        { "screen lookup: the hot key over a word of another window shows its card",
            &TestProductDrive::screenLookupCard },
        { "Settings: palette and dark mode, sign out, closing set to quit", &TestProductDrive::settingsSignOutQuit },
        { "the window closed: the program quits, nothing left behind", &TestProductDrive::closeQuitsTheProgram },
    };
    return table;
}

void TestProductDrive::initTestCase()
{
#ifndef NDEBUG
    QSKIP("the drive runs in the Release build (what users run)");
#endif
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X server (run under xvfb-run)");
    for (const QString &path : { program, backendProgram, fingerprintProgram })
        QVERIFY2(QFileInfo::exists(path), qPrintable(path + u" is not built"_s));
    QString error;
    m_demo = demoFolder(&error);
    QVERIFY2(!m_demo.isEmpty(), qPrintable(error));
    QDir(shotDir).removeRecursively();
    QVERIFY(QDir().mkpath(shotDir));

    const QDir root(m_root.path());
    // The demo folder with one slider puzzle, so the drag knows where its gap is.
    const QString served = root.filePath(u"demo"_s);
    // A copy: the backend serves no file through a link out of its folder.
    QVERIFY(QProcess::execute(u"cp"_s, { u"-R"_s, m_demo, served }) == 0);
    {
        QFile all(QDir(m_demo).filePath(u"captcha.json"_s));
        QVERIFY(all.open(QIODevice::ReadOnly));
        QJsonObject captcha = QJsonDocument::fromJson(all.readAll()).object();
        const QJsonObject first = captcha.value(u"puzzles"_s).toArray().first().toObject();
        m_puzzleX = first.value(u"x"_s).toInt();
        m_puzzleWidth = first.value(u"width"_s).toInt();
        m_puzzleY = first.value(u"y"_s).toInt();
        m_puzzleSlider = first.value(u"slider_size"_s).toInt();
        QVERIFY(m_puzzleWidth > 0);
        captcha.insert(u"puzzles"_s, QJsonArray { first });
        QFile one(QDir(served).filePath(u"captcha.json"_s));
        QVERIFY(one.open(QIODevice::WriteOnly));
        one.write(QJsonDocument(captcha).toJson());
    }
    m_log = root.filePath(u"backend.log"_s);
    const QString portFile = root.filePath(u"port"_s);
    m_backend.setProcessChannelMode(QProcess::MergedChannels);
    m_backend.start(backendProgram,
        { u"--dir"_s, served, u"--port"_s, u"0"_s, u"--port-file"_s, portFile, u"--log"_s, m_log,
            u"--parent"_s, QString::number(QCoreApplication::applicationPid()) });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(portFile).size() > 0, 20000);
    QFile port(portFile);
    QVERIFY(port.open(QIODevice::ReadOnly));
    m_base = u"http://127.0.0.1:"_s + QString::fromUtf8(port.readAll()).trimmed();

    // A fresh home: nothing of another run, so the onboarding shows.
    const QString home = root.filePath(u"home"_s);
    const QString runtime = root.filePath(u"runtime"_s);
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"LANG"_s, u"en_US.UTF-8"_s);
    env.insert(u"LANGUAGE"_s, u"en_US"_s);
    for (const char *name :
        { "MERLOWAVE_API_URL", "MERLOWAVE_AUTH_URL", "MERLOWAVE_DICT_URL", "MERLOWAVE_DIRECTORY_URL" })
        env.insert(QString::fromLatin1(name), m_base);
    env.insert(u"MERLOWAVE_NET_PROBE_TARGETS"_s, m_base + u"/files/probe.txt"_s);
    // A keyring of this home, unlocked with an empty password, so storing the sign-in asks no
    // one for a keyring password (a prompt window would cover the app).
    QVERIFY(QDir().mkpath(home + u"/data/keyrings"_s));
    {
        QFile alias(home + u"/data/keyrings/default"_s);
        QVERIFY(alias.open(QIODevice::WriteOnly));
        alias.write("login");
    }
    m_keyring.setProcessEnvironment(env);
    m_keyring.setProcessChannelMode(QProcess::MergedChannels);
    m_keyring.start(u"gnome-keyring-daemon"_s,
        { u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s, u"--replace"_s });
    if (m_keyring.waitForStarted(10000)) {
        m_keyring.write("merlowave-drive");
        m_keyring.closeWriteChannel();
        (void)QTest::qWaitFor([this] {
            m_keyringOutput += m_keyring.readAll();
            return m_keyringOutput.contains("GNOME_KEYRING_CONTROL") || m_keyring.state() != QProcess::Running;
        }, 20000);
    }
    m_app.setProcessEnvironment(env);
    m_app.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_app, &QProcess::readyRead, this, [this] { m_appOutput += m_app.readAll(); });
    m_app.start(program, {});
    QVERIFY(m_app.waitForStarted(20000));
    QTRY_VERIFY2_WITH_TIMEOUT(!windowFrame().isEmpty(), "the main window did not open", 60000);
}

void TestProductDrive::cleanupTestCase()
{
    QFile log(shotDir + u"/app.log"_s);
    if (log.open(QIODevice::WriteOnly))
        log.write(m_appOutput);
    QFile::copy(m_log, shotDir + u"/backend.log"_s);
    for (QProcess *p : { &m_app, &m_backend, &m_keyring }) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

void TestProductDrive::drive_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < steps().size(); ++i)
        QTest::newRow(steps()[i].name) << i;
}

void TestProductDrive::drive()
{
    QFETCH(int, index);
    const Step &step = steps()[index];
    m_currentStep = QString::number(index + 1).rightJustified(2, u'0');
    m_shotCount = 0;
    if (m_failed)
        QSKIP("an earlier step failed");
    QVERIFY2(m_app.state() == QProcess::Running, "the program is not running");
    QString saw;
    const bool ok = (this->*step.run)(&saw);
    m_failed = !ok;
    screenshot(u"end"_s);
    QVERIFY2(ok,
        qPrintable(u"step \""_s + QString::fromUtf8(step.name) + u"\" failed: "_s + saw
            + u"\nlast app output:\n"_s + QString::fromUtf8(m_appOutput.right(1500))));
}

bool TestProductDrive::firstStart(QString *saw)
{
    // A fresh home is asked once about Minor Mode, over the shell the onboarding leads to. Its
    // "Not now" (accent on white) reads poorly; "Don't ask again" answers it too, for good.
    const QString never = u"Don't ask again"_s;
    if (!clickThen(u"Start exploring"_s, {}, never, {}, u"onboarding"_s, saw))
        return false;
    // The shows behind its shade read too: the prompt's own words must go.
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        if (!clickText(never, u"minor-mode"_s, saw))
            break;
        answered = QTest::qWaitFor(
            [this] { return !read(screenshot(u"minor-mode"_s), u"healthy listening"_s, {}).at; }, 10000);
    }
    if (!answered) {
        *saw = u"the Minor Mode prompt stayed after \""_s + never + u"\""_s;
        return false;
    }
    // The first category's featured shows.
    for (const QString &show : { u"Everyday English Walks"_s, u"Work Talk in Plain English"_s }) {
        const Found found = await(show, u"discover"_s);
        if (!found.at) {
            *saw = u"Discover does not show \""_s + show + u"\"; the screen read:\n"_s + found.text;
            return false;
        }
    }
    if (!awaitRequest(u"GET /api/v1/"_s)) {
        *saw = u"the backend recorded no API call:\n"_s + requests().right(1000);
        return false;
    }
    return true;
}

bool TestProductDrive::openShowAndEpisode(QString *saw)
{
    // The show page lists the demo's episodes of that show.
    if (!clickThen(u"Everyday English Walks"_s, {}, u"A Cup of Coffee"_s, detailPane, u"discover"_s, saw))
        return false;
    const Where tabs { detailPane.area, u"Shownote"_s };
    if (!clickThen(u"A Cup of Coffee"_s, detailPane, u"Subtitles"_s, tabs, u"show"_s, saw))
        return false;
    if (!clickThen(u"Subtitles"_s, tabs, u"Play episode"_s, detailPane, u"episode"_s, saw))
        return false;
    if (!clickThen(u"Play episode"_s, detailPane, u"Sign in to see live subtitles"_s, detailPane,
            u"subtitles-tab"_s, saw)) {
        *saw += u"; requests:\n"_s + requests().right(1000);
        return false;
    }
    if (!awaitRequest(u"GET /files/audio/"_s)) {
        *saw = u"playing fetched no audio from the backend:\n"_s + requests().right(1000);
        return false;
    }
    return true;
}

bool TestProductDrive::signInFromThePrompt(QString *saw)
{
    if (!clickText(u"Sign in / Register"_s, u"prompt"_s, saw, detailPane))
        return false;
    if (!clickText(u"Continue with password"_s, u"login"_s, saw))
        return false;
    if (!clickText(u"Enter phone number"_s, u"phone"_s, saw))
        return false;
    type(u"13800000000"_s);
    // Agreed on the form (a tap on the line's words), so no notice comes between.
    if (!clickText(u"read and agree"_s, u"agreement"_s, saw))
        return false;
    if (!clickText(u"Enter password"_s, u"password"_s, saw))
        return false;
    type(u"merlowave-demo"_s);
    screenshot(u"typed"_s);
    // Return in the password field submits (the button's white label on its colour reads poorly).
    key(u"Return"_s);
    // The puzzle's own words (white on its picture) read poorly: its place follows from the
    // title's, whose left edge is the puzzle's and whose row (44 px) sits 12 px above it.
    const Found title = await(u"Security check"_s, u"captcha"_s);
    if (!title.at) {
        *saw = u"no slider puzzle; the screen read:\n"_s + title.text;
        return false;
    }
    // The dialog is at most 420 px wide and its puzzle area 16 px in from each side.
    const double area = std::min(windowFrame().width() - 32, 420) - 32;
    const double scale = area / m_puzzleWidth;
    const int pieceHalf = int(std::lround(m_puzzleSlider * scale / 2));
    const QPoint topLeft(title.box.left(), title.at->y() + 22 + 12);
    const QPoint piece(topLeft.x() + pieceHalf, topLeft.y() + int(std::lround(m_puzzleY * scale)) + pieceHalf);
    // The pictures come a moment after the dialog: drag once the area shows colour.
    const QPoint middle = topLeft + QPoint(int(area / 2), int(area * 9 / 32));
    const bool drawn = QTest::qWaitFor([&] {
        const QImage screen = screenshot(u"puzzle"_s);
        const QColor c = screen.pixelColor(middle);
        QFile::remove(shotDir + u'/' + m_currentStep + u'-' + QString::number(m_shotCount--) + u"-puzzle.png"_s);
        return c.isValid() && c.hsvSaturation() > 40;
    }, stepTimeoutMs);
    if (!drawn) {
        *saw = u"the slider puzzle's picture did not show"_s;
        return false;
    }
    screenshot(u"puzzle"_s);
    for (int attempt = 0; attempt < 3 && !requests().contains(u"/captcha/slider/verify"_s); ++attempt) {
        drag(piece, int(std::lround(m_puzzleX * scale)));
        (void)awaitRequest(u"/captcha/slider/verify"_s, 10000);
    }
    if (!awaitRequest(u"POST /auth/v1/token"_s)) {
        *saw = u"no sign-in request reached the backend:\n"_s + requests().right(1000);
        return false;
    }
    // Signed in, the prompt gives way to the transcript (the row playing now is marked).
    if (!awaitRequest(u"GET /files/transcripts/01-morning-coffee.en.json"_s)) {
        *saw = u"the transcript was not fetched after signing in:\n"_s + requests().right(1000);
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    std::optional<QRect> row;
    while (!(row = currentRow(screenshot(u"subtitles"_s))) && clock.elapsed() < stepTimeoutMs)
        QTest::qWait(200);
    if (!row) {
        *saw = u"no subtitle row is marked after signing in; the screen read:\n"_s
            + read(screenshot(u"subtitles"_s), {}, detailPane).text;
        return false;
    }
    return true;
}

bool TestProductDrive::followsTheAudio(QString *saw)
{
    // Three moments of the episode playing now, several seconds apart.
    const QList<Sentence> transcript = sentences(u"01-morning-coffee"_s);
    int last = -1;
    for (int moment = 0; moment < 3; ++moment) {
        if (!checkCurrentRow(transcript, 0, last + 6, &last, saw))
            return false;
    }
    // The episode with an inserted ad: after the ad the rows keep to the speech, not the clock.
    if (!clickThen(u"Weather Like"_s, { QRectF(0, 0, 0.35, 1), {} }, u"What Is the Weather"_s,
            { QRectF(0.35, 0, 0.65, 0.6), {} }, u"weather"_s, saw))
        return false;
    const Where tabs { detailPane.area, u"Shownote"_s };
    if (!clickThen(u"Subtitles"_s, tabs, u"Play episode"_s, detailPane, u"weather-episode"_s, saw))
        return false;
    if (!clickText(u"Play episode"_s, u"weather-subtitles"_s, saw, detailPane))
        return false;
    const QList<Sentence> weather = sentences(u"02-rainy-day"_s);
    if (weather.size() < 10) {
        *saw = u"the rainy-day transcript has fewer sentences than the check needs"_s;
        return false;
    }
    // The ad follows the eighth sentence in the served audio and lasts exactly 30 s.
    const int adEnd = (weather[7].endMs + 30000) / 1000;
    last = -1;
    for (int moment = 0; moment < 2; ++moment) {
        if (!checkCurrentRow(weather, 30000, std::max(adEnd + 3, last + 6), &last, saw))
            return false;
    }
    return true;
}

// The first English sense of a word in the demo's dictionary (of its base form for an
// inflected one), its first three words.
QString TestProductDrive::firstGloss(const QString &word)
{
    QFile tsv(QStringLiteral(MERLOWAVE_SOURCE_DIR "/demo/content/dictionary.tsv"));
    if (word.isEmpty() || !tsv.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, QStringList> rows;
    for (const QByteArray &line : tsv.readAll().split('\n')) {
        const QStringList cols = QString::fromUtf8(line).split(u'\t');
        if (cols.size() >= 3 && !cols[0].startsWith(u'#'))
            rows.insert(cols[0], cols);
    }
    QStringList row = rows.value(word);
    if (row.size() >= 4 && !row[3].trimmed().isEmpty())
        row = rows.value(row[3].trimmed());
    if (row.size() < 3)
        return {};
    static const QRegularExpression stop(u"[;,(]"_s);
    const QString english = row[2].split(u" ;; "_s).value(0).section(u'|', 2, 2).section(stop, 0, 0);
    return english.split(u' ', Qt::SkipEmptyParts).mid(0, 3).join(u' ');
}

bool TestProductDrive::pausePlayer(QString *saw)
{
    const QRect w = windowFrame();
    const QRect bar(w.x() + int(w.width() * 0.35), w.bottom() - int(w.height() * 0.1), int(w.width() * 0.65),
        int(w.height() * 0.1));
    const QImage screen = screenshot(u"pause"_s);
    // The filled circle: columns with many accent pixels (the progress line has a few each).
    auto accent = [](const QColor &c) {
        return c.red() > 230 && c.green() > 80 && c.green() < 140 && c.blue() > 70 && c.blue() < 130;
    };
    qint64 sx = 0, sy = 0, n = 0;
    for (int x = bar.left(); x < bar.right() && x < screen.width(); ++x) {
        QList<int> ys;
        for (int y = bar.top(); y < bar.bottom() && y < screen.height(); ++y)
            if (accent(screen.pixelColor(x, y)))
                ys << y;
        if (ys.size() < 14)
            continue;
        for (int y : ys) {
            sx += x;
            sy += y;
            ++n;
        }
    }
    if (n < 200) {
        *saw = u"no play/pause button in the player bar"_s;
        return false;
    }
    click(QPoint(int(sx / n), int(sy / n)));
    // Paused when the clock reads the same twice, a second and a half apart.
    static const QRegularExpression clockText(u"(\\d+:\\d\\d) */"_s);
    const Where barArea { QRectF(0.35, 0.88, 0.65, 0.12), {} };
    QString before;
    const bool paused = QTest::qWaitFor([&] {
        const QString now = clockText.match(read(screenshot(u"pause"_s), {}, barArea).text).captured(1);
        const bool same = !now.isEmpty() && now == before;
        before = now;
        if (!same)
            QTest::qWait(1500);
        return same;
    }, stepTimeoutMs);
    if (!paused)
        *saw = u"the player's clock kept moving after the pause button; last read "_s + before;
    return paused;
}

bool TestProductDrive::wordToVocabulary(QString *saw)
{
    // Paused first (the list stays where it is): the player bar's round accent button.
    if (!pausePlayer(saw))
        return false;
    // A longer word of a row on screen (the demo's dictionary has every word of the transcripts),
    // "umbrella" when it is still in view.
    const Found pane = read(screenshot(u"word"_s), {}, detailPane);
    QString word = pane.text.contains(u"umbrella "_s, Qt::CaseInsensitive) ? u"umbrella"_s : QString();
    static const QRegularExpression letters(u"[A-Za-z]{7,}"_s);
    for (const QString &line : pane.text.split(u'\n')) {
        const QRegularExpressionMatch m = letters.match(line);
        if (word.isEmpty() && m.hasMatch() && !line.contains(u"Shownote"_s) && !line.contains(u"Weather Like"_s))
            word = m.captured(0).toLower();
    }
    const QString gloss = firstGloss(word);
    if (gloss.isEmpty()) {
        *saw = u"no word of the demo's dictionary in the subtitle rows; the screen read:\n"_s + pane.text;
        return false;
    }
    // The card: the entry's first English sense under the word.
    if (!clickThen(word, detailPane, gloss, {}, u"word"_s, saw))
        return false;
    // The add button: the first mark right of the card's headword, on its row (drawn grey until
    // the word is kept; the accent marks after it ask the explanation and other dictionaries).
    const QImage screen = screenshot(u"card"_s);
    const Found head = read(screen, word, { QRectF(0, 0, 1, 1), {}, false, true });
    std::optional<QPoint> plus;
    for (int x = head.box.right() + 10; head.at && x < head.box.right() + 300 && x < screen.width() && !plus; ++x)
        for (int y = head.box.top(); y <= head.box.bottom() && !plus; ++y) {
            const QColor c = screen.pixelColor(x, y);
            if (c.lightness() < 215)
                plus = QPoint(x + 6, head.box.center().y());
        }
    if (!plus) {
        *saw = u"no add button on the card of \""_s + word + u"\""_s;
        return false;
    }
    click(*plus);
    // An answer is logged as "API response", a refusal as "API failed".
    static const QRegularExpression added(u"API (?:response|failed) POST \\S+/api/v1/podcast/vocab(\\?\\S*)? status=(\\d+)"_s);
    QRegularExpressionMatch answer;
    if (!QTest::qWaitFor([&] { return (answer = added.match(QString::fromUtf8(m_appOutput))).hasMatch(); },
            stepTimeoutMs)) {
        *saw = u"adding the word reached no answer; the backend recorded:\n"_s + requests().right(1000);
        return false;
    }
    if (!answer.captured(2).startsWith(u'2')) {
        *saw = u"the backend refused the word: status "_s + answer.captured(2);
        return false;
    }
    key(u"Escape"_s);
    // The tab fetches the list and the due words again when it opens.
    const qsizetype before = requests().count(u"GET /api/v1/podcast/vocab/due"_s);
    const Where nav { QRectF(0, 0.935, 0.32, 0.065), {} }; // the tab labels alone (their icons confuse the reader)
    if (!clickThen(u"Vocabulary"_s, nav, u"Due today"_s, {}, u"vocabulary"_s, saw))
        return false;
    // Three sample words of the demo account are due, and a new word is due at once: counted
    // after a refresh (the tab asks for the due words again when it is opened again).
    // The due card sits above "My words", its count in white on the accent colour.
    const Found myWords = await(u"My words"_s, u"vocabulary"_s, { QRectF(0, 0, 0.35, 1), {} });
    if (!myWords.at) {
        *saw = u"no \"My words\" card in the Vocabulary tab; the screen read:\n"_s + myWords.text;
        return false;
    }
    const QRect w = windowFrame();
    const double cardBottom = double(myWords.box.top() - w.y()) / w.height();
    // Inside the card only (the page's ground is near white too): left of its button, below its top.
    const Where dueCard { QRectF(0.02, std::max(0.0, cardBottom - 0.16), 0.15, 0.115), {}, false, false, true };
    Found due = await(u"4 words"_s, u"vocabulary"_s, dueCard, stepTimeoutMs / 2);
    if (!due.at) {
        *saw = u"the due count is not \"4 words\" (the due list was asked for %1 times before the tab, %2 times in all); the screen read:\n"_s
                   .arg(before)
                   .arg(requests().count(u"GET /api/v1/podcast/vocab/due"_s))
            + due.text;
        return false;
    }
    // Listed under its own or its base form ("umbrellas" is kept as "umbrella").
    const QString stem = word.left(word.size() - 2);
    Found listed = await(stem, u"vocabulary"_s, {}, stepTimeoutMs / 2);
    if (!listed.at && clickThen(u"All words"_s, {}, stem, detailPane, u"word-list"_s, saw))
        listed = await(stem, u"word-list"_s);
    if (!listed.at) {
        *saw = u"the Vocabulary tab does not list \""_s + word + u"\"; the screen read:\n"_s + listed.text;
        return false;
    }
    return true;
}

bool TestProductDrive::reviewOneWord(QString *saw)
{
    // "Start review": accent words on a white pill on the accent card, which the reader misses;
    // the pill is the opaque white right of the count.
    const Found myWords = await(u"My words"_s, u"review"_s, { QRectF(0, 0, 0.35, 1), {} });
    if (!myWords.at) {
        *saw = u"no \"My words\" card in the Vocabulary tab; the screen read:\n"_s + myWords.text;
        return false;
    }
    const QRect w = windowFrame();
    const double cardBottom = double(myWords.box.top() - w.y()) / w.height();
    const QRect card(w.x() + int(w.width() * 0.14), w.y() + int(w.height() * std::max(0.0, cardBottom - 0.16)),
        int(w.width() * 0.18), int(w.height() * 0.115));
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        const QImage screen = screenshot(u"review"_s);
        qint64 sx = 0, sy = 0, n = 0;
        for (int y = card.top(); y <= card.bottom() && y < screen.height(); ++y)
            for (int x = card.left(); x <= card.right() && x < screen.width(); ++x) {
                const QColor c = screen.pixelColor(x, y);
                if (c.red() > 245 && c.green() > 245 && c.blue() > 245) {
                    sx += x;
                    sy += y;
                    ++n;
                }
            }
        if (n < 500) {
            *saw = u"no \"Start review\" button on the due card"_s;
            return false;
        }
        click(QPoint(int(sx / n), int(sy / n)));
        opened = await(u"reveal the answer"_s, u"review"_s, {}, stepTimeoutMs / 2).at.has_value();
    }
    if (!opened) {
        *saw = u"\"Start review\" did not show a card to flip"_s;
        return false;
    }
    // Flipped, the card shows its answer; the rating buttons' coloured words read poorly, so
    // "Known" is the button of the success green along the bottom of the pane.
    if (!clickThen(u"reveal the answer"_s, {}, u"Source episode"_s, detailPane, u"flip"_s, saw))
        return false;
    const qsizetype before = requests().count(u"/review\n"_s);
    const QImage screen = screenshot(u"rate"_s);
    const QRect bottom(w.x() + int(w.width() * 0.35), w.y() + int(w.height() * 0.75), int(w.width() * 0.65),
        int(w.height() * 0.25));
    qint64 gx = 0, gy = 0, gn = 0;
    for (int y = bottom.top(); y <= bottom.bottom() && y < screen.height(); ++y)
        for (int x = bottom.left(); x <= bottom.right() && x < screen.width(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (c.green() > c.red() + 8 && c.green() > c.blue() + 8) {
                gx += x;
                gy += y;
                ++gn;
            }
        }
    if (gn < 500) {
        *saw = u"no green \"Known\" button under the flipped card"_s;
        return false;
    }
    click(QPoint(int(gx / gn), int(gy / gn)));
    if (!QTest::qWaitFor([&] { return requests().count(u"/review\n"_s) > before; }, stepTimeoutMs)) {
        *saw = u"the backend recorded no rating:\n"_s + requests().right(1000);
        return false;
    }
    static const QRegularExpression rated(u"API (?:response|failed) POST \\S+/api/v1/podcast/vocab/[^/ ]+/review(\\?\\S*)? status=(\\d+)"_s);
    QRegularExpressionMatch answer;
    if (!QTest::qWaitFor([&] { return (answer = rated.match(QString::fromUtf8(m_appOutput))).hasMatch(); },
            stepTimeoutMs)
        || !answer.captured(2).startsWith(u'2')) {
        *saw = u"the rating was not accepted: status "_s + answer.captured(2);
        return false;
    }
    // Out of the review: the detail pane is empty again.
    key(u"Escape"_s);
    const QString empty = u"Select an item"_s;
    if (!await(empty, u"back"_s, detailPane, stepTimeoutMs / 2).at) {
        const Found close = await(u"x"_s, u"close"_s, { QRectF(0, 0, 1, 0.15), {}, true }, 5000);
        if (close.at)
            click(*close.at);
        if (!await(empty, u"back"_s, detailPane).at) {
            *saw = u"the review page did not close"_s;
            return false;
        }
    }
    return true;
}

bool TestProductDrive::settingsSignOutQuit(QString *saw)
{
    const Where nav { QRectF(0, 0.935, 0.32, 0.065), {} }; // the tab labels alone (their icons confuse the reader)
    // "Settings" under its icon reads poorly at times: then the tab right of "Vocabulary" (the
    // tabs are 95 px apart).
    bool inSettings = false;
    for (int attempt = 0; attempt < 3 && !inSettings; ++attempt) {
        Found tab = await(u"Settings"_s, u"settings"_s, nav, 5000);
        if (!tab.at) {
            const Found vocabulary = await(u"Vocabulary"_s, u"settings"_s, nav, 5000);
            if (vocabulary.at)
                tab.at = *vocabulary.at + QPoint(95, 0);
        }
        if (tab.at)
            click(*tab.at);
        inSettings = await(u"Theme"_s, u"settings"_s, {}, stepTimeoutMs / 4).at.has_value();
    }
    if (!inSettings) {
        *saw = u"the Settings tab did not open (no \"Theme\")"_s;
        return false;
    }
    // The theme sheet: its mode segments ("System", "Light", "Dark", equal widths), then the
    // "Color · <palette>" heading over a row of unlabelled swatches spread across the same width.
    // The tile's line also holds the mode in force ("Theme  System").
    if (!clickThen(u"Theme"_s, { QRectF(0, 0, 0.35, 1), {} }, u"Color"_s, {}, u"theme"_s, saw))
        return false;
    const Found heading = await(u"Color"_s, u"theme"_s);
    // The mode segments' small words read unreliably: the segment in force ("System" in a fresh
    // home) is the accent pill above the heading, and the three segments are equally wide, so
    // "Dark" is two pill widths right of its centre.
    Found darkMode;
    if (heading.at) {
        const QRect pill = colouredIn(
            QRect(heading.box.left() - 20, heading.box.top() - 70, 440, 66), u"theme"_s);
        if (pill.width() > 60 && pill.height() > 12) {
            darkMode.at = pill.center() + QPoint(2 * pill.width(), 0);
            darkMode.box = QRect(*darkMode.at - QPoint(pill.width() / 2, pill.height() / 2), pill.size());
        }
    }
    if (!heading.at || !darkMode.at) {
        *saw = u"no \"Color\" heading or no mode segments above it in the theme sheet; the screen read:\n"_s
            + heading.text;
        return false;
    }
    // The second swatch of five is Sakura Pink; the heading names the palette chosen.
    const double rowWidth = (darkMode.at->x() - heading.box.left()) * 6.0 / 5.0;
    const QPoint sakura(heading.box.left() + 24 + int((rowWidth - 48) / 4), heading.box.bottom() + 36);
    bool chosen = false;
    for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
        click(sakura);
        chosen = await(u"Sakura Pink"_s, u"palette"_s, { QRectF(0, 0, 1, 1), u"Color"_s }, 10000).at.has_value();
    }
    if (!chosen) {
        *saw = u"the second swatch did not choose \"Sakura Pink\""_s;
        return false;
    }
    click(*darkMode.at);
    // Dark mode: the window's ground turns dark (a corner of the list pane, away from text).
    const bool dark = QTest::qWaitFor([this] {
        const QRect w = windowFrame();
        const QColor c = screenshot(u"dark"_s).pixelColor(w.x() + 6, w.bottom() - 6);
        QFile::remove(shotDir + u'/' + m_currentStep + u'-' + QString::number(m_shotCount--) + u"-dark.png"_s);
        return c.isValid() && c.lightness() < 90;
    }, stepTimeoutMs);
    screenshot(u"dark"_s);
    if (!dark) {
        *saw = u"the window did not turn dark"_s;
        return false;
    }
    const QString config = configText();
    if (!config.contains(u"sakura"_s, Qt::CaseInsensitive)) {
        *saw = u"the palette chosen is not in the settings kept:\n"_s + config.right(1500);
        return false;
    }
    key(u"Escape"_s);
    // Sign out is the list's last tile, under "About", in the error red: its words read poorly
    // on the dark ground, so it is the red below "About" once the list is scrolled to its end.
    Found tile;
    const Where listAbove { QRectF(0, 0, 0.35, 0.9), {} }; // the list, not the tab bar over it
    for (int scroll = 0; scroll < 6 && !tile.at; ++scroll) {
        const QRect w = windowFrame();
        run(u"xdotool"_s, { u"mousemove"_s, QString::number(w.x() + w.width() / 5), QString::number(w.center().y()),
                              u"click"_s, u"--repeat"_s, u"5"_s, u"5"_s });
        const Found about = await(u"About"_s, u"sign-out"_s, listAbove, 3000);
        if (!about.at) {
            tile.text = about.text;
            continue;
        }
        const QRect red = colouredIn(
            QRect(w.x() + 8, about.box.bottom() + 12, int(w.width() * 0.35) - 16, 90), u"sign-out"_s, 60);
        if (!red.isEmpty())
            tile.at = red.center();
    }
    if (!tile.at) {
        *saw = u"no red \"Sign out\" under \"About\" in Settings; the screen read:\n"_s + tile.text;
        return false;
    }
    click(*tile.at);
    const Found question = await(u"want to sign out"_s, u"confirm"_s);
    if (!question.at) {
        *saw = u"signing out asked nothing; the screen read:\n"_s + question.text;
        return false;
    }
    // The confirm button: white words on the error red, right of "Cancel" under the question
    // (the dialog's small words on the dark ground read poorly): the red pill there.
    // The dialog stays inside the list pane (the detail pane's icons under the shade are no part of it).
    QRect confirm;
    const QRect pane = windowFrame();
    const int paneRight = pane.x() + int(pane.width() * 0.35);
    (void)QTest::qWaitFor([&] {
        confirm = colouredIn(QRect(question.box.center().x(), question.box.bottom() + 4,
                                 paneRight - question.box.center().x(), 70),
            u"confirm"_s);
        return !confirm.isEmpty();
    }, stepTimeoutMs / 4);
    if (confirm.isEmpty()) {
        *saw = u"no red \"Sign out\" button under the sign-out question"_s;
        return false;
    }
    click(confirm.center());
    if (!QTest::qWaitFor([this] { return m_appOutput.contains("Auth logout succeeded"); }, stepTimeoutMs)) {
        *saw = u"the app did not report signing out"_s;
        return false;
    }
    // What closing does, chosen in Settings: "Quit App". (A window manager's close of a fresh
    // home should ask the same, but under this bare X server no question comes.)
    const Where settingsList { QRectF(0, 0, 0.35, 0.9), {} };
    const Where quitOption { QRectF(0, 0, 1, 1), {}, true };
    // The picker's small words read best with the Chinese model (as the language picker's).
    const QRect frame = windowFrame();
    const QRect listPane(frame.x(), frame.y(), int(frame.width() * 0.35), frame.height());
    bool quitChosen = false;
    for (int attempt = 0; attempt < 3 && !quitChosen; ++attempt) {
        if (!clickText(u"When Closing Window"_s, u"close-setting"_s, saw, settingsList))
            return false;
        std::optional<QPoint> option;
        (void)QTest::qWaitFor([&] {
            for (const TextLine &line : readChinese(screenshot(u"close-setting"_s), listPane))
                if (QString(line.text).remove(u' ').compare(u"QuitApp"_s, Qt::CaseInsensitive) == 0)
                    option = line.box.center();
            return option.has_value();
        }, stepTimeoutMs / 2);
        if (option)
            click(*option);
        quitChosen = QTest::qWaitFor(
            [this] { return configText().contains(u"window_close.behavior.v1\":\"quit"_s); }, 10000);
    }
    if (!quitChosen) {
        *saw = u"choosing \"Quit App\" for closing the window was not kept:\n"_s + configText().right(800);
        return false;
    }
    return true;
}

// The window closed as a window manager closes it; with "Quit App" chosen the program ends.
bool TestProductDrive::closeQuitsTheProgram(QString *saw)
{
    const Where quitOption { QRectF(0, 0, 1, 1), {}, true };
    closeMainWindow();
    const auto ended = [this] { return m_app.state() == QProcess::NotRunning; };
    // With "Quit App" chosen nothing is asked; a question would offer it.
    Found ask;
    if (!QTest::qWaitFor(ended, 5000)) {
        ask = await(u"Quit App"_s, u"close"_s, quitOption, 5000);
        if (ask.at && !ended())
            click(*ask.at);
    }
    // The wait answers false for a program that has already ended, so the state decides.
    if (!ended() && !m_app.waitForFinished(stepTimeoutMs)) {
        *saw = u"the program did not end after closing its window"_s + (ask.at ? u" and choosing Quit App"_s : u""_s);
        return false;
    }
    // Nothing it started is left: no process runs with this drive's home but the keyring.
    QStringList left;
    const bool gone = QTest::qWaitFor([&] {
        left = processesOfHome();
        return left.isEmpty();
    }, stepTimeoutMs / 2);
    if (!gone) {
        *saw = u"processes left behind: "_s + left.join(u", "_s);
        return false;
    }
    return true;
}

// The notes the app reports saved (each save of a line or of an explanation is one POST).
qsizetype TestProductDrive::notesSaved() const
{
    static const QRegularExpression saved(u"API response POST \\S+/api/v1/podcast/notes(\\?\\S*)? status=2\\d\\d"_s);
    qsizetype count = 0;
    for (auto it = saved.globalMatch(QString::fromUtf8(m_appOutput)); it.hasNext(); it.next())
        ++count;
    return count;
}

// The annotation dialog a save asks first: the annotation typed, then its coloured "Save"
// (white words on the accent, below the field's counter and flush with its right edge; the
// words beside it, on a shade, do not always read); the app must report the note saved.
bool TestProductDrive::saveAnnotation(const QString &annotation, const QString &shotName, QString *saw)
{
    const qsizetype before = notesSaved();
    // Its title, in the largest type (a tooltip of the same words may still show), then its
    // body read enlarged: field and counter (the content is 360 px wide under the title).
    const Found title = await(u"Save as note"_s, shotName, { QRectF(0, 0, 1, 1), {}, false, true });
    if (!title.at) {
        *saw = u"no annotation dialog (no \"Save as note\" title); the screen read:\n"_s + title.text;
        return false;
    }
    const QRect body(title.box.left() - 10, title.box.bottom(), 380, 140);
    const Where dialog { areaOf(body), {} };
    const Found counter = await(u"/500"_s, shotName, dialog, stepTimeoutMs / 4);
    if (!counter.at) {
        *saw = u"no annotation dialog (no \"0/500\" counter under \"Save as note\"); it read:\n"_s + counter.text;
        return false;
    }
    // The field takes the keys once the dialog is up.
    type(annotation);
    if (!await(annotation, shotName, dialog, stepTimeoutMs / 2).at) {
        *saw = u"the annotation typed does not show in the dialog"_s;
        return false;
    }
    const QRect save = colouredIn(QRect(counter.box.right() - 110, counter.box.bottom() + 6, 120, 60), shotName);
    if (save.isEmpty()) {
        *saw = u"no coloured \"Save\" under the annotation's counter"_s;
        return false;
    }
    click(save.center());
    if (!QTest::qWaitFor([&] { return notesSaved() > before; }, stepTimeoutMs)) {
        *saw = u"the note \""_s + annotation + u"\" was not saved; the backend recorded:\n"_s + requests().right(800);
        return false;
    }
    return true;
}

bool TestProductDrive::noteAndExplanation(QString *saw)
{
    // Back to the episode's subtitles: the Discover tab keeps its pages, the player is paused
    // on the marked row, which carries the line's actions (explain, loop, copy, note; icons
    // only, 44 px each, at the row's top right).
    const Where nav { QRectF(0, 0.935, 0.32, 0.065), {} };
    std::optional<QRect> row;
    QImage screen;
    for (int attempt = 0; attempt < 3 && !row; ++attempt) {
        if (!clickTab(u"Discover"_s, -95, saw))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!(row = currentRow(screen = screenshot(u"row"_s))) && clock.elapsed() < stepTimeoutMs / 3)
            QTest::qWait(200);
    }
    if (!row) {
        *saw = u"no marked subtitle row back in the Discover tab; the screen read:\n"_s
            + read(screenshot(u"row"_s), {}, detailPane).text;
        return false;
    }
    // The line marked: the transcript's sentence its words match.
    QString rowText;
    for (const auto &line : m_recognizer.recognize(screen.copy(*row), TesseractTextRecognizer::Level::Accurate)
                                .value_or(QList<ScreenTextRecognition::RecognizedLine>()))
        rowText += line.text + u' ';
    QString sentence;
    for (const Sentence &s : sentences(u"02-rainy-day"_s))
        if (sentence.isEmpty() && sameWords(rowText, s.text))
            sentence = s.text;
    if (sentence.isEmpty()) {
        *saw = u"the marked row reads \""_s + rowText.simplified() + u"\", no sentence of the episode"_s;
        return false;
    }
    // The row's right edge: where its tint ends, a little below its top (past the rounded corner).
    const QRect w = windowFrame();
    int rowRight = -1;
    for (int x = std::min(w.right(), screen.width() - 1); x > row->left() && rowRight < 0; --x)
        if (highlightTint(screen.pixelColor(x, row->top() + 10)))
            rowRight = x;
    if (rowRight < 0) {
        *saw = u"the marked row's right edge was not found"_s;
        return false;
    }
    const QPoint noteAt(rowRight - 26, row->top() + 20);
    const QPoint explainAt(rowRight - 26 - 3 * 44, row->top() + 20);

    auto place = [](const QString &what, QPoint at, bool named) -> QString {
        return u"; the "_s + what + u" was clicked at (%1, %2), "_s.arg(at.x()).arg(at.y())
            + (named ? u"its tooltip read"_s : u"no tooltip read there"_s);
    };
    // 1. The line saved as a note.
    const bool noteNamed = hoverFor(noteAt, u"Save as note"_s, u"note-action"_s);
    click(noteAt);
    const QString lineNote = u"drive line note"_s;
    if (!saveAnnotation(lineNote, u"note-dialog"_s, saw)) {
        *saw += place(u"row's note mark"_s, noteAt, noteNamed);
        return false;
    }

    // 2. Its explanation: the sheet, the answer streamed from the backend (for the native
    // language, Chinese in a fresh home: the sentence's meaning, then its three longest words of
    // the dictionary with their senses, as the demo answers).
    const bool explainNamed = hoverFor(explainAt, u"Explain"_s, u"explain-action"_s);
    click(explainAt);
    const Found subject = await(u"Whole sentence"_s, u"explain"_s);
    if (!subject.at) {
        *saw = u"the explanation sheet did not open (no \"Whole sentence\"); the screen read:\n"_s + subject.text
            + place(u"row's explain mark"_s, explainAt, explainNamed);
        return false;
    }
    if (!awaitRequest(u"POST /api/v1/podcast/explanations"_s)) {
        *saw = u"the backend recorded no explanation request:\n"_s + requests().right(800);
        return false;
    }
    QStringList keyWords;
    {
        QSet<QString> known;
        QFile tsv(QStringLiteral(MERLOWAVE_SOURCE_DIR "/demo/content/dictionary.tsv"));
        if (tsv.open(QIODevice::ReadOnly))
            for (const QByteArray &line : tsv.readAll().split('\n'))
                known.insert(QString::fromUtf8(line.left(line.indexOf('\t'))).toLower());
        static const QRegularExpression wordPattern(u"[A-Za-z]+(?:'[A-Za-z]+)*"_s);
        QStringList words;
        for (auto it = wordPattern.globalMatch(sentence); it.hasNext();)
            words << it.next().captured();
        std::stable_sort(words.begin(), words.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        for (const QString &word : words)
            if (keyWords.size() < 3 && known.contains(word.toLower()) && !keyWords.contains(word.toLower()))
                keyWords << word.toLower();
    }
    const QRect sheet(subject.box.left() - 180, subject.box.top() - 40, 600, w.bottom() - subject.box.top() + 40);
    // Done when it reads the same twice (the save is refused while the answer streams).
    QString answer, previous;
    const bool answered = QTest::qWaitFor([&] {
        QString all;
        for (const TextLine &line : readChinese(screenshot(u"explain"_s), sheet))
            all += line.text;
        all.remove(QRegularExpression(u"\\s"_s));
        previous = std::exchange(answer, all);
        const qsizetype at = all.indexOf(u"关键词"_s);
        if (!all.contains(u"这句话的意思是"_s) || at < 0)
            return false;
        // A word may be misread: most of them.
        const QString tail = all.mid(at).toLower();
        const auto found = std::count_if(keyWords.begin(), keyWords.end(), [&](const QString &k) { return tail.contains(k); });
        return !keyWords.isEmpty() && found >= std::min<qsizetype>(2, keyWords.size()) && answer == previous;
    }, stepTimeoutMs);
    if (!answered) {
        *saw = u"the explanation of \""_s + sentence + u"\" did not show its meaning and key words ("_s
            + keyWords.join(u", "_s) + u"); the sheet read:\n"_s + answer;
        return false;
    }
    // Saved from the sheet: its bookmark, the first mark right of the subject on the header's
    // line (the close mark follows it).
    std::optional<QPoint> bookmark;
    {
        const QImage shot = screenshot(u"explain-save"_s);
        for (int x = subject.box.right() + 12; x < subject.box.right() + 700 && x < shot.width() && !bookmark; ++x)
            for (int y = subject.at->y() - 8; y <= subject.at->y() + 8 && !bookmark; ++y)
                if (shot.pixelColor(x, y).lightness() < 200)
                    bookmark = QPoint(x + 6, subject.at->y());
    }
    if (!bookmark) {
        *saw = u"no mark right of the explanation's subject"_s;
        return false;
    }
    const bool saveNamed = hoverFor(*bookmark, u"Save as note"_s, u"explain-save"_s);
    click(*bookmark);
    const QString explainedNote = u"drive explained note"_s;
    if (!saveAnnotation(explainedNote, u"explain-note-dialog"_s, saw)) {
        *saw += place(u"sheet's save mark"_s, *bookmark, saveNamed);
        return false;
    }
    key(u"Escape"_s);
    if (!QTest::qWaitFor([&] { return !read(screenshot(u"explain-closed"_s), u"Whole sentence"_s, {}).at; },
            stepTimeoutMs / 2)) {
        *saw = u"the explanation sheet stayed open after Escape"_s;
        return false;
    }

    // 3. The notes list (the Vocabulary tab's "Notes", the segment right of "Words") shows both.
    // The segments' words read unreliably: "Words", in force, is the accent pill under the
    // page's title, and "Notes" is one pill width right of it.
    const Where listPane { QRectF(0, 0, 0.35, 1), {} };
    if (!clickThen(u"Vocabulary"_s, nav, u"My words"_s, listPane, u"vocabulary"_s, saw))
        return false;
    bool listed = false;
    for (int attempt = 0; attempt < 3 && !listed; ++attempt) {
        const Found title = await(u"Vocabulary"_s, u"notes"_s, { QRectF(0, 0, 0.35, 0.2), {}, false, true });
        const QRect pill = title.at ? colouredIn(QRect(title.box.left() - 10, title.box.bottom() + 2, 300, 50), u"notes"_s)
                                    : QRect();
        if (pill.width() < 30) {
            *saw = u"no \"Words\" segment under the Vocabulary title; the screen read:\n"_s + title.text;
            return false;
        }
        click(pill.center() + QPoint(pill.width(), 0));
        listed = await(explainedNote, u"notes"_s, listPane, stepTimeoutMs / 3).at.has_value();
    }
    if (!listed) {
        *saw = u"the notes list does not show \""_s + explainedNote + u"\""_s;
        return false;
    }
    const Found both = await(lineNote, u"notes"_s, listPane);
    if (!both.at) {
        *saw = u"the notes list does not show \""_s + lineNote + u"\"; it read:\n"_s + both.text;
        return false;
    }
    if (!both.text.contains(sentence.left(20), Qt::CaseInsensitive) && !sameWords(both.text, sentence)) {
        *saw = u"the notes list does not show the line \""_s + sentence + u"\"; it read:\n"_s + both.text;
        return false;
    }
    return true;
}

bool TestProductDrive::clickTab(const QString &label, int fromVocabulary, QString *saw)
{
    const Where nav { QRectF(0, 0.935, 0.32, 0.065), {} }; // the labels alone (their icons confuse the reader)
    Found tab = await(label, u"tab"_s, nav, 5000);
    if (!tab.at) {
        const Found vocabulary = await(u"Vocabulary"_s, u"tab"_s, nav, 5000);
        if (vocabulary.at)
            tab.at = *vocabulary.at + QPoint(fromVocabulary, 0);
        else
            tab.text = vocabulary.text;
    }
    if (!tab.at) {
        *saw = u"no \""_s + label + u"\" tab (nor \"Vocabulary\") in the tab bar; it read:\n"_s + tab.text;
        return false;
    }
    click(*tab.at);
    return true;
}

bool TestProductDrive::openSettingsTab(QString *saw)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (clickTab(u"Settings"_s, 95, saw) && await(u"App language"_s, u"settings"_s, {}, stepTimeoutMs / 4).at)
            return true;
    }
    *saw = u"the Settings tab did not open (no \"App language\")"_s;
    return false;
}

bool TestProductDrive::switchAppLanguage(QString *saw)
{
    if (!openSettingsTab(saw))
        return false;
    const Where list { QRectF(0, 0, 0.35, 1), {} };
    const QRect w = windowFrame();
    const QRect listPane(w.x(), w.y(), int(w.width() * 0.35), w.height());
    // The picker lists "System", "简体中文", "English", "日本語", each in its own language.
    // ("English" alone on its line: the player bar's show is "Everyday English Walks".)
    const Where englishOption { QRectF(0, 0, 1, 1), {}, true };
    if (!clickThen(u"App language"_s, list, u"English"_s, englishOption, u"language"_s, saw))
        return false;
    std::optional<QPoint> chinese;
    QString options;
    (void)QTest::qWaitFor([&] {
        options.clear();
        for (const TextLine &line : readChinese(screenshot(u"language"_s), listPane)) {
            options += line.text + u'\n';
            if (QString(line.text).remove(u' ').contains(u"简体中文"_s))
                chinese = line.box.center();
        }
        return chinese.has_value();
    }, stepTimeoutMs);
    if (!chinese) {
        *saw = u"no \"简体中文\" in the language picker; it read:\n"_s + options;
        return false;
    }
    click(*chinese);
    // The whole window in Chinese: the English label is gone, its Chinese one reads, and the
    // choice is kept for the account.
    static const QRegularExpression keptChinese(u"app_locale\\.v2\\.[^\"=]*[\"=:]+\\s*\"?zh"_s);
    std::optional<QPoint> tile;
    QString seen;
    const bool switched = QTest::qWaitFor([&] {
        const QImage shot = screenshot(u"chinese"_s);
        if (read(shot, u"App language"_s, list).at)
            return false;
        seen.clear();
        for (const TextLine &line : readChinese(shot, listPane)) {
            seen += line.text + u'\n';
            if (QString(line.text).remove(u' ').contains(u"应用语言"_s))
                tile = line.box.center();
        }
        return tile.has_value() && keptChinese.match(configText()).hasMatch();
    }, stepTimeoutMs);
    if (!switched) {
        *saw = u"after choosing 简体中文 the settings do not read \"应用语言\" (or the choice is not kept):\n"_s + seen
            + u"\nsettings kept:\n"_s + configText().right(800);
        return false;
    }
    // Back to English, so the later steps read: the picker's "English" is the same in every
    // language (read with the Chinese model, which reads the picker's other lines too).
    bool back = false;
    for (int attempt = 0; attempt < 3 && !back; ++attempt) {
        click(*tile);
        std::optional<QPoint> english;
        (void)QTest::qWaitFor([&] {
            for (const TextLine &line : readChinese(screenshot(u"language"_s), listPane))
                if (QString(line.text).remove(u' ').compare(u"English"_s, Qt::CaseInsensitive) == 0)
                    english = line.box.center();
            return english.has_value();
        }, stepTimeoutMs / 2);
        if (!english)
            continue;
        click(*english);
        back = await(u"App language"_s, u"english"_s, list, stepTimeoutMs / 3).at.has_value();
    }
    static const QRegularExpression keptEnglish(u"app_locale\\.v2\\.[^\"=]*[\"=:]+\\s*\"?en"_s);
    if (!back || !keptEnglish.match(configText()).hasMatch()) {
        *saw = u"switching back to English did not bring \"App language\" back (or was not kept):\n"_s
            + configText().right(800);
        return false;
    }
    return true;
}

// The Settings tab's "Dictionary" page (the imported dictionaries, the sources, screen lookup).
bool TestProductDrive::openDictionarySettings(QString *saw)
{
    const Where nav { QRectF(0, 0.935, 0.32, 0.065), {} }; // the tab labels alone
    const Where list { QRectF(0, 0, 0.35, 1), {} };
    bool inSettings = false;
    for (int attempt = 0; attempt < 3 && !inSettings; ++attempt) {
        Found tab = await(u"Settings"_s, u"settings"_s, nav, 5000);
        if (!tab.at) {
            // "Settings" under its icon reads poorly at times: the tab right of "Vocabulary".
            const Found vocabulary = await(u"Vocabulary"_s, u"settings"_s, nav, 5000);
            if (vocabulary.at)
                tab.at = *vocabulary.at + QPoint(95, 0);
        }
        if (tab.at)
            click(*tab.at);
        inSettings = await(u"Dictionary"_s, u"settings"_s, list, stepTimeoutMs / 4).at.has_value();
    }
    if (!inSettings) {
        *saw = u"the Settings tab did not open (no \"Dictionary\" in its list)"_s;
        return false;
    }
    return clickThen(u"Dictionary"_s, list, u"Import MDict"_s, detailPane, u"dictionary"_s, saw);
}

// Paused, so the subtitle list stays where it is scrolled to: the clock read twice, 1.5 s apart.
bool TestProductDrive::pausedNow(QString *saw)
{
    static const QRegularExpression clockText(u"(\\d+:\\d\\d) */"_s);
    const Where barArea { QRectF(0.35, 0.88, 0.65, 0.12), {} };
    const QString before = clockText.match(read(screenshot(u"clock"_s), {}, barArea).text).captured(1);
    QTest::qWait(1500);
    const QString now = clockText.match(read(screenshot(u"clock"_s), {}, barArea).text).captured(1);
    if (!now.isEmpty() && now == before)
        return true;
    return pausePlayer(saw);
}

bool TestProductDrive::dictionaryFromZip(QString *saw)
{
    // A ZIP of a small English dictionary of the shared test files, made here; its entry for
    // "apple" (a word of the first episode) reads "A fruit that grows on trees." where the demo's
    // own dictionary says "a round fruit with red or green skin".
    const QString mdx = TestSupport::testdata(u"mdict/mdictutils/out1.mdx"_s);
    const QString zip = m_root.filePath(u"dictionary.zip"_s);
    QProcess zipper;
    zipper.setProcessChannelMode(QProcess::MergedChannels);
    zipper.start(u"python3"_s,
        { u"-c"_s,
            u"import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    z.write(sys.argv[1], 'out1.mdx')\n"_s,
            mdx, zip });
    if (!zipper.waitForFinished(30000) || zipper.exitCode() != 0 || !QFileInfo::exists(zip)) {
        *saw = u"could not make the ZIP of "_s + mdx + u": "_s + QString::fromUtf8(zipper.readAll());
        return false;
    }
    if (!openDictionarySettings(saw))
        return false;
    if (!clickThen(u"Import MDict"_s, detailPane, u"Choose Local Files"_s, {}, u"import"_s, saw))
        return false;
    // The picker is Qt's own dialog: Ctrl+L opens its path field, Return there accepts a file.
    if (!clickThen(u"Choose Local Files"_s, {}, u"Filter"_s, {}, u"picker"_s, saw)) {
        if (m_app.state() != QProcess::Running)
            *saw = u"the program ended when the file picker opened"_s;
        return false;
    }
    // The dictionary's title is "Title [2026-04-04]" (its header's, as it stands).
    const QString title = u"2026-04-04"_s;
    Found row;
    for (int attempt = 0; attempt < 3 && !row.at; ++attempt) {
        if (read(screenshot(u"picker"_s), u"Filter"_s, {}).at) {
            key(u"ctrl+l"_s);
            key(u"ctrl+a"_s);
            type(zip);
            screenshot(u"path"_s);
            key(u"Return"_s);
        }
        row = await(title, u"imported"_s, detailPane, stepTimeoutMs / 2);
    }
    if (!row.at) {
        *saw = u"the imported dictionary is not listed; the screen read:\n"_s + row.text;
        return false;
    }
    // A tap selects it: the card looks words up in it from now on (kept in the app's store).
    const QString store = m_root.path() + u"/home/data/Merlowave/Merlowave/merlowave_store.json"_s;
    auto source = [&store] {
        QFile f(store);
        return f.open(QIODevice::ReadOnly)
            ? QJsonDocument::fromJson(f.readAll()).object().value(u"dictionary.source.v3"_s).toString()
            : QString();
    };
    bool selected = false;
    for (int attempt = 0; attempt < 3 && !selected; ++attempt) {
        if (!clickText(title, u"select"_s, saw, detailPane))
            return false;
        selected = QTest::qWaitFor([&] { return source() == u"mdict"_s; }, stepTimeoutMs / 4);
    }
    if (!selected) {
        *saw = u"tapping the dictionary did not select it (the dictionary source kept is \""_s + source()
            + u"\")"_s;
        return false;
    }
    // The first episode's "apple cake" row: its episode page, paused, the list scrolled to it.
    const Where nav { QRectF(0, 0.935, 0.32, 0.065), {} };
    const Where tabs { detailPane.area, u"Shownote"_s };
    bool inDiscover = false;
    for (int attempt = 0; attempt < 3 && !inDiscover; ++attempt) {
        Found tab = await(u"Discover"_s, u"discover"_s, nav, 5000);
        if (!tab.at) {
            // Its label under the icon reads poorly at times: the tab left of "Vocabulary".
            const Found vocabulary = await(u"Vocabulary"_s, u"discover"_s, nav, 5000);
            if (vocabulary.at)
                tab.at = *vocabulary.at - QPoint(95, 0);
        }
        if (tab.at)
            click(*tab.at);
        inDiscover = await(u"A Cup of Coffee"_s, u"discover"_s, { QRectF(0, 0, 0.35, 1), {} }, stepTimeoutMs / 4)
                         .at.has_value();
    }
    if (!inDiscover) {
        *saw = u"the Discover tab did not show \"A Cup of Coffee\""_s;
        return false;
    }
    if (!read(screenshot(u"episode"_s), u"Subtitles"_s, tabs).at
        || !read(screenshot(u"episode"_s), u"A Cup of Coffee"_s, { QRectF(0.35, 0, 0.65, 0.06), {} }).at) {
        if (!clickThen(u"A Cup of Coffee"_s, { QRectF(0, 0, 0.35, 1), {} }, u"Subtitles"_s, tabs, u"episode"_s, saw))
            return false;
    }
    if (!clickText(u"Subtitles"_s, u"episode"_s, saw, tabs))
        return false;
    const Found play = await(u"Play episode"_s, u"subtitles"_s, detailPane, 5000);
    if (play.at)
        click(*play.at);
    if (!await(u"0:"_s, u"subtitles"_s, detailPane).at) {
        *saw = u"the first episode's subtitle rows do not show"_s;
        return false;
    }
    if (!pausedNow(saw))
        return false;
    static const QRegularExpression rowTime(u"^\\s*(\\d+):(\\d\\d)\\s*$"_s, QRegularExpression::MultilineOption);
    const int appleSecond = 42;
    const Where appleRow { detailPane.area, u"cake"_s };
    const QRect w = windowFrame();
    const QPoint listMiddle(w.x() + int(w.width() * 0.67), w.y() + w.height() / 2);
    Found apple;
    for (int scroll = 0; scroll < 40 && !apple.at; ++scroll) {
        const Found pane = read(screenshot(u"scroll"_s), u"apple"_s, appleRow);
        if (pane.at) {
            apple = pane;
            break;
        }
        // One wheel step towards the row (the rows show their start times).
        int first = -1;
        for (auto m = rowTime.globalMatch(pane.text); m.hasNext();) {
            const auto t = m.next();
            first = t.captured(1).toInt() * 60 + t.captured(2).toInt();
            break;
        }
        run(u"xdotool"_s, { u"mousemove"_s, QString::number(listMiddle.x()), QString::number(listMiddle.y()),
                              u"click"_s, first >= 0 && first < appleSecond ? u"5"_s : u"4"_s });
    }
    if (!apple.at || !clickText(u"apple"_s, u"apple"_s, saw, appleRow)) {
        *saw = u"no \"apple cake\" row found in the first episode's subtitles"_s;
        return false;
    }
    const QString entry = u"fruit that grows"_s;
    const Found card = await(entry, u"card"_s);
    if (!card.at) {
        *saw = u"the card of \"apple\" does not show the imported dictionary's entry (\"A fruit that grows on trees.\"); the screen read:\n"_s
            + card.text;
        return false;
    }
    key(u"Escape"_s);
    return true;
}

// The lookup panel: a window of the program 400 px wide, other than the main window.
std::optional<QRect> TestProductDrive::lookupPanel() const
{
    const QStringList ids = run(
        u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(m_app.processId()) })
                                .split(u'\n', Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        QHash<QString, int> v;
        for (const QString &line : run(u"xdotool"_s, { u"getwindowgeometry"_s, u"--shell"_s, id }).split(u'\n'))
            v.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        if (v.value(u"WIDTH"_s) == 400 && v.value(u"HEIGHT"_s) >= 120)
            return QRect(v.value(u"X"_s), v.value(u"Y"_s), v.value(u"WIDTH"_s), v.value(u"HEIGHT"_s));
    }
    return std::nullopt;
}

bool TestProductDrive::screenLookupCard(QString *saw)
{
    // The built-in dictionary again (an imported one may be selected), screen lookup on with
    // enhanced lookup (the other window has no accessibility text, only pixels).
    if (!openDictionarySettings(saw))
        return false;
    if (const Found tile = await(u"ECDICT"_s, u"sources"_s, detailPane, 5000); tile.at)
        click(*tile.at);
    const QString configured = u"Screen lookup configure active=1 enhanced=1"_s;
    // The tile, not the section's title above it (in smaller type).
    const Where tiles { detailPane.area, {}, false, true };
    for (int attempt = 0; attempt < 3 && !m_appOutput.contains(configured.toUtf8()); ++attempt) {
        if (!read(screenshot(u"screen-lookup"_s), u"Enhanced Lookup"_s, tiles).at
            && !clickText(u"Screen Lookup"_s, u"screen-lookup"_s, saw, tiles))
            return false;
        if (!clickText(u"Enhanced Lookup"_s, u"enhanced"_s, saw, tiles))
            return false;
        (void)QTest::qWaitFor([&] { return m_appOutput.contains(configured.toUtf8()); }, stepTimeoutMs / 2);
    }
    if (!m_appOutput.contains(configured.toUtf8())) {
        *saw = u"turning screen lookup and enhanced lookup on did not arm the hot key (no \""_s + configured
            + u"\" in the app's log)"_s;
        return false;
    }
    // The other application, below the main window.
    m_sentence.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_sentence.start(QCoreApplication::applicationFilePath(), { u"--sentence"_s });
    if (!m_sentence.waitForReadyRead(20000)) {
        *saw = u"the window with the sentence did not show"_s;
        return false;
    }
    const QStringList ready = QString::fromUtf8(m_sentence.readLine()).trimmed().split(u' ');
    const QPoint word(ready.value(1).toInt(), ready.value(2).toInt());
    const QString gloss = firstGloss(lookupWord);
    run(u"xdotool"_s, { u"mousemove"_s, QString::number(word.x()), QString::number(word.y()) });
    key(u"ctrl+alt+d"_s);
    // The panel shows, then fills with the entry. A press while no panel shows is repeated now
    // and then (the first read of a busy machine is slow; a read in progress ignores a press).
    QString text;
    QElapsedTimer sincePress;
    sincePress.start();
    const bool shown = QTest::qWaitFor([&] {
        const std::optional<QRect> panel = lookupPanel();
        if (!panel) {
            if (sincePress.elapsed() > 20000) {
                key(u"ctrl+alt+d"_s);
                sincePress.restart();
            }
            return false;
        }
        const QImage screen = screenshot(u"panel"_s);
        text.clear();
        for (const auto &line : m_recognizer.recognize(screen.copy(*panel), TesseractTextRecognizer::Level::Accurate)
                                    .value_or(QList<ScreenTextRecognition::RecognizedLine>()))
            text += line.text + u'\n';
        return text.contains(lookupWord, Qt::CaseInsensitive) && text.contains(gloss, Qt::CaseInsensitive);
    }, 3 * stepTimeoutMs);
    if (!shown) {
        if (lookupPanel())
            *saw = u"the lookup panel does not show \""_s + lookupWord + u"\" with \""_s + gloss + u"\"; it read:\n"_s
                + text;
        else
            *saw = u"no lookup panel after the hot key over \""_s + lookupWord + u"\""_s;
        return false;
    }
    // Escape closes it; the other window goes, and screen lookup is off again for the steps after.
    key(u"Escape"_s);
    if (!QTest::qWaitFor([this] { return !lookupPanel(); }, stepTimeoutMs / 2)) {
        *saw = u"Escape did not close the lookup panel"_s;
        return false;
    }
    m_sentence.terminate();
    m_sentence.waitForFinished(10000);
    const qsizetype offBefore = m_appOutput.count("Screen lookup configure active=0");
    if (!clickText(u"Screen Lookup"_s, u"screen-lookup-off"_s, saw, tiles))
        return false;
    if (!QTest::qWaitFor([&] { return m_appOutput.count("Screen lookup configure active=0") > offBefore; },
            stepTimeoutMs / 2)) {
        *saw = u"screen lookup did not turn off"_s;
        return false;
    }
    return true;
}

QString TestProductDrive::configText() const
{
    // The settings' files: the config folder, and the store and preferences in the data folder.
    QString all;
    for (const QString &folder : { u"/home/config"_s, u"/home/data/Merlowave"_s }) {
        QDirIterator it(m_root.path() + folder, { u"*.json"_s, u"*.ini"_s, u"*.conf"_s }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next();
            QFile f(name);
            if (!name.contains(u"/mdict/"_s) && f.size() < 1 << 20 && f.open(QIODevice::ReadOnly))
                all += QString::fromUtf8(f.readAll()) + u'\n';
        }
    }
    return all;
}

QStringList TestProductDrive::processesOfHome() const
{
    QStringList found;
    const QByteArray home = "HOME=" + QFile::encodeName(m_root.path() + u"/home"_s);
    for (const QString &pid : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (!number || id == m_keyring.processId())
            continue;
        QFile environ(u"/proc/"_s + pid + u"/environ"_s);
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        if (!environ.readAll().split('\0').contains(home))
            continue;
        QFile cmd(u"/proc/"_s + pid + u"/cmdline"_s);
        const QByteArray name = cmd.open(QIODevice::ReadOnly) ? cmd.readAll().split('\0').value(0) : QByteArray();
        found << pid + u' ' + QString::fromLocal8Bit(name);
    }
    return found;
}

// WM_DELETE_WINDOW to the program's largest window, as a window manager sends it.
void TestProductDrive::closeMainWindow()
{
    const QStringList ids = run(u"xdotool"_s,
        { u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(m_app.processId()) })
                                .split(u'\n', Qt::SkipEmptyParts);
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        return;
    }
    auto atom = [x](const char *name) {
        xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return a;
    };
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t remove = atom("WM_DELETE_WINDOW");
    quint32 best = 0;
    int bestArea = 0;
    for (const QString &id : ids) {
        const quint32 window = id.toUInt();
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
        if (g && g->width * g->height > bestArea) {
            bestArea = g->width * g->height;
            best = window;
        }
        free(g);
    }
    if (best) {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = best;
        event.type = protocols;
        event.data.data32[0] = remove;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Checked, so the server has taken it before the connection ends: a request still
        // queued when the connection closes may be dropped.
        const xcb_void_cookie_t sent = xcb_send_event_checked(
            x, 0, best, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        free(xcb_request_check(x, sent));
    }
    xcb_disconnect(x);
}

QList<TestProductDrive::Sentence> TestProductDrive::sentences(const QString &episode) const
{
    QList<Sentence> out;
    QFile f(m_demo + u"/files/transcripts/"_s + episode + u".en.json"_s);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QJsonValue &v : QJsonDocument::fromJson(f.readAll()).array()) {
        const QJsonObject o = v.toObject();
        out.append({ o.value(u"start_ms"_s).toInt(), o.value(u"end_ms"_s).toInt(), o.value(u"text"_s).toString() });
    }
    return out;
}

// The marked row of the subtitle list: the band of the detail pane drawn in the highlight's
// warm tint across most of its width (the page's ground is nearly neutral).
std::optional<QRect> TestProductDrive::currentRow(const QImage &screen)
{
    const QRect window = windowFrame();
    if (window.isEmpty() || screen.isNull())
        return std::nullopt;
    const int left = window.x() + int(window.width() * 0.42);
    const int right = window.right() - int(window.width() * 0.05);
    int top = -1, bottom = -1;
    for (int y = window.y() + 60; y < window.bottom() - 80 && y < screen.height(); ++y) {
        int tinted = 0, count = 0;
        for (int x = left; x < right && x < screen.width(); x += 4, ++count) {
            const QColor c = screen.pixelColor(x, y);
            if (c.red() > 225 && c.red() - c.green() >= 10 && c.red() - c.blue() >= 14)
                ++tinted;
        }
        const bool marked = count > 0 && tinted * 10 >= count * 6;
        if (marked && top < 0)
            top = y;
        if (marked)
            bottom = y;
        else if (top >= 0 && y - bottom > 40) // a line of text inside the row breaks the tint
            break;
    }
    if (top < 0 || bottom - top < 20)
        return std::nullopt;
    return QRect(left - int(window.width() * 0.05), top, right - left + int(window.width() * 0.05), bottom - top);
}

// Once the player's clock reads at least `fromSecond`, the marked row's words must be those of
// the sentence the transcript places at that moment (`shiftMs` earlier when an ad was heard).
bool TestProductDrive::checkCurrentRow(
    const QList<Sentence> &transcript, int shiftMs, int fromSecond, int *second, QString *saw)
{
    static const QRegularExpression clockText(u"(\\d+):(\\d\\d) */ *(\\d+):(\\d\\d)"_s);
    QElapsedTimer clock;
    clock.start();
    QString lastSeen;
    while (clock.elapsed() < 3 * stepTimeoutMs) {
        const QImage screen = screenshot(u"follow"_s);
        const QRect window = windowFrame();
        // The player's clock, in the bar along the bottom of the detail pane.
        const Where bar { QRectF(0.35, 0.88, 0.65, 0.12), {} };
        const Found barText = read(screen, {}, bar);
        const QRegularExpressionMatch m = clockText.match(barText.text);
        const std::optional<QRect> row = currentRow(screen);
        if (!m.hasMatch() || !row) {
            lastSeen = u"player bar: "_s + barText.text.simplified() + (row ? u""_s : u"; no row marked"_s);
            QTest::qWait(500);
            continue;
        }
        const int now = m.captured(1).toInt() * 60 + m.captured(2).toInt();
        if (now < fromSecond) {
            QTest::qWait(500);
            continue;
        }
        const QImage band = screen.copy(row->intersected(screen.rect()));
        QString rowText;
        for (const auto &line : m_recognizer.recognize(band, TesseractTextRecognizer::Level::Accurate)
                                    .value_or(QList<ScreenTextRecognition::RecognizedLine>()))
            rowText += line.text + u' ';
        // The clock shows whole seconds and the screen was taken a moment before it was read.
        const qint64 at = qint64(now) * 1000 + 500 - shiftMs;
        for (const Sentence &sentence : transcript) {
            if (sentence.endMs < at - 1500 || sentence.startMs > at + 1500)
                continue;
            if (sameWords(rowText, sentence.text)) {
                *second = now;
                Q_UNUSED(window);
                return true;
            }
        }
        QString expected;
        for (const Sentence &sentence : transcript)
            if (sentence.startMs <= at + 1500 && sentence.endMs >= at - 1500)
                expected += u"\n  \""_s + sentence.text + u'"';
        *saw = u"at %1:%2 of the audio the marked row reads \""_s.arg(now / 60).arg(now % 60, 2, 10, QChar(u'0'))
            + rowText.simplified() + u"\", the transcript has there:"_s + expected;
        return false;
    }
    *saw = u"the player's clock did not reach %1 s with a row marked; last seen: "_s.arg(fromSecond) + lastSeen;
    return false;
}

// Most of the sentence's words in what was read (a word or two may be misread).
bool TestProductDrive::sameWords(const QString &readText, const QString &sentence)
{
    static const QRegularExpression nonWord(u"[^a-z']+"_s);
    const QStringList wanted = sentence.toLower().split(nonWord, Qt::SkipEmptyParts);
    const QStringList got = readText.toLower().split(nonWord, Qt::SkipEmptyParts);
    if (wanted.isEmpty())
        return false;
    int found = 0;
    for (const QString &w : wanted)
        found += got.contains(w) ? 1 : 0;
    return found * 10 >= wanted.size() * 7;
}

QRect TestProductDrive::windowFrame() const
{
    const QStringList ids = run(
        u"xdotool"_s, { u"search"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(m_app.processId()) })
                                .split(u'\n', Qt::SkipEmptyParts);
    QRect best;
    for (const QString &id : ids) {
        QHash<QString, int> v;
        for (const QString &line :
            run(u"xdotool"_s, { u"getwindowgeometry"_s, u"--shell"_s, id }).split(u'\n'))
            v.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
        const QRect frame(v.value(u"X"_s), v.value(u"Y"_s), v.value(u"WIDTH"_s), v.value(u"HEIGHT"_s));
        if (frame.width() >= 600 && frame.width() * frame.height() > best.width() * best.height())
            best = frame;
    }
    return best;
}

QRectF TestProductDrive::areaOf(const QRect &onScreen) const
{
    const QRect w = windowFrame();
    const QRect part = onScreen.intersected(w);
    if (part.isEmpty())
        return QRectF(0, 0, 1, 1);
    return QRectF(double(part.x() - w.x()) / w.width(), double(part.y() - w.y()) / w.height(),
        double(part.width()) / w.width(), double(part.height()) / w.height());
}

QImage TestProductDrive::screenshot(const QString &name)
{
    const QString path
        = shotDir + u'/' + m_currentStep + u'-' + QString::number(++m_shotCount) + u'-' + name + u".png"_s;
    run(u"import"_s, { u"-window"_s, u"root"_s, path });
    return QImage(path);
}

Found TestProductDrive::read(const QImage &screen, const QString &wanted, const Where &where)
{
    Found found;
    const QRect window = windowFrame();
    const QRect frame = QRect(window.x() + int(where.area.x() * window.width()),
        window.y() + int(where.area.y() * window.height()), int(where.area.width() * window.width()),
        int(where.area.height() * window.height()))
                            .intersected(screen.rect());
    if (frame.isEmpty())
        return found;
    QImage image = screen.copy(frame);
    if (where.lightOnColour) {
        // Only near-white pixels are the words; everything else becomes the page.
        image = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qGray(line[x]) > 215 && qBlue(line[x]) > 200 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        }
    }
    // A small part (a tab bar, a player bar) reads far better at twice the size.
    const QImage scaled = frame.height() < 300
        ? image.scaled(image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        : image;
    const auto lines = m_recognizer.recognize(scaled, TesseractTextRecognizer::Level::Accurate);
    for (const auto &line : lines.value_or(QList<ScreenTextRecognition::RecognizedLine>())) {
        found.text += line.text + u'\n';
        const qsizetype at = line.text.indexOf(wanted, 0, Qt::CaseInsensitive);
        if ((found.at && !where.tallest) || at < 0 || line.unitBoxes.size() < at + wanted.size()
            || (!where.sameLineAs.isEmpty() && !line.text.contains(where.sameLineAs, Qt::CaseInsensitive))
            || (where.wholeLine && line.text.trimmed().compare(wanted, Qt::CaseInsensitive) != 0))
            continue;
        QRectF box;
        for (qsizetype i = at; i < at + wanted.size(); ++i)
            if (!line.unitBoxes[i].isEmpty())
                box = box.isNull() ? line.unitBoxes[i] : box.united(line.unitBoxes[i]);
        if (box.isNull())
            box = line.bounds;
        if (found.at && box.height() * image.height() <= found.box.height())
            continue;
        found.at = frame.topLeft()
            + QPoint(int(box.center().x() * image.width()), int(box.center().y() * image.height()));
        found.box = QRect(frame.topLeft()
                + QPoint(int(box.left() * image.width()), int(box.top() * image.height())),
            QSize(int(box.width() * image.width()), int(box.height() * image.height())));
    }
    return found;
}

Found TestProductDrive::await(
    const QString &wanted, const QString &shotName, const Where &where, int timeoutMs)
{
    Found found;
    QElapsedTimer clock;
    clock.start();
    do {
        const QImage screen = screenshot(shotName);
        found = read(screen, wanted, where);
        if (found.at)
            return found;
        // Each try keeps its picture only if it is the last one.
        QFile::remove(shotDir + u'/' + m_currentStep + u'-' + QString::number(m_shotCount) + u'-' + shotName
            + u".png"_s);
        --m_shotCount;
        QTest::qWait(200);
    } while (clock.elapsed() < timeoutMs);
    screenshot(shotName);
    return found;
}

bool TestProductDrive::clickText(
    const QString &wanted, const QString &shotName, QString *saw, const Where &where)
{
    // Clicked once it stands still: a page sliding in moves its buttons between two reads.
    Found found = await(wanted, shotName, where);
    QElapsedTimer clock;
    clock.start();
    while (found.at && clock.elapsed() < stepTimeoutMs) {
        const Found again = await(wanted, shotName, where);
        if (!again.at || (*again.at - *found.at).manhattanLength() <= 2)
            break;
        found = again;
    }
    if (!found.at) {
        *saw = u"no \""_s + wanted + u"\" to click; the screen read:\n"_s + found.text;
        return false;
    }
    click(*found.at);
    return true;
}

bool TestProductDrive::clickThen(const QString &wanted, const Where &where, const QString &next,
    const Where &nextWhere, const QString &shotName, QString *saw)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0 && read(screenshot(shotName), next, nextWhere).at)
            return true;
        if (!clickText(wanted, shotName, saw, where))
            return read(screenshot(shotName), next, nextWhere).at.has_value();
        if (await(next, shotName, nextWhere, stepTimeoutMs / 2).at)
            return true;
    }
    *saw = u"clicking \""_s + wanted + u"\" did not bring \""_s + next + u"\""_s;
    return false;
}

void TestProductDrive::click(QPoint at)
{
    run(u"xdotool"_s,
        { u"mousemove"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s, u"1"_s });
}

void TestProductDrive::type(const QString &text)
{
    run(u"xdotool"_s, { u"type"_s, u"--delay"_s, u"20"_s, text });
}

void TestProductDrive::key(const QString &name)
{
    run(u"xdotool"_s, { u"key"_s, name });
}

bool TestProductDrive::hoverFor(QPoint at, const QString &tooltip, const QString &shotName)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Off and back on, so the hover starts again (the tooltip shows after a pause).
        run(u"xdotool"_s, { u"mousemove"_s, QString::number(at.x() - 60), QString::number(at.y() + 60) });
        run(u"xdotool"_s, { u"mousemove"_s, QString::number(at.x()), QString::number(at.y()) });
        if (await(tooltip, shotName, {}, 4000).at)
            return true;
    }
    return false;
}

QRect TestProductDrive::colouredIn(const QRect &part, const QString &shotName, int minPixels)
{
    const QImage shot = screenshot(shotName);
    const QRect inside = part.intersected(shot.rect());
    QRect box;
    int n = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.hsvSaturation() > 110 && c.value() > 150) {
                box = box.isNull() ? QRect(x, y, 1, 1) : box.united(QRect(x, y, 1, 1));
                ++n;
            }
        }
    return n < minPixels ? QRect() : box;
}

QList<TextLine> TestProductDrive::readChinese(const QImage &screen, const QRect &part)
{
    QList<TextLine> lines;
    const QRect frame = part.intersected(screen.rect());
    if (frame.width() < 2 || frame.height() < 2)
        return lines;
    if (!m_chinese) {
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(nullptr, "chi_sim+eng", tesseract::OEM_LSTM_ONLY) != 0)
            return lines;
        api->SetPageSegMode(tesseract::PSM_AUTO);
        m_chinese = std::move(api);
    }
    constexpr int scale = 2;
    QImage gray = screen.copy(frame).convertToFormat(QImage::Format_Grayscale8);
    gray = gray.scaled(gray.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_chinese->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    m_chinese->SetSourceResolution(96 * scale);
    if (m_chinese->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(m_chinese->GetIterator());
        if (it) {
            do {
                if (it->Empty(tesseract::RIL_TEXTLINE))
                    continue;
                const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                int left = 0, top = 0, right = 0, bottom = 0;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
                lines.append({ QString::fromUtf8(text.get()).trimmed(),
                    QRect(frame.x() + left / scale, frame.y() + top / scale, (right - left) / scale,
                        (bottom - top) / scale) });
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    m_chinese->Clear();
    return lines;
}

// Pressed, moved in steps (the puzzle follows each move), released.
void TestProductDrive::drag(QPoint from, int dx, int dy)
{
    run(u"xdotool"_s, { u"mousemove"_s, QString::number(from.x()), QString::number(from.y()) });
    QTest::qWait(150);
    run(u"xdotool"_s, { u"mousedown"_s, u"1"_s });
    QTest::qWait(150);
    constexpr int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        run(u"xdotool"_s,
            { u"mousemove"_s, QString::number(from.x() + dx * i / steps),
                QString::number(from.y() + dy * i / steps) });
        QTest::qWait(40);
    }
    QTest::qWait(150);
    run(u"xdotool"_s, { u"mouseup"_s, u"1"_s });
}

QString TestProductDrive::requests() const
{
    QFile f(m_log);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool TestProductDrive::awaitRequest(const QString &call, int timeoutMs)
{
    return QTest::qWaitFor([&] { return requests().contains(call); }, timeoutMs);
}

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--sentence") == 0)
        return TestSupport::runSentenceWindow(argc, argv);
    // The steps are the data rows of one test function, and on a loaded machine the road takes
    // longer than Qt Test's five minutes for a function; ctest's limit for the drive stays above.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "1140000");
    QGuiApplication app(argc, argv);
    TestProductDrive test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_product_drive.moc"
