#include "services/download/episode_file_transfer.h"

#include "services/download/download_files.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>

using namespace Qt::StringLiterals;

void EpisodeFileTransfer::Control::cancel()
{
    cancelled = true;
    // Aborting finishes the reply, which resumes the download's coroutine: not from inside the
    // caller's loop over downloads, but on the next turn of the event loop.
    if (reply)
        QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

namespace {

// The reply is deleted when its coroutine leaves, whatever way it leaves.
struct ReplyOwner {
    QNetworkReply *reply;
    ~ReplyOwner()
    {
        reply->disconnect();
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
};

constexpr const char *failureProperty = "merlowaveFailure";

void failReply(QNetworkReply *reply, const QString &message)
{
    if (reply->property(failureProperty).toString().isEmpty())
        reply->setProperty(failureProperty, message);
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

// Stops waiting for the answer's headers after `ms`; Qt's transfer time-out covers silence
// after that.
void armConnectTimer(QNetworkReply *reply, int ms)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::readyRead, timer, &QTimer::stop);
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    QObject::connect(
        timer, &QTimer::timeout, reply, [reply] { failReply(reply, u"Connection timed out"_s); });
    timer->start();
}

std::optional<int> httpStatusOf(QNetworkReply *reply)
{
    const QVariant v = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt;
}

// Content-Length as a positive integer, or none.
std::optional<qint64> contentLengthOf(QNetworkReply *reply)
{
    if (!reply->hasRawHeader("Content-Length"))
        return std::nullopt;
    bool ok = false;
    const qint64 n = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && n >= 1 ? std::optional<qint64>(n) : std::nullopt;
}

struct ContentRange {
    qint64 first = 0;
    qint64 last = 0; // inclusive
    std::optional<qint64> size;
};

// "bytes a-b/size" (size may be "*"); none unless a <= b and b lies inside the size.
std::optional<ContentRange> contentRangeOf(QNetworkReply *reply)
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(u"bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)"_s));
    const auto m = re.match(QString::fromLatin1(reply->rawHeader("Content-Range").trimmed()));
    if (!m.hasMatch())
        return std::nullopt;
    ContentRange r;
    bool ok = false;
    bool okLast = false;
    r.first = m.captured(1).toLongLong(&ok);
    r.last = m.captured(2).toLongLong(&okLast);
    if (!ok || !okLast || r.last < r.first)
        return std::nullopt;
    if (m.captured(3) != u"*"_s) {
        const qint64 size = m.captured(3).toLongLong(&ok);
        if (!ok || size <= r.last)
            return std::nullopt;
        r.size = size;
    }
    return r;
}

// What the answer that started a partial file said about the file, kept beside it so that a
// resume (also after a restart) asks for the same content (If-Range) and sees when it changed.
struct PartState {
    QString etag; // strong validators only: If-Range takes no weak one
    QString lastModified;
    std::optional<qint64> size;

    static PartState of(QNetworkReply *reply, std::optional<qint64> size)
    {
        PartState s;
        const QString etag = QString::fromLatin1(reply->rawHeader("ETag").trimmed());
        if (!etag.startsWith(u"W/"_s))
            s.etag = etag;
        s.lastModified = QString::fromLatin1(reply->rawHeader("Last-Modified").trimmed());
        s.size = size;
        return s;
    }

    static std::optional<PartState> read(const QString &path)
    {
        const std::optional<QByteArray> bytes = DownloadFiles::readFile(path, 4096);
        if (!bytes)
            return std::nullopt;
        const QJsonObject o = QJsonDocument::fromJson(*bytes).object();
        PartState s;
        s.etag = o.value(u"etag"_s).toString();
        s.lastModified = o.value(u"last_modified"_s).toString();
        if (const QJsonValue size = o.value(u"size"_s); size.isDouble() && size.toDouble() >= 1)
            s.size = qint64(size.toDouble());
        return s;
    }

    bool write(const QString &path) const
    {
        QJsonObject o { { u"etag"_s, etag }, { u"last_modified"_s, lastModified } };
        if (size)
            o.insert(u"size"_s, double(*size));
        return DownloadFiles::writeAtomically(path, QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

    // The value for If-Range: the entity tag, else the date.
    QByteArray ifRange() const { return (etag.isEmpty() ? lastModified : etag).toLatin1(); }

    // Whether `answer` (a 206 over the file of `total` bytes) serves other content than this.
    bool differsFrom(const PartState &answer, std::optional<qint64> total) const
    {
        if (!etag.isEmpty() && !answer.etag.isEmpty())
            return etag != answer.etag;
        if (!lastModified.isEmpty() && !answer.lastModified.isEmpty() && lastModified != answer.lastModified)
            return true;
        return size && total && *size != *total;
    }
};

// Writes all of `n` bytes; on failure `why` says what the system said.
bool writeAll(QFile &file, const char *data, qint64 n, QString *why)
{
    for (qint64 done = 0; done < n;) {
        const qint64 w = file.write(data + done, n - done);
        if (w <= 0) {
            *why = file.error() != QFileDevice::NoError ? file.errorString()
                                                        : u"the file took %1 of %2 bytes"_s.arg(done).arg(n);
            return false;
        }
        done += w;
    }
    return true;
}

// What one audio transfer has decided and written so far.
struct Transfer {
    QFile file;
    qint64 offset = 0; // bytes of the file on disk, the resume point at the start
    qint64 requested = 0;
    qint64 answerEnd = -1; // where this answer's bytes end (exclusive), when it says
    qint64 limit = 0; // no byte may land past this offset
    std::optional<qint64> total; // the whole file's size, when known
    bool decided = false;
    bool rangeNotSatisfiable = false;
    bool contentChanged = false; // a 206 of other content than the partial file's
    bool overLimit = false; // more bytes came than the answer may carry
    bool writeFailed = false;
    bool drainQueued = false;
    bool stopped = false; // a failure was raised: ignore whatever still arrives
};

} // namespace

EpisodeFileTransfer::EpisodeFileTransfer(Limits limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_network(new QNetworkAccessManager(this))
{
    // Audio and cover hosts need no cookies, and none should travel between them.
    m_network->setCookieJar(nullptr);
}

QNetworkRequest EpisodeFileTransfer::fileRequest(const QString &url) const
{
    QNetworkRequest request { QUrl(url) };
    request.setHeader(QNetworkRequest::UserAgentHeader, QString::fromLatin1(userAgent));
    // The bytes as stored: a compressed answer would not match the partial file's length.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Qt restarts this timer whenever bytes move, so a slow but steady transfer never trips it.
    request.setTransferTimeout(m_limits.inactivityMs);
    return request;
}

qint64 EpisodeFileTransfer::undeclaredAudioCap(std::optional<qint64> durationMs) const
{
    const Limits &l = m_limits;
    if (!durationMs || *durationMs <= 0)
        return l.maxAudioBytes;
    const double bySeconds = double(*durationMs) / 1000.0 * double(l.undeclaredBytesPerSecond);
    return qint64(std::clamp(
        bySeconds, double(std::min(l.minUndeclaredCapBytes, l.maxAudioBytes)), double(l.maxAudioBytes)));
}

QCoro::Task<> EpisodeFileTransfer::downloadAudio(
    ControlPtr task, QString url, QString audioFile, std::optional<qint64> durationMs, Progress progress)
{
    QPointer<EpisodeFileTransfer> self(this);
    // file:, qrc: and data: would copy local or built-in content in place of a download.
    if (!DownloadFiles::isHttpUrl(url))
        throw EpisodeDownloadError(u"Refused address: not http or https"_s);
    const QString partPath = audioFile + u".part"_s;
    const QString statePath = partPath + u".json"_s;
    const qint64 maxBytes = m_limits.maxAudioBytes;
    const qint64 undeclaredCap = undeclaredAudioCap(durationMs);
    const qint64 readChunk = std::max<qint64>(4096, m_limits.readChunkBytes);
    const auto dropPart = [partPath, statePath] {
        QFile::remove(partPath);
        QFile::remove(statePath);
    };

    bool restarted = false; // after a 416 or a change of content, once
    int pieces = 0; // answers of one download: a host may cap what one answer carries
    for (;;) {
        if (task->cancelled)
            co_return;
        auto transfer = std::make_shared<Transfer>();
        transfer->file.setFileName(partPath);
        const QFileInfo partInfo(partPath);
        transfer->requested = partInfo.isFile() ? partInfo.size() : 0;
        const qint64 requested = transfer->requested;
        const std::optional<PartState> state
            = requested > 0 ? PartState::read(statePath) : std::optional<PartState>();

        QNetworkRequest request = fileRequest(url);
        if (requested > 0) {
            request.setRawHeader("Range", "bytes=" + QByteArray::number(requested) + '-');
            // The rest of the same file, or (when it changed) the whole new one with a 200.
            if (state && !state->ifRange().isEmpty())
                request.setRawHeader("If-Range", state->ifRange());
        }
        QNetworkReply *reply = m_network->get(request);
        const ReplyOwner owner { reply };
        reply->setReadBufferSize(m_limits.readBufferBytes);
        task->reply = reply;
        armConnectTimer(reply, m_limits.connectMs);

        const auto stop = [transfer, reply](const QString &why) {
            transfer->stopped = true;
            failReply(reply, why);
        };
        // Decides once, from the final answer's status, where the body goes and where it ends.
        auto decide = [transfer, reply, requested, state, statePath, maxBytes, undeclaredCap, stop,
                          progress]() {
            if (transfer->decided)
                return;
            transfer->decided = true;
            const std::optional<int> status = httpStatusOf(reply);
            const std::optional<qint64> length = contentLengthOf(reply);
            QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered;
            qint64 offset = 0;
            if (status == 416) {
                transfer->rangeNotSatisfiable = true;
                transfer->stopped = true;
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
                return;
            }
            if (status == 206) {
                const QByteArray header = reply->rawHeader("Content-Range");
                const auto range = contentRangeOf(reply);
                if (!range)
                    return stop(u"Content-Range does not fit: "_s + QString::fromLatin1(header.left(100)));
                // Appending any other slice would corrupt the file without anyone noticing.
                if (range->first != requested)
                    return stop(u"Range answer does not start at byte %1"_s.arg(requested));
                if (length && *length != range->last - range->first + 1)
                    return stop(u"Content-Range %1 does not fit a body of %2 bytes"_s
                                    .arg(QString::fromLatin1(header.left(100)))
                                    .arg(*length));
                const PartState answer = PartState::of(reply, range->size);
                if (requested > 0 && state && state->differsFrom(answer, range->size)) {
                    transfer->contentChanged = true;
                    transfer->stopped = true;
                    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
                    return;
                }
                offset = requested;
                if (offset > 0)
                    mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
                transfer->answerEnd = range->last + 1;
                transfer->total = range->size ? range->size : (state ? state->size : std::nullopt);
                if (offset == 0)
                    answer.write(statePath);
            } else if (status == 200) {
                // The server ignored the range or the file changed (If-Range): start over at 0.
                if (length) {
                    transfer->total = *length;
                    transfer->answerEnd = *length;
                }
                PartState::of(reply, length).write(statePath);
            } else {
                return stop(status ? u"HTTP %1"_s.arg(*status) : u"No HTTP status"_s);
            }
            if (transfer->total && *transfer->total > maxBytes)
                return stop(u"File of %1 bytes is larger than the bound of %2 bytes"_s.arg(*transfer->total)
                                .arg(maxBytes));
            // A declared end is the limit; with none, a maximum from the episode's duration.
            transfer->limit
                = transfer->answerEnd >= 0 ? transfer->answerEnd : std::max(offset, undeclaredCap);
            if (!transfer->file.open(mode))
                return stop(u"Cannot write the partial file: "_s + transfer->file.errorString());
            transfer->offset = offset;
            if (offset > 0 && transfer->total)
                progress(double(offset) / double(*transfer->total));
        };
        // Takes at most `budget` bytes (all when 0); a turn of the event loop in between keeps
        // timers and other transfers going however fast the host sends.
        // Owned here and by the readyRead connection; a queued turn holds it weakly, so one that
        // comes after this answer is over does nothing.
        const auto drain = std::make_shared<std::function<void(qint64)>>();
        const std::weak_ptr<std::function<void(qint64)>> weakDrain = drain;
        *drain = [transfer, reply, decide, stop, readChunk, weakDrain, progress](qint64 budget) {
            if (transfer->stopped)
                return;
            decide();
            if (transfer->stopped || !transfer->file.isOpen())
                return;
            qint64 taken = 0;
            while (reply->bytesAvailable() > 0 && (budget == 0 || taken < budget)) {
                const QByteArray chunk = reply->read(readChunk);
                if (chunk.isEmpty())
                    break;
                taken += chunk.size();
                if (transfer->offset + chunk.size() > transfer->limit) {
                    transfer->overLimit = true;
                    return stop(transfer->answerEnd >= 0
                            ? u"Body longer than its declared %1 bytes"_s.arg(
                                transfer->limit - transfer->requested)
                            : u"Body longer than the bound of %1 bytes"_s.arg(transfer->limit));
                }
                QString why;
                if (!writeAll(transfer->file, chunk.constData(), chunk.size(), &why)) {
                    transfer->writeFailed = true;
                    return stop(u"Cannot write the partial file: "_s + why);
                }
                transfer->offset += chunk.size();
            }
            if (transfer->total)
                progress(double(transfer->offset) / double(*transfer->total));
            if (budget > 0 && reply->bytesAvailable() > 0 && !transfer->drainQueued) {
                transfer->drainQueued = true;
                QTimer::singleShot(0, reply, [transfer, weakDrain, budget] {
                    transfer->drainQueued = false;
                    if (const auto next = weakDrain.lock())
                        (*next)(budget);
                });
            }
        };
        const qint64 turnBudget = std::max<qint64>(readChunk, m_limits.readBufferBytes / 4);
        connect(reply, &QNetworkReply::readyRead, this, [drain, task, turnBudget] {
            if (!task->cancelled)
                (*drain)(turnBudget);
        });

        co_await reply;
        if (!self || task->cancelled)
            co_return;

        // An answer without a body (a 416, an error status) never reached readyRead.
        if (!transfer->decided && httpStatusOf(reply))
            decide();
        const QString failed = reply->property(failureProperty).toString();
        if (transfer->rangeNotSatisfiable || transfer->contentChanged) {
            if (requested == 0)
                throw EpisodeDownloadError(u"HTTP 416 without a Range request"_s);
            if (restarted)
                throw EpisodeDownloadError(transfer->contentChanged
                        ? u"The file changed again after starting over"_s
                        : u"HTTP 416 again after starting over"_s);
            // The partial file no longer fits the file on the server: start over, once.
            transfer->file.close();
            dropPart();
            restarted = true;
            continue;
        }
        if (transfer->writeFailed) {
            transfer->file.close();
            throw EpisodeDownloadWriteError(failed);
        }
        if (transfer->overLimit) {
            // Bytes past what the host declared (or could need) are no part of the file.
            transfer->file.close();
            dropPart();
            throw EpisodeDownloadError(failed);
        }
        if (!failed.isEmpty())
            throw EpisodeDownloadError(failed);
        if (reply->error() == QNetworkReply::OperationCanceledError)
            throw EpisodeDownloadError(u"Timed out waiting for data"_s); // Qt's transfer time-out
        if (reply->error() != QNetworkReply::NoError)
            throw EpisodeDownloadError(reply->errorString());
        (*drain)(0);
        if (transfer->stopped) {
            transfer->file.close();
            const QString late = reply->property(failureProperty).toString();
            if (transfer->writeFailed)
                throw EpisodeDownloadWriteError(late);
            if (transfer->overLimit)
                dropPart();
            throw EpisodeDownloadError(late.isEmpty() ? u"Transfer stopped"_s : late);
        }
        if (!transfer->file.isOpen())
            throw EpisodeDownloadError(u"No body"_s);
        transfer->file.close();
        if (transfer->file.error() != QFileDevice::NoError)
            throw EpisodeDownloadWriteError(
                u"Cannot write the partial file: "_s + transfer->file.errorString());
        // A body that ended early without an error must not become the episode's audio.
        if (transfer->answerEnd >= 0 && transfer->offset != transfer->answerEnd)
            throw EpisodeDownloadError(
                u"Transfer ended early: %1 of %2 bytes"_s.arg(transfer->offset).arg(transfer->answerEnd));
        if (transfer->total && transfer->offset < *transfer->total) {
            // A host that caps its range answers: ask for the rest.
            if (++pieces >= m_limits.maxRangePieces)
                throw EpisodeDownloadError(
                    u"The file came in more than %1 pieces"_s.arg(m_limits.maxRangePieces));
            continue;
        }
        if (task->cancelled)
            co_return;
        QString error;
        if (!DownloadFiles::renameReplacing(partPath, audioFile, &error))
            throw EpisodeDownloadError(u"Cannot rename the partial file: "_s + error);
        QFile::remove(statePath);
        progress(1.0);
        co_return;
    }
}

QCoro::Task<std::optional<QByteArray>> EpisodeFileTransfer::downloadCover(ControlPtr task, QString url)
{
    if (url.isEmpty() || !DownloadFiles::isHttpUrl(url))
        co_return std::nullopt;
    QPointer<EpisodeFileTransfer> self(this);
    QNetworkReply *reply = m_network->get(fileRequest(url));
    const ReplyOwner owner { reply };
    task->reply = reply;
    armConnectTimer(reply, m_limits.connectMs);
    const qint64 maxBytes = m_limits.maxCoverBytes;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64) {
        if (received > maxBytes)
            failReply(reply, u"Cover too large"_s);
    });
    co_await reply;
    if (!self || task->cancelled)
        co_return std::nullopt;
    const std::optional<int> status = httpStatusOf(reply);
    if (reply->error() != QNetworkReply::NoError || !status || *status < 200 || *status > 299
        || !reply->property(failureProperty).toString().isEmpty())
        co_return std::nullopt;
    std::optional<QByteArray> body = reply->readAll();
    if (body->isEmpty())
        co_return std::nullopt;
    co_return body;
}
