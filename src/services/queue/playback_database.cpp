/*
 * Manages one named SQLite connection and the schema behind it. Opening creates the folder, sets
 * the connection up, runs the outstanding migration steps and only then marks the database open; a
 * failure on the way is logged and turned into false. The steps are cumulative and keyed on the
 * file's user_version, so a new file and an old one end with the same tables. Until open succeeds,
 * connection returns an invalid handle and wipe refuses to run.
 */
#include "services/queue/playback_database.h"

#include "services/logger/log.h"
#include "services/queue/sql_support.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// Qt registers connections by name across the process, and adding a name twice replaces the
// earlier connection, so each instance takes its own number.
QAtomicInteger<quint64> g_connectionCounter;

// Steps as they were shipped; a step's statements and its user_version commit together.
const QStringList &step1()
{
    // The pending index covers only rows with a sort key, so rows outside the queue take no space
    // in it.
    static const QStringList s = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS playback_records ("
                       "user_id TEXT NOT NULL, show_id TEXT NOT NULL, rss_guid TEXT NOT NULL, "
                       "title TEXT NOT NULL, audio_url TEXT NOT NULL, show_title TEXT, cover_url TEXT, "
                       "duration_ms INTEGER, explicit INTEGER NOT NULL DEFAULT 0, sort_key REAL, "
                       "position_ms INTEGER NOT NULL DEFAULT 0, played INTEGER NOT NULL DEFAULT 0, "
                       "played_at INTEGER, updated_at INTEGER NOT NULL, "
                       "PRIMARY KEY (user_id, show_id, rss_guid))"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_playback_pending ON playback_records (user_id, sort_key) "
            "WHERE sort_key IS NOT NULL"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_playback_updated ON playback_records (user_id, updated_at DESC)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS playback_meta (user_id TEXT NOT NULL, key TEXT NOT NULL, "
                       "value TEXT, PRIMARY KEY (user_id, key))"),
    };
    return s;
}

const QStringList &step3()
{
    static const QStringList s = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS episode_downloads ("
                       "show_id TEXT NOT NULL, rss_guid TEXT NOT NULL, title TEXT NOT NULL, "
                       "audio_url TEXT NOT NULL, show_title TEXT, cover_url TEXT, duration_ms INTEGER, "
                       "explicit INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL DEFAULT 0, "
                       "audio_path TEXT NOT NULL, audio_bytes INTEGER NOT NULL DEFAULT 0, cover_path TEXT, "
                       "subtitle_meta TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, "
                       "PRIMARY KEY (show_id, rss_guid))"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_episode_downloads_audio_url ON episode_downloads (audio_url)"),
    };
    return s;
}

bool hasColumn(QSqlDatabase &db, const QString &table, const QString &column)
{
    QSqlQuery q(db);
    SqlSupport::prepare(q, QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"));
    SqlSupport::run(q, { table, column });
    return q.next();
}

// Earlier builds ran step 2 without a transaction, so a file may carry `dirty` at version 1.
void addColumnOnce(QSqlDatabase &db, const QString &column)
{
    if (hasColumn(db, QStringLiteral("playback_records"), column))
        return;
    // A column name cannot be bound, so it is joined into the text; callers must pass fixed names
    // only. SQLite demands a non-null default when a NOT NULL column is added, and existing rows
    // read as 0.
    SqlSupport::runSql(db,
        QStringLiteral("ALTER TABLE playback_records ADD COLUMN ") + column
            + QStringLiteral(" INTEGER NOT NULL DEFAULT 0"));
}

void setVersion(QSqlDatabase &db, int v)
{
    SqlSupport::runSql(db, QStringLiteral("PRAGMA user_version = ") + QString::number(v));
}

} // namespace

PlaybackDatabase::PlaybackDatabase(QString path)
    : m_path(std::move(path))
    , m_connectionName(QStringLiteral("merlowave_playback_") + QString::number(++g_connectionCounter))
{ }

PlaybackDatabase::~PlaybackDatabase()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            // The handle lives in its own scope because removeDatabase requires that no
            // QSqlDatabase copy of the connection is still around. The false argument keeps the
            // lookup from reopening it.
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QSqlDatabase PlaybackDatabase::connection() const
{
    // A registered connection may exist after a failed open, so the flag decides and not the name.
    if (!m_open)
        return {};
    return QSqlDatabase::database(m_connectionName, false);
}

int PlaybackDatabase::userVersion(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")))
        throw PlaybackSqlError(QStringLiteral("user_version unreadable"));
    // SQLite reports 0 for a file that never had a version set, which makes migrate run every
    // step.
    return q.next() ? q.value(0).toInt() : 0;
}

void PlaybackDatabase::migrate(QSqlDatabase &db)
{
    // Read once, before the steps: a file at version 1 skips the first block and runs the next
    // two, and a file at 3 passes through unchanged. A new step needs its own block at the end and
    // a higher schemaVersion.
    const int v = userVersion(db);
    if (v < 1) {
        SqlSupport::Transaction tx(db);
        for (const QString &sql : step1())
            SqlSupport::runSql(db, sql);
        setVersion(db, 1);
        tx.commit();
    }
    if (v < 2) {
        SqlSupport::Transaction tx(db);
        // A column that is already there is skipped, as a second ADD COLUMN with the same name
        // would fail and block the file at version 1.
        addColumnOnce(db, QStringLiteral("dirty"));
        addColumnOnce(db, QStringLiteral("deleted"));
        setVersion(db, 2);
        tx.commit();
    }
    if (v < 3) {
        SqlSupport::Transaction tx(db);
        for (const QString &sql : step3())
            SqlSupport::runSql(db, sql);
        setVersion(db, 3);
        tx.commit();
    }
}

bool PlaybackDatabase::open()
{
    if (m_open)
        return true;
    try {
        const QString file = m_path;
        if (file.isEmpty())
            throw PlaybackSqlError(QStringLiteral("no file given"));
        // An in-memory database has no folder to create.
        if (file != QLatin1String(":memory:")) {
            const QString dir = QFileInfo(file).absolutePath();
            if (!QDir().mkpath(dir))
                throw PlaybackSqlError(QStringLiteral("cannot create ") + dir);
        }
        // A failed open leaves the name registered, so a retry picks up that connection instead of
        // adding it again.
        QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
            ? QSqlDatabase::database(m_connectionName, false)
            : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(file);
        // Connect options take effect only when set before open. With this one a statement waits
        // up to five seconds for another connection's lock before it fails as busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            throw PlaybackSqlError(
                QStringLiteral("cannot open ") + file + QStringLiteral(": ") + db.lastError().text());
        try {
            // WAL keeps readers and the writer apart; NORMAL sync survives a killed process.
            SqlSupport::runSql(db, QStringLiteral("PRAGMA journal_mode = WAL"));
            SqlSupport::runSql(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
            migrate(db);
        } catch (...) {
            // Closed before the error goes on to the outer handler, so no connection stays open on
            // a file whose setup did not finish.
            db.close();
            throw;
        }
        // Set last, so connection never hands out a database that is not fully migrated.
        m_open = true;
        return true;
    } catch (const std::exception &e) {
        Log::warning(QStringLiteral("[Playback] Playback database open failed; queue runs degraded: ")
            + QString::fromUtf8(e.what()));
    }
    return false;
}

bool PlaybackDatabase::wipe()
{
    if (!m_open)
        return false;
    QSqlDatabase db = connection();
    // Rows go but the tables and user_version stay, so the database remains usable without another
    // migration. The first failure ends the loop, leaving the later tables as they were.
    for (const char *table : { "playback_records", "playback_meta", "episode_downloads" }) {
        try {
            SqlSupport::runSql(db, QStringLiteral("DELETE FROM ") + QLatin1String(table));
        } catch (const std::exception &e) {
            Log::warning(
                QStringLiteral("[Playback] Playback database wipe failed: ") + QString::fromUtf8(e.what()));
            return false;
        }
    }
    return true;
}

QString PlaybackDatabase::pathIn(const QString &supportDir)
{
    return QDir(supportDir).filePath(QString::fromLatin1(fileName));
}
