/*
 * Wraps the dictionary store with a status, progress and size that other objects can watch, and
 * merges two kinds of rows into one lookup result. Lookups answer only while the status is Ready;
 * refreshStatus() or a finished download sets it, so a file already on disk is not used before one
 * of them has run. A download moves the status to Downloading, awaits the store, then sets the
 * status from the result. The three setters emit their signal just when the value really changes.
 */
#include "services/dict/local_dict_service.h"

#include "services/logger/log.h"

#include <QPointer>

using namespace Qt::StringLiterals;

LocalDictService::LocalDictService(
    LocalDictStoreImpl::Options storeOptions, QUrl downloadHost, QObject *parent)
    : QObject(parent)
    , m_store(std::move(storeOptions))
    , m_host(std::move(downloadHost))
{ }

LocalDictService::~LocalDictService() = default; // the store cancels and closes

QUrl LocalDictService::archiveUrl(const QUrl &host)
{
    // Trailing slashes go because archivePath brings its own leading one: a host path of
    // "/mirror//" is cut to "/mirror" before the join, and "/" becomes empty.
    QUrl url = host;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QLatin1StringView(archivePath));
    return url;
}

QUrl LocalDictService::sidecarUrl(const QUrl &host)
{
    QUrl url = archiveUrl(host);
    url.setPath(url.path() + u".sha256"_s);
    return url;
}

void LocalDictService::onInit()
{
    refreshStatus();
}

void LocalDictService::refreshStatus()
{
    if (m_store.exists()) {
        // The size is set before the status, so a slot on statusChanged already reads the size
        // that belongs to the new status.
        setSize(m_store.sizeBytes());
        setStatus(LocalDictStatus::Ready);
    } else if (m_status != LocalDictStatus::Downloading) {
        setSize(std::nullopt);
        setStatus(LocalDictStatus::NotDownloaded);
    }
}

void LocalDictService::setStatus(LocalDictStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void LocalDictService::setProgress(double progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

void LocalDictService::setSize(std::optional<qint64> size)
{
    // The optionals are compared, so going from absent to 0 bytes emits the signal although the
    // property reads 0 in both cases.
    if (size == m_size)
        return;
    m_size = size;
    Q_EMIT sizeChanged();
}

std::optional<DictEntry> LocalDictService::lookupGlimra(const QString &word)
{
    const std::optional<LocalGlimraRow> row = m_store.lookupGlimra(word);
    if (!row)
        return std::nullopt;
    return mapGlimraRow(*row);
}

std::optional<DictEntry> LocalDictService::lookup(const QString &word, bool enhanced, bool exact)
{
    // While a download has the status at Downloading, this also keeps a lookup from reopening the
    // file the store closed for the swap.
    if (m_status != LocalDictStatus::Ready)
        return std::nullopt;
    // A row that does not read must not hide another row of the word that does: it is passed
    // over, and its failure is passed on only when no other row answers.
    std::exception_ptr unreadable;
    const auto passedOver = [&word](const std::exception &e) {
        Log::warning(
            u"[LocalDict] Unreadable row passed over word="_s + word + u": "_s + QString::fromUtf8(e.what()));
    };
    try {
        if (enhanced) {
            try {
                if (auto glimra = lookupGlimra(word))
                    return glimra;
            } catch (const LocalDictRowError &) {
                // Kept rather than logged, because the next query decides its fate: a warning if
                // the other row answers, the thrown error if none does.
                unreadable = std::current_exception();
            }
        }
        const std::optional<LocalDictRow> row = m_store.lookup(word);
        if (!row) {
            if (unreadable)
                std::rethrow_exception(unreadable);
            return std::nullopt;
        }
        if (unreadable) {
            try {
                // An exception_ptr cannot be read directly; throwing it again gives access to its
                // message.
                std::rethrow_exception(unreadable);
            } catch (const LocalDictRowError &e) {
                passedOver(e);
            }
        }
        DictEntry entry = mapRow(*row);
        // An inflected form answers with the Glimra entry of its base form.
        if (enhanced && !exact && entry.baseForm && entry.baseForm->toLower() != row->word.toLower()) {
            // For "went" with base form "go" this asks for "go". A base form equal to the word
            // itself is skipped above, since that lookup has already been made.
            try {
                if (auto glimra = lookupGlimra(*entry.baseForm))
                    return glimra;
            } catch (const LocalDictRowError &e) {
                passedOver(e);
            }
        }
        return entry;
    } catch (const std::exception &e) {
        Log::warning(
            u"[LocalDict] Local dict lookup failed word="_s + word + u": "_s + QString::fromUtf8(e.what()));
        // A bare throw keeps the exception's own type for the caller.
        throw;
    }
}

QList<DictSense> LocalDictService::parseSenses(const QString &translation)
{
    return LocalDictRows::parseSenses(translation);
}

DictEntry LocalDictService::mapRow(const LocalDictRow &row)
{
    return LocalDictRows::entry(row);
}

DictEntry LocalDictService::mapGlimraRow(const LocalGlimraRow &row)
{
    return LocalDictRows::glimraEntry(row);
}

QCoro::Task<LocalDictDownloadOutcome> LocalDictService::download()
{
    if (m_status == LocalDictStatus::Downloading)
        co_return LocalDictDownloadOutcome::AlreadyRunning;
    // Set before the first suspension, so a second call made while this one waits is refused
    // above.
    setStatus(LocalDictStatus::Downloading);
    setProgress(0);
    QPointer<LocalDictService> self(this);
    const std::function<void(double)> progress = [self](double value) {
        if (self)
            self->setProgress(value);
    };
    // How the download ended is only recorded at first: the service may have been destroyed during
    // the wait, and no member may be touched until `self` is checked.
    std::exception_ptr error;
    bool cancelled = false;
    try {
        const QUrl archive = archiveUrl(m_host);
        const QUrl sidecar = sidecarUrl(m_host);
        co_await m_store.download(archive, progress, sidecar);
    } catch (const LocalDictCancelled &) {
        cancelled = true;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return LocalDictDownloadOutcome::Cancelled;
    if (!error && !cancelled) {
        setSize(m_store.sizeBytes());
        setStatus(LocalDictStatus::Ready);
        Log::info(u"[LocalDict] Local dict downloaded, size="_s + QString::number(m_size.value_or(0)));
        co_return LocalDictDownloadOutcome::Installed;
    }
    if (cancelled) {
        Log::info(u"[LocalDict] Local dict download cancelled"_s);
    } else {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            Log::warning(u"[LocalDict] Local dict download failed: "_s + QString::fromUtf8(e.what()));
        } catch (...) {
            Log::warning(u"[LocalDict] Local dict download failed"_s);
        }
    }
    // A failed download keeps the installed file, so the status follows what is on disk.
    const bool installed = m_store.exists();
    // Example: a cancelled update over an installed dictionary returns Cancelled, yet the status
    // goes back to Ready with the old file's size.
    setSize(installed ? m_store.sizeBytes() : std::nullopt);
    setStatus(installed ? LocalDictStatus::Ready : LocalDictStatus::NotDownloaded);
    co_return cancelled ? LocalDictDownloadOutcome::Cancelled : LocalDictDownloadOutcome::Failed;
}

void LocalDictService::cancelDownload()
{
    // The status is left alone here; download() sets it once its awaited work has ended.
    if (m_status == LocalDictStatus::Downloading)
        m_store.cancelDownload();
}

void LocalDictService::remove()
{
    m_store.remove();
    setStatus(LocalDictStatus::NotDownloaded);
    setSize(std::nullopt);
}
