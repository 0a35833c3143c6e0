/*
 * Checks how podcast episodes are cached, from the JSON form of one episode to the file and memory
 * stores that keep lists of them by show. The helpers build the same list again from the same size
 * and seed, so what a store returns is compared with a freshly built list. Store calls that give a
 * future go through await(), while read() answers at once. The executable has a second role: when
 * main() finds a folder in its environment it writes there in a loop until killed, and the crash
 * test starts it that way as a child process.
 */
#include "services/podcast/rss_feed_cache_store.h"
#include "services/storage/key_value_store.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Gives all fields a value other than their default, so a field lost on the way to the cache shows
// up. The number n goes into the guid, title, time, duration and URLs: n = 1 gives guid-1 and
// 3,723,001 ms.
RssEpisode fullEpisode(int n = 1)
{
    RssEpisode e;
    e.guid = u"guid-%1"_s.arg(n);
    e.title = u"Épisode %1 — “quoted” 日本"_s.arg(n);
    e.publishedAt = QDateTime::fromMSecsSinceEpoch(1'055'217'600'123 + n, Qt::UTC);
    e.durationMs = 3'723'000 + n;
    e.audioUrl = u"https://cdn.example/%1.mp3"_s.arg(n);
    e.description = u"<p>Hello &amp; <b>world</b></p>\n  "_s;
    e.imageUrl = u"https://cdn.example/%1.jpg"_s.arg(n);
    e.isExplicit = true;
    e.guidIsFallback = true;
    return e;
}

// Numbers run from seed * 10000, so lists with different seeds share no episode as long as size
// stays within 10,000. For example, listOf(2, 1) holds guid-10000 and guid-10001.
QList<RssEpisode> listOf(int size, int seed)
{
    QList<RssEpisode> list;
    for (int i = 0; i < size; ++i)
        list.append(fullEpisode(seed * 10000 + i));
    return list;
}

// Waits while events are processed, so work that needs this thread's event loop can go on. After
// 30 seconds it aborts the whole process, since there is no value to return. A QFuture<void> has
// no result(), hence the compile-time branch.
template<typename T> T await(QFuture<T> f)
{
    if (!QTest::qWaitFor([&] { return f.isFinished(); }, 30'000))
        qFatal("future did not finish");
    if constexpr (!std::is_void_v<T>)
        return f.result();
}

QString sha1Name(const QString &id)
{
    return QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha1).toHex())
        + u".json"_s;
}

// QVERIFY leaves only this helper when it fails, not the calling test. The file is closed, and so
// flushed, when f goes out of scope.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Child process for the crash test: rewrites one show's list in a loop until killed.
int runCrashWriter(const QString &folder)
{
    FileRssFeedCacheStore store(folder);
    for (int round = 0;; ++round) {
        // Even rounds write listOf(300, 0) and odd ones listOf(301, 1). Length and content both
        // tell the two apart, so a mix of them cannot pass for either.
        auto f = store.write(u"show"_s, listOf(round % 2 ? 301 : 300, round % 2));
        f.waitForFinished();
    }
}

} // namespace

class TestRssFeedCacheStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cacheJsonRoundTrip_data();
    void cacheJsonRoundTrip();
    void cacheJsonMinimalKeys();
    void cacheJsonReading_data();
    void cacheJsonReading();
    void equalityCoversEveryField();
    void fileNamesAndIds();
    void fileContents_data();
    void fileContents();
    void corruptFileIsLeftAlone();
    void keepsFiftyMostRecentlyUsed();
    void overlappingWritesOfOneShow();
    void survivesCrashMidWrite();
    void diskBytesAndClear();
    void openFallsBackToMemory_data();
    void openFallsBackToMemory();
    void openDropsLegacyEntries();
    void memoryStore();
};

void TestRssFeedCacheStore::cacheJsonRoundTrip_data()
{
    QTest::addColumn<RssEpisode>("episode");
    QTest::newRow("every field") << fullEpisode();
    RssEpisode bare;
    bare.guid = u"g"_s;
    bare.audioUrl = u"https://a.example/x.mp3"_s;
    QTest::newRow("nothing optional") << bare;
    // Zero must stay a known duration and not turn into a missing one. A time of -1 ms is the last
    // millisecond of 1969, so a negative count must survive as well.
    RssEpisode edges = fullEpisode();
    edges.durationMs = 0;
    edges.publishedAt = QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC); // before the epoch
    edges.title = QString();
    QTest::newRow("zero duration, 1969") << edges;
    RssEpisode farFuture = fullEpisode();
    // 31 Dec 9999 + carried hours, as a feed date can give.
    farFuture.publishedAt = QDateTime::fromMSecsSinceEpoch(253'402'300'800'000 + 5 * 3'600'000, Qt::UTC);
    // 253,402,300,800,000 ms is midnight on 1 January of the year 10000, and five hours are added.
    // A fifth digit in the year does not fit the usual four-digit ISO form.
    QTest::newRow("year 10000") << farFuture;
}

void TestRssFeedCacheStore::cacheJsonRoundTrip()
{
    QFETCH(RssEpisode, episode);
    const QJsonObject json = episode.toCacheJson();
    // Through the file form too, as the cache stores it.
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
    // The direct check sees the values as toCacheJson() made them, the next one sees them after
    // numbers and strings have been printed and parsed again.
    QVERIFY(RssEpisode::fromCacheJson(json) == episode);
    QVERIFY(RssEpisode::fromCacheJson(reread) == episode);
}

// Missing optional values and false flags write no key, while title and description are written
// even when empty.
void TestRssFeedCacheStore::cacheJsonMinimalKeys()
{
    RssEpisode e;
    e.guid = u"g"_s;
    e.audioUrl = u"u"_s;
    QStringList keys = e.toCacheJson().keys();
    keys.sort();
    QCOMPARE(keys, QStringList({ u"audio_url"_s, u"description"_s, u"guid"_s, u"title"_s }));
    const QJsonObject full = fullEpisode().toCacheJson();
    // The base time ends in .123 and n = 1 adds one millisecond.
    QCOMPARE(full.value(u"published_at"_s).toString(), u"2003-06-10T04:00:00.124Z"_s);
    QCOMPARE(full.value(u"explicit"_s), QJsonValue(true));
    QCOMPARE(full.value(u"guid_is_fallback"_s), QJsonValue(true));
    // Holds as long as the duration is stored as an integer; a double would come back as another
    // type.
    QCOMPARE(full.value(u"duration_ms"_s).toVariant().typeId(), int(QMetaType::LongLong));
}

// Reading is lenient: a value that cannot be used becomes a missing or default one and the episode
// is still returned. In the expected text a dash stands for a missing value.
void TestRssFeedCacheStore::cacheJsonReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected"); // duration|image|explicit|fallback|published
    QTest::newRow("duration as digits") << QByteArray(R"({"duration_ms":"750"})") << u"750|-|0|0|-"_s;
    QTest::newRow("duration not a number") << QByteArray(R"({"duration_ms":"7x"})") << u"-|-|0|0|-"_s;
    QTest::newRow("duration with fraction") << QByteArray(R"({"duration_ms":12.5})") << u"-|-|0|0|-"_s;
    QTest::newRow("flags only for true")
        << QByteArray(R"({"explicit":"true","guid_is_fallback":1})") << u"-|-|0|0|-"_s;
    QTest::newRow("image trimmed, blank is none") << QByteArray(R"({"image_url":"  "})") << u"-|-|0|0|-"_s;
    QTest::newRow("image trimmed") << QByteArray(R"({"image_url":" https://i.example/a.png "})")
                                   << u"-|https://i.example/a.png|0|0|-"_s;
    QTest::newRow("bad time") << QByteArray(R"({"published_at":"yesterday"})") << u"-|-|0|0|-"_s;
    // 06:00 at two hours ahead of UTC is 04:00 UTC, and the Z shows that the result is held in
    // UTC.
    QTest::newRow("time with offset") << QByteArray(R"({"published_at":"2003-06-10T06:00:00+02:00"})")
                                      << u"-|-|0|0|2003-06-10T04:00:00.000Z"_s;
}

void TestRssFeedCacheStore::cacheJsonReading()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    const RssEpisode e = RssEpisode::fromCacheJson(QJsonDocument::fromJson(json).object());
    const QString got = (e.durationMs ? QString::number(*e.durationMs) : u"-"_s) + u'|'
        + e.imageUrl.value_or(u"-"_s) + u'|' + QString::number(e.isExplicit) + u'|'
        + QString::number(e.guidIsFallback) + u'|'
        + (e.publishedAt ? e.publishedAt->toString(Qt::ISODateWithMs) : u"-"_s);
    QCOMPARE(got, expected);
    QCOMPARE(e.guid, QString());
    QCOMPARE(e.title, QString());
}

// A field left out of operator== makes its change go unnoticed and fails here, so a new field
// needs an entry in this list. The base has all optional values set, which the changes that
// dereference them rely on.
void TestRssFeedCacheStore::equalityCoversEveryField()
{
    const RssEpisode base = fullEpisode();
    QList<std::function<void(RssEpisode &)>> changes = {
        [](RssEpisode &e) { e.guid += u'x'; },
        [](RssEpisode &e) { e.guidIsFallback = false; },
        [](RssEpisode &e) { e.title += u'x'; },
        [](RssEpisode &e) { e.publishedAt = e.publishedAt->addMSecs(1); },
        [](RssEpisode &e) { e.publishedAt.reset(); },
        [](RssEpisode &e) { e.durationMs = *e.durationMs + 1; },
        [](RssEpisode &e) { e.audioUrl += u'x'; },
        [](RssEpisode &e) { e.description += u' '; },
        [](RssEpisode &e) { e.imageUrl.reset(); },
        [](RssEpisode &e) { e.isExplicit = false; },
    };
    for (const auto &change : changes) {
        RssEpisode other = base;
        change(other);
        QVERIFY(!(other == base));
    }
    // The same moment written with an offset of one hour: times are compared as instants, not by
    // how they are expressed.
    RssEpisode sameInstant = base;
    sameInstant.publishedAt = base.publishedAt->toOffsetFromUtc(3600);
    QVERIFY(sameInstant == base);
    QCOMPARE(qHash(fullEpisode()), qHash(base));
}

void TestRssFeedCacheStore::fileNamesAndIds()
{
    QTemporaryDir dir;
    FileRssFeedCacheStore store(dir.path());
    QCOMPARE(QFileInfo(store.fileFor(u"  show-1 "_s)).fileName(), sha1Name(u"show-1"_s));
    // U+FEFF is not white space to QString::trimmed(), so plain trimming would keep it and give
    // this id a file. A blank id has no file name at all.
    QCOMPARE(store.fileFor(u" \u00A0\uFEFF "_s), QString());
    QCOMPARE(RssFeedCacheStore::normalizeShowId(u"\uFEFFid\t"_s), std::optional<QString>(u"id"_s));

    await(store.write(u" \t "_s, listOf(1, 1)));
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(store.read(u"  "_s).isEmpty());

    // Written with spaces and read without: both forms must lead to one file.
    await(store.write(u" show-1 "_s, listOf(2, 1)));
    QCOMPARE(store.read(u"show-1"_s), listOf(2, 1));
    QVERIFY(QFile::exists(dir.filePath(sha1Name(u"show-1"_s))));
}

// Anything but an array gives an empty list, and elements that are not objects are skipped. With
// broken JSON nothing is rescued, not even the complete object before the break.
void TestRssFeedCacheStore::fileContents_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("count");
    QTest::newRow("object, not array") << QByteArray(R"({"guid":"g"})") << 0;
    QTest::newRow("numbers and strings") << QByteArray(R"([1, "two", null])") << 0;
    QTest::newRow("one object with guid only") << QByteArray(R"([{"guid":"g"}])") << 1;
    QTest::newRow("mixed") << QByteArray(R"([{"guid":"a"}, 3, {"guid":"b"}])") << 2;
    QTest::newRow("broken JSON") << QByteArray(R"([{"guid":"a"})") << 0;
    QTest::newRow("empty file") << QByteArray() << 0;
}

void TestRssFeedCacheStore::fileContents()
{
    QFETCH(QByteArray, content);
    QFETCH(int, count);
    QTemporaryDir dir;
    FileRssFeedCacheStore store(dir.path());
    writeRaw(store.fileFor(u"s"_s), content);
    const auto list = store.read(u"s"_s);
    QCOMPARE(list.size(), count);
    // Just one row expects a single episode, the one with nothing but a guid, so its missing
    // fields are checked here.
    if (count == 1) {
        QCOMPARE(list[0].guid, u"g"_s);
        QVERIFY(list[0].title.isEmpty() && list[0].audioUrl.isEmpty() && list[0].description.isEmpty());
        QVERIFY(!list[0].publishedAt && !list[0].durationMs && !list[0].imageUrl);
    }
}

void TestRssFeedCacheStore::corruptFileIsLeftAlone()
{
    QTemporaryDir dir;
    FakeClock clock;
    FileRssFeedCacheStore store(dir.path(), 50, &clock);
    const QString path = store.fileFor(u"s"_s);
    writeRaw(path, "not json");
    const QDateTime before = QFileInfo(path).lastModified();
    // An hour passes on the store's clock, so a read that marked the file as used would be likely
    // to show in its time stamp.
    clock.advanceMs(3'600'000);
    QVERIFY(store.read(u"s"_s).isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("not json"));
    QCOMPARE(QFileInfo(path).lastModified(), before); // not touched: it did not decode
}

// The clock moves a second before each use, so no two shows tie. After show-0 to show-49 the store
// is full; reading show-0 makes it the newest, which leaves show-1 as the oldest when show-50
// arrives.
void TestRssFeedCacheStore::keepsFiftyMostRecentlyUsed()
{
    QTemporaryDir dir;
    FakeClock clock;
    FileRssFeedCacheStore store(dir.path(), 50, &clock);
    for (int i = 0; i < 50; ++i) {
        clock.advanceMs(1000);
        await(store.write(u"show-%1"_s.arg(i), listOf(1, i)));
    }
    // Files that are not show files take no part.
    writeRaw(dir.filePath(u"notes.txt"_s), "x");
    clock.advanceMs(1000);
    QCOMPARE(store.read(u"show-0"_s).size(), 1); // reading moves show-0 to the front
    clock.advanceMs(1000);
    await(store.write(u"show-50"_s, listOf(1, 50)));
    QCOMPARE(QDir(dir.path()).entryList({ u"*.json"_s }, QDir::Files).size(), 50);
    QVERIFY(!store.read(u"show-0"_s).isEmpty());
    QVERIFY(store.read(u"show-1"_s).isEmpty()); // least recently used
    QVERIFY(!store.read(u"show-2"_s).isEmpty());
    QVERIFY(!store.read(u"show-50"_s).isEmpty());
    QVERIFY(QFile::exists(dir.filePath(u"notes.txt"_s)));
}

// The 20 writes are started without waiting in between. Their lists have 40 to 59 episodes, so the
// last one is listOf(59, 19) and a mix of two would not match.
void TestRssFeedCacheStore::overlappingWritesOfOneShow()
{
    QTemporaryDir dir;
    FileRssFeedCacheStore store(dir.path());
    QList<QFuture<void>> writes;
    for (int i = 0; i < 20; ++i)
        writes.append(store.write(u"same"_s, listOf(40 + i, i)));
    for (auto &w : writes)
        await(w);
    // Every write used its own temporary file: the result is the last complete list.
    QCOMPARE(store.read(u"same"_s), listOf(59, 19));
    // Hidden files are counted too, so a temporary file left behind would be noticed even with a
    // dot in front.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestRssFeedCacheStore::survivesCrashMidWrite()
{
    QTemporaryDir dir;
    FileRssFeedCacheStore reader(dir.path());
    const QString path = reader.fileFor(u"show"_s);
    for (int attempt = 0; attempt < 6; ++attempt) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"MERLOWAVE_CRASH_WRITER_DIR"_s, dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(30'000));
        // Holds the first attempt back until a complete file exists. In later attempts the file is
        // already there from before, so the kill can come as early as 20 ms after the start.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 60'000);
        // Let it get somewhere into a later write, then kill it without warning.
        QTest::qWait(20 + QRandomGenerator::global()->bounded(200));
        child.kill();
        // The child must be gone before the read, or it could still be replacing the file.
        QVERIFY(child.waitForFinished(30'000));
        const auto list = reader.read(u"show"_s);
        // Either complete list is fine, since the kill can fall before or after a replacement. An
        // empty or shortened list means that a write was visible half done.
        QVERIFY2(list == listOf(300, 0) || list == listOf(301, 1), qPrintable(QString::number(list.size())));
    }
    // Whatever a crash left behind is not a show file and goes with clear().
    QCOMPARE(QDir(dir.path()).entryList({ u"*.json"_s }, QDir::Files).size(), 1);
    await(reader.clear());
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestRssFeedCacheStore::diskBytesAndClear()
{
    QTemporaryDir dir;
    FileRssFeedCacheStore store(dir.path());
    QCOMPARE(await(store.diskBytes()), qint64(0));
    await(store.write(u"a"_s, listOf(3, 1)));
    await(store.write(u"b"_s, listOf(2, 2)));
    // A leftover next to the show files counts towards the size and is removed by clear(), which
    // returns the bytes it freed.
    writeRaw(store.fileFor(u"a"_s) + u".tmp"_s, QByteArray(123, 'x'));
    const qint64 expected
        = QFileInfo(store.fileFor(u"a"_s)).size() + QFileInfo(store.fileFor(u"b"_s)).size() + 123;
    QCOMPARE(await(store.diskBytes()), expected);
    QCOMPARE(await(store.clear()), expected);
    QVERIFY(QDir(dir.path()).exists());
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(store.read(u"a"_s).isEmpty());

    FileRssFeedCacheStore missing(dir.filePath(u"nope"_s));
    QCOMPARE(await(missing.diskBytes()), qint64(0));
}

void TestRssFeedCacheStore::openFallsBackToMemory_data()
{
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("how");
    QTest::newRow("usable folder") << true << u"dir"_s;
    QTest::newRow("no cache directory") << false << u"empty"_s;
    QTest::newRow("cache directory is a file") << false << u"file"_s;
    QTest::newRow("rss_feed_cache is a file") << false << u"folder-file"_s;
}

void TestRssFeedCacheStore::openFallsBackToMemory()
{
    QFETCH(bool, usable);
    QFETCH(QString, how);
    QTemporaryDir root;
    QString cacheDir = root.filePath(u"cache"_s);
    if (how == u"empty") {
        cacheDir.clear();
    } else if (how == u"file") {
        writeRaw(cacheDir, "x");
    } else if (how == u"folder-file") {
        QDir().mkpath(cacheDir);
        writeRaw(QDir(cacheDir).filePath(u"rss_feed_cache"_s), "x");
    }
    // Qt Test also fails the test when an announced message does not arrive, so this checks that
    // the warning is given.
    if (!usable)
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(u"RSS feed cache dir unavailable; fall back to memory"_s));
    std::unique_ptr<RssFeedCacheStore> store(await(RssFeedCacheStore::open(nullptr, cacheDir)));
    QVERIFY(store);
    if (usable) {
        auto *file = dynamic_cast<FileRssFeedCacheStore *>(store.get());
        QVERIFY(file);
        QCOMPARE(file->folder(), QDir(cacheDir).filePath(u"rss_feed_cache"_s));
    } else {
        QVERIFY(dynamic_cast<MemoryRssFeedCacheStore *>(store.get()));
    }
    // Either way the store works for the run.
    await(store->write(u"s"_s, listOf(2, 1)));
    QCOMPARE(store->read(u"s"_s), listOf(2, 1));
}

// Entries under the old prefix go whatever their value is, here an array and a string, while other
// settings stay. They must be gone by the time the future of open() is finished.
void TestRssFeedCacheStore::openDropsLegacyEntries()
{
    QTemporaryDir root;
    KeyValueStore kv;
    QVERIFY(kv.open(root.path()));
    kv.setValue(u"podcast_rss_feed_cache.v1.show-1"_s, QJsonArray());
    kv.setValue(u"podcast_rss_feed_cache.v1.show-2"_s, u"x"_s);
    kv.setValue(u"language_settings.native_lang.v1"_s, u"ja"_s);
    std::unique_ptr<RssFeedCacheStore> store(await(RssFeedCacheStore::open(&kv, root.filePath(u"cache"_s))));
    QCOMPARE(kv.keys(), QStringList({ u"language_settings.native_lang.v1"_s }));
}

// Recency follows the order of calls. Reading show-0 leaves show-1 as the oldest, so show-50
// pushes it out. Rewriting show-2 then puts show-3 in that place, and show-51 removes it.
void TestRssFeedCacheStore::memoryStore()
{
    MemoryRssFeedCacheStore store;
    for (int i = 0; i < 50; ++i)
        await(store.write(u"show-%1"_s.arg(i), listOf(1, i)));
    QCOMPARE(store.read(u" show-0 "_s), listOf(1, 0)); // read after later writes: kept
    await(store.write(u"show-50"_s, listOf(1, 50)));
    QCOMPARE(store.size(), 50);
    QVERIFY(!store.read(u"show-0"_s).isEmpty());
    QVERIFY(store.read(u"show-1"_s).isEmpty());
    // Rewriting a show makes it the most recent and replaces its list.
    await(store.write(u"show-2"_s, listOf(3, 2)));
    await(store.write(u"show-51"_s, listOf(1, 51)));
    QCOMPARE(store.read(u"show-2"_s), listOf(3, 2));
    QVERIFY(store.read(u"show-3"_s).isEmpty());
    await(store.write(u"  "_s, listOf(1, 1)));
    QCOMPARE(store.size(), 50);
    QCOMPARE(await(store.diskBytes()), qint64(0));
    // Zero although 50 shows are dropped, because the result counts bytes on disk.
    QCOMPARE(await(store.clear()), qint64(0));
    QCOMPARE(store.size(), 0);
}

// The role is chosen before any test starts, which is why the usual QTEST macro is not used. With
// the variable set, the process writes until it is killed and runs no tests.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString crashDir = qEnvironmentVariable("MERLOWAVE_CRASH_WRITER_DIR");
    if (!crashDir.isEmpty())
        return runCrashWriter(crashDir);
    TestRssFeedCacheStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rss_feed_cache_store.moc"
