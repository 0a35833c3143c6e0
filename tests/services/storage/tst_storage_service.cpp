/*
 * Runs the storage service over real files, a real playback database and real download records in
 * a temporary folder, with a fake clock and a scripted answer to what is playing. A test builds a
 * Rig, seeds streams, downloads and preferences, calls start() to construct the service over them,
 * then awaits a pass (trim, delete, measure or clear) and looks at what is left on disk, in the
 * records and in the log. The playing state has to be set before the pass that is to respect it.
 * Ages come from times set against the fixed clock, not from waiting.
 */
#include "services/download/episode_download_service.h"
#include "services/download/episode_download_store.h"
#include "services/logger/log.h"
#include "services/podcast/rss_feed_cache_store.h"
#include "services/queue/playback_database.h"
#include "services/queue/sqlite_playback_store.h"
#include "services/storage/key_value_store.h"
#include "services/storage/storage_service.h"
#include "task_wait.h"
#include "test_support.h"
#include "utils/clock.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using TestSupport::waitTask;

namespace {
// Two of these make 1,073,741,824 bytes, which the 1 GB row below relies on as exactly its limit.
// The type is qint64 because four of them would already overflow an int.
constexpr qint64 halfGiB = qint64(1) << 29;
const QString user = u"user-1"_s;

// A failed QVERIFY in a helper returns from the helper only: the test is marked as failed but goes
// on. The parent folders are made first, so a test may name a deep path without preparing it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Sparse: the size is what counts, no disk is used.
void writeSized(const QString &path, qint64 size, const QDateTime &modified)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(size));
    // Set last, since changing the size would move the modification time to the real present and
    // spoil the age the test gives the file.
    QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

// What `du -b --apparent-size` gives for the files below `folder` (the folders' own entries
// left out, as they hold no data of ours).
qint64 duFileBytes(const QString &folder)
{
    QProcess du;
    du.start(u"du"_s, { u"-a"_s, u"-b"_s, u"--apparent-size"_s, folder });
    // A folder that does not exist makes du exit with an error. The -1 can't equal a measured
    // size, so the comparison then fails instead of passing on two zeros.
    if (!du.waitForFinished(20000) || du.exitCode() != 0)
        return -1;
    qint64 sum = 0;
    for (const QByteArray &line : du.readAllStandardOutput().split('\n')) {
        // Each line is a size, a tab and a path. The piece after the last newline is empty, has no
        // tab and is skipped.
        const int tab = line.indexOf('\t');
        if (tab < 0)
            continue;
        // Drops the lines for folders, and for a link to a folder too, because isFile() looks at
        // the link's target.
        if (QFileInfo(QString::fromUtf8(line.mid(tab + 1))).isFile())
            sum += line.left(tab).toLongLong();
    }
    return sum;
}

// Members are destroyed in reverse order, so the service goes before the stores it was given as
// raw pointers, the stores before the database, and the folder after the files in it are closed.
struct Rig {
    QTemporaryDir dir;
    FakeClock clock { QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC) };
    std::unique_ptr<PlaybackDatabase> db;
    std::unique_ptr<SqlitePlaybackStore> playback;
    std::unique_ptr<SqliteEpisodeDownloadStore> downloadStore;
    std::unique_ptr<EpisodeDownloadService> downloads;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<FileRssFeedCacheStore> feeds;
    std::unique_ptr<StorageService> service;
    // The scripted playback state: nowPlaying is a show id and guid and spares a download, while
    // playingFile is a path in the stream cache and spares a stream. Both are read through
    // callbacks, so a change after start() still counts.
    std::optional<std::pair<QString, QString>> nowPlaying;
    std::optional<QString> playingFile;
    int imageClears = 0;
    // Goes up each time the service asks for the playing file, which the tests use to count trim
    // passes. lookupDelayMs holds that answer back so that a pass can be caught half way.
    int protectedLookups = 0;
    int lookupDelayMs = 0;

    QString support() const { return dir.path() + u"/support"_s; }
    QString stream() const { return dir.path() + u"/tmp/audio_cache/remote"_s; }
    QString images() const { return dir.path() + u"/cache/cover_images"_s; }

    // Opens the stores but does not make the service, so a test can write preferences and records
    // which the service then finds at start(). The folder comes first because the database file is
    // made in it.
    Rig()
    {
        QDir().mkpath(support());
        db = std::make_unique<PlaybackDatabase>(PlaybackDatabase::pathIn(support()));
        db->open();
        playback = std::make_unique<SqlitePlaybackStore>(db->connection());
        downloadStore = std::make_unique<SqliteEpisodeDownloadStore>(db->connection());
        kv = std::make_unique<KeyValueStore>();
        kv->open(dir.path() + u"/kv"_s);
        feeds = std::make_unique<FileRssFeedCacheStore>(dir.path() + u"/cache/rss_feed_cache"_s);
    }

    // Depends on the guid alone, so a download, its play record and its streamed copy made from
    // one guid carry the same URL. That is what ties a stream to a finished download.
    static QString audioUrl(const QString &guid) { return u"http://127.0.0.1:9/"_s + guid + u".mp3"_s; }

    // A finished (or unfinished) download with `recordedBytes` in its record.
    void addDownload(const QString &guid, qint64 recordedBytes = 5, bool done = true)
    {
        EpisodeDownloadRecord d;
        d.showId = u"show-1"_s;
        d.rssGuid = guid;
        d.title = guid;
        d.audioUrl = audioUrl(guid);
        d.done = done;
        d.audioPath = guid + u"/audio.mp3"_s;
        // Free to differ from the real file, which is 5 bytes, so a test can tell which of the two
        // a figure comes from.
        d.audioBytes = recordedBytes;
        d.createdAt = d.updatedAt = clock.now();
        downloadStore->upsert(d);
        writeFile(support() + u"/episode_downloads/"_s + guid + u"/audio.mp3"_s, "audio");
    }

    void markPlayed(const QString &guid, qint64 hoursAgo)
    {
        PlaybackRecord r;
        r.showId = u"show-1"_s;
        r.rssGuid = guid;
        r.title = guid;
        r.audioUrl = audioUrl(guid);
        r.updatedAt = clock.now();
        playback->upsertProgress(user, r);
        // Counted back from the fake clock, which stands at noon on 1 June: 25 hours ago is 11:00
        // on 31 May.
        playback->markPlayed(user, r.showId, guid, clock.now().addSecs(-hoursAgo * 3600));
    }

    // A streamed copy: audio, ".part" and ".mime" files under one stem.
    QString addStream(const QString &url, qint64 bytes, const QDateTime &modified)
    {
        const QString stem = StorageService::streamStem(url);
        // The two files share `bytes` between them: 1234 gives 1224 of audio and 10 for the .mime
        // file, so `bytes` must be at least 10. Both get the same time, so the stream has one age.
        writeSized(stream() + u"/"_s + stem + u".mp3"_s, bytes - 10, modified);
        writeSized(stream() + u"/"_s + stem + u".mp3.mime"_s, 10, modified);
        return stem;
    }
    // True while even one file of the stem is left, so a false result shows that the whole stream
    // went, the .mime file included.
    bool hasStream(const QString &stem) const
    {
        return !QDir(stream()).entryList({ stem + u".*"_s }, QDir::Files).isEmpty();
    }

    // Called once the seed data is in place. With `withDownloads` false the service gets a null
    // download service, which is enough for tests of the caches alone.
    void start(bool withDownloads = true)
    {
        if (withDownloads) {
            EpisodeDownloadService::Dependencies d;
            d.store = downloadStore.get();
            d.supportDir = support();
            d.isCellularOnly = [] { return false; };
            downloads = std::make_unique<EpisodeDownloadService>(std::move(d));
            downloads->onInit();
        }
        StorageService::Dependencies deps;
        deps.preferences = kv.get();
        deps.downloads = downloads.get();
        deps.playbackStore = playback.get();
        deps.feedCache = feeds.get();
        deps.currentUserId = [] { return std::optional<QString>(user); };
        deps.nowPlayingKey = [this] { return nowPlaying; };
        // A coroutine lambda reads its captures from the closure, not from its own frame, so the
        // closure has to outlive the wait; it is moved into the service with the other callbacks.
        // playingFile is read after the delay, so the answer is the state at that moment.
        deps.currentCachedAudio = [this]() -> QCoro::Task<std::optional<QString>> {
            ++protectedLookups;
            if (lookupDelayMs > 0) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(lookupDelayMs));
            }
            co_return playingFile;
        };
        deps.clearImageCache = [this] {
            ++imageClears;
            QDir(images()).removeRecursively();
        };
        deps.streamCacheDir = stream();
        deps.imageCacheDir = images();
        deps.supportDir = support();
        deps.clock = &clock;
        // An hour, far longer than a test runs, so no background pass adds to the counters or
        // deletes a file between two checks.
        deps.timing.startDelayMs = 3600000; // the tests call the passes themselves
        service = std::make_unique<StorageService>(std::move(deps));
        service->onInit();
    }
};
} // namespace

class TestStorageService : public QObject {
    Q_OBJECT
    QStringList m_logs;

private Q_SLOTS:
    void init()
    {
        m_logs.clear();
        Log::setSink([this](Log::Level, const QString &m) { m_logs.append(m); });
    }
    // The sink's lambda points at this object, so it is taken off again before the object can go
    // away.
    void cleanup() { Log::setSink({}); }

    void storedLimitIsRead_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("limit");
        QTest::newRow("gb1") << u"gb1"_s << int(PlaybackCacheLimit::gb1);
        QTest::newRow("gb3") << u"gb3"_s << int(PlaybackCacheLimit::gb3);
        QTest::newRow("unlimited") << u"unlimited"_s << int(PlaybackCacheLimit::unlimited);
        // A name the service does not know and a missing value both fall back to 2 GB.
        QTest::newRow("unknown name") << u"gb9"_s << int(PlaybackCacheLimit::gb2);
        QTest::newRow("absent") << QString() << int(PlaybackCacheLimit::gb2);
    }
    void storedLimitIsRead()
    {
        QFETCH(QString, stored);
        QFETCH(int, limit);
        Rig rig;
        if (!stored.isNull())
            rig.kv->setValue(StorageService::limitKey, stored);
        rig.start(false);
        QCOMPARE(int(rig.service->playbackCacheLimit()), limit);
        QVERIFY(rig.service->autoDeletePlayed()); // on when never set
    }

    // Three streams of 0.5 GiB, oldest first; the newest plays.
    void trimAtEachLimit_data()
    {
        // The three streams sum to 1.5 GiB. Under 1 GB the first deletion leaves 1 GiB, which
        // equals the limit and is allowed: trimming stops at the limit, not below it. The 2 GB and
        // 3 GB rows have room for all three.
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<bool>>("kept"); // oldest, middle, newest
        QTest::newRow("1 GB: the oldest goes, then the sum is exactly the limit")
            << int(PlaybackCacheLimit::gb1) << QList<bool> { false, true, true };
        QTest::newRow("2 GB") << int(PlaybackCacheLimit::gb2) << QList<bool> { true, true, true };
        QTest::newRow("3 GB") << int(PlaybackCacheLimit::gb3) << QList<bool> { true, true, true };
        QTest::newRow("no limit") << int(PlaybackCacheLimit::unlimited) << QList<bool> { true, true, true };
    }
    void trimAtEachLimit()
    {
        QFETCH(int, limit);
        QFETCH(QList<bool>, kept);
        Rig rig;
        const QDateTime t = rig.clock.now();
        QStringList stems;
        // The ages are 3, 2 and 1 hours for i = 0, 1 and 2, so the list runs from oldest to newest
        // as `kept` does.
        for (int i = 0; i < 3; ++i)
            stems << rig.addStream(Rig::audioUrl(u"s%1"_s.arg(i)), halfGiB, t.addSecs(-3600 * (3 - i)));
        rig.playingFile = rig.stream() + u"/"_s + stems[2] + u".mp3"_s;
        rig.start(false);
        // No trim is asked for here: setting the limit must both store its name and trim by the
        // new value before the task ends.
        waitTask(rig.service->setPlaybackCacheLimit(PlaybackCacheLimit(limit)));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rig.hasStream(stems[i]), kept[i]);
        QCOMPARE(
            rig.kv->string(StorageService::limitKey), PlaybackCacheLimits::name(PlaybackCacheLimit(limit)));
    }

    // Over the limit with the playing stream the oldest: it is passed over, the next goes.
    void trimNeverDeletesThePlayingStream()
    {
        Rig rig;
        const QDateTime t = rig.clock.now();
        // The extra 100 bytes decide the result. The sum is 1.5 GiB + 100; deleting b leaves 1 GiB
        // + 100, still over the limit, so c has to go too.
        const QString a = rig.addStream(Rig::audioUrl(u"a"_s), halfGiB + 100, t.addSecs(-7200));
        const QString b = rig.addStream(Rig::audioUrl(u"b"_s), halfGiB, t.addSecs(-3600));
        const QString c = rig.addStream(Rig::audioUrl(u"c"_s), halfGiB, t);
        // Names a .part file that was not written: the stream is protected by its stem, so the
        // audio and .mime files beside it are spared.
        rig.playingFile = rig.stream() + u"/"_s + a + u".mp3.part"_s;
        rig.kv->setValue(StorageService::limitKey, u"gb1"_s);
        rig.start(false);
        waitTask(rig.service->trimPlaybackCache());
        // Touched: the playing stream is now the newest and is kept whatever its age.
        QVERIFY(rig.hasStream(a));
        QVERIFY(!rig.hasStream(b));
        QVERIFY(!rig.hasStream(c));
    }

    // Streams of 100 bytes are nowhere near a limit, so a deletion here comes from the finished
    // download alone. The no-limit row shows that this step runs even when trimming by size is
    // off.
    void downloadedEpisodesLoseTheirStreamedCopy_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("limit");
        QTest::newRow("not playing") << false << int(PlaybackCacheLimit::gb2);
        QTest::newRow("not playing, no limit") << false << int(PlaybackCacheLimit::unlimited);
        QTest::newRow("playing") << true << int(PlaybackCacheLimit::gb2);
    }
    void downloadedEpisodesLoseTheirStreamedCopy()
    {
        QFETCH(bool, playing);
        QFETCH(int, limit);
        Rig rig;
        rig.addDownload(u"d1"_s);
        rig.addDownload(u"d2"_s, 5, false); // still downloading: its stream stays
        const QString done = rig.addStream(Rig::audioUrl(u"d1"_s), 100, rig.clock.now());
        const QString running = rig.addStream(Rig::audioUrl(u"d2"_s), 100, rig.clock.now());
        const QString other = rig.addStream(Rig::audioUrl(u"x"_s), 100, rig.clock.now());
        if (playing)
            rig.playingFile = rig.stream() + u"/"_s + done + u".mp3"_s;
        rig.kv->setValue(StorageService::limitKey, PlaybackCacheLimits::name(PlaybackCacheLimit(limit)));
        rig.start();
        waitTask(rig.service->trimPlaybackCache());
        QCOMPARE(rig.hasStream(done), playing);
        QVERIFY(rig.hasStream(running));
        QVERIFY(rig.hasStream(other));
    }

    // Calls during a run make exactly one more pass after it.
    void trimsDuringARunMakeOneMorePass()
    {
        Rig rig;
        rig.addStream(Rig::audioUrl(u"a"_s), 100, rig.clock.now());
        rig.start(false);
        // Without the delay the first pass could end before the other calls arrive, and nothing
        // would overlap.
        rig.lookupDelayMs = 100;
        auto first = TestSupport::startTask(rig.service->trimPlaybackCache());
        auto second = TestSupport::startTask(rig.service->trimPlaybackCache());
        auto third = TestSupport::startTask(rig.service->trimPlaybackCache());
        QTRY_VERIFY(first->done && second->done && third->done);
        // Three calls, two lookups: the first pass, then one that serves the second and third
        // calls together.
        QCOMPARE(rig.protectedLookups, 2);
        QVERIFY(!first->error && !second->error && !third->error);
    }

    // The border is 24 hours after the played time, with a row an hour on each side of it. Playing
    // spares an episode that is otherwise due, and one without a played time is not due.
    void playedDownloadsGoADayAfterTheEnd_data()
    {
        QTest::addColumn<int>("playedHoursAgo"); // -1: never marked played
        QTest::addColumn<bool>("isPlaying");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("23 hours ago") << 23 << false << false;
        QTest::newRow("25 hours ago") << 25 << false << true;
        QTest::newRow("25 hours ago, playing") << 25 << true << false;
        QTest::newRow("never played") << -1 << false << false;
    }
    void playedDownloadsGoADayAfterTheEnd()
    {
        QFETCH(int, playedHoursAgo);
        QFETCH(bool, isPlaying);
        QFETCH(bool, deleted);
        Rig rig;
        rig.addDownload(u"g1"_s);
        if (playedHoursAgo >= 0)
            rig.markPlayed(u"g1"_s, playedHoursAgo);
        if (isPlaying)
            rig.nowPlaying = std::make_pair(u"show-1"_s, u"g1"_s);
        rig.start();
        QCOMPARE(waitTask(rig.service->deletePlayedDownloads()), deleted ? 1 : 0);
        QCOMPARE(rig.downloads->listEntries().isEmpty(), deleted);
        // A pass that deletes nothing must write no such log line either, hence the comparison
        // with `deleted`.
        QCOMPARE(m_logs.contains(u"[Storage] auto-deleted 1 played downloads"_s), deleted);
    }

    void switchingAutoDelete()
    {
        Rig rig;
        rig.addDownload(u"g1"_s);
        // 30 hours is past the 24-hour border, so the switch alone decides whether this download
        // stays.
        rig.markPlayed(u"g1"_s, 30);
        rig.kv->setValue(StorageService::autoDeleteKey, false);
        rig.start();
        QVERIFY(!rig.service->autoDeletePlayed());
        QCOMPARE(waitTask(rig.service->deletePlayedDownloads()), 0);
        waitTask(rig.service->setAutoDeletePlayed(false));
        QCOMPARE(rig.downloads->listEntries().size(), 1);
        // Turning it on deletes what qualifies at once, and is kept.
        waitTask(rig.service->setAutoDeletePlayed(true));
        QVERIFY(rig.downloads->listEntries().isEmpty());
        QCOMPARE(rig.kv->value(StorageService::autoDeleteKey).toBool(), true);
    }

    // The figures against the files on disk; downloads by their recorded sizes.
    void usageMatchesTheFilesOnDisk()
    {
        Rig rig;
        rig.addStream(Rig::audioUrl(u"a"_s), 1234, rig.clock.now());
        rig.addStream(Rig::audioUrl(u"b"_s), 4321, rig.clock.now());
        writeFile(rig.images() + u"/data8/1/cover"_s, QByteArray(777, 'x'));
        writeFile(rig.images() + u"/prepared/x"_s, QByteArray(33, 'x'));
        QDir().mkpath(rig.support() + u"/mdict/sample"_s);
        QVERIFY(QFile::copy(
            TestSupport::testdata(u"mdict/mdict4j/test.mdx"_s), rig.support() + u"/mdict/sample/test.mdx"_s));
        writeFile(rig.support() + u"/dict/ecdict.db"_s, QByteArray(4096, 'd'));
        // A link out of the folder is not followed.
        QFile::link(rig.support() + u"/episode_downloads"_s, rig.support() + u"/mdict/link"_s);
        // The link's target exists from here on. If the link were followed, the two 5-byte audio
        // files would add 10 bytes to the dictionary figure.
        rig.addDownload(u"g1"_s, 10'000'000); // its file is 5 bytes: the record counts
        rig.addDownload(u"g2"_s, 7, false);
        // The write is asynchronous; waiting keeps the measurement from running before the file is
        // there.
        rig.feeds->write(u"show-1"_s, {}).waitForFinished();
        rig.start();

        const StorageUsage usage = waitTask(rig.service->measureUsage());
        QCOMPARE(usage.playbackCacheBytes, duFileBytes(rig.stream()));
        // The same figure against the bytes written, so that the check does not rest on du alone.
        QCOMPARE(usage.playbackCacheBytes, qint64(1234 + 4321));
        QCOMPARE(usage.imageCacheBytes, duFileBytes(rig.images()));
        QCOMPARE(usage.dictionaryBytes,
            duFileBytes(rig.support() + u"/mdict"_s) + duFileBytes(rig.support() + u"/dict"_s));
        QCOMPARE(usage.feedCacheBytes, duFileBytes(rig.dir.path() + u"/cache/rss_feed_cache"_s));
        QVERIFY(usage.feedCacheBytes > 0);
        // g2 is unfinished, so its 7 recorded bytes are left out.
        QCOMPARE(usage.downloadBytes, qint64(10'000'000));
        QCOMPARE(usage.totalBytes(),
            usage.playbackCacheBytes + usage.imageCacheBytes + usage.feedCacheBytes + usage.downloadBytes
                + usage.dictionaryBytes);
    }

    void clearingKeepsThePlayingStream()
    {
        Rig rig;
        const QString playing = rig.addStream(Rig::audioUrl(u"p"_s), 1000, rig.clock.now());
        const QString other = rig.addStream(Rig::audioUrl(u"o"_s), 2000, rig.clock.now());
        writeFile(rig.images() + u"/c"_s, QByteArray(300, 'x'));
        rig.feeds->write(u"show-1"_s, {}).waitForFinished();
        rig.playingFile = rig.stream() + u"/"_s + playing + u".mp3"_s;
        rig.start(false);
        // The size of a feed file is up to the store, so it is measured before clearing and used
        // in the expected sum.
        const qint64 feedBytes = waitTask(rig.service->measureUsage()).feedCacheBytes;

        const qint64 freed = waitTask(rig.service->clearTemporaryCaches());
        // The playing stream's 1000 bytes are not in the sum, since that stream stays.
        QCOMPARE(freed, 2000 + 300 + feedBytes);
        QVERIFY(rig.hasStream(playing));
        QVERIFY(!rig.hasStream(other));
        QCOMPARE(rig.imageClears, 1);
        const StorageUsage after = waitTask(rig.service->measureUsage());
        QCOMPARE(after.playbackCacheBytes, qint64(1000));
        QCOMPARE(after.imageCacheBytes + after.feedCacheBytes, qint64(0));
        QVERIFY(m_logs.contains(u"[Storage] temporary caches cleared freed=%1"_s.arg(freed)));
    }

    void clearingGoesOnWhenAStepFails()
    {
        Rig rig;
        rig.addStream(Rig::audioUrl(u"o"_s), 2000, rig.clock.now());
        rig.start(false);
        // Rebuilt with an image cache that throws.
        StorageService::Dependencies deps;
        deps.streamCacheDir = rig.stream();
        deps.clearImageCache = [] { throw std::runtime_error("locked"); };
        // Set up by hand with two dependencies and without onInit(), so clearing has to manage
        // with the rest left at their defaults. The exception must neither leave the task nor take
        // the 2000 freed bytes out of the result.
        StorageService service(std::move(deps));
        QCOMPARE(waitTask(service.clearTemporaryCaches()), qint64(2000));
        QVERIFY(std::any_of(m_logs.begin(), m_logs.end(),
            [](const QString &l) { return l.startsWith(u"[Storage] clear image cache failed"_s); }));
    }
};

// No display is needed, but timers and coroutine waits need an event loop, which the
// QCoreApplication from this macro provides. The .moc include is required because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestStorageService)
#include "tst_storage_service.moc"
