#pragma once

#include <QSqlDatabase>
#include <QString>

// The playback database: one SQLite file per installation with every user's playback rows,
// the per-user meta values and the episode downloads. Opened once at start-up; when the open
// fails the app runs degraded (the unavailable stores) and nothing is remembered.
class PlaybackDatabase {
public:
    static constexpr const char *fileName = "merlowave_playback.db";
    static constexpr int schemaVersion = 3;

    // The file; its folder is made on open. ":memory:" is accepted (tests).
    explicit PlaybackDatabase(QString path);
    ~PlaybackDatabase();
    PlaybackDatabase(const PlaybackDatabase &) = delete;
    PlaybackDatabase &operator=(const PlaybackDatabase &) = delete;

    // Opens and migrates the file; does nothing when already open. Never throws: a failure is
    // logged and the database stays closed. Returns whether a connection is held.
    bool open();
    bool isOpen() const { return m_open; }
    QSqlDatabase connection() const;
    QString path() const { return m_path; }

    // Empties the three tables in order; false when closed or a statement fails.
    bool wipe();

    // Brings an open connection to schemaVersion. Each step and its user_version are one
    // transaction, so an interrupted step leaves the previous version intact. Throws
    // PlaybackSqlError.
    static void migrate(QSqlDatabase &db);
    static int userVersion(QSqlDatabase &db);

    // The file in the application-support folder `supportDir`.
    static QString pathIn(const QString &supportDir);

private:
    QString m_path;
    QString m_connectionName;
    bool m_open = false;
};
