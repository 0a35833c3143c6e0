// FileMdictStore's import: picked files or one ZIP into a new version folder, identified, read back
// and only then committed to the catalog. Reads, writes and hashing run in workers, one chunk per
// step, so the event loop stays free and a cancel is seen between chunks.
#include "services/api/serial_queue.h"
#include "services/dict/mdict/mdict_lookup.h"
#include "services/dict/mdict/mdict_store.h"
#include "services/logger/log.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <limits>

#include <cryptopp/sha.h>

using namespace Qt::StringLiterals;

namespace {

// Matches the suffix without regard to case, so "Oxford.MDX" counts as an .mdx; the argument
// carries its own dot.
bool hasExtension(const QString &name, QStringView extension)
{
    return name.endsWith(extension, Qt::CaseInsensitive);
}

// The dot is part of the result: "Oxford.MDX" gives ".mdx". A name without a dot gives an empty
// string, which importFiles refuses because it is in its list of accepted kinds nowhere.
QString lowerExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// Microseconds since the epoch, "-", and a number from the system's secure random source.
QString newVersionName()
{
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return QString::number(now.count()) + u'-' + QString::number(QRandomGenerator::system()->generate());
}

// Every target is a plain name directly inside the version folder.
QString targetIn(const QString &folder, const QString &name)
{
    // Empty names and both kinds of separator are refused, then the target's parent is compared
    // with the folder. Both sides are absolute paths compared as text, and symbolic links are not
    // resolved.
    const QString target = QDir(folder).filePath(name);
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\')
        || QFileInfo(target).absolutePath() != QFileInfo(folder).absoluteFilePath())
        throw MdictFileError(u"Refusing to write outside the version folder: "_s + name);
    return target;
}

// A negative `available` means the free space is unknown and lets the import go on. An exact fit
// passes: 100 bytes needed with 100 available is accepted, with 99 available it throws.
void ensureFreeSpace(qint64 available, qint64 needed)
{
    if (available >= 0 && needed > available) {
        Log::warning(
            u"[MDict] not enough free space: %1 bytes needed, %2 available"_s.arg(needed).arg(available));
        throw MdictImportException(u"mdict.noSpace"_s);
    }
}

// The .mdx's SHA-256 as it is written (Crypto++ uses the processor's SHA instructions: several
// times faster than QCryptographicHash here).
class Sha256 {
public:
    void add(QByteArrayView data)
    {
        m_hash.Update(reinterpret_cast<const CryptoPP::byte *>(data.data()), size_t(data.size()));
    }
    // Final also resets the Crypto++ object, so this can be called once per file: a second call
    // would return the digest of empty input.
    QString hex()
    {
        QByteArray digest(CryptoPP::SHA256::DIGESTSIZE, Qt::Uninitialized);
        m_hash.Final(reinterpret_cast<CryptoPP::byte *>(digest.data()));
        return QString::fromLatin1(digest.toHex());
    }

private:
    CryptoPP::SHA256 m_hash;
};

// One file copied chunk by chunk; at most the length measured when the import started.
class FileCopy {
public:
    // Nothing is opened here. Both files are opened, used and closed by open(), step() and
    // finish(), which copyFile runs in workers strictly one after the other, so the members need
    // no lock.
    FileCopy(QString source, QString target, qint64 expected, bool sha256)
        : m_in(std::move(source))
        , m_out(std::move(target))
        , m_expected(expected)
        , m_hash(sha256 ? std::make_unique<Sha256>() : nullptr)
    { }
    void open()
    {
        if (!QFileInfo(m_in.fileName()).isFile() || !m_in.open(QIODevice::ReadOnly))
            throw MdictFileError(u"Cannot read "_s + QFileInfo(m_in.fileName()).fileName());
        // NewOnly makes the open fail when the target already exists, so a copy cannot overwrite
        // another file of the new version.
        if (!m_out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw MdictFileError(u"Cannot create "_s + QFileInfo(m_out.fileName()).fileName());
    }
    // Copies one chunk and returns its size, or 0 at the end of the source. The caller repeats it
    // until 0 and then calls finish(), which makes the final length check.
    qint64 step()
    {
        const QByteArray chunk = m_in.read(MdictZip::kChunk);
        // An empty read means either the end of the file or a read error. atEnd() tells them
        // apart; without it a failing disk would look like a short but complete file.
        if (chunk.isEmpty()) {
            if (!m_in.atEnd())
                throw MdictFileError(u"Cannot read "_s + QFileInfo(m_in.fileName()).fileName());
            return 0;
        }
        // A source that has grown is caught before the surplus is written. With 100 bytes expected
        // and 90 copied, a chunk of 20 throws and the target stays at 90. This also keeps the copy
        // within the size the free-space check was made for.
        if (m_copied + chunk.size() > m_expected)
            throw MdictFileError(
                u"File changed during the import: "_s + QFileInfo(m_in.fileName()).fileName());
        // Flushing each chunk makes a full disk show up in this step instead of at the end. The
        // hash and the count move on only after the write has succeeded.
        if (m_out.write(chunk) != chunk.size() || !m_out.flush())
            throw MdictFileError(u"Cannot write "_s + QFileInfo(m_out.fileName()).fileName());
        if (m_hash)
            m_hash->add(chunk);
        m_copied += chunk.size();
        return chunk.size();
    }
    void finish()
    {
        m_in.close();
        // The flush result is taken before close(), because close() does not report a failed
        // flush.
        const bool flushed = m_out.flush();
        m_out.close();
        if (!flushed)
            throw MdictFileError(u"Cannot write "_s + QFileInfo(m_out.fileName()).fileName());
        // step() catches a source that grew; this catches one that shrank, for example 80 bytes
        // copied where 100 were measured.
        if (m_copied != m_expected)
            throw MdictFileError(
                u"File changed during the import: "_s + QFileInfo(m_in.fileName()).fileName());
    }

    QString sha256Hex() { return m_hash ? m_hash->hex() : QString(); }

private:
    QFile m_in;
    QFile m_out;
    qint64 m_expected;
    qint64 m_copied = 0;
    std::unique_ptr<Sha256> m_hash;
};

// With `sha256`, the hex SHA-256 of the copied bytes, hashed as they are written.
QCoro::Task<QString> copyFile(QString source, QString target, qint64 expected,
    std::function<void()> checkCancelled, std::function<void(qint64)> onBytes, bool sha256)
{
    // Each worker lambda holds its own reference, so the open files outlive this coroutine if it
    // is destroyed while a step is still running.
    auto copy = std::make_shared<FileCopy>(source, target, expected, sha256);
    // Each future is a named local: GCC 12 destroys a lambda temporary of a co_await operand twice.
    QFuture<void> opened = QtConcurrent::run([copy] { copy->open(); });
    co_await opened;
    for (;;) {
        // The cancel check and onBytes run between steps on the coroutine's side, not in the
        // worker, so the counters that onBytes changes need no lock. A cancel waits for at most
        // the chunk in progress.
        checkCancelled();
        QFuture<qint64> stepped = QtConcurrent::run([copy] { return copy->step(); });
        const qint64 n = co_await stepped;
        if (n == 0)
            break;
        onBytes(n);
    }
    QFuture<void> finished = QtConcurrent::run([copy] { copy->finish(); });
    co_await finished;
    // Read only after finish() has confirmed the length, so a digest belongs to a complete file.
    // Without `sha256` the result is an empty string.
    co_return copy->sha256Hex();
}

// The callback keeps a copy of the first entry's position and returns false, since one entry is
// enough. The result stays empty when the reader reports no entry; validate refuses that for the
// .mdx and accepts it for an .mdd.
std::optional<RecordOffsetInfo> firstRecord(const Quillmark &reader)
{
    std::optional<RecordOffsetInfo> first;
    reader.readWithOffset([&first](QStringView, const RecordOffsetInfo &info) {
        first = info;
        return false;
    });
    return first;
}

} // namespace

// Lists the archive in a worker while a timer on this side asks checkCancelled every `pollMs`.
// Whichever comes first, the finished listing or a cancel, sets `done` and ends the wait. With an
// empty checkCancelled there is no timer and the listing is simply awaited.
QCoro::Task<QList<MdictZip::Entry>> FileMdictStore::zipEntries(
    QString zipPath, std::function<void()> checkCancelled, int pollMs)
{
    // The worker sees a cancel through `stop`; the check itself runs here, on the caller's thread.
    auto stop = std::make_shared<std::atomic_bool>(false);
    QFuture<QList<MdictZip::Entry>> listed
        = QtConcurrent::run([zipPath, stop] { return MdictZip::dictionaryEntries(zipPath, stop.get()); });
    if (checkCancelled) {
        auto done = std::make_shared<AsyncEvent>();
        QFutureWatcher<QList<MdictZip::Entry>> watcher;
        // Connected before setFuture, so the signal of a listing that has already finished is not
        // missed.
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &watcher, [done] { done->set(); });
        watcher.setFuture(listed);
        QTimer poll;
        std::exception_ptr cancelled;
        // checkCancelled reports a cancel by throwing, and an exception must not leave a Qt slot.
        // It is therefore stored here and thrown again by the coroutine once it has woken up.
        QObject::connect(&poll, &QTimer::timeout, &poll, [&cancelled, &checkCancelled, done, stop] {
            try {
                checkCancelled();
            } catch (...) {
                cancelled = std::current_exception();
                stop->store(true);
                done->set();
            }
        });
        poll.start(pollMs);
        co_await *done;
        poll.stop();
        if (cancelled) {
            // The worker ends at its next check and drops its result.
            std::rethrow_exception(cancelled);
        }
    }
    // On the polled path the future has already finished, so this only fetches the list or throws
    // what the worker threw.
    co_return co_await listed;
}

// Follows the same open, step and finish sequence as copyFile, with the extractor in place of the
// source file. The digest is fed from inside the worker through `onData` and read here only after
// finish() has been awaited. Without `sha256` the result is an empty string.
QCoro::Task<QString> FileMdictStore::extractZipEntry(QString zipPath, MdictZip::Entry entry,
    QString targetPath, std::function<void()> checkCancelled, std::function<void(qint64)> onBytes,
    bool sha256)
{
    // The steps never overlap: each one is awaited before the next starts.
    const auto hash = sha256 ? std::make_shared<Sha256>() : nullptr;
    std::function<void(QByteArrayView)> onData;
    if (hash)
        onData = [hash](QByteArrayView chunk) { hash->add(chunk); };
    auto extractor = std::make_shared<MdictZip::Extractor>(zipPath, entry, targetPath, onData);
    QFuture<void> opened = QtConcurrent::run([extractor] { extractor->open(); });
    co_await opened;
    for (;;) {
        checkCancelled();
        QFuture<qint64> stepped = QtConcurrent::run([extractor] { return extractor->step(); });
        const qint64 n = co_await stepped;
        if (n == 0)
            break;
        onBytes(n);
    }
    QFuture<void> finished = QtConcurrent::run([extractor] { extractor->finish(); });
    co_await finished;
    co_return hash ? hash->hex() : QString();
}

// Returns -1 when the volume cannot be determined. ensureFreeSpace and the link download both take
// a negative value as "no known limit". A function set in the import limits takes the place of the
// real measurement.
qint64 FileMdictStore::freeSpace(const QString &path) const
{
    if (m_importLimits.freeSpace)
        return m_importLimits.freeSpace(path);
    const QStorageInfo storage(path);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

QCoro::Task<FileMdictStore::Validated> FileMdictStore::validate(
    QString folder, QString mdx, QStringList names, std::function<void()> checkCancelled, OnProgress report)
{
    QPointer<FileMdictStore> self(this);
    checkCancelled();
    report(0.82, u"mdict.validating"_s);
    // The reader stays open and cached: the first lookups reuse it.
    const QFuture<std::shared_ptr<Quillmark>> opening = readerAt(QDir(folder).filePath(mdx));
    const std::shared_ptr<Quillmark> reader = co_await opening;
    // The store may have been destroyed while this was suspended, so `self` is tested after each
    // wait before a member is used again.
    if (!self)
        throw MdictImportCancelled();
    const std::optional<RecordOffsetInfo> first = firstRecord(*reader);
    if (!first)
        throw QuillmarkError(u"Dictionary has no records"_s);
    reader->readOneMdx(*first);

    Validated result;
    // The title can come out empty, when the header has none or it holds nothing but markup;
    // importFiles then falls back to the file name.
    result.title
        = MdictLookup::plainText(MdictLookup::attributeValue(reader->header().value(u"Title"_s))).trimmed();
    // The flag needs both markers within one entry, and one of the three words is enough. A word
    // the dictionary lacks is skipped and does not count against it.
    for (const QString key : { u"apple"_s, u"book"_s, u"run"_s }) {
        const std::optional<RecordOffsetInfo> info = reader->locate(key);
        if (!info)
            continue;
        const QString text = reader->readOneMdx(*info);
        if (text.contains(u"o-def-eng"_s) && text.contains(u"o-def-simp"_s)) {
            result.oxford = true;
            break;
        }
    }

    QStringList resources;
    for (const QString &name : std::as_const(names))
        if (hasExtension(name, u".mdd"))
            resources.append(name);
    for (qsizetype k = 0; k < resources.size(); ++k) {
        checkCancelled();
        const QString path = QDir(folder).filePath(resources[k]);
        const QFuture<std::shared_ptr<Quillmark>> resourceOpening = readerAt(path);
        const std::shared_ptr<Quillmark> resource = co_await resourceOpening;
        if (!self)
            throw MdictImportCancelled();
        // An .mdd without entries is accepted, unlike an .mdx. For others the record's content is
        // dropped; the read is made only to see that it succeeds.
        if (const std::optional<RecordOffsetInfo> one = firstRecord(*resource))
            resource->readOneMdd(*one);
        // Resource readers are closed again one by one, so validating a dictionary of many volumes
        // does not leave them all open.
        closePath(path);
        // Copying ends at 0.8 and validation starts at 0.82, so the bar does not run backwards.
        // With two resources the steps report 0.92 and 0.99; 1.0 is left for the committed import.
        report(0.85 + 0.14 * double(k + 1) / double(resources.size()), u"mdict.validating"_s);
    }
    checkCancelled();
    co_return result;
}

// Undoes an import that was not committed. Readers below the folder are closed first, since
// validate may have left the .mdx open. A failed removal is only logged, because this runs while
// the import's own exception is on its way to the caller.
void FileMdictStore::rollback(const QString &folder)
{
    // The trailing slash keeps a folder from matching a longer sibling: without it "17-5" would
    // also close the readers of "17-52".
    const QString prefix = folder + u'/';
    // keys() returns a separate list, so closePath can change m_readers while the loop runs.
    for (const QString &path : m_readers.keys())
        if (path.startsWith(prefix))
            closePath(path);
    if (QFileInfo(folder).isDir() && !QDir(folder).removeRecursively())
        Log::warning(
            u"[MDict] could not remove the failed import's folder "_s + QFileInfo(folder).fileName());
    if (m_importFolder == folder)
        m_importFolder.clear();
}

// Works in stages: check the names, create a folder, fill it, find the id, validate, and save the
// catalog. Up to save the catalog is unchanged, and a failure after the folder exists goes through
// rollback. With `supplement` the picked files are resources for an existing bundle, whose other
// files are copied along so that the new folder is complete.
QCoro::Task<MdictBundle> FileMdictStore::importFiles(QList<MdictPickedFile> files,
    ConfirmReplace confirmReplace, IsCancelled isCancelled, OnProgress onProgress,
    std::optional<MdictBundle> supplement)
{
    QPointer<FileMdictStore> self(this);
    // A destroyed store counts as cancelled. Throwing instead of returning a flag lets the helpers
    // that are handed this function unwind without checks of their own.
    const std::function<void()> checkCancelled = [self, isCancelled] {
        if (!self || (isCancelled && isCancelled()))
            throw MdictImportCancelled();
    };
    const OnProgress report = [onProgress](double fraction, const QString &key) {
        if (onProgress)
            onProgress(fraction, key);
    };

    if (files.isEmpty())
        throw MdictImportCancelled();
    const bool zipMode = std::any_of(
        files.cbegin(), files.cend(), [](const MdictPickedFile &f) { return hasExtension(f.name, u".zip"); });
    if (zipMode && (files.size() != 1 || supplement))
        throw MdictImportException(u"mdict.zipAlone"_s);

    // The names the new version holds, in order, and where each comes from. Each is stored under
    // a name the catalog reads back (storedFileName); the .mdx's own name stays the title's
    // fallback.
    QList<MdictZip::Entry> entries;
    QStringList names;
    QList<QPair<QString, QString>> selection; // name, source path (files mode)
    QSet<QString> taken; // stored names, lower-cased
    QString originalMdx;
    if (zipMode) {
        QCoro::Task<QList<MdictZip::Entry>> listing = zipEntries(files.first().path, checkCancelled);
        entries = co_await std::move(listing);
        if (!self)
            throw MdictImportCancelled();
        for (MdictZip::Entry &e : entries) {
            // From here on the entry goes by its stored name, which the later comparison with
            // `mdx` and the target path rely on. Duplicates are looked for after the conversion
            // and in lower case, so "A.css" and "a.css" collide.
            const QString stored = storedFileName(e.baseName);
            if (stored.isEmpty())
                throw MdictImportException(u"mdict.zipInvalid"_s);
            if (hasExtension(stored, u".mdx"))
                originalMdx = e.baseName;
            e.baseName = stored;
            if (taken.contains(stored.toLower()))
                throw MdictImportException(u"mdict.zipDuplicateName"_s, { { u"name"_s, stored } });
            taken.insert(stored.toLower());
            names.append(stored);
        }
    } else {
        static const QStringList kinds { u".mdx"_s, u".mdd"_s, u".css"_s };
        for (const MdictPickedFile &file : std::as_const(files)) {
            // The name comes from the last part of the path, not from file.name. Two files of the
            // same name picked from different folders are refused as a duplicate.
            const QString picked = file.path.section(u'/', -1);
            const QString name = storedFileName(picked);
            if (name.isEmpty() || taken.contains(name.toLower()) || !kinds.contains(lowerExtension(name)))
                throw MdictImportException(u"mdict.invalidFiles"_s);
            if (hasExtension(name, u".mdx"))
                originalMdx = picked;
            taken.insert(name.toLower());
            names.append(name);
            selection.append({ name, file.path });
        }
    }

    QStringList mdxNames;
    for (const QString &name : std::as_const(names))
        if (hasExtension(name, u".mdx"))
            mdxNames.append(name);
    if (zipMode && mdxNames.size() != 1)
        throw MdictImportException(u"mdict.zipOneMdx"_s);
    // A new import needs exactly one .mdx; a supplement must bring none, because the bundle's own
    // .mdx stays in use.
    if ((!supplement && mdxNames.size() != 1) || (supplement && !mdxNames.isEmpty()))
        throw MdictImportException(u"mdict.oneMdx"_s);

    // The bundle given resources, as the catalog now has it.
    std::optional<MdictBundle> base = supplement;
    if (supplement)
        for (const MdictBundle &b : std::as_const(m_catalog))
            if (b.id == supplement->id)
                base = b;
    const QString mdx = base ? base->mdx : mdxNames.first();
    const QString stem = mdx.left(mdx.lastIndexOf(u'.'));
    // For "Oxford.mdx" this takes "Oxford.mdd", "oxford.1.mdd" and "Oxford_02.mdd", but not
    // "Oxford2.mdd" or "Oxford extra.mdd". The stem is escaped, so a dot or bracket in it stands
    // for itself.
    const QRegularExpression volume(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(stem) + u"(?:[._-][0-9]+)?\\.mdd"_s),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString &name : std::as_const(names))
        if (hasExtension(name, u".mdd") && !volume.match(name).hasMatch())
            throw MdictImportException(u"mdict.unmatchedResource"_s);

    const QString rootPath = root();
    const QString directory = newVersionName();
    // mkdir also fails when the folder already exists, so two versions cannot end up sharing one.
    if (!QDir(rootPath).mkdir(directory))
        throw MdictFileError(u"Cannot create the version folder"_s);
    const QString folder = QDir(rootPath).filePath(directory);
    m_importFolder = folder;

    MdictBundle bundle;
    std::optional<MdictBundle> replaced;
    try {
        qint64 total = 0;
        QString id;
        if (zipMode) {
            // Declared sizes are the archive's word: summed without overflow and bounded before a
            // byte is written (the extractor holds each entry to its declared size).
            const qint64 cap = m_importLimits.maxZipExpansion;
            for (const MdictZip::Entry &e : std::as_const(entries)) {
                // Written as a subtraction so that the sum cannot overflow; `total` never passes
                // the cap. With a cap of 100 and 70 already counted, an entry of 40 is more than
                // the remaining 30 and ends the import.
                if (e.uncompressedSize > cap - total)
                    throw MdictImportException(u"mdict.zipTooLarge"_s);
                total += e.uncompressedSize;
            }
            ensureFreeSpace(freeSpace(folder), total);
            const QString zipPath = files.first().path;
            qint64 extracted = 0;
            // One counter serves all entries, so the fraction covers the whole archive. An archive
            // whose declared sizes add up to 0 reports 0 instead of dividing by it.
            const std::function<void(qint64)> onBytes = [&](qint64 n) {
                extracted += n;
                report(total > 0 ? 0.8 * double(extracted) / double(total) : 0.0, u"mdict.extracting"_s);
            };
            // The search finds an entry for certain: a ZIP import has no base, so `mdx` was taken
            // from these same entries. It is extracted first so that a dictionary already in the
            // catalog is recognised before the resources are unpacked.
            const auto mdxEntry = std::find_if(entries.cbegin(), entries.cend(),
                [&](const MdictZip::Entry &e) { return e.baseName == mdx; });
            // The .mdx is hashed as it is written: its SHA-256 is the new id.
            QCoro::Task<QString> first
                = extractZipEntry(zipPath, *mdxEntry, targetIn(folder, mdx), checkCancelled, onBytes, true);
            id = co_await std::move(first);
            checkCancelled();
            for (qsizetype i = m_catalog.size() - 1; i >= 0; --i)
                if (m_catalog[i].id == id || m_catalog[i].mdx.compare(mdx, Qt::CaseInsensitive) == 0)
                    throw MdictImportException(u"mdict.zipExists"_s, { { u"name"_s, m_catalog[i].name } });
            for (const MdictZip::Entry &e : std::as_const(entries)) {
                if (e.baseName == mdx)
                    continue;
                QCoro::Task<QString> next
                    = extractZipEntry(zipPath, e, targetIn(folder, e.baseName), checkCancelled, onBytes);
                co_await std::move(next);
            }
        } else {
            if (base) {
                const QDir current(QDir(rootPath).filePath(base->directory));
                if (!isVersionFolderName(base->directory))
                    throw MdictFileError(u"The bundle's folder is not in the root"_s);
                // A picked file takes the place of the bundle's file of the same name. The
                // bundle's remaining files, its .mdx among them, are copied from the current
                // folder.
                for (const QString &name : std::as_const(base->files))
                    if (!names.contains(name)) {
                        names.append(name);
                        selection.append({ name, current.filePath(name) });
                    }
            }
            // Runs parallel to `selection`, index by index. Each size is also the exact length
            // that FileCopy later insists on.
            QList<qint64> sizes;
            for (const auto &[name, source] : std::as_const(selection)) {
                const QFileInfo info(source);
                if (!info.isFile())
                    throw MdictFileError(u"Cannot read "_s + name);
                sizes.append(info.size());
                if (info.size() > std::numeric_limits<qint64>::max() - total)
                    throw MdictImportException(u"mdict.noSpace"_s);
                total += info.size();
            }
            ensureFreeSpace(freeSpace(folder), total);
            qint64 copied = 0;
            const std::function<void(qint64)> onBytes = [&](qint64 n) {
                copied += n;
                report(total > 0 ? 0.8 * double(copied) / double(total) : 0.0, u"mdict.copying"_s);
            };
            // The .mdx is hashed as it is copied: its SHA-256 identifies the dictionary.
            QString hash;
            for (qsizetype i = 0; i < selection.size(); ++i) {
                checkCancelled();
                const bool isMdx = selection[i].first == mdx;
                QCoro::Task<QString> copying = copyFile(selection[i].second,
                    targetIn(folder, selection[i].first), sizes[i], checkCancelled, onBytes, isMdx);
                const QString digest = co_await std::move(copying);
                if (isMdx)
                    hash = digest;
            }
            checkCancelled();
            std::optional<MdictBundle> found;
            for (qsizetype i = m_catalog.size() - 1; i >= 0 && !found; --i)
                if (m_catalog[i].id == hash || m_catalog[i].mdx.compare(mdx, Qt::CaseInsensitive) == 0)
                    found = m_catalog[i];
            // Only a plain import asks; a supplement already names its bundle. Without a callback
            // the answer counts as no, which ends the import as cancelled.
            if (found && !base) {
                bool confirmed = false;
                if (confirmReplace) {
                    QCoro::Task<bool> asking = confirmReplace(*found);
                    confirmed = co_await std::move(asking);
                }
                if (!confirmed)
                    throw MdictImportCancelled();
                checkCancelled();
            }
            // The replaced bundle's id is kept even when the new .mdx hashes differently. The
            // catalog loop below drops the old entry by that id; with a fresh one the old entry
            // would stay behind while its folder is removed.
            replaced = base ? base : found;
            id = replaced ? replaced->id : hash;
        }

        QCoro::Task<Validated> validating = validate(folder, mdx, names, checkCancelled, report);
        const Validated validated = co_await std::move(validating);
        if (!self)
            throw MdictImportCancelled();
        bundle.id = id;
        bundle.directory = directory;
        // originalMdx is empty for a supplement, so the stored .mdx name serves there.
        const QString shownMdx = originalMdx.isEmpty() ? mdx : originalMdx;
        bundle.name = validated.title.isEmpty() ? shownMdx.left(shownMdx.lastIndexOf(u'.')) : validated.title;
        bundle.mdx = mdx;
        bundle.files = names;
        bundle.sizeBytes = total;
        bundle.oxford = validated.oxford;
        bundle.definitionLanguage = replaced ? replaced->definitionLanguage : DefinitionLanguage::bilingual;
        // The last point at which a cancel counts. Nothing is awaited between here and save, so
        // the catalog copied below cannot change before it is written.
        checkCancelled();
        commitStep(u"validated");

        // Built from the catalog of this moment, so a language change made meanwhile survives.
        QList<MdictBundle> next;
        for (const MdictBundle &b : std::as_const(m_catalog))
            if (b.id != bundle.id)
                next.append(b);
        next.append(bundle);
        // Still inside the try: if saving throws, the new folder is removed like after any other
        // failure.
        save(next);
    } catch (...) {
        // rollback works on members, so it runs only while the store exists.
        if (self)
            self->rollback(folder);
        throw;
    }

    // Committed: what follows only tidies up.
    m_importFolder.clear();
    commitStep(u"committed");
    // The old folder goes only after the new catalog has been saved, so an interruption in between
    // leaves an unused folder and not an entry pointing to nothing. Its readers are closed first.
    if (replaced) {
        closeBundle(*replaced);
        removeVersion(replaced->directory);
    }
    report(1.0, u"mdict.done"_s);
    co_return bundle;
}
