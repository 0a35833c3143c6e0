// A restart starts a new process of the program; the new one waits for the old one to let go
// of the single-instance lock, so the two never run at once. The test program is its own
// child: started with the directory variable set, it plays the new process.
#include "services/app_reset/app_restart.h"
#include "single_instance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <memory>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {
const char *dirVariable = "MERLOWAVE_TEST_RESTART_DIR";
const char *waitVariable = "MERLOWAVE_TEST_RESTART_WAIT_MS";
const char *runVariable = "MERLOWAVE_TEST_RUN_DEMO_DIR";

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

void writeAll(const QString &path, const QString &text)
{
    QFile f(path + u".tmp"_s);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(text.toUtf8());
        f.close();
        QFile::remove(path);
        f.rename(path);
    }
}

// The new process: what host/main.cpp does, with its outcome written down.
int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = qEnvironmentVariable(dirVariable);
    const qint64 marker = AppRestart::takeMarker();
    const bool inherited = qEnvironmentVariableIsSet(AppRestart::markerVariable.toLatin1().constData());
    writeAll(dir + u"/started"_s, u"%1 %2"_s.arg(marker).arg(inherited ? 1 : 0));
    SingleInstance instance(dir);
    if (marker > 0)
        instance.waitForPrevious(qEnvironmentVariableIntValue(waitVariable));
    SingleInstance::Timing timing;
    timing.connectWindowMs = 2000;
    timing.answerMs = 2000;
    const auto outcome = instance.claim({}, timing);
    const QString name = outcome == SingleInstance::Outcome::Running ? u"running"_s
        : outcome == SingleInstance::Outcome::Forwarded              ? u"forwarded"_s
                                                                     : u"failed"_s;
    writeAll(dir + u"/result"_s, u"%1 %2"_s.arg(name).arg(QDateTime::currentMSecsSinceEpoch()));
    return 0;
}
// The program scripts/run_demo runs: its first start restarts the way the app does (account
// deletion's tryRestartApp), a later one asks the demo backend for a show and writes the answer.
int runDemoChildMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDir dir(qEnvironmentVariable(runVariable));
    const QString pid = QString::number(QCoreApplication::applicationPid());
    if (!QFileInfo::exists(dir.filePath(u"first"_s))) {
        writeAll(dir.filePath(u"first"_s), pid + u' ' + app.arguments().mid(1).join(u','));
        bool restarted = false;
        QTimer::singleShot(
            0, &app, [&restarted] { tryRestartApp().then([&restarted](bool ok) { restarted = ok; }); });
        const int code = app.exec();
        if (!restarted)
            return 1;
        // Stay a moment after quitting, as a real program does while it tears down.
        QThread::msleep(300);
        return AppRestart::exitCode(code);
    }
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(
        QUrl(qEnvironmentVariable("MERLOWAVE_API_URL") + u"/api/v1/podcast/shows/demo-show"_s)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString body = QString::fromUtf8(reply->readAll());
    writeAll(dir.filePath(u"second"_s),
        pid + u' ' + QString::number(status) + u' '
            + (body.contains(u"Demo Show"_s) ? u"show"_s : reply->errorString()) + u' '
            + app.arguments().mid(1).join(u','));
    return 0;
}

bool processAlive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}
} // namespace

class TestAppRestart : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    void relaunchSelf(int waitMs)
    {
        qputenv(dirVariable, QFile::encodeName(m_dir.path()));
        qputenv(waitVariable, QByteArray::number(waitMs));
        AppRestart::Launch launch;
        launch.quitAfterStart = false; // the test is the old process and goes on
        const RestartOutcome outcome = AppRestart::relaunch(launch);
        qunsetenv(dirVariable);
        QCOMPARE(int(outcome.kind), int(RestartOutcome::Kind::Accepted));
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(m_dir.filePath(u"started"_s));
        QFile::remove(m_dir.filePath(u"result"_s));
    }

    void newProcessWaitsForTheOldOneToEnd()
    {
        auto old = std::make_unique<SingleInstance>(m_dir.path());
        QCOMPARE(old->claim({}), SingleInstance::Outcome::Running);
        relaunchSelf(30000);

        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_dir.filePath(u"started"_s)), 20000);
        const QStringList started = readAll(m_dir.filePath(u"started"_s)).split(u' ');
        QCOMPARE(started.value(0), QString::number(QCoreApplication::applicationPid()));
        QCOMPARE(started.value(1), u"0"_s); // the marker is not passed on further
        // While the old one runs, the new one only waits.
        QTest::qWait(800);
        QVERIFY(!QFileInfo::exists(m_dir.filePath(u"result"_s)));

        const qint64 released = QDateTime::currentMSecsSinceEpoch();
        old.reset();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_dir.filePath(u"result"_s)), 20000);
        const QStringList result = readAll(m_dir.filePath(u"result"_s)).split(u' ');
        QCOMPARE(result.value(0), u"running"_s);
        QVERIFY(result.value(1).toLongLong() >= released);
    }

    // An old process that never ends: the new one gives up waiting and hands over to it,
    // as any second start does; it never runs beside it.
    void oldProcessThatStaysGetsTheHandOver()
    {
        SingleInstance old(m_dir.path());
        QCOMPARE(old.claim({}), SingleInstance::Outcome::Running);
        QSignalSpy received(&old, &SingleInstance::argumentsReceived);
        relaunchSelf(300);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_dir.filePath(u"result"_s)), 20000);
        QCOMPARE(readAll(m_dir.filePath(u"result"_s)).section(u' ', 0, 0), u"forwarded"_s);
        QTRY_COMPARE(received.size(), 1);
    }

    // Under scripts/run the demo backend lives as long as the script: a restart is handed to the
    // script, which starts the program again against the same backend and ends only after it.
    void restartUnderTheRunScriptKeepsTheBackend()
    {
        QTemporaryDir run;
        QVERIFY(run.isValid());
        const QDir demo(run.filePath(u"demo"_s));
        QVERIFY(QDir().mkpath(demo.path()));
        writeAll(demo.filePath(u"routes.json"_s), uR"({"routes": [{"method": "GET",
            "path": "/api/v1/podcast/shows/demo-show", "data": {"id": "demo-show", "title": "Demo Show"}}]})"_s);

        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(runVariable), run.path());
        environment.remove(AppRestart::parentRestartVariable);
        script.setProcessEnvironment(environment);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(u"bash"_s,
            { QStringLiteral(MERLOWAVE_SOURCE_DIR "/scripts/run_demo"),
                QStringLiteral(MERLOWAVE_DEMO_BACKEND), demo.path(), QCoreApplication::applicationFilePath(),
                u"--"_s, u"merlowave://show/demo-show"_s });
        QVERIFY(script.waitForStarted());
        const bool finished = script.waitForFinished(60000);
        const QString output = QString::fromUtf8(script.readAll());
        if (!finished) {
            script.kill();
            script.waitForFinished();
        }
        QVERIFY2(finished, qPrintable(output));
        QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0, qPrintable(output));

        const QStringList first = readAll(run.filePath(u"first"_s)).split(u' ');
        QCOMPARE(first.value(1), u"merlowave://show/demo-show"_s);
        const QStringList second = readAll(run.filePath(u"second"_s)).split(u' ');
        QVERIFY2(second.size() >= 3, qPrintable(output));
        // The backend still answered the new process, which started without the first's link.
        QCOMPARE(second.value(1), u"200"_s);
        QCOMPARE(second.value(2), u"show"_s);
        QCOMPARE(second.value(3), QString());
        QVERIFY(output.contains(u"restarts"_s));
        // Nothing of the run outlives the script: both programs and the backend have ended.
        const QRegularExpressionMatch backend = QRegularExpression(u"process (\\d+)"_s).match(output);
        QVERIFY2(backend.hasMatch(), qPrintable(output));
        QTRY_VERIFY(!processAlive(backend.captured(1).toLongLong()));
        QVERIFY(!processAlive(first.value(0).toLongLong()));
        QVERIFY(!processAlive(second.value(0).toLongLong()));
    }

    // Only a code a parent could mean is taken; without one a restart starts its own process.
    void parentRestartCodeIsBounded_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("crash-like") << QByteArray("139") << 0;
        QTest::newRow("zero") << QByteArray("0") << 0;
        QTest::newRow("words") << QByteArray("restart") << 0;
        // Last: once handed to a parent, this process ends with its code.
        QTest::newRow("restart code") << QByteArray("85") << 85;
    }
    void parentRestartCodeIsBounded()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, expected);
        // The child of a plain start is the detached one: a parent is asked only with a code.
        qputenv(AppRestart::parentRestartVariable.toLatin1().constData(), value);
        qputenv(dirVariable, QFile::encodeName(m_dir.path()));
        qputenv(waitVariable, "0");
        AppRestart::Launch launch;
        launch.quitAfterStart = false;
        const RestartOutcome outcome = AppRestart::relaunch(launch);
        qunsetenv(dirVariable);
        qunsetenv(AppRestart::parentRestartVariable.toLatin1().constData());
        QCOMPARE(int(outcome.kind), int(RestartOutcome::Kind::Accepted));
        QCOMPARE(AppRestart::exitCode(0), expected);
        if (expected == 0)
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_dir.filePath(u"result"_s)), 20000);
        else
            QVERIFY(!QFileInfo::exists(m_dir.filePath(u"started"_s)));
    }

    void aStartThatIsNoRestartHasNoMarker()
    {
        qunsetenv(AppRestart::markerVariable.toLatin1().constData());
        QCOMPARE(AppRestart::takeMarker(), qint64(0));
        qputenv(AppRestart::markerVariable.toLatin1().constData(), "not-a-pid");
        QCOMPARE(AppRestart::takeMarker(), qint64(0));
        QVERIFY(!qEnvironmentVariableIsSet(AppRestart::markerVariable.toLatin1().constData()));
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(dirVariable))
        return childMain(argc, argv);
    if (qEnvironmentVariableIsSet(runVariable))
        return runDemoChildMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestAppRestart test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_restart.moc"
