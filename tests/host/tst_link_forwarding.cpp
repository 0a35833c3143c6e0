// The real program, started twice on one fresh home: the second start's link (merlowave:, or the
// web share link "Copy link" gives) opens that episode's page in the first window, and the second
// start exits.
// MERLOWAVE_TEST_NEEDS_X11
#include "fake_backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {
// The build supplies the directory as a string literal, which the compiler joins to the rest of
// the path.
const QString program = QStringLiteral(MERLOWAVE_BINARY_DIR "/host/merlowave");

// Builds a feed of two episodes, so opening the right one takes a real match on the guid. The guid
// "ep one" holds a space, which a link has to encode. The media addresses point back at the fake
// backend.
QByteArray feed(const std::string &base)
{
    return QByteArray(R"(<?xml version="1.0"?><rss version="2.0"><channel><title>Link Show</title>)")
        + "<item><title>Other</title><guid>other</guid><enclosure url=\"" + base.c_str()
        + "/files/a.mp3\" type=\"audio/mpeg\"/></item>"
        + "<item><title>Linked episode</title><guid>ep one</guid><enclosure url=\"" + base.c_str()
        + "/files/b.mp3\" type=\"audio/mpeg\"/></item></channel></rss>";
}
} // namespace

class TestLinkForwarding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondStartOpensTheEpisodeInTheFirst_data();
    void secondStartOpensTheEpisodeInTheFirst();
    void cleanup();

private:
    // Owns the processes. A failed check returns from the test early, so cleanup() stops and
    // deletes them rather than the test itself.
    QList<QProcess *> m_started;
};

void TestLinkForwarding::cleanup()
{
    for (QProcess *p : std::as_const(m_started)) {
        if (p->state() != QProcess::NotRunning) {
            // Asks politely first and kills only after ten seconds, so a hung program cannot
            // outlive its row.
            p->terminate();
            if (!p->waitForFinished(10000)) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
        delete p;
    }
    // The pointers are dangling now, and the next data row uses the same list.
    m_started.clear();
}

void TestLinkForwarding::secondStartOpensTheEpisodeInTheFirst_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("app link") << u"merlowave://e/link-show?g=ep+one"_s;
    // Here the space is written %20, in the other row as a plus sign, and there is an extra
    // parameter. Both rows must lead to the same "ep one".
    QTest::newRow("web share link") << u"https://merlowave.app/merlowave/e/link-show?g=ep%20one&t=Linked"_s;
}

void TestLinkForwarding::secondStartOpensTheEpisodeInTheFirst()
{
    QFETCH(QString, link);
    QVERIFY2(QFileInfo::exists(program), qPrintable(program));
    QTemporaryDir root;
    QVERIFY(root.isValid());
    FakeBackend backend;
    QVERIFY(backend.start());
    const std::string base = backend.baseUrl().toStdString();
    // A general answer for API calls this test does not care about; the show and its feed get
    // their own replies below.
    backend.onPrefix("*", "/api/v1/", Reply::envelope());
    backend.on("GET", "/api/v1/podcast/shows/link-show",
        Reply::envelope(QJsonObject { { u"id"_s, u"link-show"_s }, { u"title"_s, u"Link Show"_s },
            { u"feed_url"_s, QString::fromStdString(base + "/feed.xml") } }));
    backend.on("GET", "/feed.xml", Reply::text(feed(base).toStdString(), 200, "application/rss+xml"));

    // A fresh home whose onboarding is done, so the first start lands on the home shell.
    const QString home = root.filePath(u"home"_s);
    const QString runtime = root.filePath(u"run"_s);
    // A runtime directory must be open to its owner only, hence mode 0700.
    QVERIFY(QDir().mkpath(runtime) && ::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
    // Must agree with XDG_DATA_HOME below, or the program would not find the seeded store.
    const QString support = home + u"/data/Merlowave/Merlowave"_s;
    QVERIFY(QDir().mkpath(support));
    QFile store(support + u"/merlowave_store.json"_s);
    QVERIFY(store.open(QIODevice::WriteOnly));
    store.write(QJsonDocument(QJsonObject { { u"onboarding.completed.v1"_s, true },
                                  { u"language_settings.native_lang.v1"_s, u"zh-Hans"_s } })
                    .toJson());
    // Flushes the file before the program reads it.
    store.close();

    // Starts from the real environment so that the display settings carry over, then redirects the
    // home folders and services. Both starts share it, which is how the second finds the first
    // one's socket.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
    for (const char *name :
        { "MERLOWAVE_API_URL", "MERLOWAVE_AUTH_URL", "MERLOWAVE_DICT_URL", "MERLOWAVE_DIRECTORY_URL" })
        env.insert(QString::fromLatin1(name), QString::fromStdString(base));
    env.insert(u"MERLOWAVE_NET_PROBE_TARGETS"_s, QString::fromStdString(base + "/files/probe.txt"));
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);

    auto *first = new QProcess;
    m_started.append(first);
    first->setProcessEnvironment(env);
    first->setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    // Declared after `output`, so it is destroyed first and breaks the connection. The process
    // lives on until cleanup() and could otherwise append to a buffer that is gone.
    QObject scope;
    connect(first, &QProcess::readyRead, &scope, [first, &output] { output += first->readAll(); });
    first->start(program, {});
    QVERIFY(first->waitForStarted(30000));
    // Started once the first instance answers its socket and the shell is up.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(runtime + u"/merlowave.sock"_s), 60000);
    // The socket alone does not show how far start-up has come; a first request shows that the
    // program has reached the backend. The fixed pause then gives the shell time to settle.
    QTRY_VERIFY_WITH_TIMEOUT(backend.requests().size() > 0, 60000);
    QTest::qWait(2000);

    auto *second = new QProcess;
    m_started.append(second);
    second->setProcessEnvironment(env);
    second->setProcessChannelMode(QProcess::MergedChannels);
    second->start(program, { link });
    // Blocks without running the event loop, so the first instance's output is collected in the
    // wait further down.
    QVERIFY(second->waitForFinished(60000));
    const QByteArray said = second->readAll();
    QVERIFY2(!said.contains("ignoring"), said.constData());
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);

    QTRY_VERIFY2_WITH_TIMEOUT(output.contains("[Links] Opened the episode page showId=link-show"),
        output.right(4000).constData(), 60000);
    // coldStart=false shows that the link reached a running instance, and the target shows the
    // guid decoded back to "ep one".
    QVERIFY(output.contains("Deep link received coldStart=false EpisodeLinkTarget(link-show, ep one)"));
    QCOMPARE(first->state(), QProcess::Running);
}

// No GUI application is needed here, because the windows belong to the child processes.
QTEST_GUILESS_MAIN(TestLinkForwarding)
#include "tst_link_forwarding.moc"
