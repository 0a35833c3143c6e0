/*
 * Runs episode downloads from request to stored record and tells the screens about them. enqueue
 * stores a record, enqueueRecord queues a task, pump starts tasks up to the limit, and runTask
 * fetches audio, cover and subtitles before it saves the record as done. m_statuses, m_progress
 * and m_queuedKeys describe the same episodes by key and must change together with m_records.
 * onInit has to run first: without a root nothing can be queued. The coroutines hold a QPointer to
 * the service, as it may be destroyed while they wait, and a cancelled task finds out by its flag.
 */
#include "services/download/episode_download_service.h"

#include "services/download/download_files.h"
#include "services/download/episode_subtitle_package.h"
#include "services/logger/log.h"
#include "services/storage/key_value_store.h"
#include "utils/clock.h"
#include "utils/error_text.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QNetworkInformation>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

// One download in flight, shared by the queue or the running list, the coroutine and the transfer,
// so it stays alive until the last of them lets go. `record` is the state at queuing; the finished
// record is built from it.
struct EpisodeDownloadService::Task : EpisodeFileTransfer::Control {
    EpisodeDownloadRecord record;
    QString key;
};

EpisodeDownloadService::EpisodeDownloadService(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_clock(m_deps.clock ? m_deps.clock : Clock::system())
    , m_records(m_deps.store)
    , m_transfer(new EpisodeFileTransfer(m_deps.limits, this))
    , m_subtitles(new EpisodeSubtitlePackage(
          { &m_records, m_deps.fetchStatuses, m_deps.fetchCorrections, m_clock, m_deps.loaderLimits }, this))
{
    // The package can change a record outside any download, and the lists have to refresh then
    // too.
    connect(m_subtitles, &EpisodeSubtitlePackage::recordUpdated, this, &EpisodeDownloadService::bumpRevision);
}

EpisodeDownloadService::~EpisodeDownloadService() = default;

bool EpisodeDownloadService::cellularOnlyNow()
{
    // The backend is loaded once per process. Transport medium is asked for first and metering is
    // the fallback; with neither, the link counts as not cellular and downloads go ahead.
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
    // A check that throws counts as not cellular, so a failing query does not hold unfinished
    // downloads back.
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
        // A missing value, or one that is not a JSON boolean, means not allowed.
        const QJsonValue stored = m_deps.preferences->value(QString::fromLatin1(cellularAllowedKey));
        m_cellularAllowed = stored.isBool() && stored.toBool();
    }

    // Without a root no status is set and enqueue refuses, so the rest of the service stays idle.
    if (!m_records.openRoot(m_deps.supportDir))
        return;
    const bool loaded = m_records.load();
    // The statuses go straight into the map and are announced after the loop, so a listener that
    // asks about another episode already gets its answer.
    for (const QString &key : m_records.keys())
        if (m_records.find(key)->done)
            m_statuses.insert(key, EpisodeDownloadStatus::Done);
    bumpRevision();
    for (auto it = m_statuses.cbegin(); it != m_statuses.cend(); ++it)
        Q_EMIT statusChanged(it.key());
    // Both conditions guard the folders: after a failed load, or with a store that does not
    // persist, the records do not tell which folders belong to a download, and the sweep would
    // delete real ones.
    if (loaded && m_records.isPersistent())
        m_records.sweepOrphanDirs();
    autoResume();
}

void EpisodeDownloadService::autoResume()
{
    const QList<EpisodeDownloadRecord> pending = m_records.unfinishedOldestFirst();
    if (pending.isEmpty())
        return;
    // The waiting downloads get no status, so the user can still start one by hand: enqueue finds
    // its record and does not ask about the link.
    if (!m_cellularAllowed && isCellularOnly()) {
        Log::info(u"[Downloads] Cellular-only link: %1 unfinished downloads wait"_s.arg(pending.size()));
        return;
    }
    for (const EpisodeDownloadRecord &r : std::as_const(pending))
        enqueueRecord(r);
}

// --- queries -------------------------------------------------------------------------------

std::optional<EpisodeDownloadStatus> EpisodeDownloadService::statusOf(
    const QString &showId, const QString &rssGuid) const
{
    // None also covers a failed or waiting download whose record still exists.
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
    // Queued and running episodes come first in queue order, since a key stays in m_queuedKeys
    // until its download ends. Those keys are then excluded from the done ones. A failed or
    // waiting download is in neither part.
    QList<EpisodeDownloadRecord> out;
    for (const QString &key : m_queuedKeys)
        if (const EpisodeDownloadRecord *r = m_records.find(key))
            out.append(*r);
    out += m_records.doneNewestFirst(m_queuedKeys);
    return out;
}

qint64 EpisodeDownloadService::totalAudioBytes() const
{
    return m_records.totalAudioBytes();
}

// Matches on the address the feed gave, not the resolved one, and the first finished match
// decides. Not a pure query: when the file is missing it drops the record, its row and its folder.
std::optional<QString> EpisodeDownloadService::localAudioPathForUrl(const QString &audioUrl)
{
    if (!m_records.root() || audioUrl.isEmpty())
        return std::nullopt;
    for (const QString &key : m_records.keys()) {
        const EpisodeDownloadRecord *r = m_records.find(key);
        if (!r->done || r->audioUrl != audioUrl)
            continue;
        const auto path = m_records.audioFile(*r);
        if (path && QFileInfo(*path).isFile())
            return path;
        // The file went away behind our back: forget the download so the episode streams and
        // can be downloaded again.
        Log::warning(u"[Downloads] Cached audio missing on disk; forget download "_s + key);
        const QString gone = key; // the loop's list changes below
        m_records.remove(gone);
        setStatus(gone, std::nullopt);
        bumpRevision();
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> EpisodeDownloadService::localCoverPath(
    const QString &showId, const QString &rssGuid) const
{
    return m_records.coverFile(showId, rssGuid);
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
    // Repeated values send no signal, so callers may set a status without checking it first.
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
    // With 0.50 stored, 0.505 is dropped and 0.52 goes out; 1.0 goes out once, even after 0.995.
    // Lower values are dropped as well, so the bar does not run backwards within a download.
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
    // Signals when there was an entry to remove, so calling it twice is harmless.
    if (m_progress.remove(key))
        Q_EMIT progressChanged(key, 0.0);
}

// --- commands ------------------------------------------------------------------------------

bool EpisodeDownloadService::enqueue(const RssEpisode &episode,
    const std::optional<QString> &fallbackCoverUrl, const QString &showId,
    const std::optional<QString> &showTitle)
{
    if (!m_records.root() || episode.audioUrl.isEmpty() || episode.guid.isEmpty() || showId.isEmpty())
        return false;
    const QString key = keyOf(showId, episode.guid);
    // Any status blocks a second request: queued, downloading or done. A failed or waiting
    // download has none and passes, which is how it is retried.
    if (m_statuses.contains(key))
        return false;
    EpisodeDownloadRecord record;
    if (const EpisodeDownloadRecord *existing = m_records.find(key)) {
        // The stored audio URL and path win over what the feed says now, so the retry works on the
        // same file.
        record = *existing; // an interrupted or failed download: resume it as it was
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
        // Relative to the root, for example "<32 hex digits>/audio.mp3", so the stored row holds
        // no absolute path.
        record.audioPath
            = episodeDirName(showId, episode.guid) + u"/audio"_s + audioExtensionForUrl(episode.audioUrl);
        record.createdAt = now;
        record.updatedAt = now;
        m_records.insert(record);
    }
    try {
        // If this throws, the record stays in memory without a status, and a later enqueue finds
        // it and tries the row again.
        m_records.storeRow(record);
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
    // Must come before pump(), which may set Downloading at once; the other way round Queued would
    // overwrite it.
    setStatus(key, EpisodeDownloadStatus::Queued);
    // Written directly because setProgress would drop a 0.0: it lies below the stored 0.0 plus
    // 0.01.
    m_progress.insert(key, 0.0);
    Q_EMIT progressChanged(key, 0.0);
    auto task = std::make_shared<Task>();
    task->record = record;
    task->key = key;
    m_queue.append(task);
    // Listed before bumpRevision so that a listener calling listEntries already finds the episode.
    m_queuedKeys.append(key);
    bumpRevision();
    pump();
}

void EpisodeDownloadService::pump()
{
    // A limit of 0 or less still runs one task. With a limit of 2 and five queued, two start and
    // three wait for the pump() in runAndRelease.
    while (m_running.size() < std::max(1, m_deps.limits.maxRunning) && !m_queue.isEmpty()) {
        TaskPtr task = m_queue.takeFirst();
        // Added before the start: a QCoro task runs at once up to its first wait and may even
        // finish there, and runAndRelease must then find it in the list to remove it.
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
    // The slot is freed here, after runTask has returned, not when cancel() is called; a cancelled
    // task holds its place until its coroutine ends.
    m_running.removeOne(task);
    pump();
}

QCoro::Task<> EpisodeDownloadService::runTask(TaskPtr task)
{
    QPointer<EpisodeDownloadService> self(this);
    const QString key = task->key;
    std::exception_ptr failure;
    try {
        // A reference into the task, valid across the waits because this coroutine holds its own
        // TaskPtr.
        const EpisodeDownloadRecord &r = task->record;
        const auto folder = m_records.episodeDir(r.showId, r.rssGuid);
        const auto audioFile = m_records.audioFile(r);
        if (!folder || !audioFile)
            throw EpisodeDownloadError(u"No usable audio path"_s);
        // The ownership check follows mkpath, which also succeeds when a link to a folder already
        // sits at that path; nothing may be written through such a link.
        if (!QDir().mkpath(*folder) || !m_records.isOwnFolder(*folder))
            throw EpisodeDownloadError(u"Cannot create the episode folder"_s);
        // A copy of what playback has already fetched saves the transfer; the network is the
        // fallback.
        const bool adopted = co_await tryAdoptPlaybackCache(task, *audioFile);
        if (!self)
            co_return;
        if (!adopted)
            co_await downloadAudio(task, *audioFile);
        // cancel() has already removed the record and the folder, so going on would bring back a
        // download the user dropped.
        if (!self || task->cancelled)
            co_return;
        const QFileInfo audioInfo(*audioFile);
        if (!audioInfo.isFile())
            throw EpisodeDownloadError(u"Audio file missing after the transfer"_s);
        // Taken from the disk, so it holds for an adopted file as well as a transferred one.
        const qint64 audioBytes = audioInfo.size();

        const QString coverUrl = r.coverUrl.value_or(QString());
        const std::optional<QByteArray> coverBytes = co_await m_transfer->downloadCover(task, coverUrl);
        if (!self)
            co_return;
        // The cover is optional: when it is not fetched or cannot be written, copyWith keeps the
        // old coverPath and the download still finishes.
        const std::optional<QString> cover
            = coverBytes ? m_records.writeCover(*folder, *coverBytes) : std::nullopt;
        const std::optional<SubtitleCacheMeta> meta
            = co_await m_subtitles->download(*folder, r.rssGuid, r.showId);
        // The last check before saving. Nothing below waits, so no cancel can slip in between here
        // and the Done status.
        if (!self || task->cancelled)
            co_return;

        // If save() throws, the handler below treats the download as failed, with statuses and
        // progress not yet changed to done.
        const EpisodeDownloadRecord finished
            = r.copyWith(m_clock->now().toUTC(), true, audioBytes, cover, meta);
        // The row first: a record that is done in memory but not in the table would be lost
        // at the next start while the buttons show it as downloaded.
        m_records.save(finished);
        // After the save, so listEntries moves the episode from its queued part to its done part
        // without a gap.
        m_queuedKeys.removeAll(key);
        clearProgress(key);
        setStatus(key, EpisodeDownloadStatus::Done);
        bumpRevision();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Errors of a cancelled task are dropped without a notice, since cancel() has already cleared
    // its state.
    if (!self || task->cancelled)
        co_return;
    Log::warning(u"[Downloads] Episode download failed "_s + key + u": "_s + ErrorText::of(failure));
    bool writeFailed = false;
    // Rethrown to sort by type: a write error ends the download for good, while anything else
    // leaves it to be resumed.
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
    // Record, row and folder stay. With the status gone, enqueue accepts the episode again, and
    // autoResume picks it up at the next start.
    setStatus(key, std::nullopt);
    clearProgress(key);
    m_queuedKeys.removeAll(key);
    bumpRevision();
    Q_EMIT failureNoticeRequested(task->record.title, u"download.failed"_s);
}

// True when the audio file is in place. A missing cache file, a standard exception from the lookup
// or a failed copy gives false, and runTask then downloads.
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
    // Time passes during the lookup, so the service, the cancel flag and the cached file are all
    // checked after it.
    if (!self || task->cancelled || !cached || !QFileInfo(*cached).isFile())
        co_return false;
    QString error;
    if (!DownloadFiles::copyReplacing(*cached, audioFile, &error)) {
        Log::warning(u"[Downloads] Adopt playback cache failed; fall back to download: "_s + error);
        co_return false;
    }
    // No transfer reports progress in this case, so the bar is set to its end here.
    setProgress(task->key, 1.0);
    co_return true;
}

QCoro::Task<> EpisodeDownloadService::downloadAudio(TaskPtr task, QString audioFile)
{
    QPointer<EpisodeDownloadService> self(this);
    QString url = task->record.audioUrl;
    // The resolved address is used for this transfer alone. The record keeps the feed's URL, which
    // localAudioPathForUrl compares with.
    if (m_deps.resolveAudioUrl) {
        url = co_await m_deps.resolveAudioUrl(url);
        if (!self)
            co_return;
    }
    const QString key = task->key;
    const std::optional<qint64> durationMs = task->record.durationMs;
    // The key is captured by value, as the callback is called while the transfer runs.
    const EpisodeFileTransfer::Progress progress = [this, key](double value) { setProgress(key, value); };
    co_await m_transfer->downloadAudio(task, url, audioFile, durationMs, progress);
}

void EpisodeDownloadService::cancel(const QString &showId, const QString &rssGuid)
{
    const QString key = keyOf(showId, rssGuid);
    // An unknown episode and a finished one are both left alone; deleteDownload handles the
    // finished ones.
    const auto status = m_statuses.value(key, EpisodeDownloadStatus::Done);
    if (!m_statuses.contains(key) || status == EpisodeDownloadStatus::Done)
        return;
    // Waiting tasks leave the queue at once so pump() cannot start them. Running ones are told to
    // stop below and leave m_running through runAndRelease.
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
    // The record goes first, so a listener woken by the signals below no longer finds it.
    m_records.remove(key);
    setStatus(key, std::nullopt);
    clearProgress(key);
    m_queuedKeys.removeAll(key);
    bumpRevision();
    // Starts something if a slot is already free; a running task that was just cancelled frees its
    // own slot later, in runAndRelease.
    pump();
}

bool EpisodeDownloadService::wipeAll()
{
    // Copies, because a running task that ends inside cancel() changes m_running, and its pump()
    // may take from m_queue. Waiting tasks are cancelled first so that one started that way
    // already carries its flag.
    const QList<TaskPtr> waiting = m_queue;
    const QList<TaskPtr> running = m_running;
    for (const TaskPtr &t : waiting)
        t->cancel();
    for (const TaskPtr &t : running)
        t->cancel();
    m_queue.clear();
    m_queuedKeys.clear();
    // The keys are copied and the map emptied before any signal, so a listener sees the whole wipe
    // and not a half-cleared state.
    const QList<QString> keys = m_statuses.keys();
    m_statuses.clear();
    for (const QString &key : keys)
        Q_EMIT statusChanged(key);
    const QList<QString> progressKeys = m_progress.keys();
    m_progress.clear();
    for (const QString &key : progressKeys)
        Q_EMIT progressChanged(key, 0.0);
    // After the cancels, so that no task goes on working towards a record being wiped. False means
    // the table or the folder could not be cleared; statuses and queue are empty either way.
    const bool ok = m_records.wipe();
    bumpRevision();
    return ok;
}

void EpisodeDownloadService::setCellularAllowed(bool allowed)
{
    // The signal depends on a change, while the preference is written on each call. Waiting
    // downloads are not started from here; autoResume reads the flag at start-up.
    if (m_cellularAllowed != allowed) {
        m_cellularAllowed = allowed;
        Q_EMIT cellularAllowedChanged();
    }
    if (m_deps.preferences)
        m_deps.preferences->setValue(QString::fromLatin1(cellularAllowedKey), allowed);
}

// --- the subtitle side ---------------------------------------------------------------------

QCoro::Task<QList<EpisodeTranscriptStatus>> EpisodeDownloadService::fetchStatusesLocalAware(
    QList<TranscriptRef> refs)
{
    // This and the calls after it hand over to the subtitle package, which works on the same
    // m_records. They are not coroutines themselves and return the package's task as it is.
    return m_subtitles->fetchStatusesLocalAware(std::move(refs));
}

QCoro::Task<LoadedSubtitles> EpisodeDownloadService::loadSentencesLocalAware(
    QString transcriptUrl, std::optional<QString> translationUrl, QStringList translationFallbackUrls)
{
    return m_subtitles->loadSentencesLocalAware(
        std::move(transcriptUrl), std::move(translationUrl), std::move(translationFallbackUrls));
}

QCoro::Task<std::optional<QByteArray>> EpisodeDownloadService::loadFingerprintLocalAware(QString urlOrPath)
{
    return m_subtitles->loadFingerprintLocalAware(std::move(urlOrPath));
}

QCoro::Task<QList<SubtitleCorrection>> EpisodeDownloadService::loadCorrectionsLocalAware(
    QString showId, QString rssGuid)
{
    return m_subtitles->loadCorrectionsLocalAware(std::move(showId), std::move(rssGuid));
}

bool EpisodeDownloadService::maybeBackfillSubtitles(const EpisodeTranscriptStatus &status)
{
    // A record changed by the package comes back through recordUpdated, which advances the
    // revision.
    return m_subtitles->maybeBackfill(status);
}
