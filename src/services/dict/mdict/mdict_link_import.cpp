// FileMdictStore's import from a link: the ZIP is downloaded into "download" (meta.json first, then
// the body as it arrives), resumed with a range request when the server and the partial file still
// agree, retried on network failures, checked for the ZIP signature and handed to importFiles.
#include "services/api/serial_queue.h"
#include "services/dict/mdict/mdict_store.h"
#include "services/logger/log.h"
#include "utils/progress_watch.h"
#include "utils/ticker.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

#include <unistd.h>

using namespace Qt::StringLiterals;

// Links the cancel poll in importZipUrl with the request that downloadZip has running. `cancelled`
// is never reset, so later attempts see it too, and aborting the reply makes it finish, which
// wakes the waiting coroutine. The QPointer is null between requests.
struct FileMdictStore::DownloadToken {
    bool cancelled = false;
    QPointer<QNetworkReply> reply;
    void cancel()
    {
        cancelled = true;
        if (reply && reply->isRunning())
            reply->abort();
    }
};

namespace {

constexpr qint64 kMaxMetaBytes = 64 * 1024;
constexpr qint64 kChunkBytes = 256 * 1024;
// Retries come on top of the first attempt, so up to four requests are made before the download
// counts as interrupted.
constexpr int kRetries = 3;
constexpr int kMaxRedirects = 5;

// A status the request does not take (also a refused redirect): the import ends, no retry.
class HttpStatusError : public QException {
public:
    explicit HttpStatusError(int status)
        : m_status(status)
        , m_what("HTTP status " + QByteArray::number(status))
    { }
    int status() const { return m_status; }
    const char *what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    HttpStatusError *clone() const override { return new HttpStatusError(*this); }

private:
    int m_status;
    QByteArray m_what;
};

// Time-outs, connection and certificate failures, a body cut short: worth another attempt.
class HttpTransportError : public QException {
public:
    explicit HttpTransportError(const QString &message)
        : m_what(message.toUtf8())
    { }
    const char *what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    HttpTransportError *clone() const override { return new HttpTransportError(*this); }

private:
    QByteArray m_what;
};

// An answer over the size bound; shown as a failed import.
class DownloadTooLarge : public QException {
public:
    const char *what() const noexcept override { return "The download is larger than allowed"; }
    void raise() const override { throw *this; }
    DownloadTooLarge *clone() const override { return new DownloadTooLarge(*this); }
};

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// The whole file on disk (flushed and synced) before the caller goes on.
bool writeSynced(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The order matters: flush hands Qt's buffer to the system, and only then can fsync bring it
    // to the disk. A failure in either makes the result false, and the file is closed in both
    // cases.
    const bool written = file.write(data) == data.size() && file.flush();
    const bool synced = written && ::fsync(file.handle()) == 0;
    file.close();
    return synced;
}

// The body goes to disk in a worker, chunk after chunk in order, so a slow disk never holds up the
// event loop. The caller bounds what is queued (pending()) and awaits finish() before the file
// is touched again.
class BackgroundWriter {
public:
    explicit BackgroundWriter(const QString &path)
        : m_state(std::make_shared<State>(path))
    { }
    bool open(QIODevice::OpenMode mode) { return m_state->file.open(mode); }
    bool isOpen() const { return m_state->file.isOpen(); }
    QString errorString() const { return m_state->file.errorString(); }
    // The bytes count as pending before they are queued, so the caller's next look at pending()
    // includes them. Each write continues the previous one, which keeps the chunks in order, and
    // the captured state keeps the file alive until the last has run.
    void write(const QByteArray &chunk)
    {
        m_state->pending.fetch_add(chunk.size());
        m_last = m_last.then(QtFuture::Launch::Async, [state = m_state, chunk] {
            // After a failure the remaining chunks are skipped but still taken off the count.
            // Otherwise pending() would stay high and the reader would wait for a disk that no
            // longer writes.
            if (!state->failed.load() && state->file.write(chunk) != chunk.size())
                state->failed.store(true);
            state->pending.fetch_sub(chunk.size());
        });
    }
    qint64 pending() const { return m_state->pending.load(); }
    bool failed() const { return m_state->failed.load(); }
    // Every queued chunk written, then flushed and closed; whether all of it reached the file.
    QFuture<bool> finish()
    {
        // Hangs on the end of the chain, so it has to follow the last write(). A file that was
        // never opened counts as success, because some answers end before there is anything to
        // store.
        return m_last.then(QtFuture::Launch::Async, [state = m_state] {
            const bool ok = !state->file.isOpen() || (!state->failed.load() && state->file.flush());
            state->file.close();
            return ok;
        });
    }

private:
    struct State {
        explicit State(const QString &path)
            : file(path)
        { }
        QFile file;
        std::atomic<qint64> pending { 0 };
        std::atomic_bool failed { false };
    };
    std::shared_ptr<State> m_state;
    QFuture<void> m_last = QtFuture::makeReadyFuture();
};

// Queued for the disk at most this much; beyond, the answer waits in the network buffers.
constexpr qint64 kMaxQueuedBytes = 4 * kChunkBytes;

// Looks at the first two bytes only, enough to turn away a web page delivered with status 200. A
// file shorter than that fails as well. The archive's structure is examined later, when
// importFiles lists it.
bool startsWithPk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(2);
    return head.size() == 2 && head.at(0) == 'P' && head.at(1) == 'K';
}

} // namespace

QString FileMdictStore::downloadDirectory()
{
    return QDir(root()).filePath(u"download"_s);
}

void FileMdictStore::removeDownload()
{
    const QString dir = downloadDirectory();
    // The link test has to come first, because isFile and isDir describe what a link points to.
    // When nothing is there, nothing happens.
    const QFileInfo info(dir);
    // A link in its place is removed, never followed.
    if (info.isSymLink() || info.isFile())
        QFile::remove(dir);
    else if (info.isDir())
        QDir(dir).removeRecursively();
}

// Whatever is wrong with the file, be it missing, too large, not JSON or without a link, gives an
// empty result, and downloadZip then starts from nothing. A bad total or ETag leaves only that
// field empty.
std::optional<MdictDownloadMeta> FileMdictStore::downloadMeta()
{
    QFile file(QDir(downloadDirectory()).filePath(u"meta.json"_s));
    if (file.size() > kMaxMetaBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(kMaxMetaBytes), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (!o.value(u"url"_s).isString())
        return std::nullopt;
    MdictDownloadMeta meta;
    meta.url = o.value(u"url"_s).toString();
    const QJsonValue total = o.value(u"total"_s);
    if (total.isDouble()) {
        const double value = total.toDouble();
        // JSON numbers arrive as doubles. Only whole values from 0 to 9e15 are taken, a range in
        // which a double still holds each integer exactly; 12.5 or -1 leaves the total unknown.
        if (value >= 0 && value <= 9e15 && std::floor(value) == value)
            meta.total = qint64(value);
    }
    if (o.value(u"etag"_s).isString())
        meta.etag = o.value(u"etag"_s).toString();
    return meta;
}

// Goes by meta.json alone and does not look at how much of the ZIP is there.
std::optional<QUrl> FileMdictStore::pendingZipUrl()
{
    const std::optional<MdictDownloadMeta> meta = downloadMeta();
    if (!meta)
        return std::nullopt;
    const QUrl url(meta->url, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

// Downloads with retries, checks the signature, and passes the file to importFiles as a single
// picked ZIP. The download folder is removed at the end unless `keep` says its content is worth
// another try.
QCoro::Task<MdictBundle> FileMdictStore::importZipUrl(
    QUrl link, IsCancelled isCancelled, OnProgress onProgress)
{
    QPointer<FileMdictStore> self(this);
    const auto cancelled = [self, isCancelled] { return !self || (isCancelled && isCancelled()); };
    const OnProgress report = [onProgress](double fraction, const QString &key) {
        if (onProgress)
            onProgress(fraction, key);
    };
    // Checked before the download folder is touched, so a bad link leaves an earlier partial
    // download as it is.
    if (link.scheme() != u"https"_s || link.host().isEmpty() || !link.userInfo().isEmpty())
        throw MdictImportException(u"mdict.urlInvalid"_s);

    const QString zipPath = QDir(downloadDirectory()).filePath(u"dictionary.zip"_s);
    auto token = std::make_shared<DownloadToken>();
    // A cancel reaches the request in flight at the next poll, also while the body streams.
    std::shared_ptr<Ticker> ticker = m_linkOptions.cancelTicker;
    if (!ticker)
        ticker = std::make_shared<QTimerTicker>();
    ticker->start(m_linkOptions.cancelPollMs, [token, cancelled] {
        if (!token->cancelled && cancelled())
            token->cancel();
    });
    const int retryDelayMs = m_linkOptions.retryDelayMs;

    // Set where the stored bytes can still be used: a stalled or repeatedly interrupted download,
    // or a complete ZIP whose import met an existing dictionary, a lack of space or a file error.
    // A cancel, a refused status, lack of space during the download, or a file that is no ZIP
    // leaves it false, and the folder goes.
    bool keep = false;
    std::optional<MdictBundle> imported;
    std::exception_ptr failure;
    try {
        report(-1, u"mdict.downloading"_s);
        for (int attempt = 0;; ++attempt) {
            // A coroutine cannot co_await inside a catch handler, so the handler only sets this
            // flag and the delay follows after the try block.
            bool retry = false;
            try {
                QCoro::Task<> running = downloadZip(link, zipPath, token, report);
                co_await std::move(running);
            } catch (const HttpStatusError &e) {
                // Aborting the request can surface as a status or transport error. The token is
                // asked first, so a cancel is not reported as a failed download or tried again.
                if (token->cancelled)
                    throw MdictImportCancelled();
                throw MdictImportException(
                    u"mdict.downloadFailed"_s, { { u"status"_s, QString::number(e.status()) } });
            } catch (const MdictImportException &e) {
                // A stalled download resumes later where it stopped.
                keep = e.key() == u"mdict.downloadStalled"_s;
                throw;
            } catch (const HttpTransportError &e) {
                if (token->cancelled)
                    throw MdictImportCancelled();
                Log::warning(
                    u"[Mdict] download attempt %1 failed: "_s.arg(attempt + 1) + QString::fromUtf8(e.what()));
                // Attempts count from 0: failures 0, 1 and 2 are retried, and failure 3 ends the
                // download with the partial file kept.
                if (attempt >= kRetries) {
                    keep = true;
                    throw MdictImportException(u"mdict.downloadInterrupted"_s);
                }
                retry = true;
            }
            if (!retry)
                break;
            co_await QCoro::sleepFor(std::chrono::milliseconds(retryDelayMs));
            // No request is running during the delay, so the flag is checked here along with a
            // direct question, in case the ticker has not yet fired.
            if (token->cancelled || cancelled())
                throw MdictImportCancelled();
        }
        // importFiles asks isCancelled itself, so the poll is no longer needed from here.
        ticker->stop();
        if (token->cancelled || cancelled())
            throw MdictImportCancelled();
        if (!startsWithPk(zipPath))
            throw MdictImportException(u"mdict.urlNotZip"_s);
        // A ZIP of a dictionary already imported ends with mdict.zipExists before any question.
        const ConfirmReplace never = [](MdictBundle) -> QCoro::Task<bool> { co_return false; };
        try {
            QCoro::Task<MdictBundle> importing
                = importFiles({ { zipPath, u"dictionary.zip"_s } }, never, isCancelled, onProgress);
            imported = co_await std::move(importing);
        } catch (const MdictImportException &e) {
            // The ZIP is complete at this point. If its total is on record, a later attempt with
            // the same link finds the sizes equal and skips the download.
            keep = e.key() == u"mdict.zipExists"_s || e.key() == u"mdict.noSpace"_s;
            throw;
        } catch (const MdictFileError &) {
            keep = true;
            throw;
        }
    } catch (...) {
        // Held back so that success and failure share the clean-up below, then thrown again.
        failure = std::current_exception();
    }
    ticker->stop();
    if (self && (!failure || !keep))
        removeDownload();
    if (failure)
        std::rethrow_exception(failure);
    co_return *imported;
}

// Each pass of the loop makes one request. It returns once the whole ZIP is on disk and throws
// otherwise; a second pass happens only when a partial answer did not fit. The lambdas below
// capture this pass's locals by reference, so the reply must be finished and disconnected before
// the pass ends.
QCoro::Task<> FileMdictStore::downloadZip(
    QUrl link, QString zipPath, std::shared_ptr<DownloadToken> token, OnProgress onProgress)
{
    QPointer<FileMdictStore> self(this);
    // Copied, because the store and its options may be gone after a wait.
    const MdictLinkOptions options = m_linkOptions;
    const QString dir = downloadDirectory();
    const QString metaPath = QDir(dir).filePath(u"meta.json"_s);
    const QString text = link.toString();
    static const QRegularExpression contentRange(u"^bytes (\\d+)-\\d+/(\\d+)$"_s);
    // A partial answer that does not fit restarts the download once; a server that keeps
    // answering so is refused rather than asked again and again.
    bool restarted = false;
    for (;;) {
        if (token->cancelled || !self)
            throw MdictImportCancelled();
        std::optional<MdictDownloadMeta> meta = downloadMeta();
        // A partial file is worth something only together with the link it came from. With another
        // link or no readable record both are deleted and the download begins at 0.
        if (!meta || meta->url != text) {
            removeDownload();
            meta.reset();
        }
        if (!QDir().mkpath(dir))
            throw MdictFileError(u"Cannot create the download folder"_s);
        const QFileInfo zipInfo(zipPath);
        qint64 offset = meta && zipInfo.exists() ? zipInfo.size() : 0;
        const std::optional<qint64> storedTotal = meta ? meta->total : std::nullopt;
        // With a stored total of 1000, a file of 1000 bytes is done without a request, one of 600
        // asks for "bytes=600-", and one of 1200 cannot be a prefix and is fetched again from 0.
        if (storedTotal && *storedTotal == offset)
            co_return;
        if (storedTotal && *storedTotal < offset)
            offset = 0;

        QNetworkAccessManager network; // its own client: no identity headers, no shared state
        network.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
        QNetworkRequest request(link);
        request.setMaximumRedirectsAllowed(kMaxRedirects);
        // The bytes as stored on the server, so lengths and ranges agree.
        request.setRawHeader("Accept-Encoding", "identity");
        if (offset >= 1)
            request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
        // The extra certificates are trusted only when the link itself goes to loopback; other
        // hosts get the system's default configuration.
        const bool extraCa = !options.loopbackCa.isEmpty() && isLoopbackHost(link.host());
        if (extraCa) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.addCaCertificates(options.loopbackCa);
            request.setSslConfiguration(tls);
        }
        QNetworkReply *reply = network.get(request);
        // Limits what Qt holds for this reply. Without it, pausing in `take` would merely move the
        // backlog from the disk queue into memory.
        reply->setReadBufferSize(kChunkBytes * 4);
        token->reply = reply;

        enum class Outcome {
            pending,
            body,
            restart,
            status,
            tooLarge,
            noSpace,
            stalled,
            fileError,
            transport
        };
        // Moves from pending to body once the headers are accepted, and from either to one final
        // reason. Only while it is body are received bytes stored.
        Outcome outcome = Outcome::pending;
        int status = 0;
        QString why;
        std::optional<qint64> total;
        qint64 received = offset;
        BackgroundWriter zip(zipPath);
        // What the disk can still take of this answer, measured again once used up.
        qint64 room = std::numeric_limits<qint64>::max();
        const auto measureRoom = [&] {
            const qint64 free = self ? self->freeSpace(dir) : -1;
            // Queued bytes are not on the disk yet, so they are taken off: 10 MiB free with 1 MiB
            // waiting leaves 9. An unknown amount counts as unlimited.
            room = free < 0 ? std::numeric_limits<qint64>::max() : std::max<qint64>(0, free - zip.pending());
        };
        // The first reason wins. It is recorded before the abort, since the abort itself ends the
        // reply with an error and would otherwise hide why.
        const auto fail = [&](Outcome o, QString message = {}) {
            if (outcome == Outcome::pending || outcome == Outcome::body) {
                outcome = o;
                why = std::move(message);
            }
            if (reply->isRunning())
                reply->abort();
        };
        // A host that sends a byte now and then keeps the idle timer quiet: this ends it.
        ProgressWatch stallWatch(options.stallWindowMs, options.stallMinBytes,
            [&] { fail(Outcome::stalled, u"No progress for %1 ms"_s.arg(options.stallWindowMs)); });
        // The status and headers decide what the body is; meta.json is written before its first byte.
        const auto begin = [&](bool final) {
            if (outcome != Outcome::pending)
                return;
            status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 0 || (!final && status >= 300 && status < 400))
                return; // no answer yet, or a redirect being followed
            // 416 is let through only after a range request. It has no usable body, so it ends in
            // the restart below instead of failing the download.
            const bool accepted = status == 200 || status == 206 || (status == 416 && offset > 0);
            if (!accepted)
                return fail(Outcome::status);
            const QString etag = QString::fromLatin1(reply->rawHeader("ETag"));
            const QRegularExpressionMatch range
                = contentRange.match(QString::fromLatin1(reply->rawHeader("Content-Range")));
            bool fits = status == 206 && range.hasMatch();
            if (fits) {
                bool okStart = false, okTotal = false;
                const qint64 start = range.captured(1).toLongLong(&okStart);
                const qint64 full = range.captured(2).toLongLong(&okTotal);
                // The answer must continue exactly where the file ends: at offset 600 of 1000,
                // "bytes 600-999/1000" fits and "bytes 0-999/1000" does not. Total and ETag are
                // compared only where both sides have one, so a server without ETags can still
                // resume.
                fits = okStart && okTotal && start == offset && (!storedTotal || full == *storedTotal)
                    && (!meta || !meta->etag || etag.isEmpty() || *meta->etag == etag);
                if (fits)
                    total = full;
            }
            if (!fits && status != 200)
                return fail(Outcome::restart);
            // A 200 means the whole file is coming, even if a range was asked for, so counting
            // starts again at 0. Without a Content-Length the total stays unknown, progress is
            // reported as -1, and the final length check does not apply.
            if (!fits) {
                offset = 0;
                received = 0;
                bool ok = false;
                const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
                if (ok && length >= 1)
                    total = length;
            }
            if (total && *total > options.maxZipBytes)
                return fail(Outcome::tooLarge);
            measureRoom();
            // Only what is still to come needs room; the first `offset` bytes are on the disk
            // already.
            if (total && *total - offset > room)
                return fail(Outcome::noSpace);
            QJsonObject o { { u"url"_s, text } };
            // An unknown total is stored as null, which downloadMeta reads back as empty.
            o.insert(u"total"_s, total ? QJsonValue(double(*total)) : QJsonValue(QJsonValue::Null));
            o.insert(u"etag"_s, etag.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(etag));
            if (!writeSynced(metaPath, QJsonDocument(o).toJson(QJsonDocument::Compact)))
                return fail(Outcome::fileError, u"Cannot write meta.json"_s);
            const QIODevice::OpenMode mode = offset == 0 ? QIODevice::WriteOnly | QIODevice::Truncate
                                                         : QIODevice::WriteOnly | QIODevice::Append;
            // Unbuffered, so a failing write is noticed with its own chunk and not at a later
            // flush.
            if (!zip.open(mode | QIODevice::Unbuffered))
                return fail(Outcome::fileError, u"Cannot write the ZIP: "_s + zip.errorString());
            outcome = Outcome::body;
        };
        // Wakes a paused `take`. The network signals only newly arriving data, so bytes already
        // waiting in a full buffer would otherwise never be picked up again.
        auto *resume = new QTimer(reply);
        resume->setSingleShot(true);
        resume->setInterval(10);
        // `last`: the answer is complete, so nothing waits for the disk any more.
        const auto take = [&](bool last) {
            if (outcome == Outcome::pending)
                begin(false);
            while (reply->bytesAvailable() > 0) {
                // Tested before each read, so the queue can pass its 1 MiB bound by at most one
                // 256 KiB chunk.
                if (outcome == Outcome::body && !last && zip.pending() >= kMaxQueuedBytes) {
                    resume->start();
                    return;
                }
                const QByteArray chunk = reply->read(kChunkBytes);
                if (chunk.isEmpty() || outcome != Outcome::body)
                    continue; // an answer not taken is read and dropped
                if (zip.failed())
                    return fail(Outcome::fileError, u"Cannot write the ZIP: "_s + zip.errorString());
                // The disk is measured again only when the last figure is used up, not for each
                // chunk. If the new figure is still too small, the download ends for lack of
                // space.
                if (chunk.size() > room)
                    measureRoom();
                if (chunk.size() > room)
                    return fail(Outcome::noSpace);
                room -= chunk.size();
                stallWatch.add(chunk.size());
                zip.write(chunk);
                received += chunk.size();
                // More bytes than announced, yet within the limit, count as a transport fault and
                // are retried. The next pass then finds the file longer than the stored total and
                // starts at 0. Beyond the limit the download ends for good.
                if (received > options.maxZipBytes || (total && received > *total))
                    return fail(
                        total && received <= options.maxZipBytes ? Outcome::transport : Outcome::tooLarge,
                        u"The body is longer than announced"_s);
                if (onProgress)
                    onProgress(total ? double(received) / double(*total) : -1.0, u"mdict.downloading"_s);
            }
        };

        QObject::connect(resume, &QTimer::timeout, reply, [&] { take(false); });
        auto *connectTimer = new QTimer(reply);
        connectTimer->setSingleShot(true);
        auto *idleTimer = new QTimer(reply);
        idleTimer->setSingleShot(true);
        QObject::connect(connectTimer, &QTimer::timeout, reply,
            [&] { fail(Outcome::transport, u"Connection timed out"_s); });
        QObject::connect(
            idleTimer, &QTimer::timeout, reply, [&] { fail(Outcome::transport, u"Receive timed out"_s); });
        // Under the user-verified policy Qt follows a redirect only after redirectAllowed is
        // emitted. A refused one ends as a status error carrying the redirect's own code, and is
        // not retried.
        QObject::connect(reply, &QNetworkReply::redirected, reply, [&, reply](const QUrl &target) {
            // https only; a host trusted through the extra roots may send the request on to
            // loopback only.
            const bool allowed = target.scheme() == u"https"_s && !target.host().isEmpty()
                && (!extraCa || isLoopbackHost(target.host()));
            if (!allowed) {
                Log::warning(u"[Mdict] download redirect refused"_s);
                status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                outcome = Outcome::status;
                reply->abort();
                return;
            }
            Q_EMIT reply->redirectAllowed();
        });
        // Headers end the connection phase: from here the idle timer limits the gap between two
        // pieces, and the stall watch runs across the whole body.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
            connectTimer->stop();
            idleTimer->start(options.receiveTimeoutMs);
            if (!stallWatch.isRunning())
                stallWatch.start();
            begin(false);
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
            idleTimer->start(options.receiveTimeoutMs);
            take(false);
        });
        connectTimer->start(options.connectTimeoutMs);

        AsyncEvent done;
        {
            QObject context;
            QObject::connect(reply, &QNetworkReply::finished, &context, [&done] { done.set(); });
            // Covers a reply that finished before the connection above was made; its signal would
            // not come again. `context` ends with this block and takes the connection to `done`
            // with it.
            if (reply->isFinished())
                done.set();
            co_await done;
        }
        connectTimer->stop();
        idleTimer->stop();
        resume->stop();
        stallWatch.stop();
        token->reply = nullptr;
        // Bytes that arrived together with the end are still in the reply. They are read without
        // pausing, because no timer will come back for them.
        if (outcome == Outcome::pending || outcome == Outcome::body)
            take(true);
        // An answer without a body may not have been judged yet, and this settles it. If there is
        // still no status, the outcome stays pending and becomes a transport error below.
        if (outcome == Outcome::pending && !token->cancelled)
            begin(true);
        // From here no signal can reach the lambdas, whose captured locals go away with this pass.
        reply->disconnect();
        // Whatever happens next touches the file: the queued writes end first.
        const QFuture<bool> written = zip.finish();
        const bool flushed = co_await written;
        if (token->cancelled || !self)
            throw MdictImportCancelled();
        switch (outcome) {
        case Outcome::status:
            throw HttpStatusError(status);
        case Outcome::restart:
            // A second answer that does not fit is thrown as a status error, which importZipUrl
            // does not retry, so the loop cannot go on forever.
            if (restarted)
                throw HttpStatusError(status);
            restarted = true;
            removeDownload();
            continue;
        case Outcome::tooLarge:
            throw DownloadTooLarge();
        case Outcome::noSpace:
            throw MdictImportException(u"mdict.noSpace"_s);
        case Outcome::stalled:
            throw MdictImportException(u"mdict.downloadStalled"_s);
        case Outcome::fileError:
            throw MdictFileError(why);
        case Outcome::transport:
            throw HttpTransportError(why);
        case Outcome::pending:
            throw HttpTransportError(reply->errorString());
        case Outcome::body:
            break;
        }
        // The body had begun, but the connection broke. What was written stays on disk with its
        // meta.json, so the next attempt can go on from there.
        if (reply->error() != QNetworkReply::NoError)
            throw HttpTransportError(reply->errorString());
        if (!flushed)
            throw MdictFileError(u"Cannot write the ZIP"_s);
        // Catches a body that ended early without a network error, for example 900 of 1000
        // announced bytes.
        if (total && received != *total)
            throw HttpTransportError(u"Connection closed before the full body"_s);
        co_return;
    }
}
