#include "services/dict/local_dict_store.h"

#include "services/api/serial_queue.h"
#include "utils/text_spaces.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlError>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent>

#include <zlib.h>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 chunkBytes = 256 * 1024;
constexpr qint64 maxSidecarBytes = 64 * 1024;
constexpr double downloadShare = 0.85;

const char *selectColumns
    = "SELECT word, phonetic, translation, pos, exchange, tag, collins, oxford FROM stardict ";

QString text(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}

// An integer column as it is; anything else through its decimal text, 0 when that fails.
qint64 asInt(const QVariant &v)
{
    if (v.isNull())
        return 0;
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toLongLong();
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

void deleteIfExists(const QString &path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

} // namespace

// Shared by a running download and the store: the store may go away first.
struct LocalDictStoreImpl::Cancel {
    std::atomic<bool> cancelled { false };
    QPointer<QNetworkReply> reply;

    void trigger()
    {
        cancelled = true;
        if (reply)
            reply->abort();
    }
};

LocalDictStoreImpl::LocalDictStoreImpl(Options options)
    : m_options(std::move(options))
    , m_connection(u"local_dict_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
{ }

LocalDictStoreImpl::~LocalDictStoreImpl()
{
    cancelDownload();
    close();
}

QString LocalDictStoreImpl::dbPath()
{
    if (!m_path) {
        const QDir dir(m_options.directory);
        deleteIfExists(dir.filePath(QString::fromLatin1(supersededFileName)));
        m_path = dir.filePath(QString::fromLatin1(fileName));
    }
    return *m_path;
}

bool LocalDictStoreImpl::exists()
{
    return QFileInfo(dbPath()).isFile();
}

std::optional<qint64> LocalDictStoreImpl::sizeBytes()
{
    const QFileInfo info(dbPath());
    if (!info.isFile())
        return std::nullopt;
    return info.size();
}

bool LocalDictStoreImpl::open()
{
    if (m_open)
        return true;
    const QString path = dbPath();
    if (!QFileInfo(path).isFile())
        return false; // nothing kept: the next call looks again
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connection);
    // Read-only and immutable: nothing writes the file while it is open (a download or a
    // deletion closes it first), so SQLite can skip its file locks and change checks.
    QUrl uri = QUrl::fromLocalFile(path);
    uri.setQuery(u"mode=ro&immutable=1"_s);
    db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    db.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"_s);
    if (!db.open()) {
        const QString error = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        throw LocalDictError("open failed: " + error.toStdString());
    }
    m_open = true;
    return true;
}

QSqlQuery &LocalDictStoreImpl::prepared(std::unique_ptr<QSqlQuery> &slot, const char *sql)
{
    if (!slot) {
        auto q = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
        q->setForwardOnly(true);
        if (!q->prepare(QString::fromLatin1(sql)))
            throw LocalDictError("prepare failed: " + q->lastError().text().toStdString());
        slot = std::move(q);
    }
    return *slot;
}

QString LocalDictStoreImpl::searchKey(const QString &word)
{
    QString key;
    key.reserve(word.size());
    for (QChar c : word) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
            key.append(c);
        else if (u >= 'A' && u <= 'Z')
            key.append(QChar(u + ('a' - 'A')));
    }
    return key;
}

std::optional<LocalDictRow> LocalDictStoreImpl::rowAt(QSqlQuery &q, const QString &searched)
{
    if (!q.exec())
        throw LocalDictError("query failed: " + q.lastError().text().toStdString());
    if (!q.next()) {
        q.finish();
        return std::nullopt;
    }
    LocalDictRow row;
    row.word = q.value(0).isNull() ? searched : q.value(0).toString();
    row.phonetic = text(q.value(1));
    row.translation = text(q.value(2));
    row.exchange = text(q.value(4));
    row.tag = text(q.value(5));
    row.collins = asInt(q.value(6));
    row.oxford = asInt(q.value(7));
    q.finish();
    return row;
}

std::optional<LocalDictRow> LocalDictStoreImpl::lookup(const QString &word)
{
    if (!open())
        return std::nullopt;
    const QString trimmed = TextSpaces::trimmed(word);
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QByteArray byWord = QByteArray(selectColumns) + "WHERE word = ? COLLATE NOCASE LIMIT 1";
    QSqlQuery &q = prepared(m_byWord, byWord.constData());
    q.bindValue(0, trimmed);
    if (auto row = rowAt(q, trimmed))
        return row;
    const QString key = searchKey(trimmed);
    if (key.isEmpty())
        return std::nullopt;
    static const QByteArray byKey = QByteArray(selectColumns) + "WHERE sw = ? LIMIT 1";
    QSqlQuery &k = prepared(m_byKey, byKey.constData());
    k.bindValue(0, key);
    return rowAt(k, trimmed);
}

std::optional<LocalGlimraRow> LocalDictStoreImpl::lookupGlimra(const QString &word)
{
    if (!open())
        return std::nullopt;
    const QString trimmed = TextSpaces::trimmed(word);
    if (trimmed.isEmpty())
        return std::nullopt;
    QSqlQuery &q
        = prepared(m_glimra, "SELECT word, content FROM glimra WHERE word = ? COLLATE NOCASE LIMIT 1");
    q.bindValue(0, trimmed);
    if (!q.exec())
        throw LocalDictError("query failed: " + q.lastError().text().toStdString());
    if (!q.next()) {
        q.finish();
        return std::nullopt;
    }
    LocalGlimraRow row { q.value(0).isNull() ? trimmed : q.value(0).toString(), text(q.value(1)) };
    q.finish();
    return row;
}

void LocalDictStoreImpl::close()
{
    m_byWord.reset();
    m_byKey.reset();
    m_glimra.reset();
    if (m_open) {
        QSqlDatabase::database(m_connection, false).close();
        m_open = false;
    }
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

void LocalDictStoreImpl::remove()
{
    close();
    deleteIfExists(dbPath());
}

QNetworkAccessManager *LocalDictStoreImpl::network()
{
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        // Never from https to http; TLS verification stays at Qt's default (on).
        m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return m_network.get();
}

void LocalDictStoreImpl::cancelDownload()
{
    if (m_cancel)
        m_cancel->trigger();
}

namespace {

// The body goes to `file` when given, else into the returned bytes (at most `maxBytes`).
struct Fetch {
    QString failure;
    QByteArray body;
};

QString hashFile(const QString &path, const std::atomic<bool> &cancelled, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = u"cannot read the archive: "_s + f.errorString();
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(chunkBytes, Qt::Uninitialized);
    while (true) {
        if (cancelled) {
            *error = u"cancelled"_s;
            return {};
        }
        const qint64 n = f.read(buffer.data(), buffer.size());
        if (n < 0) {
            *error = u"cannot read the archive: "_s + f.errorString();
            return {};
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Inflates every gzip member of `from` into `to`; reports the compressed bytes read.
QString gunzip(const QString &from, const QString &to, const std::atomic<bool> &cancelled,
    const std::function<void(qint64 read, qint64 total)> &progress)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return u"cannot read the archive: "_s + in.errorString();
    const qint64 total = in.size();
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return u"cannot write the database: "_s + out.errorString();
    z_stream zs {};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return u"zlib init failed"_s;
    const auto end = qScopeGuard([&zs] { inflateEnd(&zs); });
    QByteArray input(chunkBytes, Qt::Uninitialized);
    QByteArray output(4 * chunkBytes, Qt::Uninitialized);
    qint64 read = 0;
    bool inMember = false; // inside a gzip member that has not ended
    while (true) {
        if (cancelled)
            return u"cancelled"_s;
        const qint64 n = in.read(input.data(), input.size());
        if (n < 0)
            return u"cannot read the archive: "_s + in.errorString();
        if (n == 0)
            break;
        read += n;
        zs.next_in = reinterpret_cast<Bytef *>(input.data());
        zs.avail_in = uInt(n);
        while (zs.avail_in > 0) {
            zs.next_out = reinterpret_cast<Bytef *>(output.data());
            zs.avail_out = uInt(output.size());
            inMember = true;
            const int rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                return u"corrupt gzip data: "_s + QString::fromLatin1(zs.msg ? zs.msg : "inflate failed");
            const qint64 produced = output.size() - qint64(zs.avail_out);
            if (produced > 0 && out.write(output.constData(), produced) != produced)
                return u"cannot write the database: "_s + out.errorString();
            if (rc == Z_STREAM_END) {
                inMember = false;
                inflateReset(&zs); // a following member, as gunzip reads them
            } else if (rc == Z_BUF_ERROR && zs.avail_out != 0) {
                break; // needs more input
            }
        }
        progress(read, total);
    }
    if (inMember || read == 0)
        return u"corrupt gzip data: unexpected end of the archive"_s;
    if (!out.flush())
        return u"cannot write the database: "_s + out.errorString();
    out.close();
    if (out.error() != QFileDevice::NoError)
        return u"cannot write the database: "_s + out.errorString();
    return {};
}

} // namespace

QCoro::Task<QByteArray> LocalDictStoreImpl::fetchToFile(QUrl url, QString path,
    std::function<void(double)> progress, std::shared_ptr<Cancel> cancel, qint64 maxBytes)
{
    QFile file(path);
    // Unbuffered: each piece of the body goes to disk as it arrives.
    if (!path.isEmpty() && !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw LocalDictError("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    QNetworkRequest request(url);
    // The archive is hashed as sent: no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *raw = network()->get(request);
    cancel->reply = raw;
    // The manager deletes its replies when the store goes first.
    const QPointer<QNetworkReply> guard(raw);
    std::shared_ptr<QNetworkReply> reply(raw, [guard](QNetworkReply *) {
        if (!guard)
            return;
        guard->disconnect();
        if (guard->isRunning())
            guard->abort();
        guard->deleteLater();
    });

    Fetch fetch;
    const auto fail = [raw, &fetch](QString why) {
        if (fetch.failure.isEmpty())
            fetch.failure = std::move(why);
        raw->abort();
    };
    auto *connectTimer = new QTimer(raw);
    connectTimer->setSingleShot(true);
    connectTimer->setInterval(m_options.connectTimeoutMs);
    auto *idleTimer = new QTimer(raw);
    idleTimer->setSingleShot(true);
    idleTimer->setInterval(m_options.inactivityTimeoutMs);
    QObject::connect(connectTimer, &QTimer::timeout, raw, [fail] { fail(u"connection timed out"_s); });
    QObject::connect(idleTimer, &QTimer::timeout, raw, [fail] { fail(u"download stalled"_s); });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [connectTimer, idleTimer] {
        connectTimer->stop();
        idleTimer->start();
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, raw, idleTimer] {
        idleTimer->start();
        const QByteArray chunk = raw->readAll();
        if (path.isEmpty()) {
            if (fetch.body.size() + chunk.size() > maxBytes)
                return fail(u"answer too large"_s);
            fetch.body += chunk;
        } else if (file.write(chunk) != chunk.size()) {
            fail(u"cannot write the archive: "_s + file.errorString());
        }
    });
    if (progress) {
        QObject::connect(
            raw, &QNetworkReply::downloadProgress, raw, [progress](qint64 received, qint64 total) {
                if (total > 0)
                    progress(double(received) / double(total));
            });
    }
    connectTimer->start();

    AsyncEvent done;
    {
        QObject context;
        QObject::connect(raw, &QNetworkReply::finished, &context, [&done] { done.set(); });
        if (raw->isFinished())
            done.set();
        co_await done;
    }
    if (cancel->cancelled || !guard)
        throw LocalDictCancelled();
    connectTimer->stop();
    idleTimer->stop();
    if (raw->bytesAvailable() > 0 && fetch.failure.isEmpty()) {
        const QByteArray rest = raw->readAll();
        if (path.isEmpty())
            fetch.body += rest;
        else if (file.write(rest) != rest.size())
            fetch.failure = u"cannot write the archive: "_s + file.errorString();
    }
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (fetch.failure.isEmpty() && raw->error() != QNetworkReply::NoError)
        fetch.failure = raw->errorString();
    if (fetch.failure.isEmpty() && (status < 200 || status > 299))
        fetch.failure = u"HTTP status %1"_s.arg(status);
    if (fetch.failure.isEmpty() && !path.isEmpty() && !file.flush())
        fetch.failure = u"cannot write the archive: "_s + file.errorString();
    file.close();
    if (!fetch.failure.isEmpty())
        throw LocalDictError(url.toDisplayString().toStdString() + ": " + fetch.failure.toStdString());
    co_return fetch.body;
}

QCoro::Task<> LocalDictStoreImpl::download(
    QUrl archiveUrl, std::function<void(double)> progress, QUrl sidecarUrl)
{
    for (const QUrl &url : { archiveUrl, sidecarUrl })
        if (url.scheme() != u"https"_s && url.scheme() != u"http"_s)
            throw LocalDictError("not an http(s) address: " + url.toDisplayString().toStdString());
    const QString path = dbPath();
    const QString partPath = path + u".gz.part"_s;
    const QString tmpPath = path + u".tmp"_s;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw LocalDictError("cannot create " + QFileInfo(path).absolutePath().toStdString());
    close();
    if (m_cancel)
        m_cancel->trigger(); // one download at a time; the service refuses a second
    auto cancel = std::make_shared<Cancel>();
    m_cancel = cancel;
    const auto report = [progress](double value) {
        if (progress)
            progress(value);
    };

    std::exception_ptr error;
    try {
        // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
        const std::function<void(double)> archiveProgress
            = [report](double share) { report(share * downloadShare); };
        const std::function<void(double)> noProgress;
        const QString inMemory;
        co_await fetchToFile(archiveUrl, partPath, archiveProgress, cancel, 0);
        const QByteArray sidecar
            = co_await fetchToFile(sidecarUrl, inMemory, noProgress, cancel, maxSidecarBytes);
        const QString token = QString::fromUtf8(sidecar).simplified().section(u' ', 0, 0).toLower();
        if (token.size() != 64)
            throw LocalDictError("invalid sha256 sidecar");

        // Hashing and unpacking read and write the whole file: a worker does them.
        QPointer<QObject> app = QCoreApplication::instance();
        const auto workerProgress = [app, report](qint64 read, qint64 total) {
            if (total > 0 && app)
                QMetaObject::invokeMethod(app, [report, read, total] {
                    report(downloadShare + double(read) / double(total) * (1 - downloadShare));
                });
        };
        struct Outcome {
            QString digest;
            QString error;
        };
        QFuture<Outcome> work = QtConcurrent::run([=] {
            Outcome o;
            o.digest = hashFile(partPath, cancel->cancelled, &o.error);
            if (o.error.isEmpty() && o.digest != token)
                o.error = u"sha256 mismatch: expect="_s + token + u" actual="_s + o.digest;
            if (o.error.isEmpty())
                o.error = gunzip(partPath, tmpPath, cancel->cancelled, workerProgress);
            return o;
        });
        const Outcome outcome = co_await work;
        if (cancel->cancelled)
            throw LocalDictCancelled();
        if (!outcome.error.isEmpty())
            throw LocalDictError(outcome.error.toStdString());
        // The installed file stays until the new one is checked and takes its place in one
        // step (rename replaces it atomically).
        std::error_code ec;
        std::filesystem::rename(
            QFile::encodeName(tmpPath).toStdString(), QFile::encodeName(path).toStdString(), ec);
        if (ec)
            throw LocalDictError("cannot rename " + tmpPath.toStdString() + ": " + ec.message());
        report(1.0);
    } catch (...) {
        error = std::current_exception();
    }
    // Locals only from here: the store may be gone when a cancelled download ends.
    deleteIfExists(partPath);
    if (error) {
        deleteIfExists(tmpPath);
        std::rethrow_exception(error);
    }
}
