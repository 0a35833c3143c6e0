#pragma once

#include "services/dict/local_dict_rows.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

// The download was cancelled (by the user or because the service closed).
class LocalDictCancelled : public LocalDictError {
public:
    LocalDictCancelled()
        : LocalDictError("download cancelled")
    { }
};

// The offline dictionary file "<dir>/ecdict-v2.db": lookups on a read-only handle with prepared
// statements, and the download that installs the file. Everything runs on the thread that
// owns the store except hashing and unpacking, which run in a worker.
class LocalDictStoreImpl {
public:
    static constexpr const char *fileName = "ecdict-v2.db";
    static constexpr const char *supersededFileName = "ecdict-v1.db";

    // The archive is about 74 MB and the database about 190 MB; the bounds leave room to grow
    // and stop a hostile or broken host long before the disk fills.
    struct Options {
        QString directory; // <support>/dict
        int connectTimeoutMs = 15000; // until the answer's headers arrive
        int inactivityTimeoutMs = 30000; // between two pieces of the body
        int overallTimeoutMs = 60 * 60 * 1000; // the whole transfer, however steadily it trickles
        // A transfer that brings fewer bytes than this in the window ends (a trickle).
        int stallWindowMs = 60000;
        qint64 stallMinBytes = 16 * 1024;
        qint64 maxArchiveBytes = 256LL * 1024 * 1024;
        qint64 maxDatabaseBytes = 512LL * 1024 * 1024; // once unpacked
        // Unpacked, at most this many times the archive (or 64 MiB): the real one grows 2.6
        // times, a crafted one a thousand times.
        int maxInflateRatio = 32;
    };

    explicit LocalDictStoreImpl(Options options);
    ~LocalDictStoreImpl();
    LocalDictStoreImpl(const LocalDictStoreImpl &) = delete;
    LocalDictStoreImpl &operator=(const LocalDictStoreImpl &) = delete;

    // The database path; the first call also deletes a superseded "ecdict-v1.db".
    QString dbPath();
    bool exists();
    std::optional<qint64> sizeBytes();

    // Throw LocalDictError when the database cannot be opened or read.
    std::optional<LocalDictRow> lookup(const QString &word);
    std::optional<LocalGlimraRow> lookupGlimra(const QString &word);

    // The search key: ASCII letters and digits only, lower-cased.
    static QString searchKey(const QString &word);
    // Empty when the file at `path` is a database the lookups can read; else why not.
    static QString checkDatabase(const QString &path);

    void close();
    // Closes and deletes the installed file.
    void remove();

    // Downloads the archive and its SHA-256 sidecar, checks, unpacks and installs the file.
    // Before the rename the unpacked file must be an SQLite database whose tables serve the
    // lookups' statements and whose first entry reads back through them. The installed file
    // is replaced only by the final rename; any failure leaves it as it was and removes every
    // temporary file. Throws LocalDictError (LocalDictCancelled).
    QCoro::Task<> download(QUrl archiveUrl, std::function<void(double)> progress, QUrl sidecarUrl);
    // Ends a running download as cancelled; nothing when none runs.
    void cancelDownload();

private:
    struct Cancel;
    bool open();
    QSqlQuery &prepared(std::unique_ptr<QSqlQuery> &slot, const char *sql);
    std::optional<LocalDictRow> rowAt(QSqlQuery &q, const QString &searched);
    QNetworkAccessManager *network();
    QCoro::Task<QByteArray> fetchToFile(QUrl url, QString path, std::function<void(double)> progress,
        std::shared_ptr<Cancel> cancel, qint64 maxBytes, QDeadlineTimer deadline);

    Options m_options;
    std::optional<QString> m_path;
    QString m_connection;
    bool m_open = false;
    std::unique_ptr<QSqlQuery> m_byWord;
    std::unique_ptr<QSqlQuery> m_byKey;
    std::unique_ptr<QSqlQuery> m_glimra;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::shared_ptr<Cancel> m_cancel; // of the running download
};
