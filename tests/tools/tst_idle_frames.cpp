// The main road at rest: each page, once settled, draws no frame in two seconds (a spinner left
// running in a hidden item, an animation that never ends or a value announced for nothing would
// make the window draw again and again). The pages are drawn by route_shot in a child process:
// without a backend (every request fails: the error and empty states), and over the demo
// backend, as a guest and signed in, when the demo content is there (scripts/run and
// scripts/shots make it under build/demo/; MERLOWAVE_DEMO_DIR names another folder).
// MERLOWAVE_TEST_NEEDS_X11 MERLOWAVE_TEST_NEEDS_DBUS: a session bus, as on a desktop. Without one
// libdbus in the player forks a bus launcher, and a sanitizer build's forked child can spin
// forever on an allocator lock another thread held at the fork.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString demoFolder()
{
    const QString named = qEnvironmentVariable("MERLOWAVE_DEMO_DIR");
    if (!named.isEmpty())
        return QFile::exists(named + u"/routes.json"_s) ? named : QString();
    const QDir built(QStringLiteral(MERLOWAVE_SOURCE_DIR "/build/demo"));
    for (const QString &stamp : built.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFile::exists(built.filePath(stamp + u"/routes.json"_s)))
            return built.filePath(stamp);
    return {};
}

struct Watched {
    int frames = -1;
    QString running; // what had a running animation, when frames were drawn
    QString error;
};

Watched watch(const QStringList &options, const QString &api, const QString &out)
{
    QProcess shot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
        { "MERLOWAVE_API_URL", "MERLOWAVE_AUTH_URL", "MERLOWAVE_DICT_URL", "MERLOWAVE_DIRECTORY_URL" })
        env.insert(QString::fromLatin1(name), api);
    env.insert(u"MERLOWAVE_NET_PROBE_TARGETS"_s, api + u"/files/probe.txt"_s);
    env.insert(u"MERLOWAVE_WATCH_RUNNING"_s, u"1"_s);
    env.remove(u"QT_QPA_PLATFORM"_s);
    shot.setProcessEnvironment(env);
    shot.setProcessChannelMode(QProcess::SeparateChannels);
    shot.start(QStringLiteral(MERLOWAVE_ROUTE_SHOT),
        QStringList { u"--size"_s, u"1280x800"_s, u"--settle"_s, u"4000"_s, u"--out"_s, out } + options
            + QStringList { u"--watch-frames"_s, u"2000"_s });
    Watched w;
    if (!shot.waitForFinished(180'000)) {
        shot.kill();
        shot.waitForFinished();
        w.error = u"route_shot did not finish"_s;
        return w;
    }
    const QString text = QString::fromUtf8(shot.readAllStandardOutput());
    const auto m = QRegularExpression(u"^watch-frames: (\\d+) frames"_s, QRegularExpression::MultilineOption)
                       .match(text);
    if (!m.hasMatch()) {
        w.error
            = u"no count; route_shot said: "_s + QString::fromUtf8(shot.readAllStandardError().right(2000));
        return w;
    }
    w.frames = m.captured(1).toInt();
    for (const QString &line : text.split(u'\n'))
        if (line.startsWith(u"  running:"_s))
            w.running += line.left(300) + u'\n';
    return w;
}

} // namespace

class TestIdleFrames : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QProcess m_backend;
    QString m_demoUrl;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        const QString demo = demoFolder();
        if (demo.isEmpty())
            return;
        const QString portFile = m_work.filePath(u"port"_s);
        m_backend.start(QStringLiteral(MERLOWAVE_DEMO_BACKEND),
            { u"--dir"_s, demo, u"--port"_s, u"0"_s, u"--port-file"_s, portFile });
        QVERIFY(m_backend.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile(portFile).size() > 0, 20'000);
        QFile port(portFile);
        QVERIFY(port.open(QIODevice::ReadOnly));
        m_demoUrl = u"http://127.0.0.1:"_s + QString::fromLatin1(port.readAll().trimmed());
    }
    void cleanupTestCase()
    {
        if (m_backend.state() != QProcess::NotRunning) {
            m_backend.kill();
            m_backend.waitForFinished();
        }
    }

    void pageAtRestDrawsNothing_data()
    {
        QTest::addColumn<bool>("demo"); // over the demo backend, else over none
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("allowed"); // frames that show a real change (a clock's tick)
        const QStringList signedIn { u"--watch-user"_s, u"demo-password-user"_s };
        const QStringList episode { u"--tab"_s, u"1"_s, u"--tap"_s, u"discover-episode-card-title"_s };
        QTest::newRow("no backend: discover") << false << QStringList { u"--tab"_s, u"1"_s } << 0;
        QTest::newRow("no backend: library")
            << false << QStringList { u"--tab"_s, u"1"_s, u"--discover-tab"_s, u"0"_s } << 0;
        QTest::newRow("no backend: vocabulary") << false << QStringList { u"--tab"_s, u"2"_s } << 0;
        QTest::newRow("no backend: settings") << false << QStringList { u"--tab"_s, u"3"_s } << 0;
        QTest::newRow("guest: discover") << true << QStringList { u"--tab"_s, u"1"_s } << 0;
        QTest::newRow("guest: episode") << true << episode << 0;
        QTest::newRow("signed in: discover") << true << QStringList { u"--tab"_s, u"1"_s } + signedIn << 0;
        QTest::newRow("signed in: vocabulary") << true << QStringList { u"--tab"_s, u"2"_s } + signedIn << 0;
        // The first episode page opened signed in (its notes section once spun for ever).
        QTest::newRow("signed in: episode") << true << episode + signedIn << 0;
        QTest::newRow("signed in: episode subtitles")
            << true
            << QStringList { u"--tab"_s, u"1"_s, u"--tap"_s,
                   u"discover-episode-card-title,episode-section-tab-1"_s }
                + signedIn
            << 0;
        QTest::newRow("signed in: episode paused")
            << true
            << QStringList { u"--tab"_s, u"1"_s, u"--tap"_s,
                   u"discover-episode-card-title,episode-detail-play,bar-play-pause"_s, u"--watch-after"_s,
                   u"6000"_s }
                + signedIn
            << 0;
        // The code page: while its countdown runs only the seconds change (a frame each); once
        // "Resend code" shows, nothing (it once drew about 180 frames a second throughout).
        QTest::newRow("no backend: code page counting down")
            << false << QStringList { u"--login"_s, u"code"_s } << 3;
        QTest::newRow("no backend: code page, resend shown")
            << false << QStringList { u"--login"_s, u"code"_s, u"--watch-after"_s, u"60000"_s } << 0;
    }

    void pageAtRestDrawsNothing()
    {
        QFETCH(bool, demo);
        QFETCH(QStringList, options);
        QFETCH(int, allowed);
        if (demo && m_demoUrl.isEmpty())
            QSKIP("no demo content (scripts/run or scripts/shots makes it; or set MERLOWAVE_DEMO_DIR)");
        // Port 9 on loopback: nothing listens, every request fails at once.
        const Watched w
            = watch(options, demo ? m_demoUrl : u"http://127.0.0.1:9"_s, m_work.filePath(u"shot.png"_s));
        QVERIFY2(w.error.isEmpty(), qPrintable(w.error));
        QVERIFY2(w.frames >= 0 && w.frames <= allowed,
            qPrintable(u"%1 frames in 2 s; running:\n%2"_s.arg(w.frames).arg(w.running)));
    }
};

QTEST_GUILESS_MAIN(TestIdleFrames)
#include "tst_idle_frames.moc"
