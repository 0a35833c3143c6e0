#include "services/download/episode_download_service.h"

#include "services/download/download_files.h"
#include "services/logger/log.h"
#include "services/storage/key_value_store.h"
#include "utils/clock.h"
#include "utils/error_text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

#include <algorithm>

using namespace Qt::StringLiterals;

struct EpisodeDownloadService::Task {
    EpisodeDownloadRecord record;
    QString key;
    bool cancelled = false;
    QPointer<QNetworkReply> reply; // the transfer under way; cancel() aborts it

    void cancel()
    {
        cancelled = true;
        // Aborting finishes the reply, which resumes the task's coroutine: not from inside the
        // caller's loop over tasks, but on the next turn of the event loop.
        if (reply)
            QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    }
};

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

EpisodeDownloadService::EpisodeDownloadService(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_clock(m_deps.clock ? m_deps.clock : Clock::system())
    , m_network(new QNetworkAccessManager(this))
    , m_loader(new TranscriptLoader(m_deps.loaderLimits, this))
{
    // Audio and cover hosts need no cookies, and none should travel between them.
    m_network->setCookieJar(nullptr);
}

EpisodeDownloadService::~EpisodeDownloadService() = default;

// --- names ---------------------------------------------------------------------------------

QString EpisodeDownloadService::episodeDirName(const QString &showId, const QString &rssGuid)
{
    const QByteArray bytes = (showId + QChar(u'\0') + rssGuid).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString EpisodeDownloadService::audioExtensionForUrl(const QString &url)
{
    static const QRegularExpression allowed(QRegularExpression::anchoredPattern(u"\\.[A-Za-z0-9]{1,5}"_s));
    const QUrl parsed(url);
    const QString path = parsed.isValid() ? parsed.path() : QString();
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot <= 0)
        return u".mp3"_s;
    const QString candidate = path.mid(dot);
    return allowed.match(candidate).hasMatch() ? candidate.toLower() : u".mp3"_s;
}

bool EpisodeDownloadService::isSafeLanguageCode(const QString &lang)
{
    // A language tag's letters, digits and hyphens: nothing that can leave the folder. Anchored
    // as a whole: "$" alone would also match before a final newline ("zh\n").
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(u"[A-Za-z]{2,8}(-[A-Za-z0-9]{1,8})*"_s));
    return re.match(lang).hasMatch();
}

std::optional<QString> EpisodeDownloadService::translationFileName(
    const QString &lang, std::optional<qint64> source)
{
    if (!isSafeLanguageCode(lang))
        return std::nullopt;
    if (source)
        return u"translation."_s + QString::number(*source) + u'.' + lang + u".json"_s;
    return u"translation."_s + lang + u".json"_s;
}

std::optional<qint64> EpisodeDownloadService::cachedSource(
    const std::optional<SubtitleCacheMeta> &meta, const QString &lang)
{
    if (!meta || !meta->translations.contains(lang))
        return std::nullopt;
    return meta->translationSources.value(lang, 1);
}

bool EpisodeDownloadService::cellularOnlyNow()
{
    static const bool loaded
        = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::TransportMedium)
        || QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Metered);
    QNetworkInformation *info = loaded ? QNetworkInformation::instance() : nullptr;
    if (!info)
        return false;
    if (info->supports(QNetworkInformation::Feature::TransportMedium)
        && info->transportMedium() == QNetworkInformation::TransportMedium::Cellular)
        return true;
    // A tethered phone shows up as wifi or ethernet; the system marks it metered.
    return info->supports(QNetworkInformation::Feature::Metered) && info->isMetered();
}

bool EpisodeDownloadService::isCellularOnly() const
{
    try {
        return m_deps.isCellularOnly ? m_deps.isCellularOnly() : cellularOnlyNow();
    } catch (...) {
        return false;
    }
}

// --- start-up ------------------------------------------------------------------------------

void EpisodeDownloadService::onInit()
{
    if (m_deps.preferences) {
        const QJsonValue stored = m_deps.preferences->value(QString::fromLatin1(cellularAllowedKey));
        m_cellularAllowed = stored.isBool() && stored.toBool();
    }

    const QString root = m_deps.supportDir.isEmpty()
        ? QString()
        : QDir::cleanPath(QDir(m_deps.supportDir).absoluteFilePath(u"episode_downloads"_s));
    if (root.isEmpty() || !QDir().mkpath(root) || !QFileInfo(root).isDir()) {
        Log::warning(u"[Downloads] Episode download root dir init failed; downloads disabled: "_s + root);
        return;
    }
    m_root = root;

    bool persistent = m_deps.store->isPersistent();
    try {
        const QList<EpisodeDownloadRecord> rows = m_deps.store->all();
        for (const EpisodeDownloadRecord &r : rows) {
            const QString key = keyOf(r.showId, r.rssGuid);
            if (!m_records.contains(key))
                m_recordOrder.append(key);
            m_records.insert(key, r);
            if (r.done)
                m_statuses.insert(key, EpisodeDownloadStatus::Done);
        }
    } catch (const std::exception &e) {
        Log::warning(u"[Downloads] Load episode download records failed; skip orphan sweep: "_s
            + QString::fromUtf8(e.what()));
        m_records.clear();
        m_recordOrder.clear();
        m_statuses.clear();
        persistent = false;
    }
    bumpRevision();
    for (auto it = m_statuses.cbegin(); it != m_statuses.cend(); ++it)
        Q_EMIT statusChanged(it.key());
    if (persistent)
        sweepOrphanDirs();
    autoResume();
}

void EpisodeDownloadService::sweepOrphanDirs()
{
    if (!m_root)
        return;
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(u"[0-9a-f]{32}"_s));
    QSet<QString> keep;
    for (const EpisodeDownloadRecord &r : std::as_const(m_records)) {
        keep.insert(episodeDirName(r.showId, r.rssGuid));
        keep.insert(r.audioPath.section(u'/', 0, 0));
    }
    QDir dir(*m_root);
    if (!dir.exists()) {
        Log::warning(u"[Downloads] List episode download root failed"_s);
        return;
    }
    // Links are never listed, so none is followed; files are never touched.
    const QFileInfoList entries
        = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink() || !entry.isDir() || keep.contains(entry.fileName())
            || !pattern.match(entry.fileName()).hasMatch())
            continue;
        if (!DownloadFiles::removeTree(entry.absoluteFilePath()))
            Log::warning(u"[Downloads] Sweep orphan episode dir failed: "_s + entry.fileName());
    }
}

void EpisodeDownloadService::autoResume()
{
    QList<EpisodeDownloadRecord> pending;
    for (const QString &key : std::as_const(m_recordOrder)) {
        const EpisodeDownloadRecord &r = m_records[key];
        if (!r.done)
            pending.append(r);
    }
    if (pending.isEmpty())
        return;
    if (!m_cellularAllowed && isCellularOnly()) {
        Log::info(u"[Downloads] Cellular-only link: %1 unfinished downloads wait"_s.arg(pending.size()));
        return;
    }
    std::stable_sort(
        pending.begin(), pending.end(), [](const EpisodeDownloadRecord &a, const EpisodeDownloadRecord &b) {
            return a.createdAt < b.createdAt;
        });
    for (const EpisodeDownloadRecord &r : std::as_const(pending))
        enqueueRecord(r);
}

// --- queries -------------------------------------------------------------------------------

std::optional<EpisodeDownloadStatus> EpisodeDownloadService::statusOf(
    const QString &showId, const QString &rssGuid) const
{
    const auto it = m_statuses.constFind(keyOf(showId, rssGuid));
    return it == m_statuses.cend() ? std::nullopt : std::optional<EpisodeDownloadStatus>(*it);
}

QString EpisodeDownloadService::statusName(const QString &showId, const QString &rssGuid) const
{
    const auto s = statusOf(showId, rssGuid);
    if (!s)
        return {};
    switch (*s) {
    case EpisodeDownloadStatus::Queued:
        return u"queued"_s;
    case EpisodeDownloadStatus::Downloading:
        return u"downloading"_s;
    case EpisodeDownloadStatus::Done:
        return u"done"_s;
    }
    return {};
}

double EpisodeDownloadService::progressOf(const QString &showId, const QString &rssGuid) const
{
    return m_progress.value(keyOf(showId, rssGuid), 0.0);
}

QList<EpisodeDownloadRecord> EpisodeDownloadService::listEntries() const
{
    QList<EpisodeDownloadRecord> out;
    for (const QString &key : m_queuedKeys)
        if (const auto it = m_records.constFind(key); it != m_records.cend())
            out.append(*it);
    QList<EpisodeDownloadRecord> done;
    for (const QString &key : m_recordOrder)
        if (const EpisodeDownloadRecord &r = m_records[key]; r.done && !m_queuedKeys.contains(key))
            done.append(r);
    std::stable_sort(
        done.begin(), done.end(), [](const EpisodeDownloadRecord &a, const EpisodeDownloadRecord &b) {
            return a.createdAt > b.createdAt;
        });
    out += done;
    return out;
}

qint64 EpisodeDownloadService::totalAudioBytes() const
{
    qint64 sum = 0;
    for (const EpisodeDownloadRecord &r : m_records)
        if (r.done)
            sum += r.audioBytes;
    return sum;
}

std::optional<QString> EpisodeDownloadService::localAudioPathForUrl(const QString &audioUrl)
{
    if (!m_root || audioUrl.isEmpty())
        return std::nullopt;
    for (const QString &key : std::as_const(m_recordOrder)) {
        const EpisodeDownloadRecord r = m_records.value(key);
        if (!r.done || r.audioUrl != audioUrl)
            continue;
        const auto path = DownloadFiles::pathInRoot(*m_root, r.audioPath);
        if (path && QFileInfo(*path).isFile())
            return path;
        // The file went away behind our back: forget the download so the episode streams and
        // can be downloaded again.
        Log::warning(u"[Downloads] Cached audio missing on disk; forget download "_s + key);
        m_records.remove(key);
        m_recordOrder.removeOne(key);
        setStatus(key, std::nullopt);
        try {
            m_deps.store->remove(r.showId, r.rssGuid);
        } catch (const std::exception &e) {
            Log::warning(u"[Downloads] Remove episode download row failed: "_s + QString::fromUtf8(e.what()));
        }
        deleteEpisodeDir(r);
        bumpRevision();
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> EpisodeDownloadService::localCoverPath(
    const QString &showId, const QString &rssGuid) const
{
    if (!m_root)
        return std::nullopt;
    const auto it = m_records.constFind(keyOf(showId, rssGuid));
    if (it == m_records.cend() || !it->coverPath)
        return std::nullopt;
    const auto path = DownloadFiles::pathInRoot(*m_root, *it->coverPath);
    return path && QFileInfo(*path).isFile() ? path : std::nullopt;
}

std::optional<QString> EpisodeDownloadService::episodeDir(const QString &showId, const QString &rssGuid) const
{
    if (!m_root)
        return std::nullopt;
    return *m_root + u'/' + episodeDirName(showId, rssGuid);
}

// --- state ---------------------------------------------------------------------------------

void EpisodeDownloadService::bumpRevision()
{
    ++m_revision;
    Q_EMIT revisionChanged();
}

void EpisodeDownloadService::setStatus(const QString &key, std::optional<EpisodeDownloadStatus> status)
{
    const auto it = m_statuses.constFind(key);
    const std::optional<EpisodeDownloadStatus> old
        = it == m_statuses.cend() ? std::nullopt : std::optional<EpisodeDownloadStatus>(*it);
    if (old == status)
        return;
    if (status)
        m_statuses.insert(key, *status);
    else
        m_statuses.remove(key);
    Q_EMIT statusChanged(key);
}

void EpisodeDownloadService::setProgress(const QString &key, double value)
{
    const double v = std::clamp(value, 0.0, 1.0);
    const double stored = m_progress.value(key, 0.0);
    // Steps of a hundredth at least, and the end: a 200 MB file would otherwise notify the
    // screens thousands of times.
    if (v >= 1.0 ? stored >= 1.0 : v < stored + 0.01)
        return;
    m_progress.insert(key, v);
    Q_EMIT progressChanged(key, v);
}

void EpisodeDownloadService::clearProgress(const QString &key)
{
    if (m_progress.remove(key))
        Q_EMIT progressChanged(key, 0.0);
}

// --- commands ------------------------------------------------------------------------------

bool EpisodeDownloadService::enqueue(const RssEpisode &episode,
    const std::optional<QString> &fallbackCoverUrl, const QString &showId,
    const std::optional<QString> &showTitle)
{
    if (!m_root || episode.audioUrl.isEmpty() || episode.guid.isEmpty() || showId.isEmpty())
        return false;
    const QString key = keyOf(showId, episode.guid);
    if (m_statuses.contains(key))
        return false;
    EpisodeDownloadRecord record;
    if (const auto it = m_records.constFind(key); it != m_records.cend()) {
        record = *it; // an interrupted or failed download: resume it as it was
    } else {
        const QDateTime now = m_clock->now().toUTC();
        record.showId = showId;
        record.rssGuid = episode.guid;
        record.title = episode.title;
        record.audioUrl = episode.audioUrl;
        record.showTitle = showTitle;
        record.coverUrl = episode.imageUrl ? episode.imageUrl : fallbackCoverUrl;
        record.durationMs = episode.durationMs;
        record.isExplicit = episode.isExplicit;
        record.audioPath
            = episodeDirName(showId, episode.guid) + u"/audio"_s + audioExtensionForUrl(episode.audioUrl);
        record.createdAt = now;
        record.updatedAt = now;
        m_recordOrder.append(key);
        m_records.insert(key, record);
    }
    try {
        m_deps.store->upsert(record);
    } catch (const std::exception &e) {
        Log::warning(
            u"[Downloads] Store episode download failed "_s + key + u": "_s + QString::fromUtf8(e.what()));
        return false;
    }
    enqueueRecord(record);
    return true;
}

void EpisodeDownloadService::enqueueRecord(const EpisodeDownloadRecord &record)
{
    const QString key = keyOf(record.showId, record.rssGuid);
    if (m_statuses.contains(key))
        return;
    setStatus(key, EpisodeDownloadStatus::Queued);
    m_progress.insert(key, 0.0);
    Q_EMIT progressChanged(key, 0.0);
    auto task = std::make_shared<Task>();
    task->record = record;
    task->key = key;
    m_queue.append(task);
    m_queuedKeys.append(key);
    bumpRevision();
    pump();
}

void EpisodeDownloadService::pump()
{
    while (m_running.size() < std::max(1, m_deps.limits.maxRunning) && !m_queue.isEmpty()) {
        TaskPtr task = m_queue.takeFirst();
        m_running.append(task);
        setStatus(task->key, EpisodeDownloadStatus::Downloading);
        runAndRelease(task);
    }
}

QCoro::Task<> EpisodeDownloadService::runAndRelease(TaskPtr task)
{
    QPointer<EpisodeDownloadService> self(this);
    co_await runTask(task);
    if (!self)
        co_return;
    m_running.removeOne(task);
    pump();
}

QCoro::Task<> EpisodeDownloadService::runTask(TaskPtr task)
{
    QPointer<EpisodeDownloadService> self(this);
    const QString key = task->key;
    std::exception_ptr failure;
    try {
        const EpisodeDownloadRecord &r = task->record;
        const auto folder = episodeDir(r.showId, r.rssGuid);
        const auto audioFile = m_root ? DownloadFiles::pathInRoot(*m_root, r.audioPath) : std::nullopt;
        if (!folder || !audioFile)
            throw EpisodeDownloadError(u"No usable audio path"_s);
        if (!QDir().mkpath(*folder) || !DownloadFiles::isOwnFolder(*m_root, *folder))
            throw EpisodeDownloadError(u"Cannot create the episode folder"_s);
        const bool adopted = co_await tryAdoptPlaybackCache(task, *audioFile);
        if (!self)
            co_return;
        if (!adopted)
            co_await downloadAudio(task, *audioFile);
        if (!self || task->cancelled)
            co_return;
        const QFileInfo audioInfo(*audioFile);
        if (!audioInfo.isFile())
            throw EpisodeDownloadError(u"Audio file missing after the transfer"_s);
        const qint64 audioBytes = audioInfo.size();

        const std::optional<QString> cover = co_await downloadCover(task, *folder);
        if (!self)
            co_return;
        const std::optional<SubtitleCacheMeta> meta
            = co_await downloadSubtitlePackage(*folder, r.rssGuid, r.showId);
        if (!self || task->cancelled)
            co_return;

        const EpisodeDownloadRecord finished
            = r.copyWith(m_clock->now().toUTC(), true, audioBytes, cover, meta);
        // The row first: a record that is done in memory but not in the table would be lost
        // at the next start while the buttons show it as downloaded.
        m_deps.store->upsert(finished);
        if (!m_records.contains(key))
            m_recordOrder.append(key);
        m_records.insert(key, finished);
        m_queuedKeys.removeAll(key);
        clearProgress(key);
        setStatus(key, EpisodeDownloadStatus::Done);
        bumpRevision();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || task->cancelled)
        co_return;
    Log::warning(u"[Downloads] Episode download failed "_s + key + u": "_s + ErrorText::of(failure));
    bool writeFailed = false;
    try {
        std::rethrow_exception(failure);
    } catch (const EpisodeDownloadWriteError &) {
        writeFailed = true;
    } catch (...) { }
    if (writeFailed) {
        // Resuming would only write into the same full disk again (at every start): the partial
        // file goes with its record and folder.
        forget(key);
        Q_EMIT failureNoticeRequested(task->record.title, u"download.writeFailed"_s);
        co_return;
    }
    setStatus(key, std::nullopt);
    clearProgress(key);
    m_queuedKeys.removeAll(key);
    bumpRevision();
    Q_EMIT failureNoticeRequested(task->record.title, u"download.failed"_s);
}

QCoro::Task<bool> EpisodeDownloadService::tryAdoptPlaybackCache(TaskPtr task, QString audioFile)
{
    if (!m_deps.playbackCachePath)
        co_return false;
    QPointer<EpisodeDownloadService> self(this);
    std::optional<QString> cached;
    try {
        cached = co_await m_deps.playbackCachePath(task->record.rssGuid);
    } catch (const std::exception &e) {
        Log::warning(u"[Downloads] Adopt playback cache failed; fall back to download: "_s
            + QString::fromUtf8(e.what()));
        co_return false;
    }
    if (!self || task->cancelled || !cached || !QFileInfo(*cached).isFile())
        co_return false;
    QString error;
    if (!DownloadFiles::copyReplacing(*cached, audioFile, &error)) {
        Log::warning(u"[Downloads] Adopt playback cache failed; fall back to download: "_s + error);
        co_return false;
    }
    setProgress(task->key, 1.0);
    co_return true;
}

QNetworkRequest EpisodeDownloadService::fileRequest(const QString &url) const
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
    request.setTransferTimeout(m_deps.limits.inactivityMs);
    return request;
}

qint64 EpisodeDownloadService::undeclaredAudioCap(std::optional<qint64> durationMs) const
{
    const Limits &l = m_deps.limits;
    if (!durationMs || *durationMs <= 0)
        return l.maxAudioBytes;
    const double bySeconds = double(*durationMs) / 1000.0 * double(l.undeclaredBytesPerSecond);
    return qint64(std::clamp(
        bySeconds, double(std::min(l.minUndeclaredCapBytes, l.maxAudioBytes)), double(l.maxAudioBytes)));
}

QCoro::Task<> EpisodeDownloadService::downloadAudio(TaskPtr task, QString audioFile)
{
    QPointer<EpisodeDownloadService> self(this);
    QString url = task->record.audioUrl;
    if (m_deps.resolveAudioUrl) {
        url = co_await m_deps.resolveAudioUrl(url);
        if (!self)
            co_return;
    }
    // file:, qrc: and data: would copy local or built-in content in place of a download.
    if (!DownloadFiles::isHttpUrl(url))
        throw EpisodeDownloadError(u"Refused address: not http or https"_s);
    const QString partPath = audioFile + u".part"_s;
    const QString statePath = partPath + u".json"_s;
    const QString key = task->key;
    const qint64 maxBytes = m_deps.limits.maxAudioBytes;
    const qint64 undeclaredCap = undeclaredAudioCap(task->record.durationMs);
    const qint64 readChunk = std::max<qint64>(4096, m_deps.limits.readChunkBytes);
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
        reply->setReadBufferSize(m_deps.limits.readBufferBytes);
        task->reply = reply;
        armConnectTimer(reply, m_deps.limits.connectMs);

        const auto stop = [transfer, reply](const QString &why) {
            transfer->stopped = true;
            failReply(reply, why);
        };
        // Decides once, from the final answer's status, where the body goes and where it ends.
        auto decide = [this, transfer, reply, requested, key, state, statePath, maxBytes, undeclaredCap,
                          stop]() {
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
                setProgress(key, double(offset) / double(*transfer->total));
        };
        // Takes at most `budget` bytes (all when 0); a turn of the event loop in between keeps
        // timers and other transfers going however fast the host sends.
        // Owned here and by the readyRead connection; a queued turn holds it weakly, so one that
        // comes after this answer is over does nothing.
        const auto drain = std::make_shared<std::function<void(qint64)>>();
        const std::weak_ptr<std::function<void(qint64)>> weakDrain = drain;
        *drain = [this, transfer, reply, decide, key, stop, readChunk, weakDrain](qint64 budget) {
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
                setProgress(key, double(transfer->offset) / double(*transfer->total));
            if (budget > 0 && reply->bytesAvailable() > 0 && !transfer->drainQueued) {
                transfer->drainQueued = true;
                QTimer::singleShot(0, reply, [transfer, weakDrain, budget] {
                    transfer->drainQueued = false;
                    if (const auto next = weakDrain.lock())
                        (*next)(budget);
                });
            }
        };
        const qint64 turnBudget = std::max<qint64>(readChunk, m_deps.limits.readBufferBytes / 4);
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
            if (++pieces >= m_deps.limits.maxRangePieces)
                throw EpisodeDownloadError(
                    u"The file came in more than %1 pieces"_s.arg(m_deps.limits.maxRangePieces));
            continue;
        }
        if (task->cancelled)
            co_return;
        QString error;
        if (!DownloadFiles::renameReplacing(partPath, audioFile, &error))
            throw EpisodeDownloadError(u"Cannot rename the partial file: "_s + error);
        QFile::remove(statePath);
        setProgress(key, 1.0);
        co_return;
    }
}

QCoro::Task<std::optional<QString>> EpisodeDownloadService::downloadCover(TaskPtr task, QString folder)
{
    const std::optional<QString> url = task->record.coverUrl;
    if (!url || url->isEmpty() || !DownloadFiles::isHttpUrl(*url))
        co_return std::nullopt;
    QPointer<EpisodeDownloadService> self(this);
    QNetworkReply *reply = m_network->get(fileRequest(*url));
    const ReplyOwner owner { reply };
    task->reply = reply;
    armConnectTimer(reply, m_deps.limits.connectMs);
    const qint64 maxBytes = m_deps.limits.maxCoverBytes;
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
    const QByteArray body = reply->readAll();
    if (body.isEmpty())
        co_return std::nullopt;
    if (!DownloadFiles::isOwnFolder(*m_root, folder))
        co_return std::nullopt;
    if (!DownloadFiles::writeAtomically(folder + u"/cover.img"_s, body))
        co_return std::nullopt;
    co_return QFileInfo(folder).fileName() + u"/cover.img"_s;
}

void EpisodeDownloadService::cancel(const QString &showId, const QString &rssGuid)
{
    const QString key = keyOf(showId, rssGuid);
    const auto status = m_statuses.value(key, EpisodeDownloadStatus::Done);
    if (!m_statuses.contains(key) || status == EpisodeDownloadStatus::Done)
        return;
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        if ((*it)->record.sameEpisode(showId, rssGuid)) {
            (*it)->cancelled = true;
            it = m_queue.erase(it);
        } else {
            ++it;
        }
    }
    for (const TaskPtr &t : std::as_const(m_running))
        if (t->key == key)
            t->cancel();
    forget(key);
}

void EpisodeDownloadService::deleteDownload(const QString &showId, const QString &rssGuid)
{
    if (statusOf(showId, rssGuid) == EpisodeDownloadStatus::Done)
        forget(keyOf(showId, rssGuid));
}

void EpisodeDownloadService::forget(const QString &key)
{
    const auto it = m_records.constFind(key);
    const std::optional<EpisodeDownloadRecord> removed
        = it == m_records.cend() ? std::nullopt : std::optional<EpisodeDownloadRecord>(*it);
    m_records.remove(key);
    m_recordOrder.removeOne(key);
    setStatus(key, std::nullopt);
    clearProgress(key);
    m_queuedKeys.removeAll(key);
    if (removed) {
        try {
            m_deps.store->remove(removed->showId, removed->rssGuid);
        } catch (const std::exception &e) {
            Log::warning(u"[Downloads] Remove episode download row failed: "_s + QString::fromUtf8(e.what()));
        }
        deleteEpisodeDir(*removed);
    }
    bumpRevision();
    pump();
}

void EpisodeDownloadService::deleteEpisodeDir(const EpisodeDownloadRecord &record)
{
    const auto folder = episodeDir(record.showId, record.rssGuid);
    if (!folder || !QFileInfo::exists(*folder))
        return;
    if (!DownloadFiles::removeTree(*folder))
        Log::warning(u"[Downloads] Delete episode download dir failed: "_s + QFileInfo(*folder).fileName());
}

bool EpisodeDownloadService::wipeAll()
{
    const QList<TaskPtr> waiting = m_queue;
    const QList<TaskPtr> running = m_running;
    for (const TaskPtr &t : waiting)
        t->cancel();
    for (const TaskPtr &t : running)
        t->cancel();
    m_queue.clear();
    m_queuedKeys.clear();
    const QList<QString> keys = m_statuses.keys();
    m_statuses.clear();
    for (const QString &key : keys)
        Q_EMIT statusChanged(key);
    const QList<QString> progressKeys = m_progress.keys();
    m_progress.clear();
    for (const QString &key : progressKeys)
        Q_EMIT progressChanged(key, 0.0);
    m_records.clear();
    m_recordOrder.clear();

    bool ok = true;
    try {
        m_deps.store->wipe();
    } catch (const std::exception &e) {
        Log::warning(u"[Downloads] Episode downloads table wipe failed: "_s + QString::fromUtf8(e.what()));
        ok = false;
    }
    if (m_root) {
        const bool removed = !QFileInfo::exists(*m_root) || DownloadFiles::removeTree(*m_root);
        if (!removed || !QDir().mkpath(*m_root)) {
            Log::warning(u"[Downloads] Episode downloads dir wipe failed"_s);
            ok = false;
        }
    }
    bumpRevision();
    return ok;
}

void EpisodeDownloadService::setCellularAllowed(bool allowed)
{
    if (m_cellularAllowed != allowed) {
        m_cellularAllowed = allowed;
        Q_EMIT cellularAllowedChanged();
    }
    if (m_deps.preferences)
        m_deps.preferences->setValue(QString::fromLatin1(cellularAllowedKey), allowed);
}
