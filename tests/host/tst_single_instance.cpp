// One running Merlowave per user: the argument check, the private socket folder, the
// forwarding logic in-process, and the real program under a stopped first instance.
#include "single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Outcome = SingleInstance::Outcome;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

uid_t ownerOf(const QString &path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// A socket file that nobody listens on, as a crashed instance leaves it.
bool leaveDeadSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

// Environment variables set (or, with an empty value, removed) for the test's lifetime.
class ScopedEnvironment {
public:
    void set(const char *name, const QByteArray &value)
    {
        m_saved.append({ name, qgetenv(name), qEnvironmentVariableIsSet(name) });
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> m_saved;
};

const QString program = QStringLiteral(MERLOWAVE_BINARY_DIR "/host/merlowave");

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void argumentsAreChecked_data();
    void argumentsAreChecked();
    void socketFolderWithoutRuntimeFolder();
    void leftOverSocketIsTakenOver();
    void aliveInstanceIsNeverTakenOver();
    void secondStartWaitsForAStoppedInstance();
    void oversizedArgumentsAreRefused_data();
    void oversizedArgumentsAreRefused();
    void programRefusesASharedFolder();
    void cleanup();

private:
    QProcessEnvironment environment(const QString &runtime) const;
    // A process of the program, owned (and ended) by the test.
    QProcess *spawn(const QProcessEnvironment &env);
    // `scope` ends the reading before `output` goes: declare it after `output`, so a process
    // still writing when the test returns early never writes into a finished frame.
    QProcess *startFirst(const QProcessEnvironment &env, QByteArray *output, QObject *scope);

    QTemporaryDir m_root;
    QList<QProcess *> m_started;
};

void TestSingleInstance::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY2(QFileInfo::exists(program), qPrintable(program));
}

void TestSingleInstance::cleanup()
{
    for (QProcess *p : std::as_const(m_started)) {
        if (p->state() != QProcess::NotRunning) {
            ::kill(pid_t(p->processId()), SIGCONT);
            p->kill();
            p->waitForFinished(30000);
        }
        delete p;
    }
    m_started.clear();
}

void TestSingleInstance::argumentsAreChecked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("forward");
    QTest::addColumn<int>("ignored");
    QTest::addColumn<bool>("refused");

    const QString callback = u"merlowave-auth://callback?code=abc&state=s"_s;
    QTest::newRow("launched again") << QStringList {} << QStringList {} << 0 << false;
    QTest::newRow("sign-in callback and a link")
        << QStringList { callback, u"merlowave://episode/42"_s }
        << QStringList { callback, u"merlowave://episode/42"_s } << 0 << false;
    QTest::newRow("other schemes, paths and options are dropped") << QStringList { u"https://example.org/x"_s,
        u"/etc/passwd"_s, u"--remote-debugging-port=9"_s, callback }
                                                                  << QStringList { callback } << 3 << false;
    // The web forms "Copy link" gives are the app's own; other web addresses are not.
    const QString showLink = u"https://merlowave.app/merlowave/s/show-1"_s;
    const QString episodeLink = u"https://merlowave.app/merlowave/e/show-1?g=ep%201&t=Title"_s;
    QTest::newRow("share links") << QStringList { showLink, episodeLink }
                                 << QStringList { showLink, episodeLink } << 0 << false;
    QTest::newRow("web addresses that are no share link") << QStringList {
        u"https://merlowave.app/other/s/show-1"_s, u"https://merlowave.app.evil.org/merlowave/s/x"_s,
        u"http://merlowave.app/merlowave/s/show-1"_s, u"https://merlowave.app/merlowave/s/..%2Fx"_s,
        u"https://merlowave.app/merlowave/"_s
    } << QStringList {} << 5 << false;
    QTest::newRow("1,000 arguments of 100 bytes")
        << QStringList(1000, u"merlowave://e/"_s + QString(86, u'x')) << QStringList {} << 0 << true;
    QTest::newRow("one argument of 128 KB")
        << QStringList { u"merlowave-auth://callback?code="_s + QString(128 * 1024 - 32, u'x') }
        << QStringList {} << 0 << true;
    QTest::newRow("an argument just within its limit")
        << QStringList { u"merlowave://e/"_s + QString(SingleInstance::maxArgumentBytes - 14, u'x') }
        << QStringList { u"merlowave://e/"_s + QString(SingleInstance::maxArgumentBytes - 14, u'x') } << 0
        << false;
    QTest::newRow("many arguments together over the message limit")
        << QStringList(SingleInstance::maxArguments, u"merlowave://e/"_s + QString(4000, u'x'))
        << QStringList {} << 0 << true;
}

void TestSingleInstance::argumentsAreChecked()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, forward);
    QFETCH(int, ignored);
    QFETCH(bool, refused);
    const SingleInstance::Arguments checked = SingleInstance::checkArguments(arguments);
    QCOMPARE(!checked.error.isEmpty(), refused);
    if (!refused) {
        QCOMPARE(checked.forward, forward);
        QCOMPARE(checked.ignored, ignored);
    }
}

void TestSingleInstance::socketFolderWithoutRuntimeFolder()
{
    const QString cache = m_root.filePath(u"cache-only"_s);
    QVERIFY(QDir().mkpath(cache));
    ScopedEnvironment env;
    env.set("XDG_RUNTIME_DIR", {});
    env.set("XDG_CACHE_HOME", QFile::encodeName(cache));

    const QString folder = QDir(cache).filePath(SingleInstance::cacheFolderName);
    const SingleInstance::Location made = SingleInstance::defaultLocation();
    QCOMPARE(made.error, QString());
    QCOMPARE(made.directory, folder);
    QCOMPARE(modeOf(folder), mode_t(0700));
    QCOMPARE(ownerOf(folder), ::geteuid());
    QCOMPARE(SingleInstance::defaultLocation().directory, folder); // found again as it is

    // Wider permissions than the user's own: refused, and left as it is.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    const SingleInstance::Location open = SingleInstance::defaultLocation();
    QVERIFY(open.directory.isEmpty());
    QVERIFY2(open.error.contains(u"open to other users"_s), qPrintable(open.error));
    QCOMPARE(modeOf(folder), mode_t(0755));

    // A link in its place, even to a private folder, is not ours either.
    QVERIFY(QDir(folder).removeRecursively());
    const QString elsewhere = m_root.filePath(u"elsewhere"_s);
    QVERIFY(QDir().mkpath(elsewhere) && ::chmod(QFile::encodeName(elsewhere).constData(), 0700) == 0);
    QVERIFY(QFile::link(elsewhere, folder));
    QVERIFY(!SingleInstance::defaultLocation().error.isEmpty());
    QVERIFY(QFile::remove(folder));

    // Owned by someone else (only root can make one).
    if (::geteuid() == 0) {
        QVERIFY(QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
        const SingleInstance::Location foreign = SingleInstance::defaultLocation();
        QVERIFY2(foreign.error.contains(u"another user"_s), qPrintable(foreign.error));
        QVERIFY(QDir(folder).removeRecursively());
    }

    // A runtime folder that others may enter is passed over for the cache folder.
    const QString runtime = m_root.filePath(u"shared-runtime"_s);
    QVERIFY(QDir().mkpath(runtime) && ::chmod(QFile::encodeName(runtime).constData(), 0777) == 0);
    env.set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"runtime folder not used"_s));
    QCOMPARE(SingleInstance::defaultLocation().directory, folder);
}

void TestSingleInstance::leftOverSocketIsTakenOver()
{
    QTemporaryDir dir;
    QVERIFY(leaveDeadSocket(QDir(dir.path()).filePath(SingleInstance::socketFileName)));
    SingleInstance instance(dir.path());
    QCOMPARE(instance.claim({}), Outcome::Running);

    // And it serves: a later start's callback arrives after that start has its answer.
    QSignalSpy spy(&instance, &SingleInstance::argumentsReceived);
    const QStringList args { u"merlowave-auth://callback?code=1"_s };
    std::atomic<int> outcome { -1 };
    std::thread later([&] { outcome = int(SingleInstance(dir.path()).claim(args)); });
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 20000);
    later.join();
    QCOMPARE(outcome.load(), int(Outcome::Forwarded));
    QCOMPARE(spy.at(0).at(0).toStringList(), args);
}

void TestSingleInstance::aliveInstanceIsNeverTakenOver()
{
    const SingleInstance::Timing quick { 600, 600, 50 };
    // Starting up: it holds the folder's lock but does not listen yet (no socket file).
    {
        QTemporaryDir dir;
        SingleInstance first(dir.path());
        QCOMPARE(first.claim({}), Outcome::Running);
        QVERIFY(QFile::remove(first.socketPath())); // as if not listening yet
        SingleInstance second(dir.path());
        QCOMPARE(second.claim({}, quick), Outcome::Failed);
    }
    // Listening but never answering (its queue takes the connection): a time-out, not a
    // left-over socket, so its name stays.
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(SingleInstance::socketFileName);
        QLocalServer silent;
        QVERIFY(silent.listen(path));
        SingleInstance second(dir.path());
        QCOMPARE(second.claim({ u"merlowave-auth://callback?code=2"_s }, quick), Outcome::Failed);
        QVERIFY2(second.errorString().contains(u"did not answer"_s), qPrintable(second.errorString()));
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(silent.isListening());
    }
}

QProcessEnvironment TestSingleInstance::environment(const QString &runtime) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_root.filePath(u"home"_s);
    QDir().mkpath(home);
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
    if (runtime.isEmpty())
        env.remove(u"XDG_RUNTIME_DIR"_s);
    else
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"MERLOWAVE_API_URL"_s, u"http://127.0.0.1:9"_s);
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    return env;
}

QProcess *TestSingleInstance::spawn(const QProcessEnvironment &env)
{
    auto *p = new QProcess;
    m_started.append(p);
    p->setProcessEnvironment(env);
    return p;
}

QProcess *TestSingleInstance::startFirst(const QProcessEnvironment &env, QByteArray *output, QObject *scope)
{
    QProcess *first = spawn(env);
    first->setProcessChannelMode(QProcess::MergedChannels);
    connect(first, &QProcess::readyRead, scope, [first, output] { *output += first->readAll(); });
    first->start(program, {});
    return first;
}

void TestSingleInstance::secondStartWaitsForAStoppedInstance()
{
    const QString runtime = m_root.filePath(u"run-stopped"_s);
    QVERIFY(QDir().mkpath(runtime) && ::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
    QByteArray output;
    QObject outputScope;
    QProcess *first = startFirst(environment(runtime), &output, &outputScope);
    // Serving once its event loop runs: a start with nothing to say reaches it.
    SingleInstance probe(runtime);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(probe.socketPath()), 60000);
    QCOMPARE(probe.claim({}, { 60000, 60000, 100 }), Outcome::Forwarded);

    QVERIFY(::kill(pid_t(first->processId()), SIGSTOP) == 0);
    QProcess *second = spawn(first->processEnvironment());
    second->setProcessChannelMode(QProcess::MergedChannels);
    second->start(program, { u"merlowave-auth://callback?code=stopped"_s });
    // Stopped for 3 s while the callback is on its way; the second start must still be
    // waiting then, not running as an app of its own nor gone.
    bool waitingAtContinue = false;
    QTimer resume; // ends with this test, so it never fires into a finished one
    resume.setSingleShot(true);
    connect(&resume, &QTimer::timeout, this, [&] {
        waitingAtContinue = second->state() != QProcess::NotRunning;
        ::kill(pid_t(first->processId()), SIGCONT);
    });
    resume.start(3000);
    QTRY_VERIFY_WITH_TIMEOUT(second->state() == QProcess::NotRunning, 60000);
    QVERIFY(waitingAtContinue);
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QVERIFY2(second->exitCode() == 0, second->readAll().constData());
    QTRY_VERIFY_WITH_TIMEOUT(output.contains("[Host] sign-in callback from a later start"), 20000);
    QVERIFY(!output.contains("code=stopped")); // the code itself is never logged

    // Exactly one instance: the first still runs and still owns the socket.
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(
        SingleInstance(runtime).claim({ u"merlowave-auth://callback?code=again"_s }), Outcome::Forwarded);
    QTRY_COMPARE_WITH_TIMEOUT(output.count("[Host] sign-in callback from a later start"), 2, 20000);
}

void TestSingleInstance::oversizedArgumentsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("1,000 arguments") << QStringList(
        1000, u"merlowave-auth://callback?code="_s + QString(69, u'x'));
    // Just under the system's own limit for one argument (128 KB with its terminator).
    QTest::newRow("one argument of 128 KB")
        << QStringList { u"merlowave-auth://callback?code="_s + QString(128 * 1024 - 32, u'x') };
}

void TestSingleInstance::oversizedArgumentsAreRefused()
{
    QFETCH(QStringList, arguments);
    static int row = 0;
    const QString runtime = m_root.filePath(u"run-oversized-%1"_s.arg(++row));
    QVERIFY(QDir().mkpath(runtime) && ::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
    QByteArray output;
    QObject outputScope;
    QProcess *first = startFirst(environment(runtime), &output, &outputScope);
    const QString socket = QDir(runtime).filePath(SingleInstance::socketFileName);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 60000);

    QProcess *second = spawn(first->processEnvironment());
    second->start(program, arguments);
    QVERIFY(second->waitForFinished(60000));
    QCOMPARE(second->exitCode(), 2);
    const QByteArray message = second->readAllStandardError();
    QVERIFY2(message.contains("merlowave: refused"), message.constData());

    // The first keeps its socket and still takes what a later start sends.
    QVERIFY(QFileInfo::exists(socket));
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(
        SingleInstance(runtime).claim({ u"merlowave-auth://callback?code=after"_s }, { 60000, 60000, 100 }),
        Outcome::Forwarded);
    QTRY_VERIFY_WITH_TIMEOUT(output.contains("[Host] sign-in callback from a later start"), 20000);
}

void TestSingleInstance::programRefusesASharedFolder()
{
    // No runtime folder, and the cache folder's instance folder open to everyone.
    const QProcessEnvironment env = environment({});
    const QString folder = QDir(env.value(u"XDG_CACHE_HOME"_s)).filePath(SingleInstance::cacheFolderName);
    QVERIFY(QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    QProcess *start = spawn(env);
    start->start(program, { u"merlowave-auth://callback?code=shared"_s });
    QVERIFY(start->waitForFinished(60000));
    QCOMPARE(start->exitCode(), 1);
    const QByteArray message = start->readAllStandardError();
    QVERIFY2(message.contains("open to other users"), message.constData());
    QVERIFY(!QFileInfo::exists(QDir(folder).filePath(SingleInstance::socketFileName)));
    QVERIFY(QDir(folder).removeRecursively());
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
