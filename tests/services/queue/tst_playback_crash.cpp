// A writer process saving progress in a loop is killed with SIGKILL; every save it reported as
// done must be in the file when it is opened again.
#include "services/queue/playback_database.h"
#include "services/queue/sqlite_playback_store.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <signal.h>

namespace {

// Tells main() to run as the writer; the test passes it as the first argument when it starts its
// own executable again.
const char *kWriterFlag = "--playback-writer";

// The guid repeats after 50 saves while the position keeps growing, so each row shows which save
// wrote it last: saves 1 and 51 both write g1, with positions 1 and 51.
PlaybackRecord saved(int i)
{
    PlaybackRecord r;
    r.showId = QStringLiteral("show");
    r.rssGuid = QStringLiteral("g%1").arg(i % 50);
    r.title = QStringLiteral("Episode");
    r.audioUrl = QStringLiteral("https://cdn.example/a.mp3");
    r.durationMs = 3'600'000;
    r.positionMs = i;
    r.updatedAt = PlaybackTime::fromMs(1'700'000'000'000 + i);
    return r;
}

// Saves forever; prints each save's number once its statement has returned.
int runWriter(const QString &file)
{
    PlaybackDatabase db(file);
    if (!db.open())
        return 2;
    SqlitePlaybackStore store(db.connection());
    for (int i = 1;; ++i) {
        store.upsertProgress(QStringLiteral("u1"), saved(i));
        // Every seventh save also moves its episode to the head, so the kill can hit queue changes
        // as well as plain progress.
        if (i % 7 == 0)
            store.moveToHead(QStringLiteral("u1"), saved(i));
        std::printf("%d\n", i);
        // Output to a pipe is buffered, so without the flush the test would see the numbers only
        // in large, late blocks.
        std::fflush(stdout);
    }
}

} // namespace

class TestPlaybackCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedWriterLosesNoCommittedSave();
};

void TestPlaybackCrash::killedWriterLosesNoCommittedSave()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("merlowave_playback.db"));
    // All rounds share one file, so each later writer starts from what the previous kill left
    // behind.
    for (int round = 0; round < 3; ++round) {
        QProcess writer;
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        writer.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kWriterFlag), file });
        QVERIFY(writer.waitForStarted(60000));
        QByteArray out;
        // Let it commit a few hundred saves, then kill it mid-loop.
        QTRY_VERIFY_WITH_TIMEOUT((out += writer.readAllStandardOutput()).count('\n') >= 300 * (round + 1)
                || writer.state() == QProcess::NotRunning,
            120000);
        // The wait above also ends when the writer quits by itself; this check catches that case
        // at once.
        QCOMPARE(writer.state(), QProcess::Running);
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(60000));
        // Collects the numbers printed between the last read and the kill, since those saves were
        // reported too.
        out += writer.readAllStandardOutput();
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        const QList<QByteArray> lines = out.split('\n');
        int last = 0;
        // The text after the final line break is an empty entry and is skipped, so last keeps the
        // highest number reported.
        for (const QByteArray &l : lines)
            if (!l.isEmpty())
                last = l.toInt();
        QVERIFY(last > 0);

        PlaybackDatabase db(file);
        QVERIFY(db.open());
        QSqlQuery q(db.connection());
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        SqlitePlaybackStore store(db.connection());
        // Every reported save is there: the newest value of each of the 50 rows it touched.
        for (int i = std::max(1, last - 49); i <= last; ++i) {
            const auto r = store.find(QStringLiteral("u1"), QStringLiteral("show"), saved(i).rssGuid);
            QVERIFY2(r, qPrintable(saved(i).rssGuid));
            // A later save may have been committed but not yet printed. With last = 520, save 521
            // can already have replaced 471 in g21, so a higher position is fine.
            QVERIFY2(r->positionMs >= i, qPrintable(QStringLiteral("save %1 lost").arg(i)));
        }
        const auto queue = store.pending(QStringLiteral("u1"));
        QVERIFY(!queue.isEmpty());
        // For last = 520 the latest reported move to the head was save 518, so the limit is 518 -
        // 49 = 469.
        QVERIFY(queue.first().positionMs >= (last / 7) * 7 - 49);
    }
}

int main(int argc, char **argv)
{
    // This must come before qExec(), which would try to read the writer's arguments as test
    // options.
    if (argc == 3 && qstrcmp(argv[1], kWriterFlag) == 0) {
        QCoreApplication app(argc, argv);
        return runWriter(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestPlaybackCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_playback_crash.moc"
