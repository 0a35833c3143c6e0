// A restart starts a new process of the program; the new one waits for the old one to let go
// of the single-instance lock, so the two never run at once. The test program is its own
// child: started with the directory variable set, it plays the new process.
#include "services/app_reset/app_restart.h"
#include "single_instance.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
const char *dirVariable = "MERLOWAVE_TEST_RESTART_DIR";
const char *waitVariable = "MERLOWAVE_TEST_RESTART_WAIT_MS";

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
    QCoreApplication app(argc, argv);
    TestAppRestart test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_restart.moc"
