/*
 * Runs the episode download service against a fake HTTP server and checks what reaches the disk,
 * the record store, the notices and the request log. Apart from the two tests of naming helpers,
 * each test builds its own DownloadRig, sets routes and limits, starts the service, enqueues
 * episodes and then waits for a status or a notice. Routes and limits come before the start, while
 * hand-made partial files for an unrecorded episode come after it, because starting sweeps
 * unlisted folders. The same executable has a second role: with an environment variable set, main
 * runs a bare download process which one test starts and kills.
 */
#include "download_rig.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using Reply = FakeBackend::Reply;

namespace {

// Its presence makes main take the child role, and its value is the support folder the child
// shares with the parent test. The second variable carries the address on the parent's fake
// server.
constexpr const char *childEnv = "MERLOWAVE_DOWNLOAD_CHILD_SUPPORT";
constexpr const char *childUrlEnv = "MERLOWAVE_DOWNLOAD_CHILD_URL";

// Gives one entry per request, in the order the server logged them. A request without a Range
// header counts as an empty string, so comparing the list also checks how many requests were made.
QStringList rangesOf(const std::vector<FakeBackend::Request> &requests)
{
    QStringList out;
    for (const auto &r : requests)
        out.append(r.qheader("Range"));
    return out;
}

// Returns -1 for a missing file, so that the tables can tell "no partial file" from an empty one,
// which gives 0.
qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

} // namespace

// Qt Test runs each private slot as a test. A slot with the suffix _data fills the table for the
// slot of the same name, which then runs once per row and reads the row with QFETCH.
class TestEpisodeDownloadService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void names_data();
    void names();
    void audioExtension_data();
    void audioExtension();
    void downloadsThreeAtATimeInOrder();
    void resumeRules_data();
    void resumeRules();
    void cutBodyIsNeverDone();
    void stallTimesOutAndNextStartResumes();
    void resumesAfterTheProcessIsKilled();
    void progressSteps_data();
    void progressSteps();
    void adoptsThePlayersCompleteCache();
    void coverIsKeptBesideTheAudio();
    void enqueueRefusals();
    void refusesAddressesOtherThanHttp();
    void cancelAndDelete();
    void failedDownloadResumesWithItsRecord();
    void healsADoneRecordWhoseFileIsGone();
    void sweepDeletesOnlyUnlistedHexFolders();
    void sweepSkippedWithoutADatabase();
    void autoResume_data();
    void autoResume();
    void wipeAllCancelsQuietly();
    void rootThatCannotBeMadeDisablesDownloads();
    void hostileAnswers_data();
    void hostileAnswers();
};

void TestEpisodeDownloadService::names_data()
{
    QTest::addColumn<QString>("showId");
    QTest::addColumn<QString>("guid");
    QTest::addColumn<QString>("folder");
    // UTF-8 bytes of show id, NUL, guid.
    QTest::newRow("plain") << u"s1"_s << u"g1"_s << u"ad046312cc298583209d14c5c6b531dd"_s;
    // The same two ids in the other order must give another folder, so the order of the parts
    // counts and not just their content.
    QTest::newRow("swapped") << u"g1"_s << u"s1"_s << u"fb8ceec0e0c290210a93d3d980c86977"_s;
    QTest::newRow("non-ascii") << u"s\u00e9"_s << u"g"_s << u"b83d62f47ae2a169e7e97a9b346ece13"_s;
}

void TestEpisodeDownloadService::names()
{
    QFETCH(QString, showId);
    QFETCH(QString, guid);
    QFETCH(QString, folder);
    QCOMPARE(EpisodeDownloadService::episodeDirName(showId, guid), folder);
    // The key joins both ids with a bar, for example s1|g1. The failure log line matched in
    // hostileAnswers shows a download in the same form.
    QCOMPARE(EpisodeDownloadService::keyOf(showId, guid), showId + u'|' + guid);
}

void TestEpisodeDownloadService::audioExtension_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("ext");
    // Query and fragment are cut off before the extension is read, and the result is in lower
    // case: ep.MP3?sig=1#t gives .mp3.
    QTest::newRow("upper case with query") << u"https://cdn.example/a/ep.MP3?sig=1#t"_s << u".mp3"_s;
    QTest::newRow("m4a") << u"https://cdn.example/ep.m4a"_s << u".m4a"_s;
    QTest::newRow("no dot") << u"https://cdn.example/stream"_s << u".mp3"_s;
    // The dot in 2.0 belongs to a folder. Taking the last dot of the whole path would give
    // ".0/stream" as the extension.
    QTest::newRow("dot in a folder") << u"https://cdn.example/2.0/stream"_s << u".mp3"_s;
    QTest::newRow("six characters") << u"https://cdn.example/ep.toolong"_s << u".mp3"_s;
    // Five characters after the dot are still kept, whereas the longer extension in the row before
    // falls back to .mp3.
    QTest::newRow("five characters") << u"https://cdn.example/ep.opus5"_s << u".opus5"_s;
    QTest::newRow("not a url") << u"::"_s << u".mp3"_s;
}

void TestEpisodeDownloadService::audioExtension()
{
    QFETCH(QString, url);
    QFETCH(QString, ext);
    QCOMPARE(EpisodeDownloadService::audioExtensionForUrl(url), ext);
}

void TestEpisodeDownloadService::downloadsThreeAtATimeInOrder()
{
    DownloadRig rig;
    const QString src = rig.makeSource(u"a"_s, 20'000);
    // Answers under this prefix are held back until releaseStalled, so the running downloads keep
    // their slots for as long as the asserts need them.
    rig.backend.onPrefix(
        "GET", "/stall/", Reply::file(src.toStdString()).withFault(FakeBackend::Fault::Stall));
    rig.startService();
    for (int i = 1; i <= 4; ++i) {
        QVERIFY(rig.enqueue(u"g%1"_s.arg(i), rig.url(u"/stall/%1.mp3"_s.arg(i))));
        // Moves the rig's clock by a second so that the four downloads get different times and the
        // order checks below have no ties.
        rig.clock.advanceMs(1000);
    }
    // Waiting for three held answers shows that three transfers are really open. The exact request
    // count after it shows that the fourth has not been sent.
    QTRY_COMPARE(rig.backend.stalledCount(), 3);
    QCOMPARE(rig.backend.requestCount(), size_t(3));
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(rig.statusOf(u"g%1"_s.arg(i)), EpisodeDownloadStatus::Downloading);
    QCOMPARE(rig.statusOf(u"g4"_s), EpisodeDownloadStatus::Queued);
    QStringList order;
    for (const auto &r : rig.service->listEntries())
        order.append(r.rssGuid);
    QCOMPARE(order, (QStringList { u"g1"_s, u"g2"_s, u"g3"_s, u"g4"_s }));
    // The three run side by side, so the server may see them in any order.
    QSet<QString> started;
    for (const auto &r : rig.backend.requests())
        started.insert(QString::fromStdString(r.path));
    // A set is compared instead of a list because the arrival order of parallel requests is not
    // fixed.
    QCOMPARE(started, (QSet<QString> { u"/stall/1.mp3"_s, u"/stall/2.mp3"_s, u"/stall/3.mp3"_s }));

    // A freed slot goes to the oldest waiting download.
    rig.service->cancel(u"show-1"_s, u"g2"_s);
    QTRY_COMPARE(rig.backend.requestCount(), size_t(4));
    QCOMPARE(rig.backend.lastRequest().path, std::string("/stall/4.mp3"));
    QCOMPARE(rig.statusOf(u"g4"_s), EpisodeDownloadStatus::Downloading);

    rig.backend.releaseStalled();
    for (const QString &g : { u"g1"_s, u"g3"_s, u"g4"_s })
        QTRY_COMPARE(rig.statusOf(g), EpisodeDownloadStatus::Done);
    // A cancelled download has no status at all, the same as one that was never enqueued.
    QCOMPARE(rig.statusOf(u"g2"_s), std::nullopt);
    QVERIFY(rig.notices.isEmpty());
    // Done ones newest first once nothing is queued.
    order.clear();
    for (const auto &r : rig.service->listEntries())
        order.append(r.rssGuid);
    QCOMPARE(order, (QStringList { u"g4"_s, u"g3"_s, u"g1"_s }));
    // Three finished files of 20,000 bytes make 60,000; the cancelled g2 adds nothing.
    QCOMPARE(rig.service->totalAudioBytes(), 3 * 20'000);
}

void TestEpisodeDownloadService::resumeRules_data()
{
    QTest::addColumn<QString>("partial"); // none, prefix (first 1,000 bytes), junk (5,000 bytes)
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QStringList>("ranges"); // the Range header of each request
    QTest::addColumn<qint64>("partAfter"); // -1: no partial file left
    QTest::addColumn<double>("firstProgress"); // first value above 0, -1 for none

    // 1,000 of 4,000 bytes are on disk, so the first progress value is 0.25: a resumed transfer
    // counts the bytes it already has once the server agrees to continue.
    QTest::newRow("206 appends") << u"prefix"_s << u"file"_s << true << QStringList { u"bytes=1000-"_s }
                                 << qint64(-1) << 0.25;
    // The server sends the whole file in spite of the range, so appending it would leave 1,000
    // bytes doubled. The first value above 0 is 1.0 and not 0.25, because the old bytes no longer
    // count.
    QTest::newRow("200 to a range starts over")
        << u"prefix"_s << u"ignoresRange"_s << true << QStringList { u"bytes=1000-"_s } << qint64(-1) << 1.0;
    // The junk is 5,000 bytes long and the file 4,000, so no range starting at 5,000 can be met.
    // The partial file is dropped and a second request goes out without a range.
    QTest::newRow("416 with an offset starts over once")
        << u"junk"_s << u"file"_s << true << QStringList { u"bytes=5000-"_s, QString() } << qint64(-1) << 1.0;
    QTest::newRow("416 without an offset fails")
        << u"none"_s << u"always416"_s << false << QStringList { QString() } << qint64(-1) << -1.0;
    // Starting over is allowed once. The second 416 ends in a failure, which keeps a server that
    // gives this answer each time from causing an endless loop.
    QTest::newRow("416 again after starting over fails")
        << u"prefix"_s << u"always416"_s << false << QStringList { u"bytes=1000-"_s, QString() } << qint64(-1)
        << -1.0;
    QTest::newRow("500 keeps the partial file")
        << u"prefix"_s << u"error500"_s << false << QStringList { u"bytes=1000-"_s } << qint64(1000) << -1.0;
    // The 1,000 bytes on disk and the 1,000 received make 2,000 of the announced 4,000. The
    // download fails, but the 2,000 bytes stay for a later resume.
    QTest::newRow("206 that ends before its range does")
        << u"prefix"_s << u"short206"_s << false << QStringList { u"bytes=1000-"_s } << qint64(2000) << 0.25;
    // The answer covers bytes 0 to 3,999 although the request asked from 1,000 on. Appending it
    // would spoil the file, so the partial file must still have its 1,000 bytes.
    QTest::newRow("206 of another slice is refused")
        << u"prefix"_s << u"wrongSlice"_s << false << QStringList { u"bytes=1000-"_s } << qint64(1000)
        << -1.0;
}

void TestEpisodeDownloadService::resumeRules()
{
    QFETCH(QString, partial);
    QFETCH(QString, server);
    QFETCH(bool, done);
    QFETCH(QStringList, ranges);
    QFETCH(qint64, partAfter);
    QFETCH(double, firstProgress);

    DownloadRig rig;
    const QString src = rig.makeSource(u"a"_s, 4000);
    const QByteArray bytes = DownloadRig::readAll(src);
    if (server == u"file"_s)
        rig.backend.on("GET", "/a.mp3", Reply::file(src.toStdString(), "audio/mpeg"));
    else if (server == u"ignoresRange"_s)
        rig.backend.on("GET", "/a.mp3", Reply::file(src.toStdString(), "audio/mpeg").withoutRange());
    else if (server == u"always416"_s)
        rig.backend.on("GET", "/a.mp3", Reply::empty(416).withHeader("Content-Range", "bytes */4000"));
    else if (server == u"error500"_s)
        rig.backend.on("GET", "/a.mp3", Reply::text("oops", 500));
    else if (server == u"wrongSlice"_s)
        rig.backend.on("GET", "/a.mp3",
            Reply::text(bytes.toStdString(), 206, "audio/mpeg")
                .withHeader("Content-Range", "bytes 0-3999/4000"));
    else if (server == u"short206"_s) {
        // Chunked, so only the range's total tells that bytes are missing.
        auto reply = Reply::eventStream(
            { { 0, bytes.mid(1000, 1000).toStdString() } }, FakeBackend::StreamEnd::Close, 206);
        reply.contentType = "audio/mpeg";
        rig.backend.on("GET", "/a.mp3", reply.withHeader("Content-Range", "bytes 1000-3999/4000"));
    }
    // The service starts before the partial file is written. At this point the store has no record
    // of g1, so a start afterwards would sweep its folder away as unlisted.
    rig.startService();

    const QString audio = rig.folderOf(u"g1"_s) + u"/audio.mp3"_s;
    if (partial == u"prefix"_s)
        QVERIFY(DownloadRig::writeFile(audio + u".part"_s, bytes.left(1000)));
    else if (partial == u"junk"_s)
        QVERIFY(DownloadRig::writeFile(audio + u".part"_s, QByteArray(5000, 'j')));

    QVERIFY(rig.enqueue(u"g1"_s, rig.url(u"/a.mp3"_s)));
    if (done) {
        QTRY_COMPARE(rig.statusOf(u"g1"_s), EpisodeDownloadStatus::Done);
        // Comparing hashes with the source catches doubled, missing or shifted bytes at the seam
        // between the old part and the new one, which a size check could miss.
        QCOMPARE(DownloadRig::sha256Of(audio), DownloadRig::sha256Of(src));
        QVERIFY(rig.notices.isEmpty());
        const auto path = rig.service->localAudioPathForUrl(rig.url(u"/a.mp3"_s));
        QCOMPARE(path, std::optional<QString>(audio));
    } else {
        QTRY_COMPARE(rig.notices.size(), 1);
        QCOMPARE(rig.notices.first(), qMakePair(u"Episode g1"_s, u"download.failed"_s));
        // After a failure the download has no status any more, although its record may stay in the
        // store, as cutBodyIsNeverDone checks.
        QCOMPARE(rig.statusOf(u"g1"_s), std::nullopt);
        QVERIFY(!QFileInfo::exists(audio));
    }
    QCOMPARE(rangesOf(rig.backend.requests()), ranges);
    QCOMPARE(sizeOf(audio + u".part"_s), partAfter);
    QCOMPARE(rig.backend.lastRequest().qheader("User-Agent"), u"merlowave/1.0"_s);
    // Finds the first progress value above 0 and skips the 0 published at enqueue. It stays at -1
    // when no such value came, which is what the table uses for "none".
    double seen = -1;
    for (double v : std::as_const(rig.progress))
        if (v > 0) {
            seen = v;
            break;
        }
    QCOMPARE(seen, firstProgress);
}

void TestEpisodeDownloadService::cutBodyIsNeverDone()
{
    DownloadRig rig;
    const QString src = rig.makeSource(u"a"_s, 400'000);
    rig.backend.on(
        "GET", "/a.mp3", Reply::file(src.toStdString()).withFault(FakeBackend::Fault::DropMidBody));
    rig.startService();
    QVERIFY(rig.enqueue(u"g1"_s, rig.url(u"/a.mp3"_s)));
    QTRY_COMPARE(rig.notices.size(), 1);
    const QString audio = rig.folderOf(u"g1"_s) + u"/audio.mp3"_s;
    QVERIFY(!QFileInfo::exists(audio));
    QCOMPARE(rig.statusOf(u"g1"_s), std::nullopt);
    // The record stays in the store, marked as not done. This is what lets a later start or a
    // second enqueue pick the download up again.
    QVERIFY(!rig.store->all().first().done);
    const qint64 kept = sizeOf(audio + u".part"_s);
    // The server drops the connection after at most half of the 400,000 bytes. How much of that
    // reaches the disk before the drop can vary, so the test checks a range and reads the real
    // size into kept.
    QVERIFY(kept > 0 && kept <= 200'000);

    // The server is whole again: the next try asks for the rest only.
    rig.backend.on("GET", "/a.mp3", Reply::file(src.toStdString()));
    // Empties the request log so that the comparison below sees the second try alone.
    rig.backend.clearRequests();
    QVERIFY(rig.enqueue(u"g1"_s, rig.url(u"/a.mp3"_s)));
    QTRY_COMPARE(rig.statusOf(u"g1"_s), EpisodeDownloadStatus::Done);
    QCOMPARE(rangesOf(rig.backend.requests()), QStringList { u"bytes=%1-"_s.arg(kept) });
    QCOMPARE(DownloadRig::sha256Of(audio), DownloadRig::sha256Of(src));
}

void TestEpisodeDownloadService::stallTimesOutAndNextStartResumes()
{
    DownloadRig rig;
    // A second without data counts as a stall. The limit is set before startService so that the
    // service is created with it.
    rig.limits.inactivityMs = 1000;
    const QString src = rig.makeSource(u"a"_s, 300'000);
    rig.backend.on(
        "GET", "/a.mp3", Reply::file(src.toStdString()).withFault(FakeBackend::Fault::StallMidBody));
    rig.startService();
    QVERIFY(rig.enqueue(u"g1"_s, rig.url(u"/a.mp3"_s)));
    QTRY_COMPARE(rig.notices.size(), 1);
    const QString audio = rig.folderOf(u"g1"_s) + u"/audio.mp3"_s;
    // Here the connection stays open after half of the 300,000 bytes, so the whole half arrives
    // and the size can be checked exactly.
    QCOMPARE(sizeOf(audio + u".part"_s), 150'000);
    rig.backend.releaseStalled();

    // The next start queues the unfinished download and resumes it from the partial file.
    rig.backend.on("GET", "/a.mp3", Reply::file(src.toStdString()));
    rig.backend.clearRequests();
    // There is no second enqueue: the start itself finds the record that is not done and queues
    // it. The Range header then begins at the 150,000 bytes on disk.
    rig.restart();
    QTRY_COMPARE(rig.statusOf(u"g1"_s), EpisodeDownloadStatus::Done);
    QCOMPARE(rangesOf(rig.backend.requests()), QStringList { u"bytes=150000-"_s });
    QCOMPARE(DownloadRig::sha256Of(audio), DownloadRig::sha256Of(src));
}

void TestEpisodeDownloadService::resumesAfterTheProcessIsKilled()
{
    DownloadRig rig;
    // Paced so that the kill lands well before the end even on a busy machine.
    const qint64 size = 4 * 1024 * 1024;
    const QString src = rig.makeSource(u"a"_s, size);
    // 4 MiB in writes of 16 KiB are 256 writes, 10 ms apart, so about 2.5 seconds in all. The kill
    // below is due after a little more than 8 of them.
    rig.backend.on("GET", "/a.mp3", Reply::file(src.toStdString()).withPacing(16 * 1024, 10));
    const QString part = rig.folderOf(u"g1"_s) + u"/audio.mp3.part"_s;

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child works in the rig's own support folder, so its database record and partial file are
    // there for the parent to find. The parent starts its own service after the child has ended.
    env.insert(QString::fromLatin1(childEnv), rig.support());
    env.insert(QString::fromLatin1(childUrlEnv), rig.url(u"/a.mp3"_s));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Starts this same executable again. The environment set above makes its main run
    // downloadChildMain instead of the tests.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // Looks at the file from outside, so it passes if the child writes data to disk as it arrives.
    // The longer timeout leaves room for the start of a whole process.
    QTRY_VERIFY_WITH_TIMEOUT(sizeOf(part) > 128 * 1024, 30'000);
    child.kill(); // SIGKILL: no clean-up of any kind
    QVERIFY(child.waitForFinished());
    // Qt reports a process ended by a signal as CrashExit. A child that had left by itself with
    // code 2 or 3 would show NormalExit.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const qint64 left = sizeOf(part);
    QVERIFY(left > 0 && left < size);

    rig.backend.on("GET", "/a.mp3", Reply::file(src.toStdString()));
    rig.backend.clearRequests();
    // This is the first start of the service in the parent. It keeps the folder and resumes the
    // download because the child's record is in the shared database.
    rig.startService();
    QTRY_COMPARE(rig.statusOf(u"g1"_s), EpisodeDownloadStatus::Done);
    // The range must begin exactly at the size found after the kill: one byte less would double
    // data, one byte more would leave a gap.
    QCOMPARE(rangesOf(rig.backend.requests()), QStringList { u"bytes=%1-"_s.arg(left) });
    QCOMPARE(DownloadRig::sha256Of(rig.folderOf(u"g1"_s) + u"/audio.mp3"_s), DownloadRig::sha256Of(src));
    QVERIFY(!QFileInfo::exists(part));
}

void TestEpisodeDownloadService::progressSteps_data()
{
    QTest::addColumn<bool>("withLength");
    QTest::newRow("known length") << true;
    QTest::newRow("no length") << false;
}

void TestEpisodeDownloadService::progressSteps()
{
    QFETCH(bool, withLength);
    DownloadRig rig;
    const QString src = rig.makeSource(u"a"_s, 200'000);
    if (withLength) {
        // Twenty writes 20 ms apart: a busy machine may read several at once, never all of them.
        rig.backend.on("GET", "/a.mp3", Reply::file(src.toStdString()).withPacing(10'000, 20));
    } else {
        const QByteArray bytes = DownloadRig::readAll(src);
        std::vector<FakeBackend::Chunk> chunks;
        // Cuts the 200,000 bytes into four chunks of 50,000 for a streamed answer, which gives the
        // client no total size to work out a share from.
        for (qsizetype at = 0; at < bytes.size(); at += 50'000)
            chunks.push_back({ 5, bytes.mid(at, 50'000).toStdString() });
        auto reply = Reply::eventStream(chunks);
        reply.contentType = "audio/mpeg";
        rig.backend.on("GET", "/a.mp3", reply);
    }
    rig.startService();
    QVERIFY(rig.enqueue(u"g1"_s, rig.url(u"/a.mp3"_s)));
    QTRY_COMPARE(rig.statusOf(u"g1"_s), EpisodeDownloadStatus::Done);
    QCOMPARE(DownloadRig::sha256Of(rig.folderOf(u"g1"_s) + u"/audio.mp3"_s), DownloadRig::sha256Of(src));

    // Published values: 0 at enqueue, then steps of a hundredth at least, ending at 1; the
    // clearing on completion is the last signal.
    QList<double> values = rig.progress;
    // Takes off the final 0, sent when progress is cleared on completion, so that the checks below
    // see a list that rises from 0 to 1.
    QCOMPARE(values.takeLast(), 0.0);
    QCOMPARE(values.first(), 0.0);
    QCOMPARE(values.last(), 1.0);
    if (!withLength)
        QCOMPARE(values, (QList<double> { 0.0, 1.0 }));
    else
        QVERIFY2(values.size() > 3, "a paced transfer shows its progress");
    // The loop stops before the last step, since the jump to 1 may be smaller than a hundredth:
    // from 0.995 to 1 it is 0.005. The check after the loop asks only that this step goes up.
    for (qsizetype i = 1; i + 1 < values.size(); ++i)
        QVERIFY2(values[i] - values[i - 1] >= 0.01, qPrintable(u"step %1"_s.arg(i)));
    QVERIFY(values.last() > values[values.size() - 2]);
    QCOMPARE(rig.service->progressOf(u"show-1"_s, u"g1"_s), 0.0);
}

void TestEpisodeDownloadService::adoptsThePlayersCompleteCache()
{
    DownloadRig rig;
    const QString src = rig.makeSource(u"cache"_s, 50'000);
    QStringList asked;
    // Stands in for the player's cache: it has a complete file for g1 and nothing for g2. Each
    // question is noted so that the test can see that the cache is asked once per download, and in
    // which order.
    rig.playbackCachePath = [&](QString guid) -> QCoro::Task<std::optional<QString>> {
        asked.append(guid);
        co_return guid == u"g1"_s ? std::optional<QString>(src) : std::nullopt;
    };
    rig.backend.on("GET", "/b.mp3", Reply::file(rig.makeSource(u"b"_s, 10'000).toStdString()));
    rig.startService();
    // No route is set for /a.mp3, so g1 can reach Done only through the cached file. The request
    // count of 0 below confirms it.
    QVERIFY(rig.enqueue(u"g1"_s, rig.url(u"/a.mp3"_s)));
    QVERIFY(rig.enqueue(u"g2"_s, rig.url(u"/b.mp3"_s)));
    QTRY_COMPARE(rig.statusOf(u"g1"_s), EpisodeDownloadStatus::Done);
    QTRY_COMPARE(rig.statusOf(u"g2"_s), EpisodeDownloadStatus::Done);
    QCOMPARE(asked, (QStringList { u"g1"_s, u"g2"_s }));
    QCOMPARE(rig.backend.requestCount("GET", "/a.mp3"), size_t(0));
    QCOMPARE(rig.backend.requestCount("GET", "/b.mp3"), size_t(1));
    QCOMPARE(DownloadRig::sha256Of(rig.folderOf(u"g1"_s) + u"/audio.mp3"_s), DownloadRig::sha256Of(src));
    QVERIFY(QFileInfo::exists(src)); // copied, not moved: the player still reads it
    QCOMPARE(rig.store->all().size(), 2);
}

void TestEpisodeDownloadService::coverIsKeptBesideTheAudio()
{
    DownloadRig rig;
    rig.backend.on("GET", "/a.mp3", Reply::file(rig.makeSource(u"a"_s, 5000).toStdString()));
    rig.backend.on("GET", "/c.jpg", Reply::text("JPEGBYTES", 200, "image/jpeg"));
    rig.startService();
    RssEpisode withCover = DownloadRig::episode(u"g1"_s, rig.url(u"/a.mp3"_s));
    withCover.imageUrl = rig.url(u"/c.jpg"_s);
    // The episode has an image of its own here, so no show cover is passed along.
    QVERIFY(rig.service->enqueue(withCover, std::nullopt, u"show-1"_s, std::nullopt));
    // No episode image: the show's cover is the fallback; it is missing on the server.
    QVERIFY(rig.service->enqueue(DownloadRig::episode(u"g2"_s, rig.url(u"/a.mp3"_s)), rig.url(u"/gone.jpg"_s),
        u"show-1"_s, std::nullopt));
    QTRY_COMPARE(rig.statusOf(u"g1"_s), EpisodeDownloadStatus::Done);
    // The missing cover must not hold up or fail the audio: g2 still ends as Done.
    QTRY_COMPARE(rig.statusOf(u"g2"_s), EpisodeDownloadStatus::Done);

    // The asserts from here on do not wait, so the cover must be settled by the time a download
    // counts as Done. The file is called cover.img whatever the extension in its address.
    const auto cover = rig.service->localCoverPath(u"show-1"_s, u"g1"_s);
    QCOMPARE(cover, std::optional<QString>(rig.folderOf(u"g1"_s) + u"/cover.img"_s));
    QCOMPARE(DownloadRig::readAll(*cover), QByteArray("JPEGBYTES"));
    QCOMPARE(rig.service->localCoverPath(u"show-1"_s, u"g2"_s), std::nullopt);
    // One request means that a cover the server does not have is not asked for again.
    QCOMPARE(rig.backend.requestCount("GET", "/gone.jpg"), size_t(1));
    const auto records = rig.store->all();
    for (const auto &r : records) {
        QVERIFY(r.done);
        QCOMPARE(r.coverPath.has_value(), r.rssGuid == u"g1"_s);
        // An episode rebuilt from its record carries the remote cover address and not the local
        // path, and this also holds for g2, which has no cover file.
        QCOMPARE(r.toEpisode().imageUrl, r.coverUrl);
    }
}

void TestEpisodeDownloadService::enqueueRefusals()
{
    DownloadRig rig;
    rig.backend.on("GET", "/a.mp3", Reply::file(rig.makeSource(u"a"_s, 1000).toStdString()));
    rig.startService();
    const QString url = rig.url(u"/a.mp3"_s);
    // The audio address, the episode guid and the show id are all required. Each of these three
    // calls leaves out one of them and must be refused at once, without a record.
    QVERIFY(!rig.service->enqueue(DownloadRig::episode(u"g1"_s, QString()), std::nullopt, u"show-1"_s, {}));
    QVERIFY(!rig.service->enqueue(DownloadRig::episode(QString(), url), std::nullopt, u"show-1"_s, {}));
    QVERIFY(!rig.service->enqueue(DownloadRig::episode(u"g1"_s, url), std::nullopt, QString(), {}));
    QVERIFY(rig.enqueue(u"g1"_s, url));
    QVERIFY(!rig.enqueue(u"g1"_s, url)); // a second tap while it runs
    QTRY_COMPARE(rig.statusOf(u"g1"_s), EpisodeDownloadStatus::Done);
    QVERIFY(!rig.enqueue(u"g1"_s, url));
    // A single request and a single record show that none of the refused calls left anything
    // behind.
    QCOMPARE(rig.backend.requestCount("GET", "/a.mp3"), size_t(1));
    QCOMPARE(rig.store->all().size(), 1);
}

void TestEpisodeDownloadService::refusesAddressesOtherThanHttp()
{
    DownloadRig rig;
    const QString secret = rig.makeSource(u"secret"_s, 100);
    rig.startService();
    // The file address is accepted into the queue, and the refusal comes later as a notice. A
    // caller therefore can't take a true result from enqueue as proof that the address will work.
    QVERIFY(rig.enqueue(u"g1"_s, QUrl::fromLocalFile(secret).toString()));
    QTRY_COMPARE(rig.notices.size(), 1);
    QCOMPARE(rig.statusOf(u"g1"_s), std::nullopt);
    // Neither the finished nor the partial file may exist, otherwise a local file would have been
    // copied into the downloads.
    QVERIFY(!QFileInfo::exists(rig.folderOf(u"g1"_s) + u"/audio.mp3"_s));
    QVERIFY(!QFileInfo::exists(rig.folderOf(u"g1"_s) + u"/audio.mp3.part"_s));
}

void TestEpisodeDownloadService::cancelAndDelete()
{
    DownloadRig rig;
    const QString src = rig.makeSource(u"a"_s, 4000);
    rig.backend.on("GET", "/stall.mp3", Reply::file(src.toStdString()).withFault(FakeBackend::Fault::Stall));
    rig.backend.on("GET", "/a.mp3", Reply::file(src.toStdString()));
    rig.startService();
    QVERIFY(rig.enqueue(u"done"_s, rig.url(u"/a.mp3"_s)));
    QTRY_COMPARE(rig.statusOf(u"done"_s), EpisodeDownloadStatus::Done);
    QVERIFY(rig.enqueue(u"running"_s, rig.url(u"/stall.mp3"_s)));
    QTRY_COMPARE(rig.backend.stalledCount(), 1);

    rig.service->cancel(u"show-1"_s, u"done"_s); // only queued or running ones
    rig.service->deleteDownload(u"show-1"_s, u"running"_s); // only done ones
    QCOMPARE(rig.statusOf(u"done"_s), EpisodeDownloadStatus::Done);
    QCOMPARE(rig.statusOf(u"running"_s), EpisodeDownloadStatus::Downloading);

    // The revision is read before the cancel because it must grow with a change to the list. Its
    // exact step is left open.
    const int before = rig.service->revision();
    rig.service->cancel(u"show-1"_s, u"running"_s);
    QCOMPARE(rig.statusOf(u"running"_s), std::nullopt);
    QVERIFY(rig.service->revision() > before);
    // Cancelling takes effect within the call and removes the whole folder with its partial file,
    // unlike a failure, which can leave bytes behind for a resume.
    QVERIFY(!QFileInfo::exists(rig.folderOf(u"running"_s)));
    rig.service->deleteDownload(u"show-1"_s, u"done"_s);
    QCOMPARE(rig.statusOf(u"done"_s), std::nullopt);
    QVERIFY(!QFileInfo::exists(rig.folderOf(u"done"_s)));
    QVERIFY(rig.store->all().isEmpty());
    QVERIFY(rig.service->listEntries().isEmpty());

    // The cancelled transfer ends without a notice, and its slot serves the next download.
    rig.backend.releaseStalled();
    QVERIFY(rig.enqueue(u"next"_s, rig.url(u"/a.mp3"_s)));
    QTRY_COMPARE(rig.statusOf(u"next"_s), EpisodeDownloadStatus::Done);
    QVERIFY(rig.notices.isEmpty());
    // Answers still under way when the cancel came must not bring the deleted file back once the
    // server lets go of them.
    QVERIFY(!QFileInfo::exists(rig.folderOf(u"running"_s) + u"/audio.mp3"_s));
}

void TestEpisodeDownloadService::failedDownloadResumesWithItsRecord()
{
    DownloadRig rig;
    rig.backend.on("GET", "/a.mp3", Reply::text("down", 503));
    rig.startService();
    QVERIFY(rig.enqueue(u"g1"_s, rig.url(u"/a.mp3"_s)));
    QTRY_COMPARE(rig.notices.size(), 1);
    const auto first = rig.store->all();
    QCOMPARE(first.size(), 1);
    QVERIFY(!first.first().done);

    // Moves the clock on by a minute so that a new updatedAt can be told from the old one.
    rig.clock.advanceMs(60'000);
    const QString src = rig.makeSource(u"a"_s, 3000);
    rig.backend.on("GET", "/a.mp3", Reply::file(src.toStdString()));
    QVERIFY(rig.enqueue(u"g1"_s, rig.url(u"/a.mp3"_s)));
    QTRY_COMPARE(rig.statusOf(u"g1"_s), EpisodeDownloadStatus::Done);
    const auto after = rig.store->all();
    QCOMPARE(after.size(), 1);
    // The second enqueue goes on with the existing record: the creation time stays, the update
    // time moves on, and there is still one record.
    QCOMPARE(after.first().createdAt, first.first().createdAt);
    QVERIFY(after.first().updatedAt > first.first().updatedAt);
    QCOMPARE(after.first().audioBytes, 3000);
}

void TestEpisodeDownloadService::healsADoneRecordWhoseFileIsGone()
{
    DownloadRig rig;
    rig.backend.on("GET", "/a.mp3", Reply::file(rig.makeSource(u"a"_s, 3000).toStdString()));
    rig.startService();
    QVERIFY(rig.enqueue(u"g1"_s, rig.url(u"/a.mp3"_s)));
    QTRY_COMPARE(rig.statusOf(u"g1"_s), EpisodeDownloadStatus::Done);
    const QString audio = rig.folderOf(u"g1"_s) + u"/audio.mp3"_s;
    QCOMPARE(rig.service->localAudioPathForUrl(rig.url(u"/a.mp3"_s)), std::optional<QString>(audio));
    QCOMPARE(rig.service->localAudioPathForUrl(rig.url(u"/other.mp3"_s)), std::nullopt);

    // Removes the file behind the service's back, as a user or a clean-up tool could.
    QVERIFY(QFile::remove(audio));
    const int before = rig.service->revision();
    // This lookup also changes things. On finding the file gone it drops the record, the status
    // and the folder and raises the revision, which is why the revision is read before it.
    QCOMPARE(rig.service->localAudioPathForUrl(rig.url(u"/a.mp3"_s)), std::nullopt);
    QCOMPARE(rig.statusOf(u"g1"_s), std::nullopt);
    QVERIFY(rig.service->revision() > before);
    QVERIFY(rig.store->all().isEmpty());
    QVERIFY(!QFileInfo::exists(rig.folderOf(u"g1"_s)));
}

void TestEpisodeDownloadService::sweepDeletesOnlyUnlistedHexFolders()
{
    DownloadRig rig;
    rig.backend.on("GET", "/a.mp3", Reply::file(rig.makeSource(u"a"_s, 1000).toStdString()));
    rig.backend.on("GET", "/stall.mp3",
        Reply::file(rig.makeSource(u"b"_s, 1000).toStdString()).withFault(FakeBackend::Fault::Stall));
    rig.startService();
    QVERIFY(rig.enqueue(u"done"_s, rig.url(u"/a.mp3"_s)));
    QTRY_COMPARE(rig.statusOf(u"done"_s), EpisodeDownloadStatus::Done);
    QVERIFY(rig.enqueue(u"unfinished"_s, rig.url(u"/stall.mp3"_s)));
    QTRY_COMPARE(rig.backend.stalledCount(), 1);
    // The folders below are planted while the service is stopped, because the sweep runs at the
    // start. By then the store lists one finished and one unfinished download, whose folders must
    // both survive.
    rig.stopService();
    rig.backend.releaseStalled();

    const QString root = rig.root();
    const QString outside = rig.dir.path() + u"/outside"_s;
    QVERIFY(DownloadRig::writeFile(outside + u"/keep.txt"_s, "mine"));
    const QString orphan = root + u"/0123456789abcdef0123456789abcdef"_s;
    QVERIFY(DownloadRig::writeFile(orphan + u"/audio.mp3"_s, "x"));
    // A link inside an orphan is removed as a link; what it points to stays.
    QVERIFY(QFile::link(outside, orphan + u"/link"_s));
    // From here on come names and kinds that must stay: upper-case hex, a plain file, a link, a
    // name of 16 digits and a name with a newline. The orphan above is the one entry to be
    // deleted.
    const QString upper = root + u"/0123456789ABCDEF0123456789ABCDEF"_s;
    QVERIFY(DownloadRig::writeFile(upper + u"/audio.mp3"_s, "x"));
    const QString hexFile = root + u"/fedcba9876543210fedcba9876543210"_s;
    QVERIFY(DownloadRig::writeFile(hexFile, "x"));
    const QString hexLink = root + u"/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"_s;
    // QFileInfo::isDir follows links, so a check by that alone would take this link for a folder
    // and could reach the files behind it.
    QVERIFY(QFile::link(outside, hexLink));
    const QString shortName = root + u"/0123456789abcdef"_s;
    QVERIFY(QDir().mkpath(shortName));
    // A hex name followed by a newline is not one of ours.
    const QString newline = root + u"/00112233445566778899aabbccddeeff\n"_s;
    QVERIFY(QDir().mkpath(newline));

    rig.backend.clearRoutes();
    // The unfinished download resumes at the next start. A held answer keeps it unfinished while
    // its folder is checked.
    rig.backend.setFallback(
        Reply::file(rig.makeSource(u"c"_s, 1000).toStdString()).withFault(FakeBackend::Fault::Stall));
    rig.startService();
    // Checked without waiting, so the sweep must be over when startService returns.
    QVERIFY(!QFileInfo::exists(orphan));
    QVERIFY(QFileInfo::exists(upper));
    QVERIFY(QFileInfo(hexFile).isFile());
    QVERIFY(QFileInfo(hexLink).isSymLink());
    QVERIFY(QFileInfo::exists(shortName));
    QVERIFY(QFileInfo::exists(newline));
    QVERIFY(QFileInfo::exists(rig.folderOf(u"done"_s) + u"/audio.mp3"_s));
    QVERIFY(QFileInfo::exists(rig.folderOf(u"unfinished"_s)));
    QCOMPARE(DownloadRig::readAll(outside + u"/keep.txt"_s), QByteArray("mine"));
    rig.backend.releaseStalled();
}

void TestEpisodeDownloadService::sweepSkippedWithoutADatabase()
{
    DownloadRig rig;
    // Without a lasting store the list of records is empty at each start, and every hex folder
    // would look unlisted. The sweep must then not run at all, or it would delete finished
    // downloads.
    rig.persistentStore = false;
    const QString orphan = rig.root() + u"/0123456789abcdef0123456789abcdef"_s;
    QVERIFY(DownloadRig::writeFile(orphan + u"/audio.mp3"_s, "x"));
    rig.startService();
    QVERIFY(QFileInfo::exists(orphan));
}

void TestEpisodeDownloadService::autoResume_data()
{
    QTest::addColumn<bool>("cellularOnly");
    QTest::addColumn<QJsonValue>("allowed"); // the stored permission
    QTest::addColumn<bool>("resumes");
    // QJsonValue() is a JSON null and not Undefined, so this row stores a null, which must read as
    // "not allowed". On wifi the download resumes all the same.
    QTest::newRow("wifi") << false << QJsonValue() << true;
    QTest::newRow("cellular, not allowed") << true << QJsonValue(false) << false;
    // Only a stored boolean true gives permission; the text "true" does not count.
    QTest::newRow("cellular, stored as text") << true << QJsonValue(u"true"_s) << false;
    QTest::newRow("cellular, allowed") << true << QJsonValue(true) << true;
}

void TestEpisodeDownloadService::autoResume()
{
    QFETCH(bool, cellularOnly);
    QFETCH(QJsonValue, allowed);
    QFETCH(bool, resumes);
    DownloadRig rig;
    rig.limits.maxRunning = 1; // one at a time shows the order
    rig.backend.onPrefix("GET", "/", Reply::file(rig.makeSource(u"a"_s, 2000).toStdString()));
    // The first start sets up the store and the settings that are filled below. The restart
    // further down is the one under test.
    rig.startService();
    // Two unfinished records from an earlier run: "older" was queued first.
    auto seed = [&](const QString &guid, qint64 createdMs) {
        EpisodeDownloadRecord r;
        r.showId = u"show-1"_s;
        r.rssGuid = guid;
        r.title = guid;
        r.audioUrl = rig.url(u"/"_s + guid + u".mp3"_s);
        // The stored path begins at the episode's folder and leaves out the downloads root.
        r.audioPath = EpisodeDownloadService::episodeDirName(r.showId, guid) + u"/audio.mp3"_s;
        r.createdAt = QDateTime::fromMSecsSinceEpoch(createdMs, Qt::UTC);
        r.updatedAt = r.createdAt;
        rig.store->upsert(r);
    };
    // The newer record goes in first, so the order of insertion is the reverse of the order by
    // creation time. Resuming in insertion order would fail the path checks at the end.
    seed(u"newer"_s, 1'700'000'002'000);
    seed(u"older"_s, 1'700'000'001'000);
    if (!allowed.isUndefined())
        rig.kv->setValue(QString::fromLatin1(EpisodeDownloadService::cellularAllowedKey), allowed);
    rig.cellularOnly = cellularOnly;
    rig.restart();
    QCOMPARE(rig.service->cellularAllowed(), allowed == QJsonValue(true));
    if (!resumes) {
        // Without permission the unfinished records are not even queued: they have no status and
        // no list entry, and no request goes out.
        QCOMPARE(rig.statusOf(u"older"_s), std::nullopt);
        QCOMPARE(rig.statusOf(u"newer"_s), std::nullopt);
        QCOMPARE(rig.service->listEntries().size(), 0);
        QCOMPARE(rig.backend.requestCount(), size_t(0));
        return;
    }
    QTRY_COMPARE(rig.statusOf(u"newer"_s), EpisodeDownloadStatus::Done);
    // Needs no wait of its own: with one slot and the older download first, it must be finished
    // before the newer one is.
    QCOMPARE(rig.statusOf(u"older"_s), EpisodeDownloadStatus::Done);
    QCOMPARE(rig.backend.requests().at(0).path, std::string("/older.mp3"));
    QCOMPARE(rig.backend.requests().at(1).path, std::string("/newer.mp3"));
}

void TestEpisodeDownloadService::wipeAllCancelsQuietly()
{
    DownloadRig rig;
    const QString src = rig.makeSource(u"a"_s, 4000);
    rig.backend.on("GET", "/a.mp3", Reply::file(src.toStdString()));
    rig.backend.onPrefix(
        "GET", "/stall/", Reply::file(src.toStdString()).withFault(FakeBackend::Fault::Stall));
    rig.startService();
    QVERIFY(rig.enqueue(u"done"_s, rig.url(u"/a.mp3"_s)));
    QTRY_COMPARE(rig.statusOf(u"done"_s), EpisodeDownloadStatus::Done);
    // Four downloads on three slots leave g4 queued, so the wipe meets finished, running and
    // waiting downloads at once.
    for (int i = 1; i <= 4; ++i)
        QVERIFY(rig.enqueue(u"g%1"_s.arg(i), rig.url(u"/stall/%1.mp3"_s.arg(i))));
    QTRY_COMPARE(rig.backend.stalledCount(), 3);

    QVERIFY(rig.service->wipeAll());
    QVERIFY(rig.service->listEntries().isEmpty());
    QCOMPARE(rig.statusOf(u"done"_s), std::nullopt);
    QCOMPARE(rig.statusOf(u"g4"_s), std::nullopt);
    QVERIFY(rig.store->all().isEmpty());
    // The root folder itself must still be there and be empty, since the download at the end of
    // the test is stored in it.
    QVERIFY(QFileInfo(rig.root()).isDir());
    QVERIFY(QDir(rig.root()).isEmpty());
    QCOMPARE(rig.service->localAudioPathForUrl(rig.url(u"/a.mp3"_s)), std::nullopt);

    // The service goes on working; the wiped transfers never speak up.
    rig.backend.releaseStalled();
    QVERIFY(rig.enqueue(u"again"_s, rig.url(u"/a.mp3"_s)));
    QTRY_COMPARE(rig.statusOf(u"again"_s), EpisodeDownloadStatus::Done);
    QVERIFY(rig.notices.isEmpty());
    // One request for "done", three for the held downloads and one for "again" make five. The
    // queued g4 was wiped before its turn and must not have sent any.
    QCOMPARE(rig.backend.requestCount(), size_t(5));
}

void TestEpisodeDownloadService::rootThatCannotBeMadeDisablesDownloads()
{
    DownloadRig rig;
    // A plain file takes the place of the downloads folder, so the folder can't be created.
    QVERIFY(DownloadRig::writeFile(rig.root(), "a file where the folder should be"));
    rig.startService();
    QCOMPARE(rig.service->rootPath(), std::nullopt);
    // Without a root, enqueue refuses at once and lookups find nothing, so callers get an ordinary
    // "no" and no request is sent.
    QVERIFY(!rig.enqueue(u"g1"_s, rig.url(u"/a.mp3"_s)));
    QVERIFY(rig.service->listEntries().isEmpty());
    QCOMPARE(rig.service->localAudioPathForUrl(rig.url(u"/a.mp3"_s)), std::nullopt);
    QCOMPARE(rig.backend.requestCount(), size_t(0));
}

// The child of resumesAfterTheProcessIsKilled: starts one download and runs until killed.
// Crafted hosts. Each row: the partial file before, the host, and what must come of it: a
// complete file only of the content the host serves now, a clear failure that keeps what can
// be resumed and drops what cannot, and bounds that hold for bodies with or without a size.
void TestEpisodeDownloadService::hostileAnswers_data()
{
    QTest::addColumn<QString>("partial"); // none, prefix (1,000 bytes, no state), v1 (prefix with
                                          // its first answer's ETag and size), dated, devfull
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("content"); // of the finished file: old, new, longer; empty: fails
    QTest::addColumn<QStringList>("ranges"); // Range of each request
    QTest::addColumn<QStringList>("ifRanges"); // If-Range of each request
    QTest::addColumn<QString>("error"); // of the failure's log line
    QTest::addColumn<qint64>("partAfter"); // -1: no partial file left
    QTest::addColumn<bool>("recordKept");
    const QStringList none;
    // Each answer delivers its full range, just not the whole file, so the service asks on: 4,000
    // bytes at 1,000 each take four requests. From the second on, If-Range carries the ETag of the
    // first answer, so that all pieces come from the same content.
    QTest::newRow("a host capping each answer at 1,000 bytes")
        << u"none"_s << u"capped"_s << u"old"_s
        << QStringList { QString(), u"bytes=1000-"_s, u"bytes=2000-"_s, u"bytes=3000-"_s }
        << QStringList { QString(), u"\"v1\""_s, u"\"v1\""_s, u"\"v1\""_s } << QString() << qint64(-1)
        << true;
    // The last byte, 1999, can't lie in a file of 1,500 bytes. The answer is refused before
    // anything is appended.
    QTest::newRow("a 206 whose last byte is past its total")
        << u"prefix"_s << u"badTotal"_s << QString() << QStringList { u"bytes=1000-"_s }
        << QStringList { QString() } << u"Content-Range does not fit: bytes 1000-1999/1500"_s << qint64(1000)
        << true;
    // Bytes 1000 to 3999 are 3,000 bytes, but the body has 500. Both numbers are known from the
    // headers, so the partial file is left as it was.
    QTest::newRow("a 206 whose range does not fit its length")
        << u"prefix"_s << u"badLength"_s << QString() << QStringList { u"bytes=1000-"_s }
        << QStringList { QString() }
        << u"Content-Range bytes 1000-3999/4000 does not fit a body of 500 bytes"_s << qint64(1000) << true;
    // The host's tag is now v2, so If-Range with v1 does not match and it sends the whole new
    // file. One request is enough.
    QTest::newRow("changed content, the host honours If-Range")
        << u"v1"_s << u"honoursIfRange"_s << u"new"_s << QStringList { u"bytes=1000-"_s }
        << QStringList { u"\"v1\""_s } << QString() << qint64(-1) << true;
    // This host answers with a range although the tag has changed. Appending would join 1,000 old
    // bytes to 3,000 new ones, so the differing ETag makes the service start over without a range.
    QTest::newRow("changed content, a correct 206 of the new bytes")
        << u"v1"_s << u"ignoresIfRange"_s << u"new"_s << QStringList { u"bytes=1000-"_s, QString() }
        << QStringList { u"\"v1\""_s, QString() } << QString() << qint64(-1) << true;
    // With neither ETag nor date there is nothing to send as If-Range. The change shows in the
    // total alone, 5,000 against the stored 4,000.
    QTest::newRow("changed size without a validator")
        << u"sized"_s << u"longer"_s << u"longer"_s << QStringList { u"bytes=1000-"_s, QString() }
        << QStringList { QString(), QString() } << QString() << qint64(-1) << true;
    QTest::newRow("same content by its date")
        << u"dated"_s << u"honoursIfRange"_s << u"old"_s << QStringList { u"bytes=1000-"_s }
        << QStringList { u"Tue, 01 Oct 2024 10:00:00 GMT"_s } << QString() << qint64(-1) << true;
    // The bound comes from the episode's length: 60 seconds at 1,000 bytes each. The bytes
    // received are dropped, since resuming such a body would lead nowhere, but the record stays.
    QTest::newRow("an endless body without a length")
        << u"none"_s << u"endless"_s << QString() << QStringList { QString() } << QStringList { QString() }
        << u"Body longer than the bound of 60000 bytes"_s << qint64(-1) << true;
    QTest::newRow("a declared length over the maximum")
        << u"none"_s << u"file"_s << QString() << QStringList { QString() } << QStringList { QString() }
        << u"File of 4000 bytes is larger than the bound of 3000 bytes"_s << qint64(-1) << true;
    // On Linux, every write to /dev/full fails with "No space left on device". This trouble is
    // local and not the server's, so it has a notice of its own and the record is forgotten.
    QTest::newRow("a full disk") << u"devfull"_s << u"file"_s << QString() << QStringList { QString() }
                                 << QStringList { QString() }
                                 << u"Cannot write the partial file: No space left on device"_s << qint64(-1)
                                 << false;
}

void TestEpisodeDownloadService::hostileAnswers()
{
    QFETCH(QString, partial);
    QFETCH(QString, host);
    QFETCH(QString, content);
    QFETCH(QStringList, ranges);
    QFETCH(QStringList, ifRanges);
    QFETCH(QString, error);
    QFETCH(qint64, partAfter);
    QFETCH(bool, recordKept);

    DownloadRig rig;
    const QByteArray old = DownloadRig::readAll(rig.makeSource(u"old"_s, 4000));
    const QByteArray fresh = DownloadRig::readAll(rig.makeSource(u"new"_s, 4000));
    const QByteArray longer = DownloadRig::readAll(rig.makeSource(u"longer"_s, 5000));
    const QString date = u"Tue, 01 Oct 2024 10:00:00 GMT"_s;
    // The first byte a request asks for, 0 without a range.
    const auto firstOf = [](const FakeBackend::Request &r) {
        const std::string range = r.header("Range");
        // Cuts "bytes=" from the front and the dash from the end: "bytes=1000-" gives 1000. This
        // relies on the open-ended form in which the service sends its ranges.
        return range.empty() ? qint64(0) : QString::fromStdString(range.substr(6)).chopped(1).toLongLong();
    };
    const auto slice = [](const QByteArray &bytes, qint64 first, qint64 n, const char *etag) {
        // The last position in Content-Range is inclusive, hence the minus one: 1,000 bytes from
        // 1,000 on are "bytes 1000-1999/4000".
        const qint64 last = first + n - 1;
        Reply r = Reply::text(bytes.mid(first, n).toStdString(), 206, "audio/mpeg");
        r.withHeader("Content-Range",
            "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/"
                + std::to_string(bytes.size()));
        if (etag)
            r.withHeader("ETag", etag);
        return r;
    };
    const auto whole = [](const QByteArray &bytes, const char *etag) {
        Reply r = Reply::text(bytes.toStdString(), 200, "audio/mpeg");
        if (etag)
            r.withHeader("ETag", etag);
        return r;
    };
    if (host == u"capped"_s) {
        // The handler copies what it captures, so it does not depend on this function's variables
        // while it answers requests. It sends a 206 even to a request without a range, beginning
        // at byte 0.
        rig.backend.on("GET", "/a.mp3", [=](const FakeBackend::Request &r) {
            const qint64 first = firstOf(r);
            return slice(old, first, std::min<qint64>(1000, old.size() - first), "\"v1\"");
        });
    } else if (host == u"badTotal"_s) {
        rig.backend.on("GET", "/a.mp3",
            Reply::text(old.mid(1000, 1000).toStdString(), 206, "audio/mpeg")
                .withHeader("Content-Range", "bytes 1000-1999/1500"));
    } else if (host == u"badLength"_s) {
        rig.backend.on("GET", "/a.mp3",
            Reply::text(old.mid(1000, 500).toStdString(), 206, "audio/mpeg")
                .withHeader("Content-Range", "bytes 1000-3999/4000"));
    } else if (host == u"honoursIfRange"_s) {
        // The content is `fresh` tagged v2, or unchanged when the client knows it by its date.
        rig.backend.on("GET", "/a.mp3", [=](const FakeBackend::Request &r) {
            const bool byDate = r.qheader("If-Range") == date;
            const QByteArray &now = byDate ? old : fresh;
            // A range is served only if the client's validator matches the current content, as
            // If-Range is defined; otherwise the whole file goes out.
            Reply out = r.hasHeader("Range") && (byDate || r.qheader("If-Range") == u"\"v2\""_s)
                ? slice(now, firstOf(r), now.size() - firstOf(r), byDate ? nullptr : "\"v2\"")
                : whole(now, byDate ? nullptr : "\"v2\"");
            if (byDate)
                out.withHeader("Last-Modified", date.toStdString());
            return out;
        });
    } else if (host == u"ignoresIfRange"_s) {
        rig.backend.on("GET", "/a.mp3", [=](const FakeBackend::Request &r) {
            return r.hasHeader("Range") ? slice(fresh, firstOf(r), fresh.size() - firstOf(r), "\"v2\"")
                                        : whole(fresh, "\"v2\"");
        });
    } else if (host == u"longer"_s) {
        rig.backend.on("GET", "/a.mp3", [=](const FakeBackend::Request &r) {
            return r.hasHeader("Range") ? slice(longer, firstOf(r), longer.size() - firstOf(r), nullptr)
                                        : whole(longer, nullptr);
        });
    } else if (host == u"endless"_s) {
        // Chunked, no length, and it would go on for ever at loopback speed.
        std::vector<FakeBackend::Chunk> chunks(4000, { 0, std::string(16 * 1024, 'z') });
        Reply r = Reply::eventStream(chunks, FakeBackend::StreamEnd::Hang);
        r.contentType = "audio/mpeg";
        rig.backend.on("GET", "/a.mp3", r);
        rig.limits.undeclaredBytesPerSecond = 1000; // 60 s of episode: 60,000 bytes
        // With no minimum in play, the bound is exactly the product above, as the expected log
        // line states.
        rig.limits.minUndeclaredCapBytes = 0;
    } else if (host == u"file"_s) {
        const QString src = rig.dir.path() + u"/src-old"_s;
        rig.backend.on("GET", "/a.mp3", Reply::file(src.toStdString(), "audio/mpeg"));
        // Two rows use this host. The lower maximum is for the row without a partial file; the
        // full-disk row must get as far as writing.
        if (partial == u"none"_s)
            rig.limits.maxAudioBytes = 3000;
    }
    rig.startService();

    const QString audio = rig.folderOf(u"g1"_s) + u"/audio.mp3"_s;
    const QString part = audio + u".part"_s;
    // As in resumeRules, this comes after the start so that the sweep does not remove the folder.
    // The state beside the partial file is a small JSON file with the ETag or date and the size
    // from the first answer.
    if (partial != u"none"_s && partial != u"devfull"_s)
        QVERIFY(DownloadRig::writeFile(part, old.left(1000)));
    if (partial == u"v1"_s)
        QVERIFY(
            DownloadRig::writeFile(part + u".json"_s, QByteArray("{\"etag\":\"\\\"v1\\\"\",\"size\":4000}")));
    else if (partial == u"sized"_s)
        QVERIFY(DownloadRig::writeFile(part + u".json"_s, QByteArray("{\"size\":4000}")));
    else if (partial == u"dated"_s)
        QVERIFY(DownloadRig::writeFile(part + u".json"_s,
            QJsonDocument(QJsonObject { { u"last_modified"_s, date }, { u"size"_s, 4000 } }).toJson()));
    else if (partial == u"devfull"_s) {
        QVERIFY(QDir().mkpath(rig.folderOf(u"g1"_s)));
        // The partial file's name becomes a link to the device, so writes through it fail. The
        // service must later remove the link itself, which is checked below.
        QVERIFY(QFile::link(u"/dev/full"_s, part));
    }

    // The event loop keeps turning while a body pours in.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(5);

    // A message announced with ignoreMessage must really appear, or the test fails, so this also
    // checks the text of the log line. The bar is escaped by hand because it means "or" in a
    // regular expression.
    if (!error.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                u"Episode download failed show-1\\|g1: "_s + QRegularExpression::escape(error)));
    QVERIFY(rig.enqueue(u"g1"_s, rig.url(u"/a.mp3"_s)));
    if (!content.isEmpty()) {
        QTRY_COMPARE(rig.statusOf(u"g1"_s), EpisodeDownloadStatus::Done);
        const QByteArray expected = content == u"old"_s ? old : (content == u"new"_s ? fresh : longer);
        QCOMPARE(DownloadRig::readAll(audio), expected);
        QVERIFY(rig.notices.isEmpty());
        // The state file has no use once the audio is complete, and it must not stay behind.
        QVERIFY(!QFileInfo::exists(part + u".json"_s));
    } else {
        QTRY_COMPARE(rig.notices.size(), 1);
        QCOMPARE(rig.notices.first().second, recordKept ? u"download.failed"_s : u"download.writeFailed"_s);
        QCOMPARE(rig.statusOf(u"g1"_s), std::nullopt);
        QVERIFY(!QFileInfo::exists(audio));
    }
    ticker.stop();
    // The timer runs on the thread of the test and the service. Had the transfer blocked that
    // thread throughout, there would be no ticks.
    QVERIFY(ticks > 0);
    QCOMPARE(rangesOf(rig.backend.requests()), ranges);
    QStringList sentIfRange;
    for (const auto &r : rig.backend.requests())
        sentIfRange << r.qheader("If-Range");
    QCOMPARE(sentIfRange, ifRanges);
    QCOMPARE(sizeOf(part), partAfter);
    QVERIFY(!QFileInfo(part).isSymLink());
    QCOMPARE(rig.store->all().size(), recordKept ? 1 : 0);

    // What is kept resumes at the next start; a download forgotten after a failed write does not.
    rig.backend.releaseStalled();
    if (content.isEmpty()) {
        rig.backend.clearRequests();
        rig.restart();
        if (recordKept)
            QTRY_VERIFY(rig.backend.requestCount() > 0);
        else {
            // There is no signal for a request that does not come, so a fixed wait gives a wrong
            // one time to show up.
            QTest::qWait(200);
            QCOMPARE(rig.backend.requestCount(), size_t(0));
            QVERIFY(!QFileInfo::exists(rig.folderOf(u"g1"_s)));
        }
    }
}

// Builds the service with just a database, a support folder and a network check, then downloads
// one episode. The exit codes tell a database that would not open (2) from a refused enqueue (3).
static int downloadChildMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString support = qEnvironmentVariable(childEnv);
    PlaybackDatabase db(PlaybackDatabase::pathIn(support));
    if (!db.open())
        return 2;
    // The service holds a pointer to the store, and the store uses the database's connection.
    // Declaring them in this order means they are destroyed in reverse, each before what it
    // depends on.
    SqliteEpisodeDownloadStore store(db.connection());
    EpisodeDownloadService::Dependencies deps;
    deps.store = &store;
    deps.supportDir = support;
    deps.isCellularOnly = [] { return false; };
    EpisodeDownloadService service(std::move(deps));
    // The service has to be set up before it is given a download.
    service.onInit();
    if (!service.enqueue(DownloadRig::episode(u"g1"_s, qEnvironmentVariable(childUrlEnv)), std::nullopt,
            u"show-1"_s, std::nullopt))
        return 3;
    // Nothing here ends the event loop: the process keeps running, even after a finished download,
    // until the parent kills it.
    return app.exec();
}

int main(int argc, char **argv)
{
    // This comes before any test is set up. Otherwise the child would run the whole suite and
    // start further children of its own.
    if (qEnvironmentVariableIsSet(childEnv))
        return downloadChildMain(argc, argv);
    QCoreApplication app(argc, argv);
    TestEpisodeDownloadService test;
    // This main replaces the one from QTEST_MAIN, so it sets the source path itself, which Qt Test
    // uses to find test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_episode_download_service.moc"
