/*
 * Runs StoragePageController against a real StorageService whose folders lie in a temporary
 * directory, so sizes and deletions are checked on actual files. A test builds a Rig, drives the
 * page's coroutines with waitTask or the event loop, then reads the page, the disk and what the
 * Rig recorded. The service asks the host through lambdas that read the Rig's fields when called,
 * so a test can change the playing file or the disk space between two calls.
 */
#include "features/storage/storage_page_controller.h"
#include "services/storage/key_value_store.h"
#include "task_wait.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using TestSupport::waitTask;

namespace {
// Creates the parent folders first, since QFile does not. The destructor of f closes the file, so
// the bytes are on disk before the next measurement. A failed QVERIFY leaves just this helper: the
// calling test runs on, marked as failed.
void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

// The order of the members matters: they are destroyed from last to first, so the service goes
// before kv, which it holds by pointer. The lambdas capture this, so a Rig must stay in place and
// outlive its pages.
struct Rig {
    QTemporaryDir dir;
    KeyValueStore kv;
    std::unique_ptr<StorageService> service;
    std::optional<QString> playing;
    std::optional<DiskSpace> disk;
    int diskDelayMs = 0;
    QStringList notices;
    int dictionaryOpens = 0;

    QString stream() const { return dir.path() + u"/remote"_s; }

    Rig()
    {
        kv.open(dir.path() + u"/kv"_s);
        StorageService::Dependencies d;
        d.preferences = &kv;
        d.streamCacheDir = stream();
        d.imageCacheDir = dir.path() + u"/images"_s;
        d.supportDir = dir.path() + u"/support"_s;
        d.currentCachedAudio = [this]() -> QCoro::Task<std::optional<QString>> { co_return playing; };
        d.clearImageCache = [this] { QDir(dir.path() + u"/images"_s).removeRecursively(); };
        // After the sleep the coroutine still reads this through the closure, so the stored
        // function has to live until the coroutine ends.
        d.readDiskSpace = [this]() -> QCoro::Task<std::optional<DiskSpace>> {
            if (diskDelayMs > 0) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(diskDelayMs));
            }
            co_return disk;
        };
        // One hour, far longer than a test, so work held back by this delay stays out of the
        // results.
        d.timing.startDelayMs = 3600000;
        service = std::make_unique<StorageService>(std::move(d));
        service->onInit();
    }

    StoragePageController::Services services()
    {
        StoragePageController::Services s;
        s.storage = service.get();
        s.notifyCleared = [this](const QString &size) { notices << size; };
        s.openDictionarySettings = [this]() -> QCoro::Task<> {
            ++dictionaryOpens;
            co_return;
        };
        return s;
    }
};
} // namespace

class TestStoragePage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void beforeAndAfterTheFirstMeasurement()
    {
        Rig rig;
        writeFile(rig.stream() + u"/a.mp3"_s, 2048);
        StoragePageController page(rig.services());
        QVERIFY(!page.measured());
        QCOMPARE(page.totalSize(), u"\u2014"_s);
        QVERIFY(!page.canClear());
        QVERIFY(page.temporarySize().isEmpty() && page.downloadSize().isEmpty()
            && page.dictionarySize().isEmpty());

        // The host cannot tell the disk space: only the total line.
        waitTask(page.refresh());
        QVERIFY(page.measured());
        QVERIFY(page.canClear());
        QVERIFY(!page.diskKnown());
        QCOMPARE(page.usage()->playbackCacheBytes, qint64(2048));
        QVERIFY(page.totalSize() != u"\u2014"_s);

        // LL is needed: 5 << 30 is 5368709120, too large for a 32-bit int.
        rig.disk = DiskSpace { 5LL << 30, 100LL << 30 };
        waitTask(page.refresh());
        QVERIFY(page.diskKnown());
        QVERIFY(!page.diskFree().isEmpty() && !page.diskTotal().isEmpty());
    }

    void clearingKeepsThePlayingEpisode()
    {
        Rig rig;
        writeFile(rig.stream() + u"/p.mp3"_s, 1000);
        writeFile(rig.stream() + u"/p.mp3.mime"_s, 10);
        writeFile(rig.stream() + u"/o.mp3"_s, 5000);
        rig.playing = rig.stream() + u"/p.mp3"_s;
        StoragePageController page(rig.services());
        waitTask(page.refresh());
        rig.diskDelayMs = 100; // the measurement after the clear takes a while
        // startTask comes back while the coroutine is suspended in the delayed disk reading, which
        // makes the clearing state visible.
        auto task = TestSupport::startTask(page.clearTemporary());
        QVERIFY(page.clearing());
        QVERIFY(!page.canClear());
        QTRY_VERIFY(task->done);
        QVERIFY(!page.clearing());
        QCOMPARE(rig.notices.size(), 1);
        // 1000 bytes of audio plus 10 of its .mime companion; the 5000 of o.mp3 are gone.
        QCOMPARE(page.usage()->playbackCacheBytes, qint64(1010)); // still counted
        QVERIFY(QFileInfo::exists(rig.stream() + u"/p.mp3"_s));
        QVERIFY(!QFileInfo::exists(rig.stream() + u"/o.mp3"_s));
    }

    void leavingWhileClearingStillClearsAndSaysNothing()
    {
        Rig rig;
        writeFile(rig.stream() + u"/o.mp3"_s, 5000);
        rig.diskDelayMs = 100;
        auto page = std::make_unique<StoragePageController>(rig.services());
        waitTask(page->refresh());
        page->clearTemporaryCaches();
        page.reset();
        // The page is already destroyed; 300 ms of event loop outlast the 100 ms disk delay, so a
        // late notice would show up here.
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(rig.stream() + u"/o.mp3"_s));
        QVERIFY(rig.notices.isEmpty());
    }

    void limitAndAutoDelete()
    {
        Rig rig;
        StoragePageController page(rig.services());
        QCOMPARE(page.limitLabel(), u"2 GB"_s);
        const QVariantList options = page.limitOptions();
        QCOMPARE(options.size(), 4);
        QCOMPARE(options.value(1).toMap().value(u"selected"_s).toBool(), true);
        QCOMPARE(options.value(3).toMap().value(u"label"_s).toString(), QString()); // "No limit"
        waitTask(page.chooseLimit(int(PlaybackCacheLimit::unlimited)));
        QVERIFY(page.limitLabel().isEmpty());
        // The limit is stored as a word, not as the enum's number.
        QCOMPARE(rig.kv.string(StorageService::limitKey), u"unlimited"_s);
        QVERIFY(page.measured()); // refreshed after the change
        waitTask(page.chooseLimit(7)); // no such limit: nothing happens
        QCOMPARE(rig.service->playbackCacheLimit(), PlaybackCacheLimit::unlimited);

        QVERIFY(page.autoDeletePlayed());
        waitTask(page.setAutoDelete(false));
        QVERIFY(!page.autoDeletePlayed());
        waitTask(page.openDictionaries());
        QCOMPARE(rig.dictionaryOpens, 1);
    }
};

// Timers and awaited sleeps need an event loop but no window, so a core application is enough.
QTEST_GUILESS_MAIN(TestStoragePage)
#include "tst_storage_page.moc"
