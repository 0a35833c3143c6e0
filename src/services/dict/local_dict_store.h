#pragma once

#include <QCoro/QCoroTask>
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

// One `stardict` row as the lookup reads it; NULL texts read as "".
struct LocalDictRow {
    QString word;
    QString phonetic;
    QString translation;
    QString exchange;
    QString tag;
    qint64 collins = 0;
    qint64 oxford = 0;
};

// One `glimra` row: the headword and its content, JSON text in the entry's content form.
struct LocalGlimraRow {
    QString word;
    QString content;
};

// A failure of the offline database or of its download; the text is for the log only.
class LocalDictError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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

    struct Options {
        QString directory; // <support>/dict
        int connectTimeoutMs = 15000; // until the answer's headers arrive
        int inactivityTimeoutMs = 30000; // between two pieces of the body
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

    void close();
    // Closes and deletes the installed file.
    void remove();

    // Downloads the archive and its SHA-256 sidecar, checks, unpacks and installs the file.
    // The installed file is replaced only by the final rename; any failure leaves it as it
    // was and removes every temporary file. Throws LocalDictError (LocalDictCancelled).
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
        std::shared_ptr<Cancel> cancel, qint64 maxBytes);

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
