/*
 * Opens playback database files in different states and checks that each ends up at schema version
 * 3 or is left at its previous version. Files of older versions are built with the sqlite3
 * command-line tool, so their content does not depend on the class under test; PlaybackDatabase
 * then opens them, and the schema, the rows and the log are inspected. Further tests cover
 * repeated opening, a path that cannot be opened, wiping, the key used for a user, and the
 * progress of a record.
 */
#include "app/app_paths.h"
#include "services/logger/log.h"
#include "services/queue/playback_database.h"
#include "services/queue/playback_record.h"
#include "services/queue/sqlite_playback_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The version-1 schema as the first release created it.
const char *kVersion1Schema
    = "CREATE TABLE playback_records (user_id TEXT NOT NULL, show_id TEXT NOT NULL, rss_guid TEXT NOT NULL, "
      "title TEXT NOT NULL, audio_url TEXT NOT NULL, show_title TEXT, cover_url TEXT, duration_ms INTEGER, "
      "explicit INTEGER NOT NULL DEFAULT 0, sort_key REAL, position_ms INTEGER NOT NULL DEFAULT 0, "
      "played INTEGER NOT NULL DEFAULT 0, played_at INTEGER, updated_at INTEGER NOT NULL, "
      "PRIMARY KEY (user_id, show_id, rss_guid));"
      "CREATE INDEX idx_playback_pending ON playback_records (user_id, sort_key) WHERE sort_key IS NOT NULL;"
      "CREATE INDEX idx_playback_updated ON playback_records (user_id, updated_at DESC);"
      "CREATE TABLE playback_meta (user_id TEXT NOT NULL, key TEXT NOT NULL, value TEXT, "
      "PRIMARY KEY (user_id, key));"
      "INSERT INTO playback_records (user_id, show_id, rss_guid, title, audio_url, duration_ms, sort_key, "
      "position_ms, updated_at) VALUES ('u1', 's1', 'g1', 'Episode one', 'https://a/1.mp3', 60000, 0, 12000, "
      "1700000000000);"
      "INSERT INTO playback_meta VALUES ('u1', 'sync_since', '1700000000000');";

// Runs SQL on the file in a separate process. A non-zero exit code fails the check and shows the
// tool's own error text.
void sqlite3(const QString &file, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), { file, sql });
    QVERIFY2(p.waitForFinished(60000), "sqlite3 did not finish");
    QVERIFY2(p.exitCode() == 0, qPrintable(QString::fromUtf8(p.readAllStandardError())));
}

// The output is trimmed, so a single value can be compared without its trailing line break.
QString sqlite3Output(const QString &file, const QString &sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), { file, sql });
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Gives the column names in table order, which lets a caller cut off the older columns by
// position. An unknown table gives an empty list.
QStringList columns(QSqlDatabase db, const QString &table)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Lists the schema objects of one type, sorted by name so they can be compared with a fixed list.
// Names that begin with sqlite_ are left out, because SQLite creates such indexes itself for the
// primary keys. The % before the closing quote is not followed by a digit, so arg() leaves it
// alone.
QStringList schemaObjects(QSqlDatabase db, const QString &type)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = '%1' AND name NOT LIKE 'sqlite_%' "
                          "ORDER BY name")
               .arg(type));
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Collects log messages for as long as it lives. The sink holds a pointer to this object, so it
// must be created before the call whose messages are wanted and must stay in place until then.
struct LogCapture {
    LogCapture()
    {
        Log::setSink([this](Log::Level, const QString &m) { lines << m; });
    }
    // Removes the sink while lines still exists; a message logged later would otherwise write into
    // a destroyed list.
    ~LogCapture() { Log::setSink({}); }
    QStringList lines;
};

} // namespace

class TestPlaybackDatabase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newFileHasTheWholeSchema();
    void versionOneFileGainsColumnsAndDownloads();
    void interruptedColumnStepStillOpens();
    void failingStepLeavesPreviousVersion();
    void versionThreeFileIsLeftAlone();
    void openTwiceKeepsOneConnection();
    void unopenableFileStaysClosed();
    void wipeEmptiesEveryTable();
    void userKey_data();
    void userKey();
    void progress_data();
    void progress();
};

void TestPlaybackDatabase::newFileHasTheWholeSchema()
{
    // Declared before the database so that it is destroyed after it, when the file is no longer in
    // use.
    TestSupport::TempAppRoot root;
    PlaybackDatabase db(PlaybackDatabase::pathIn(AppPaths::support()));
    QVERIFY(db.open());
    QCOMPARE(db.connection().databaseName(),
        QDir(AppPaths::support()).filePath(QStringLiteral("merlowave_playback.db")));
    QVERIFY(QFile::exists(db.connection().databaseName()));
    QSqlDatabase c = db.connection();
    QCOMPARE(PlaybackDatabase::userVersion(c), 3);
    QCOMPARE(schemaObjects(c, QStringLiteral("table")),
        (QStringList { "episode_downloads", "playback_meta", "playback_records" }));
    QCOMPARE(schemaObjects(c, QStringLiteral("index")),
        (QStringList { "idx_episode_downloads_audio_url", "idx_playback_pending", "idx_playback_updated" }));
    // The first 14 columns are those of version 1. The two added later come at the end, in the
    // same order as in an upgraded file.
    QCOMPARE(columns(c, QStringLiteral("playback_records")).mid(14), (QStringList { "dirty", "deleted" }));
    QSqlQuery q(c);
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
}

void TestPlaybackDatabase::versionOneFileGainsColumnsAndDownloads()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("merlowave_playback.db"));
    // The schema alone does not set a version, so the number is written by hand; it tells open()
    // which steps are still to be done.
    sqlite3(file, QString::fromLatin1(kVersion1Schema) + QStringLiteral("PRAGMA user_version = 1;"));

    PlaybackDatabase db(file);
    QVERIFY(db.open());
    QSqlDatabase c = db.connection();
    QCOMPARE(PlaybackDatabase::userVersion(c), 3);
    const QStringList cols = columns(c, QStringLiteral("playback_records"));
    // The 14 columns of version 1 plus the two new ones.
    QCOMPARE(cols.size(), 16);
    QCOMPARE(cols.count(QStringLiteral("dirty")), 1);
    QCOMPARE(cols.count(QStringLiteral("deleted")), 1);
    QVERIFY(schemaObjects(c, QStringLiteral("table")).contains(QStringLiteral("episode_downloads")));

    SqlitePlaybackStore store(c);
    // The row written before the upgrade must still be found under the same user, show and guid.
    const auto r = store.find(QStringLiteral("u1"), QStringLiteral("s1"), QStringLiteral("g1"));
    QVERIFY(r);
    QCOMPARE(r->positionMs, 12000);
    QVERIFY(!r->deleted);
    // The row has the sort key 0, which is a valid place in the queue; only NULL means not queued.
    QCOMPARE(store.pending(QStringLiteral("u1")).size(), 1);
    // Old rows get 0 in the new dirty column, so the upgrade itself does not mark them as changed.
    QVERIFY(store.dirtyRows(QStringLiteral("u1"), 10).isEmpty());
    QCOMPARE(
        store.readMeta(QStringLiteral("u1"), QStringLiteral("sync_since")), QStringLiteral("1700000000000"));
}

// Earlier builds added the two columns one by one without a transaction; a crash in between
// left `dirty` at version 1, and every later start failed on the duplicate column.
void TestPlaybackDatabase::interruptedColumnStepStillOpens()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("merlowave_playback.db"));
    // The file already has dirty but claims version 1. The step has to skip that column and add
    // only deleted, which gives 14 + 1 + 1 = 16 columns.
    sqlite3(file,
        QString::fromLatin1(kVersion1Schema)
            + QStringLiteral("ALTER TABLE playback_records ADD COLUMN dirty INTEGER NOT NULL DEFAULT 0;"
                             "PRAGMA user_version = 1;"));
    {
        PlaybackDatabase db(file);
        QVERIFY(db.open());
        QSqlDatabase c = db.connection();
        QCOMPARE(PlaybackDatabase::userVersion(c), 3);
        QCOMPARE(columns(c, QStringLiteral("playback_records")).size(), 16);
    }
    // Opens the repaired file once more, as the next start of the app would.
    PlaybackDatabase again(file);
    QVERIFY(again.open());
}

void TestPlaybackDatabase::failingStepLeavesPreviousVersion()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("merlowave_playback.db"));
    // A view in the way of the downloads table makes step 3 fail at its index.
    sqlite3(file,
        QString::fromLatin1(kVersion1Schema)
            + QStringLiteral(
                "ALTER TABLE playback_records ADD COLUMN dirty INTEGER NOT NULL DEFAULT 0;"
                "ALTER TABLE playback_records ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0;"
                "CREATE VIEW episode_downloads AS SELECT show_id AS audio_url FROM playback_records;"
                "PRAGMA user_version = 2;"));
    // Installed before open(), since the message checked below is logged during that call.
    LogCapture log;
    {
        // The inner scope ends the life of this object before the command-line tool looks at the
        // file.
        PlaybackDatabase db(file);
        QVERIFY(!db.open());
        QVERIFY(!db.isOpen());
        // After a failure no usable connection is handed out, so the version is read with the tool
        // instead.
        QVERIFY(!db.connection().isValid());
    }
    QVERIFY(
        log.lines.join(u'\n').contains(QStringLiteral("Playback database open failed; queue runs degraded")));
    // The version number must not move ahead of the schema; at 2, the next open() will try step 3
    // again.
    QCOMPARE(sqlite3Output(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("2"));
    QCOMPARE(sqlite3Output(file,
                 QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = "
                                "'idx_episode_downloads_audio_url'")),
        QStringLiteral("0"));
}

void TestPlaybackDatabase::versionThreeFileIsLeftAlone()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("merlowave_playback.db"));
    {
        // This first open creates the file at version 3; the second one further down must find
        // nothing to change.
        PlaybackDatabase db(file);
        QVERIFY(db.open());
    }
    const QString dumpSql = QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    // The dump holds the SQL text of every object, so a table or index created again in another
    // form would show up as a difference.
    const QString before = sqlite3Output(file, dumpSql);
    {
        PlaybackDatabase db(file);
        QVERIFY(db.open());
    }
    QCOMPARE(sqlite3Output(file, dumpSql), before);
    QCOMPARE(sqlite3Output(file, QStringLiteral("PRAGMA user_version")), QStringLiteral("3"));
}

void TestPlaybackDatabase::openTwiceKeepsOneConnection()
{
    QTemporaryDir dir;
    // Qt keeps connection names for the whole process, so the test compares against the count
    // before it started and not against a fixed number.
    const int before = int(QSqlDatabase::connectionNames().size());
    PlaybackDatabase db(dir.filePath(QStringLiteral("p.db")));
    QVERIFY(db.open());
    const QString name = db.connection().connectionName();
    QVERIFY(db.open());
    QCOMPARE(db.connection().connectionName(), name);
    QCOMPARE(int(QSqlDatabase::connectionNames().size()), before + 1);
}

void TestPlaybackDatabase::unopenableFileStaysClosed()
{
    QTemporaryDir dir;
    // A plain file stands where the path needs a folder. The open therefore fails whatever rights
    // the user running the test has.
    QFile blocker(dir.filePath(QStringLiteral("not_a_folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log;
    PlaybackDatabase db(dir.filePath(QStringLiteral("not_a_folder/merlowave_playback.db")));
    QVERIFY(!db.open());
    QVERIFY(!db.isOpen());
    // With no open database there is nothing to empty, and the call reports that as false.
    QVERIFY(!db.wipe());
    // One failed open gives one message, and the refused wipe adds no second one.
    QCOMPARE(log.lines.size(), 1);
    QVERIFY(log.lines.first().contains(QStringLiteral("Playback database open failed; queue runs degraded")));
}

void TestPlaybackDatabase::wipeEmptiesEveryTable()
{
    PlaybackDatabase db(QStringLiteral(":memory:"));
    QVERIFY(db.open());
    QSqlDatabase c = db.connection();
    QSqlQuery q(c);
    // Each table gets a row first, as a count of 0 after the wipe would prove nothing for a table
    // that was empty before.
    QVERIFY(
        q.exec(QStringLiteral("INSERT INTO playback_records (user_id, show_id, rss_guid, title, audio_url, "
                              "updated_at) VALUES ('u', 's', 'g', 't', 'a', 1)")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO playback_meta VALUES ('u', 'k', 'v')")));
    QVERIFY(q.exec(
        QStringLiteral("INSERT INTO episode_downloads (show_id, rss_guid, title, audio_url, audio_path, "
                       "created_at, updated_at) VALUES ('s', 'g', 't', 'a', 'p', 1, 1)")));
    QVERIFY(db.wipe());
    for (const char *table : { "playback_records", "playback_meta", "episode_downloads" }) {
        // SQL cannot bind a table name as a value, so it is joined into the text; the names come
        // from the fixed list above.
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table)) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }
}

// The id is trimmed before it is tested for being empty. Three spaces therefore become the guest
// key just as a missing id does, and " u-42\t" becomes "u-42".
void TestPlaybackDatabase::userKey_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("key");
    QTest::newRow("none") << QString() << "__guest__";
    QTest::newRow("empty") << ""
                           << "__guest__";
    QTest::newRow("spaces") << "   "
                            << "__guest__";
    QTest::newRow("padded") << " u-42\t"
                            << "u-42";
}

void TestPlaybackDatabase::userKey()
{
    QFETCH(QString, id);
    QFETCH(QString, key);
    QCOMPARE(PlaybackUser::key(id), key);
}

void TestPlaybackDatabase::progress_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("duration"); // -1: absent
    QTest::addColumn<double>("progress"); // -1: absent
    QTest::addColumn<bool>("finished");
    QTest::newRow("no duration") << qint64(30000) << qint64(-1) << -1.0 << false;
    // A duration of 0 is treated like a missing one, so there is no progress value and no division
    // by zero.
    QTest::newRow("zero duration") << qint64(30000) << qint64(0) << -1.0 << false;
    // The limit itself counts as finished: 57000 / 60000 is exactly 95 %, while one millisecond
    // less is not enough.
    QTest::newRow("at 95 %") << qint64(57000) << qint64(60000) << 0.95 << true;
    QTest::newRow("just under") << qint64(56999) << qint64(60000) << 56999.0 / 60000.0 << false;
    // Progress is held between 0 and 1: 90000 / 60000 would be 1.5 and gives 1.0, and a position
    // of -5 gives 0.0.
    QTest::newRow("beyond the end") << qint64(90000) << qint64(60000) << 1.0 << true;
    QTest::newRow("negative") << qint64(-5) << qint64(60000) << 0.0 << false;
}

void TestPlaybackDatabase::progress()
{
    QFETCH(qint64, position);
    QFETCH(qint64, duration);
    QFETCH(double, progress);
    QFETCH(bool, finished);
    PlaybackRecord r;
    r.positionMs = position;
    // For -1 the field stays unset, which is the absent case; 0 is stored as a real value.
    if (duration >= 0)
        r.durationMs = duration;
    const auto p = r.progress();
    // An expected value of -1 stands for no progress at all, so only the presence is compared in
    // that case.
    QCOMPARE(p.has_value(), progress >= 0);
    if (p)
        QCOMPARE(*p, progress);
    // A record without a usable duration is never finished, however far its position has moved.
    QCOMPARE(r.finished(), finished);
}

QTEST_GUILESS_MAIN(TestPlaybackDatabase)
#include "tst_playback_database.moc"
