/*
 * Downloads one remote audio file to disk while player threads read it through the same shared
 * state. The source appends the body to a part file, raises the count of available bytes and wakes
 * the readers; at the end it renames the part file to its final name. A reader takes bytes below
 * that count from disk and waits for nearby ones. For a position far ahead it asks the source for
 * a separate ranged chunk, held in memory. The mutex guards what both sides share, and each change
 * that can unblock a reader is followed by a notify.
 */
#include "caching_source.h"

#include "audio_cache.h"
#include "services/logger/log.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSaveFile>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
constexpr int maxRetries = 3;
constexpr int transferTimeoutMs = 30'000;

struct ContentRange {
    int64_t start = -1;
    int64_t total = -1;
};

ContentRange parseContentRange(const QByteArray &header)
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(u"\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*"_s));
    const auto m = re.match(QString::fromLatin1(header));
    ContentRange out;
    if (!m.hasMatch())
        return out;
    out.start = m.captured(1).toLongLong();
    if (m.captured(3) != u"*"_s)
        out.total = m.captured(3).toLongLong();
    return out;
}
} // namespace

CachingSource::CachingSource(
    QString urlText, AudioCache cache, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_urlText(std::move(urlText))
    , m_cache(std::move(cache))
    , m_url(m_urlText)
    , m_network(network)
    , m_state(std::make_shared<CachedStreamState>())
{
    m_state->partPath = QFile::encodeName(partFilePath()).toStdString();
    m_state->finalPath = QFile::encodeName(cacheFilePath()).toStdString();
    QPointer<CachingSource> self(this);
    // Queuing moves the work to this object's thread, where the network calls belong, and lets the
    // reader release the mutex that serviceChunkRequests takes.
    m_state->wakeDownloader = [self] {
        // Runs on a reader thread with the state mutex held: only post.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->serviceChunkRequests();
            },
            Qt::QueuedConnection);
    };
    m_retryTimer.setSingleShot(true);
    // A retry passes true so that it continues from the bytes already in the part file.
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { startMain(true); });
}

CachingSource::~CachingSource()
{
    // Readers share ownership of the state and can outlive this object; closing makes their
    // blocked calls return.
    close();
}

QString CachingSource::cacheFilePath() const
{
    return m_cache.cacheFilePath(m_urlText);
}

QString CachingSource::partFilePath() const
{
    return m_cache.partFilePath(m_urlText);
}

bool CachingSource::isComplete() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->complete;
}

QNetworkRequest CachingSource::makeRequest() const
{
    QNetworkRequest request(m_url);
    // Byte offsets must be those of the file itself, so no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setHeader(QNetworkRequest::UserAgentHeader, u"merlowave/1.0"_s);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

void CachingSource::start()
{
    QDir().mkpath(m_cache.remoteDir());
    const QFileInfo done(cacheFilePath());
    // A finished file needs no request: the state is filled in as if the download had just ended,
    // so readers go straight to disk.
    if (done.isFile()) {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->complete = true;
            m_state->headersKnown = true;
            m_state->available = done.size();
            m_state->total = done.size();
        }
        m_state->cv.notify_all();
        m_progress = 1.0;
        publishProgress(true);
        return;
    }
    m_progress = 0.0;
    publishProgress(true);
    if (!AudioCache::isFetchableRemote(m_url)) {
        failMain(u"unsupported address"_s);
        return;
    }
    startMain(true);
}

void CachingSource::startMain(bool allowRange)
{
    if (!m_network) {
        failMain(u"no network"_s);
        return;
    }
    {
        std::lock_guard lock(m_state->mutex);
        // The source may have been closed, or the file finished, before this attempt begins.
        if (m_state->closed || m_state->complete)
            return;
    }
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(partFilePath());
    const bool opened = allowRange ? m_file.open(QIODevice::WriteOnly | QIODevice::Append)
                                   : m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened) {
        failMain(u"cannot write cache file: "_s + m_file.errorString());
        return;
    }
    // The size on disk decides where to continue: a part file of 1000000 bytes leads to
    // "bytes=1000000-".
    m_offset = allowRange ? m_file.size() : 0;
    {
        std::lock_guard lock(m_state->mutex);
        // When bytes that readers were told about are no longer valid, the new restart number
        // makes them reopen the file before their next disk read.
        if (!allowRange || m_state->available > m_offset)
            ++m_state->restarts;
        m_state->available = m_offset;
    }
    m_headersOk = false;
    QNetworkRequest request = makeRequest();
    m_ranged = m_offset > 0;
    if (m_ranged)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(qint64(m_offset)) + '-');
    QNetworkReply *reply = m_network->get(request);
    m_main = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &CachingSource::onMainHeaders);
    connect(reply, &QIODevice::readyRead, this, &CachingSource::onMainData);
    connect(reply, &QNetworkReply::finished, this, &CachingSource::onMainFinished);
}

void CachingSource::onMainHeaders()
{
    QNetworkReply *reply = m_main;
    // The signal can arrive more than once for a reply; after the headers are accepted, later ones
    // must not reset the offset or total.
    if (!reply || m_headersOk)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return; // a redirect being followed
    // Redirects may have led elsewhere, so the address finally reached has to pass the same check
    // as the first one.
    if (!AudioCache::isFetchableRemote(reply->url())) {
        // Disconnecting comes before abort, because abort emits finished and would otherwise run
        // onMainFinished on a reply being dropped.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        m_main = nullptr;
        failMain(u"redirected to an unsupported address"_s);
        return;
    }
    const qint64 contentLength = reply->header(QNetworkRequest::ContentLengthHeader).isValid()
        ? reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()
        : -1;
    int64_t total = -1;
    auto restartFromZero = [this, reply](bool removePart) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        m_file.close();
        if (removePart)
            QFile::remove(partFilePath());
        startMain(false);
    };
    if (status == 206) {
        const ContentRange range = parseContentRange(reply->rawHeader("Content-Range"));
        // The body is appended to the part file, so it must begin exactly at its end; any other
        // start would put bytes at wrong positions.
        if (range.start != m_offset) {
            restartFromZero(false);
            return;
        }
        // Content-Length covers only the remaining part here: offset 1000 with length 4000 means a
        // total of 5000.
        total = range.total >= 0 ? range.total : (contentLength >= 0 ? m_offset + contentLength : -1);
    } else if (status == 200) {
        if (m_offset > 0) {
            // The server ignored the range: the body starts at byte 0.
            m_file.resize(0);
            m_offset = 0;
            std::lock_guard lock(m_state->mutex);
            m_state->available = 0;
            ++m_state->restarts;
        }
        total = contentLength;
    } else if (status == 416 && m_offset > 0) {
        // The server has nothing at this offset, so the part file does not fit the remote file; it
        // is deleted and the download begins again without a range.
        restartFromZero(true);
        return;
    } else {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        m_main = nullptr;
        m_retries = maxRetries; // a definite answer; retrying will not help
        failMain(u"HTTP status "_s + QString::number(status));
        return;
    }
    m_headersOk = true;
    const QByteArray mime = reply->rawHeader("Content-Type");
    if (!mime.isEmpty()) {
        // The type is kept beside the audio, cut to 200 bytes. Failing to store it does not stop
        // the download.
        QSaveFile mimeFile(m_cache.mimeFilePath(m_urlText));
        if (mimeFile.open(QIODevice::WriteOnly)) {
            mimeFile.write(mime.left(200));
            mimeFile.commit();
        }
    }
    {
        std::lock_guard lock(m_state->mutex);
        m_state->total = total;
        // Set even when the total is still -1, so that size() stops waiting for a length the
        // server did not give.
        m_state->headersKnown = true;
    }
    m_state->cv.notify_all();
}

void CachingSource::onMainData()
{
    QNetworkReply *reply = m_main;
    if (!reply || !m_headersOk)
        return;
    const QByteArray data = reply->readAll();
    if (data.isEmpty())
        return;
    // The flush must come before the available count rises: readers use their own descriptors and
    // cannot see bytes still in this file's buffer.
    if (m_file.write(data) != data.size() || !m_file.flush()) {
        Log::warning(u"[Audio] cache write failed: "_s + m_file.errorString());
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        m_main = nullptr;
        m_retries = maxRetries;
        failMain(u"cache write failed"_s);
        return;
    }
    int64_t available = 0, total = -1;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->available += data.size();
        available = m_state->available;
        total = m_state->total;
        // Chunks the sequential download has now passed are no longer needed.
        for (auto it = m_state->chunks.begin(); it != m_state->chunks.end();) {
            // Chunk 2 ends where chunk 3 begins, so it is dropped once three full chunk sizes are
            // on disk.
            if ((it->first + 1) * CachedStreamState::chunkSize <= available)
                it = m_state->chunks.erase(it);
            else
                ++it;
        }
    }
    m_state->cv.notify_all();
    // Without a known total the fraction cannot be computed, and progress stays put until the
    // download completes.
    if (total > 0)
        m_progress = std::min(1.0, double(available) / double(total));
    publishProgress();
}

void CachingSource::onMainFinished()
{
    QNetworkReply *reply = m_main;
    if (!reply)
        return;
    // Bytes may have arrived since the last readyRead; they must be written before the count is
    // compared with the total.
    if (reply->error() == QNetworkReply::NoError && m_headersOk)
        onMainData();
    if (m_main != reply)
        return; // onMainData failed it
    m_main = nullptr;
    reply->deleteLater();
    int64_t available = 0, total = -1;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed || m_state->failed)
            return;
        available = m_state->available;
        total = m_state->total;
    }
    const bool ok = reply->error() == QNetworkReply::NoError && m_headersOk;
    // With no announced length, an end without error counts as complete. Otherwise the byte count
    // must match the total exactly.
    if (ok && (total < 0 || available == total)) {
        finishComplete();
        return;
    }
    // An error or a body that ended early: resume from what is on disk.
    if (m_retries < maxRetries) {
        ++m_retries;
        Log::info(u"[Audio] stream interrupted at "_s + QString::number(available) + u", resuming"_s);
        m_file.close();
        // The wait grows with the retry number: 500 ms, then 1000 ms, then 1500 ms.
        m_retryTimer.start(500 * m_retries);
        return;
    }
    failMain(reply->errorString());
}

void CachingSource::finishComplete()
{
    m_file.close();
    const QString finalPath = cacheFilePath();
    // QFile::rename does not overwrite, so an older file of that name has to go first.
    QFile::remove(finalPath);
    if (!QFile::rename(partFilePath(), finalPath))
        Log::warning(u"[Audio] cannot rename finished cache file"_s);
    {
        std::lock_guard lock(m_state->mutex);
        // This is set even if the rename failed; ensureFile then finds the data under the part
        // name.
        m_state->complete = true;
        m_state->headersKnown = true;
        // The size received becomes the total, which gives readers an end of file even if the
        // server announced no length.
        m_state->total = m_state->available;
        m_state->chunks.clear();
    }
    m_state->cv.notify_all();
    m_progress = 1.0;
    publishProgress(true);
}

void CachingSource::failMain(const QString &message)
{
    Log::warning(u"[Audio] stream download failed: "_s + message);
    m_file.close();
    {
        std::lock_guard lock(m_state->mutex);
        // Readers can still read what is already on disk, since read() checks the available bytes
        // before this flag. The part file stays for a later start.
        m_state->failed = true;
    }
    m_state->cv.notify_all();
    Q_EMIT failed(message);
}

void CachingSource::close()
{
    m_retryTimer.stop();
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
        // Cleared under the mutex that readers hold when calling it, so no reader can call it
        // after this point.
        m_state->wakeDownloader = nullptr;
    }
    m_state->cv.notify_all();
    if (m_main) {
        m_main->disconnect(this);
        m_main->abort();
        m_main->deleteLater();
        m_main = nullptr;
    }
    for (auto &[index, reply] : m_chunkReplies) {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
    m_chunkReplies.clear();
    if (m_file.isOpen())
        m_file.close();
}

void CachingSource::serviceChunkRequests()
{
    std::vector<int64_t> wanted;
    int64_t total = -1;
    {
        // The wanted indexes are copied under the lock and requested after it is released, so
        // readers are not held up by the network calls.
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed || m_state->complete)
            return;
        total = m_state->total;
        for (int64_t index : m_state->chunksWanted) {
            // Skips chunks already in flight or already answered; a failed one has a null entry
            // and is not asked for again while that entry stays.
            if (!m_chunkReplies.count(index) && !m_state->chunks.count(index))
                wanted.push_back(index);
        }
    }
    if (!m_network || total <= 0)
        return;
    for (int64_t index : wanted) {
        const int64_t from = index * CachedStreamState::chunkSize;
        // HTTP ranges include their last byte, hence the -1. With chunk size C and a total of
        // 2C+100, chunk 2 asks for bytes 2C to 2C+99.
        const int64_t to = std::min(total, from + CachedStreamState::chunkSize) - 1;
        if (from > to)
            continue;
        QNetworkRequest request = makeRequest();
        request.setRawHeader(
            "Range", "bytes=" + QByteArray::number(qint64(from)) + '-' + QByteArray::number(qint64(to)));
        QNetworkReply *reply = m_network->get(request);
        m_chunkReplies[index] = reply;
        connect(
            reply, &QNetworkReply::finished, this, [this, reply, index] { onChunkFinished(reply, index); });
    }
}

void CachingSource::onChunkFinished(QNetworkReply *reply, int64_t index)
{
    reply->deleteLater();
    m_chunkReplies.erase(index);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const ContentRange range = parseContentRange(reply->rawHeader("Content-Range"));
    std::shared_ptr<const std::vector<char>> data;
    // A 200 answer would carry the file from byte 0, so only a 206 that starts at the chunk's
    // first byte is accepted.
    if (reply->error() == QNetworkReply::NoError && status == 206
        && range.start == index * CachedStreamState::chunkSize) {
        const QByteArray body = reply->readAll();
        data = std::make_shared<const std::vector<char>>(body.begin(), body.end());
    }
    {
        std::lock_guard lock(m_state->mutex);
        m_state->chunksWanted.erase(index);
        // A null entry tells readers to wait for the sequential download instead.
        m_state->chunks[index] = data;
        // An evicted chunk is in neither collection any more, so a reader that still needs it can
        // ask again.
        while (m_state->chunks.size() > CachedStreamState::maxChunks)
            m_state->chunks.erase(m_state->chunks.begin());
    }
    m_state->cv.notify_all();
}

void CachingSource::publishProgress(bool force)
{
    // Ordinary updates need a gain of at least 0.01: after 0.50, 0.505 is held back and 0.52 is
    // sent. Forced or final ones need only differ from the last value sent, so a fall back to 0
    // gets through when forced.
    if (force || m_progress >= 1.0 ? m_progress != m_published : m_progress - m_published >= 0.01) {
        m_published = m_progress;
        Q_EMIT progressChanged(m_progress);
    }
}

// ---- reader (player threads; no QObject here) ----

#include <fcntl.h>
#include <unistd.h>

CachedStreamReader::CachedStreamReader(std::shared_ptr<CachedStreamState> state)
    : m_state(std::move(state))
{ }

CachedStreamReader::~CachedStreamReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Call with the state mutex held: it reads the restart number, the complete flag and this reader's
// descriptor.
bool CachedStreamReader::ensureFile()
{
    if (m_fd >= 0 && m_openedRestarts == m_state->restarts)
        return true;
    if (m_fd >= 0)
        ::close(m_fd);
    m_openedRestarts = m_state->restarts;
    // The partial file is renamed when it completes; an open descriptor survives that.
    const std::string &first = m_state->complete ? m_state->finalPath : m_state->partPath;
    // The other name is tried too, because the rename happens before the complete flag is set, and
    // it may also fail.
    const std::string &second = m_state->complete ? m_state->partPath : m_state->finalPath;
    m_fd = ::open(first.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        m_fd = ::open(second.c_str(), O_RDONLY | O_CLOEXEC);
    return m_fd >= 0;
}

// Returns the bytes read, 0 at the end, or -1 on failure, cancel or close. It blocks while the
// position has no data, and may return fewer bytes than asked; one call gives at most 1 MiB.
int64_t CachedStreamReader::read(char *buffer, uint64_t size)
{
    if (size == 0)
        return 0;
    const int64_t want = int64_t(std::min<uint64_t>(size, 1 << 20));
    std::unique_lock lock(m_state->mutex);
    for (;;) {
        if (m_cancelled || m_state->closed)
            return -1;
        if (m_state->headersKnown && m_state->total >= 0 && m_pos >= m_state->total)
            return 0;
        if (m_pos < m_state->available) {
            if (!ensureFile())
                return -1;
            const int64_t count = std::min(want, m_state->available - m_pos);
            // pread takes the position explicitly, so the reader's own m_pos is the only one to
            // keep up to date.
            const ssize_t got = ::pread(m_fd, buffer, size_t(count), off_t(m_pos));
            if (got < 0)
                return -1;
            m_pos += got;
            return got;
        }
        if (m_state->complete)
            return 0;
        if (m_state->failed)
            return -1;
        // A gap shorter than farGap is left to the sequential download. The total must be known,
        // as serviceChunkRequests cannot bound a range without it.
        if (m_state->total >= 0 && m_pos >= m_state->available + CachedStreamState::farGap) {
            const int64_t index = m_pos / CachedStreamState::chunkSize;
            const auto it = m_state->chunks.find(index);
            if (it != m_state->chunks.end() && it->second) {
                const std::vector<char> &chunk = *it->second;
                const int64_t inChunk = m_pos - index * CachedStreamState::chunkSize;
                // A read stops at the chunk's end and the next call moves on to the following
                // chunk. At position 5C+10, with chunk size C, the index is 5 and copying starts
                // at byte 10.
                const int64_t count = std::min<int64_t>(want, int64_t(chunk.size()) - inChunk);
                if (count > 0) {
                    std::memcpy(buffer, chunk.data() + inChunk, size_t(count));
                    m_pos += count;
                    return count;
                }
            } else if (it == m_state->chunks.end() && !m_state->chunksWanted.count(index)) {
                // The entry also stops this request from being posted again each time the loop
                // wakes.
                m_state->chunksWanted.insert(index);
                if (m_state->wakeDownloader)
                    m_state->wakeDownloader();
            }
            // A failed chunk (null entry) falls back to the sequential download.
        }
        // Waiting releases the mutex so the download can go on; every condition is checked anew
        // after each wake.
        m_state->cv.wait(lock);
    }
}

int64_t CachedStreamReader::seek(int64_t offset)
{
    std::lock_guard lock(m_state->mutex);
    if (offset < 0 || m_cancelled || m_state->closed)
        return -1;
    // Only the position changes. It may lie beyond the data on disk or past the end; the next
    // read() deals with that.
    m_pos = offset;
    return offset;
}

int64_t CachedStreamReader::size()
{
    std::unique_lock lock(m_state->mutex);
    // Blocks until the headers are in or the stream has ended some way, so the result can be -1
    // for an unknown length.
    m_state->cv.wait(lock, [this] {
        return m_cancelled || m_state->closed || m_state->headersKnown || m_state->complete
            || m_state->failed;
    });
    return m_state->total;
}

void CachedStreamReader::closeFile()
{
    // read() holds this mutex during pread, so the descriptor cannot be closed under it. A later
    // read opens the file again.
    std::lock_guard lock(m_state->mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void CachedStreamReader::cancel()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_cancelled = true;
    }
    // The condition variable is shared by all readers of this state; the others find their own
    // flags unset and go back to waiting.
    m_state->cv.notify_all();
}
