/*
 * Keeps one SQLite dictionary file on disk, answers lookups from it and replaces it by download.
 * Lookups open the file on demand, read-only, and reuse prepared statements until close() drops
 * them. A download closes the file, fetches the archive and its checksum through the event loop,
 * then has a worker thread hash, unpack and check them; the result is renamed over the installed
 * file after all of that has passed. A shared Cancel object ties the running download to the
 * store, so either may end first.
 */
#include "services/dict/local_dict_store.h"

#include "services/api/serial_queue.h"
#include "utils/progress_watch.h"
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

#include <climits>
#include <filesystem>

using namespace Qt::StringLiterals;

namespace {

// The step for network reads, hashing and compressed input; Qt's reply buffer and the inflate
// output are four times as large, 1 MiB.
constexpr qint64 chunkBytes = 256 * 1024;
// The sidecar is collected in memory, not on disk, so its bound is small.
constexpr qint64 maxSidecarBytes = 64 * 1024;
// Fetching fills the progress from 0 to 0.85 and unpacking the rest: with half the archive
// unpacked it stands at 0.85 + 0.5 * 0.15 = 0.925.
constexpr double downloadShare = 0.85;

// The lookups' statements; the check before an install runs the same ones.
const QByteArray byWordSql = QByteArray("SELECT ") + LocalDictRows::stardictColumns
    + " FROM stardict WHERE word = ? COLLATE NOCASE LIMIT 1";
// No NOCASE is needed here, as the bound key comes from searchKey() and is lower case already.
const QByteArray byKeySql
    = QByteArray("SELECT ") + LocalDictRows::stardictColumns + " FROM stardict WHERE sw = ? LIMIT 1";
const QByteArray glimraSql = QByteArray("SELECT ") + LocalDictRows::glimraColumns
    + " FROM glimra WHERE word = ? COLLATE NOCASE LIMIT 1";

// Copies the first `count` columns in SELECT order. The callers' counts, 8 for stardict and 2 for
// glimra, must stay in step with the column lists of the statements.
QList<QVariant> valuesOf(const QSqlQuery &q, int count)
{
    QList<QVariant> values;
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values.append(q.value(i));
    return values;
}

// A missing file is no error, so cleanup can name files that were perhaps not created, such as the
// unpacked database of a download that failed while fetching.
void deleteIfExists(const QString &path)
{
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

} // namespace

// Shared by a running download and the store: the store may go away first.
struct LocalDictStoreImpl::Cancel {
    // Atomic because the worker thread polls it while another thread sets it.
    std::atomic<bool> cancelled { false };
    // Points at the reply in progress, first the archive's and then the sidecar's; it turns null
    // by itself when the reply is deleted.
    QPointer<QNetworkReply> reply;

    void trigger()
    {
        // The flag comes before abort(): aborting emits finished(), and the resumed fetch reads
        // the flag to tell a cancellation from a network failure.
        cancelled = true;
        if (reply)
            reply->abort();
    }
};

// Qt registers connections by name for the whole process, so a name of its own keeps one store
// from replacing another's connection.
LocalDictStoreImpl::LocalDictStoreImpl(Options options)
    : m_options(std::move(options))
    , m_connection(u"local_dict_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces))
{ }

LocalDictStoreImpl::~LocalDictStoreImpl()
{
    // The running download is told to stop but not waited for; it holds its own reference to the
    // Cancel object and cleans up its files by itself.
    cancelDownload();
    close();
}

QString LocalDictStoreImpl::dbPath()
{
    // The first call has a side effect: it deletes the superseded file. As the other methods come
    // through here, even exists() can trigger that.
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
    // Percent-encoding keeps a "?" or "#" in the directory name from being read as the start of
    // the URI's query or fragment.
    db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    db.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"_s);
    if (!db.open()) {
        const QString error = db.lastError().text();
        // The local handle must be released before the connection is removed, or Qt reports it as
        // still in use. Removing it frees the name for the next attempt.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        throw LocalDictError("open failed: " + error.toStdString());
    }
    m_open = true;
    return true;
}

// Prepares a statement on first use and hands out the same one until close(). open() must have
// returned true before, since the connection is fetched here without opening it.
QSqlQuery &LocalDictStoreImpl::prepared(std::unique_ptr<QSqlQuery> &slot, const char *sql)
{
    if (!slot) {
        auto q = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
        q->setForwardOnly(true);
        if (!q->prepare(QString::fromLatin1(sql)))
            throw LocalDictError("prepare failed: " + q->lastError().text().toStdString());
        // The slot is filled only after prepare() succeeded, so a failure is not cached and the
        // next call tries again.
        slot = std::move(q);
    }
    return *slot;
}

QString LocalDictStoreImpl::searchKey(const QString &word)
{
    // Keeps ASCII letters and digits, in lower case: "Well-Known 2" becomes "wellknown2", "café"
    // becomes "caf", and a word in Chinese characters becomes an empty key.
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
    // The caller has bound the value already; a failed query throws, while no match is an empty
    // result.
    if (!q.exec())
        throw LocalDictError("query failed: " + q.lastError().text().toStdString());
    if (!q.next()) {
        q.finish();
        return std::nullopt;
    }
    const LocalDictRow row = LocalDictRows::stardict(valuesOf(q, 8), searched);
    // Resets the statement but leaves it prepared for the next lookup. It has to follow
    // valuesOf(), which still reads the current row.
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
    // The spelling is tried before the key because keys collide: "e-mail" and "email" share the
    // key "email", and only this query tells them apart.
    QSqlQuery &q = prepared(m_byWord, byWordSql.constData());
    q.bindValue(0, trimmed);
    if (auto row = rowAt(q, trimmed))
        return row;
    const QString key = searchKey(trimmed);
    // With nothing left to search by, an empty key could only match rows whose sw is empty as
    // well.
    if (key.isEmpty())
        return std::nullopt;
    QSqlQuery &k = prepared(m_byKey, byKeySql.constData());
    k.bindValue(0, key);
    // The row is built with the word as typed, not with the reduced key that found it.
    return rowAt(k, trimmed);
}

std::optional<LocalGlimraRow> LocalDictStoreImpl::lookupGlimra(const QString &word)
{
    if (!open())
        return std::nullopt;
    const QString trimmed = TextSpaces::trimmed(word);
    if (trimmed.isEmpty())
        return std::nullopt;
    // There is no second try by key here: the spelling must match, apart from case, and SQLite's
    // NOCASE folds ASCII letters only.
    QSqlQuery &q = prepared(m_glimra, glimraSql.constData());
    q.bindValue(0, trimmed);
    if (!q.exec())
        throw LocalDictError("query failed: " + q.lastError().text().toStdString());
    if (!q.next()) {
        q.finish();
        return std::nullopt;
    }
    const LocalGlimraRow row = LocalDictRows::glimra(valuesOf(q, 2), trimmed);
    q.finish();
    return row;
}

void LocalDictStoreImpl::close()
{
    // The queries go first, as each of them refers to the connection; removing a connection with
    // live queries makes Qt warn and leaves them unusable.
    m_byWord.reset();
    m_byKey.reset();
    m_glimra.reset();
    if (m_open) {
        // The handle is a temporary that ends with this statement, so none is left when the
        // connection is removed below.
        QSqlDatabase::database(m_connection, false).close();
        m_open = false;
    }
    // Checked because close() also runs on a store that has not opened its file, for instance from
    // the destructor.
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

void LocalDictStoreImpl::remove()
{
    // The file was opened as immutable, so it must not change or vanish under an open connection.
    // A later lookup finds no file and answers nothing.
    close();
    deleteIfExists(dbPath());
}

QNetworkAccessManager *LocalDictStoreImpl::network()
{
    // Created by the first download, so a store used just for lookups does without it.
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        // Never from https to http; TLS verification stays at Qt's default (on).
        m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return m_network.get();
}

void LocalDictStoreImpl::cancelDownload()
{
    // The object stays set after a download has ended. Triggering it then does not touch the next
    // download, which gets a Cancel of its own.
    if (m_cancel)
        m_cancel->trigger();
}

namespace {

// The body goes to `file` when given, else into the returned bytes (at most `maxBytes`).
struct Fetch {
    // Empty as long as the transfer is good; the first reason recorded is the one reported.
    QString failure;
    QByteArray body;
};

QString hashFile(const QString &path, const std::atomic<bool> &cancelled, QString *error)
{
    // Returns the digest in lower-case hex, or an empty string with `*error` set.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = u"cannot read the archive: "_s + f.errorString();
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(chunkBytes, Qt::Uninitialized);
    while (true) {
        // Tested once per chunk, so a cancelled download stops after at most 256 KiB more have
        // been hashed.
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

// Inflates every gzip member of `from` into `to`, at most `maxOut` bytes of it; reports the
// compressed bytes read.
QString gunzip(const QString &from, const QString &to, qint64 maxOut, const std::atomic<bool> &cancelled,
    const std::function<void(qint64 read, qint64 total)> &progress)
{
    // The return value is the reason for a failure, empty on success. A failed run may leave a
    // partial output file, which download() deletes.
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return u"cannot read the archive: "_s + in.errorString();
    const qint64 total = in.size();
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return u"cannot write the database: "_s + out.errorString();
    z_stream zs {};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer and verify the
    // trailer's checksum; other formats are an error.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return u"zlib init failed"_s;
    // Registered right after a successful init, so each return below frees zlib's state.
    const auto end = qScopeGuard([&zs] { inflateEnd(&zs); });
    QByteArray input(chunkBytes, Qt::Uninitialized);
    QByteArray output(4 * chunkBytes, Qt::Uninitialized);
    qint64 read = 0;
    qint64 written = 0;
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
            // Set before inflating, so a member cut off within its header also counts as
            // unfinished.
            inMember = true;
            const int rc = inflate(&zs, Z_NO_FLUSH);
            // Z_BUF_ERROR only means that no progress was possible with the given buffers, so it
            // does not count as corruption.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                return u"corrupt gzip data: "_s + QString::fromLatin1(zs.msg ? zs.msg : "inflate failed");
            const qint64 produced = output.size() - qint64(zs.avail_out);
            written += produced;
            // Tested before the write, so the output file does not grow past maxOut even when a
            // small archive expands enormously.
            if (written > maxOut)
                return u"the database is larger than %1 bytes once unpacked"_s.arg(maxOut);
            if (produced > 0 && out.write(output.constData(), produced) != produced)
                return u"cannot write the database: "_s + out.errorString();
            if (rc == Z_STREAM_END) {
                inMember = false;
                // The reset leaves the unread input in place: if a member ends 100000 bytes into a
                // chunk of 262144, the other 162144 are read as the next member. Trailing bytes
                // that are not gzip therefore fail.
                inflateReset(&zs); // a following member, as gunzip reads them
            } else if (rc == Z_BUF_ERROR && zs.avail_out != 0) {
                break; // needs more input
            }
        }
        progress(read, total);
    }
    // A truncated archive does not reach Z_STREAM_END and leaves inMember true; an empty one never
    // enters the loop body past the read.
    if (inMember || read == 0)
        return u"corrupt gzip data: unexpected end of the archive"_s;
    // Buffered bytes may fail to reach the disk only now, for example when it is full, so success
    // waits for both flush and close.
    if (!out.flush())
        return u"cannot write the database: "_s + out.errorString();
    out.close();
    if (out.error() != QFileDevice::NoError)
        return u"cannot write the database: "_s + out.errorString();
    return {};
}

} // namespace

QString LocalDictStoreImpl::checkDatabase(const QString &path)
{
    // Returns the reason for a refusal, or an empty string. It runs on the worker thread before
    // the file is installed.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"cannot read the database: "_s + file.errorString();
    // Every SQLite 3 file starts so; an HTML page or an empty file does not.
    if (file.read(16) != QByteArray("SQLite format 3\0", 16))
        return u"not an SQLite database"_s;
    file.close();
    // A separate connection is needed because Qt ties a connection to the thread that created it.
    const QString name = u"local_dict_check_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    {
        // The inner block makes the handle and the queries end before the connection is removed
        // below it.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        QUrl uri = QUrl::fromLocalFile(path);
        uri.setQuery(u"mode=ro"_s);
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"_s);
        if (!db.open()) {
            error = u"cannot open the database: "_s + db.lastError().text();
        } else {
            // The lookups' own statements: each table and column they read must be there.
            QSqlQuery first(db);
            QSqlQuery byWord(db);
            QSqlQuery byKey(db);
            QSqlQuery glimra(db);
            // Running this query proves the table and its word column; preparing the others proves
            // their columns without needing any data.
            if (!first.exec(u"SELECT word FROM stardict WHERE word IS NOT NULL LIMIT 1"_s))
                error = u"the database has no usable stardict table: "_s + first.lastError().text();
            else if (!byWord.prepare(QString::fromLatin1(byWordSql))
                || !byKey.prepare(QString::fromLatin1(byKeySql)))
                error = u"the stardict table lacks a column the lookups read: "_s + byWord.lastError().text()
                    + byKey.lastError().text();
            else if (!glimra.prepare(QString::fromLatin1(glimraSql)))
                error = u"the database has no usable glimra table: "_s + glimra.lastError().text();
            else if (!first.next())
                error = u"the dictionary has no entries"_s;
            else {
                // One sample: the first entry must come back through the lookup that finds it.
                const QString word = first.value(0).toString();
                byWord.bindValue(0, word);
                // The Glimra query only has to run. Finding no row is accepted, since the sample
                // word need not have one, whereas the stardict query must return its row.
                glimra.bindValue(0, word);
                if (!byWord.exec() || !byWord.next())
                    error = u"the sample lookup failed: "_s + byWord.lastError().text();
                else if (!glimra.exec())
                    error = u"the sample lookup failed: "_s + glimra.lastError().text();
                else
                    (void)LocalDictRows::entry(LocalDictRows::stardict(valuesOf(byWord, 8), word));
            }
            // The queries are still alive here, and SQLite does not close cleanly while a
            // statement is active, so they are finished first.
            first.finish();
            byWord.finish();
            byKey.finish();
            glimra.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

QCoro::Task<QByteArray> LocalDictStoreImpl::fetchToFile(QUrl url, QString path,
    std::function<void(double)> progress, std::shared_ptr<Cancel> cancel, qint64 maxBytes,
    QDeadlineTimer deadline)
{
    // An empty path selects the in-memory body. The parameters are taken by value because the
    // coroutine suspends and may outlast the caller's arguments.
    QFile file(path);
    // Unbuffered: each piece of the body goes to disk as it arrives.
    if (!path.isEmpty() && !file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw LocalDictError("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    QNetworkRequest request(url);
    // The archive is hashed as sent: no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *raw = network()->get(request);
    // What Qt may hold of the answer before we take it: a host faster than the disk must wait.
    raw->setReadBufferSize(chunkBytes * 4);
    // Published so that Cancel::trigger() can abort this transfer.
    cancel->reply = raw;
    // The manager deletes its replies when the store goes first.
    const QPointer<QNetworkReply> guard(raw);
    std::shared_ptr<QNetworkReply> reply(raw, [guard](QNetworkReply *) {
        if (!guard)
            return;
        // Disconnect comes before abort(): the slots refer to locals of this coroutine that are
        // already destroyed when this deleter runs, and abort() would otherwise emit signals into
        // them.
        guard->disconnect();
        if (guard->isRunning())
            guard->abort();
        guard->deleteLater();
    });

    Fetch fetch;
    qint64 received = 0;
    std::optional<qint64> declared;
    // abort() finishes the reply and so wakes the await below. The reason is stored first, so the
    // error that the abort itself causes does not replace it.
    const auto fail = [raw, &fetch](QString why) {
        if (fetch.failure.isEmpty())
            fetch.failure = std::move(why);
        raw->abort();
    };
    const int stallMs = m_options.stallWindowMs;
    ProgressWatch stallWatch(stallMs, m_options.stallMinBytes,
        [fail, stallMs] { fail(u"download made no progress for %1 ms"_s.arg(stallMs)); });
    // Takes what arrived; false once the answer passed its bound (and the transfer is failing).
    const auto take = [&, raw] {
        while (fetch.failure.isEmpty() && raw->bytesAvailable() > 0) {
            // Reading also makes room in the reply's limited buffer, which lets the transfer go
            // on.
            const QByteArray chunk = raw->read(chunkBytes);
            if (chunk.isEmpty())
                break;
            received += chunk.size();
            stallWatch.add(chunk.size());
            // Counts the bytes that really arrived, so the bound holds for answers without a
            // declared length too, and the excess chunk is not stored.
            if (received > maxBytes) {
                fail(u"answer larger than %1 bytes"_s.arg(maxBytes));
                return false;
            }
            if (path.isEmpty())
                fetch.body += chunk;
            else if (file.write(chunk) != chunk.size())
                fail(u"cannot write the archive: "_s + file.errorString());
        }
        return fetch.failure.isEmpty();
    };
    // Runs from the request to the first headers, covering connection and server wait alike. The
    // timers are children of the reply and are deleted with it.
    auto *connectTimer = new QTimer(raw);
    connectTimer->setSingleShot(true);
    connectTimer->setInterval(m_options.connectTimeoutMs);
    auto *idleTimer = new QTimer(raw);
    idleTimer->setSingleShot(true);
    idleTimer->setInterval(m_options.inactivityTimeoutMs);
    // Silence is caught above; a host sending a byte now and then is caught here.
    auto *overallTimer = new QTimer(raw);
    overallTimer->setSingleShot(true);
    // The deadline is shared by both transfers: if the archive used 50 of 60 seconds, the sidecar
    // has 10. An expired one gives 0 and fires at once; the upper clamp keeps the cast within int.
    overallTimer->setInterval(int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX)));
    QObject::connect(connectTimer, &QTimer::timeout, raw, [fail] { fail(u"connection timed out"_s); });
    QObject::connect(idleTimer, &QTimer::timeout, raw, [fail] { fail(u"download stalled"_s); });
    const int overallMs = m_options.overallTimeoutMs;
    QObject::connect(overallTimer, &QTimer::timeout, raw,
        [fail, overallMs] { fail(u"download took longer than %1 ms"_s.arg(overallMs)); });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&, raw, connectTimer, idleTimer] {
        connectTimer->stop();
        idleTimer->start();
        // The signal can come more than once for a reply, and a watch already running is left as
        // it is.
        if (!stallWatch.isRunning())
            stallWatch.start();
        // A declared length over the bound fails before any byte is stored.
        bool ok = false;
        // A missing header leaves `ok` false and `declared` empty, which skips the length
        // comparison after the transfer.
        const qint64 length = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length >= 0) {
            declared = length;
            if (length > maxBytes)
                fail(u"answer of %1 bytes is larger than %2 bytes"_s.arg(length).arg(maxBytes));
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&, idleTimer] {
        // start() on a running timer begins its interval anew, so it fires only after a full
        // interval without data.
        idleTimer->start();
        take();
    });
    if (progress) {
        // Reports the share from 0 to 1. Qt gives a total of -1 when the length is unknown, and
        // then no progress is reported.
        QObject::connect(
            raw, &QNetworkReply::downloadProgress, raw, [progress](qint64 received, qint64 total) {
                if (total > 0)
                    progress(double(received) / double(total));
            });
    }
    connectTimer->start();
    overallTimer->start();

    AsyncEvent done;
    {
        QObject context;
        QObject::connect(raw, &QNetworkReply::finished, &context, [&done] { done.set(); });
        // A reply that has already finished does not emit the signal again, and the await would
        // then never end.
        if (raw->isFinished())
            done.set();
        co_await done;
    }
    // The first thing after resuming: if the store went away, the reply is deleted and neither
    // `raw` nor a member may be used. Coming before the error checks, it also keeps an abort by
    // cancellation from being reported as a network error.
    if (cancel->cancelled || !guard)
        throw LocalDictCancelled();
    connectTimer->stop();
    idleTimer->stop();
    overallTimer->stop();
    stallWatch.stop();
    // Takes what was still buffered when the reply finished; without it the length comparison
    // below would find bytes missing.
    if (fetch.failure.isEmpty())
        take();
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (fetch.failure.isEmpty() && raw->error() != QNetworkReply::NoError)
        fetch.failure = raw->errorString();
    if (fetch.failure.isEmpty() && (status < 200 || status > 299))
        fetch.failure = u"HTTP status %1"_s.arg(status);
    // A connection closed early can look like a normal end: 900 bytes received of 1000 declared
    // fail here.
    if (fetch.failure.isEmpty() && declared && received != *declared)
        fetch.failure = u"answer ended after %1 of %2 bytes"_s.arg(received).arg(*declared);
    if (fetch.failure.isEmpty() && !path.isEmpty() && !file.flush())
        fetch.failure = u"cannot write the archive: "_s + file.errorString();
    file.close();
    // The incomplete file stays on disk at this point; download() deletes it.
    if (!fetch.failure.isEmpty())
        throw LocalDictError(url.toDisplayString().toStdString() + ": " + fetch.failure.toStdString());
    co_return fetch.body;
}

QCoro::Task<> LocalDictStoreImpl::download(
    QUrl archiveUrl, std::function<void(double)> progress, QUrl sidecarUrl)
{
    // Checked before anything changes, so a wrong address leaves the open dictionary and any
    // running download untouched.
    for (const QUrl &url : { archiveUrl, sidecarUrl })
        if (url.scheme() != u"https"_s && url.scheme() != u"http"_s)
            throw LocalDictError("not an http(s) address: " + url.toDisplayString().toStdString());
    const QString path = dbPath();
    // Both working files lie beside the installed one, which keeps the final rename within one
    // file system, where it can be atomic.
    const QString partPath = path + u".gz.part"_s;
    const QString tmpPath = path + u".tmp"_s;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw LocalDictError("cannot create " + QFileInfo(path).absolutePath().toStdString());
    // The open connection was promised an immutable file, so it has to end before that file is
    // replaced.
    close();
    if (m_cancel)
        m_cancel->trigger(); // one download at a time; the service refuses a second
    auto cancel = std::make_shared<Cancel>();
    m_cancel = cancel;
    // Calling an empty std::function throws, so the optional callback is tested in this one place.
    const auto report = [progress](double value) {
        if (progress)
            progress(value);
    };

    // The exception is held until the working files are deleted, then thrown on to the caller.
    std::exception_ptr error;
    try {
        // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
        const std::function<void(double)> archiveProgress
            = [report](double share) { report(share * downloadShare); };
        // An empty callback: the progress stays at 0.85 while the sidecar is fetched.
        const std::function<void(double)> noProgress;
        const QString inMemory;
        const QDeadlineTimer deadline(m_options.overallTimeoutMs);
        co_await fetchToFile(
            archiveUrl, partPath, archiveProgress, cancel, m_options.maxArchiveBytes, deadline);
        const QByteArray sidecar
            = co_await fetchToFile(sidecarUrl, inMemory, noProgress, cancel, maxSidecarBytes, deadline);
        // Takes the first field of a "digest  filename" line. It is lowered because hashFile()
        // gives lower-case hex and the two are compared as strings.
        const QString token = QString::fromUtf8(sidecar).simplified().section(u' ', 0, 0).toLower();
        // A SHA-256 digest is 256 bits, so 64 hex digits; an error page sent instead of the
        // sidecar normally fails here.
        if (token.size() != 64)
            throw LocalDictError("invalid sha256 sidecar");

        // Hashing and unpacking read and write the whole file: a worker does them.
        QPointer<QObject> app = QCoreApplication::instance();
        // Called on the worker thread; invokeMethod queues the report to the application object's
        // thread, so the callback does not run on the worker. The total is tested to avoid
        // dividing by zero.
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
        const qint64 archiveBytes = QFileInfo(partPath).size();
        // With a ratio of 10, a 20 MiB archive may unpack to 200 MiB, while a 2 MiB one gets the
        // floor of 64 MiB instead of 20. The configured maximum caps both.
        const qint64 maxDatabase = std::min(m_options.maxDatabaseBytes,
            std::max<qint64>(64LL * 1024 * 1024, archiveBytes * std::max(1, m_options.maxInflateRatio)));
        // Paths, token, limit and the Cancel pointer are captured by copy, so they last as long as
        // the worker needs them.
        QFuture<Outcome> work = QtConcurrent::run([=] {
            Outcome o;
            // Each step runs only if the ones before it left no error, so an archive with the
            // wrong digest is not unpacked.
            o.digest = hashFile(partPath, cancel->cancelled, &o.error);
            if (o.error.isEmpty() && o.digest != token)
                o.error = u"sha256 mismatch: expect="_s + token + u" actual="_s + o.digest;
            if (o.error.isEmpty())
                o.error = gunzip(partPath, tmpPath, maxDatabase, cancel->cancelled, workerProgress);
            // A checksum only says the file is the one the host meant to send.
            if (o.error.isEmpty() && !cancel->cancelled)
                o.error = checkDatabase(tmpPath);
            return o;
        });
        const Outcome outcome = co_await work;
        // Tested before the error text, because hashing and unpacking report a cancellation as an
        // ordinary error; this turns it into LocalDictCancelled, which the service treats
        // separately.
        if (cancel->cancelled)
            throw LocalDictCancelled();
        if (!outcome.error.isEmpty())
            throw LocalDictError(outcome.error.toStdString());
        // The installed file stays until the new one is checked and takes its place in one
        // step (rename replaces it atomically).
        std::error_code ec;
        // The overload with an error code is used, so a failed rename is reported as
        // LocalDictError like the other failures.
        std::filesystem::rename(
            QFile::encodeName(tmpPath).toStdString(), QFile::encodeName(path).toStdString(), ec);
        if (ec)
            throw LocalDictError("cannot rename " + tmpPath.toStdString() + ": " + ec.message());
        // The full value is reported only once the new file is in place.
        report(1.0);
    } catch (...) {
        error = std::current_exception();
    }
    // Locals only from here: the store may be gone when a cancelled download ends.
    deleteIfExists(partPath);
    if (error) {
        // Needed only after a failure: on success the rename has already moved this file away.
        deleteIfExists(tmpPath);
        std::rethrow_exception(error);
    }
}
