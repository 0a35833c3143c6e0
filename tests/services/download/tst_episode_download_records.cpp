/*
 * Tests the layer that keeps the list of downloads in memory, in a store and on disk in step,
 * without a service or network. One test makes a chosen store call throw and checks what is left
 * in memory and on disk. The other swaps an episode's folder for a symbolic link and checks that
 * the records treat it as not their own. Both seed the store, then call openRoot() and load()
 * before anything else.
 */
#include "services/download/download_names.h"
#include "services/download/episode_download_records.h"
#include "services/download/episode_download_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// An in-memory store that fails the calls it is told to.
class FlakyStore final : public EpisodeDownloadStore {
public:
    QList<EpisodeDownloadRecord> rows;
    // Each flag makes its call throw before the rows are touched, so a failed call leaves them as
    // they were.
    bool failAll = false;
    bool failUpsert = false;
    bool failRemove = false;
    bool failWipe = false;

    QList<EpisodeDownloadRecord> all() override
    {
        if (failAll)
            throw std::runtime_error("all");
        return rows;
    }
    void upsert(const EpisodeDownloadRecord &record) override
    {
        if (failUpsert)
            throw std::runtime_error("upsert");
        // Removes the old row for the episode before adding the new one, so there is one row per
        // episode and an updated one moves to the end.
        rows.removeIf([&](const auto &r) { return r.sameEpisode(record.showId, record.rssGuid); });
        rows.append(record);
    }
    void remove(const QString &showId, const QString &rssGuid) override
    {
        if (failRemove)
            throw std::runtime_error("remove");
        rows.removeIf([&](const auto &r) { return r.sameEpisode(showId, rssGuid); });
    }
    void wipe() override
    {
        if (failWipe)
            throw std::runtime_error("wipe");
        rows.clear();
    }
    bool isPersistent() const override { return true; }
};

// Builds a finished download whose audio path is relative to the downloads root. It creates no
// files; a test that needs the folder makes it.
EpisodeDownloadRecord done(const QString &guid)
{
    EpisodeDownloadRecord r;
    r.showId = u"show"_s;
    r.rssGuid = guid;
    r.title = guid;
    r.audioUrl = u"https://cdn.example/"_s + guid + u".mp3"_s;
    r.audioPath = DownloadNames::episodeDirName(r.showId, guid) + u"/audio.mp3"_s;
    r.done = true;
    r.createdAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    r.updatedAt = r.createdAt;
    return r;
}

} // namespace

class TestEpisodeDownloadRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failingStore_data();
    void failingStore();
    void episodeFolderSwappedForALink();
};

void TestEpisodeDownloadRecords::failingStore_data()
{
    QTest::addColumn<QString>("call");
    QTest::newRow("save") << u"save"_s;
    QTest::newRow("remove") << u"remove"_s;
    QTest::newRow("wipe") << u"wipe"_s;
    QTest::newRow("load") << u"load"_s;
}

// The table refusing a call leaves memory and disk in the state the rules name: a row that was
// not stored is not in memory either; a removal or wipe still clears memory and disk.
void TestEpisodeDownloadRecords::failingStore()
{
    // The setup before the branch runs with a working store, so each branch starts with one loaded
    // record and one existing folder.
    QFETCH(QString, call);
    QTemporaryDir dir;
    FlakyStore store;
    store.rows = { done(u"kept"_s) };
    EpisodeDownloadRecords records(&store);
    QVERIFY(records.openRoot(dir.path()));
    QVERIFY(records.load());
    const QString kept = DownloadNames::keyOf(u"show"_s, u"kept"_s);
    const QString folder = *records.episodeDir(u"show"_s, u"kept"_s);
    // The seeded row has no files, so the folder is made by hand to give remove and wipe something
    // to delete.
    QVERIFY(QDir().mkpath(folder));

    if (call == u"save"_s) {
        store.failUpsert = true;
        // The error reaches the caller, and the record must not be in memory: otherwise it would
        // show until the next start and then vanish.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, records.save(done(u"new"_s)));
        QVERIFY(!records.find(DownloadNames::keyOf(u"show"_s, u"new"_s)));
        QCOMPARE(records.keys(), QList<QString> { kept });
    } else if (call == u"remove"_s) {
        store.failRemove = true;
        // Still returns the removed record although the store threw, so the caller learns what was
        // removed. The key and the folder are gone as well.
        const auto removed = records.remove(kept);
        QVERIFY(removed);
        QCOMPARE(removed->rssGuid, u"kept"_s);
        QVERIFY(records.keys().isEmpty());
        QVERIFY(!QFileInfo::exists(folder));
    } else if (call == u"wipe"_s) {
        store.failWipe = true;
        // False reports the store's failure, yet memory is emptied and the root is left as an
        // existing, empty folder that can be used again.
        QVERIFY(!records.wipe());
        QVERIFY(records.keys().isEmpty());
        QVERIFY(QFileInfo(*records.root()).isDir());
        QVERIFY(QDir(*records.root()).isEmpty());
    } else {
        store.failAll = true;
        // A second object is needed because the first has already loaded its row. The failed load
        // returns false and leaves the list empty.
        EpisodeDownloadRecords again(&store);
        QVERIFY(again.openRoot(dir.path()));
        QVERIFY(!again.load());
        QVERIFY(again.keys().isEmpty());
    }
}

// A done episode's folder replaced by a link to a folder outside the root: nothing reads or
// writes through it, and removing the download removes the link, never what it points to.
void TestEpisodeDownloadRecords::episodeFolderSwappedForALink()
{
    QTemporaryDir dir;
    FlakyStore store;
    store.rows = { done(u"ep"_s) };
    EpisodeDownloadRecords records(&store);
    QVERIFY(records.openRoot(dir.path() + u"/support"_s));
    QVERIFY(records.load());
    const QString outside = dir.path() + u"/outside"_s;
    QVERIFY(QDir().mkpath(outside));
    // A real file behind the link, so that refusing the path below cannot be put down to a missing
    // file.
    QFile secret(outside + u"/transcript.json"_s);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("[]");
    secret.close();
    // The folder was never created, so the name is free; QFile::link() fails when the link's name
    // already exists.
    const QString folder = *records.episodeDir(u"show"_s, u"ep"_s);
    // The target comes first and the name of the link second.
    QVERIFY(QFile::link(outside, folder));

    // The record is done and the path leads to a real folder, so what rules it out is the link
    // itself.
    QVERIFY(!records.doneEpisodeDir(u"show"_s, u"ep"_s));
    QVERIFY(!records.isOwnFolder(folder));
    QVERIFY(!records.isLocalPath(folder + u"/transcript.json"_s));
    // Two checks belong together here: the call reports failure, and no cover turns up in the
    // folder behind the link.
    QVERIFY(!records.writeCover(folder, "image"));
    QVERIFY(!QFileInfo::exists(outside + u"/cover.img"_s));

    QVERIFY(records.remove(DownloadNames::keyOf(u"show"_s, u"ep"_s)));
    // Asks about the link itself, because exists() follows a link and would answer for its target.
    QVERIFY(!QFileInfo(folder).isSymLink());
    QVERIFY(QFileInfo::exists(outside + u"/transcript.json"_s));
}

QTEST_GUILESS_MAIN(TestEpisodeDownloadRecords)
#include "tst_episode_download_records.moc"
