/*
 * Keeps the MDict side of the app behind one object: catalog reloads, imports, word lookups, web
 * resources and sounds all end in calls to the store, with the dictionary settings deciding which
 * bundle is meant. A reload comes first and sets the loaded and load-failed flags, which an import
 * checks before it starts. Imports share one path that holds a busy flag, so two never overlap.
 * Sounds are read from the store, copied to a local file and handed to a player, and a counter
 * tells a suspended play that it has been overtaken. Coroutines hold guarded pointers across their
 * waits, because the service, store or player can be gone when they resume.
 */
#include "services/dict/mdict_service.h"

#include "services/audio/audio_engine.h"
#include "services/dict/dictionary_settings_service.h"
#include "services/dict/mdict/mdict_lookup.h"
#include "services/dict/mdict_document.h"
#include "services/logger/log.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

using namespace Qt::StringLiterals;

// The store and settings are held through QPointer and not owned, so either may turn null during
// the service's life; that is why the methods test them before use.
MdictService::MdictService(FileMdictStore *store, DictionarySettingsService *settings, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
{ }

MdictService::~MdictService() = default;

void MdictService::onInit()
{
    // The catalog is one small file: read at once, so the first lookup sees the bundles.
    reload();
}

QCoro::Task<> MdictService::onClose()
{
    // Only raises a flag: a running import sees it when the store next calls the cancel check, and
    // this method does not wait for that.
    m_cancelRequested = true;
    if (m_store)
        m_store->close();
    // A play that is still suspended finds its number outdated when it resumes, and gives up
    // before touching the player again.
    ++m_audioPlay;
    QPointer<AudioEngine> player = m_player;
    // The member is emptied before the wait, so no other call can pick up a player that is being
    // disposed of. From here on only the local pointer is used.
    m_player.clear();
    if (!player)
        co_return;
    try {
        co_await player->dispose();
    } catch (const std::exception &e) {
        Log::warning(u"[Mdict] sound player dispose failed: "_s + QString::fromUtf8(e.what()));
    }
    // The player may have been destroyed during the wait, in which case the guarded pointer is
    // null and there is nothing left to delete.
    if (player)
        player->deleteLater();
}

QList<MdictBundle> MdictService::reload()
{
    QList<MdictBundle> list;
    bool failed = false;
    if (m_store) {
        try {
            list = m_store->load();
        } catch (const std::exception &e) {
            Log::warning(u"[Mdict] catalog load failed: "_s + QString::fromUtf8(e.what()));
            failed = true;
        }
    }
    // After a failed load the list is empty without proving that the bundle is gone, so the user's
    // selection must survive it. A missing id counts as unlisted and falls back too.
    if (!failed && m_settings && m_settings->source() == DictSource::Mdict) {
        const std::optional<QString> id = m_settings->mdictId();
        const bool listed = id
            && std::any_of(list.cbegin(), list.cend(), [&id](const MdictBundle &b) { return b.id == *id; });
        if (!listed)
            m_settings->useDefaultDictionary();
    }
    const QStringList setAside = m_store ? m_store->takeSetAside() : QStringList();
    // Appended rather than assigned, because names from an earlier reload may not have been
    // collected yet.
    m_setAside += setAside;
    // True for the first load and later only when the outcome flips: two good loads in a row
    // announce loadedChanged once, while a good one followed by a broken one announces it twice.
    // The flags are stored before any signal, so slots read the new state.
    const bool changed = !m_loaded || m_loadFailed != failed;
    m_loadFailed = failed;
    m_loaded = true;
    Q_EMIT bundlesChanged();
    if (changed)
        Q_EMIT loadedChanged();
    if (!setAside.isEmpty())
        Q_EMIT setAsideChanged();
    return list;
}

QString MdictService::setAsideDirectory() const
{
    return m_store ? m_store->setAsideDirectory() : QString();
}

QList<MdictBundle> MdictService::bundles() const
{
    return m_store && !m_loadFailed ? m_store->catalog() : QList<MdictBundle>();
}

std::optional<MdictBundle> MdictService::selectedBundle() const
{
    if (!m_store || !m_settings)
        return std::nullopt;
    // The stored id can outlive its bundle, so having an id is not enough: it must still be found
    // in the catalog.
    const std::optional<QString> id = m_settings->mdictId();
    if (!id)
        return std::nullopt;
    for (const MdictBundle &b : m_store->catalog())
        if (b.id == *id)
            return b;
    return std::nullopt;
}

std::optional<MdictBundle> MdictService::bundleById(const QString &id) const
{
    if (!m_store || id.isEmpty())
        return std::nullopt;
    for (const MdictBundle &b : m_store->catalog())
        if (b.id == id)
            return b;
    return std::nullopt;
}

void MdictService::select(const MdictBundle &bundle)
{
    if (m_settings)
        m_settings->setMdict(bundle.id);
}

QCoro::Task<> MdictService::deleteBundle(MdictBundle bundle)
{
    QPointer<MdictService> self(this);
    // Tested here so that a running import's sound and catalog are left alone, and again after the
    // wait below, during which an import can begin.
    if (m_importing)
        co_return;
    co_await stopAudio();
    // The sound may have taken a moment to stop: an import started meanwhile keeps its catalog.
    if (!self || m_importing || !m_store)
        co_return;
    // If this throws, neither the signal nor the fallback below happens, so listeners are not told
    // of a removal that failed.
    m_store->deleteBundle(bundle);
    Q_EMIT bundlesChanged();
    if (m_settings && m_settings->mdictId() == bundle.id)
        m_settings->useDefaultDictionary();
}

void MdictService::setLanguage(const MdictBundle &bundle, DefinitionLanguage language)
{
    if (!m_store)
        return;
    m_store->saveLanguage(bundle, language);
    Q_EMIT bundlesChanged();
}

QCoro::Task<MdictBundle> MdictService::importFiles(QList<MdictPickedFile> files,
    FileMdictStore::ConfirmReplace confirmReplace, std::optional<MdictBundle> supplement)
{
    QPointer<FileMdictStore> store = m_store;
    // The store is captured as a guarded pointer because the task runs later, inside runImport. If
    // the store has gone by then, the throw lands in runImport's try block and ends like any other
    // cancelled import.
    ImportTask task = [store, files, confirmReplace, supplement](
                          FileMdictStore::IsCancelled isCancelled, FileMdictStore::OnProgress onProgress) {
        if (!store)
            throw MdictImportCancelled();
        return store->importFiles(files, confirmReplace, isCancelled, onProgress, supplement);
    };
    QCoro::Task<MdictBundle> running = runImport(std::move(task));
    co_return co_await std::move(running);
}

QCoro::Task<MdictBundle> MdictService::importZipUrl(QUrl link)
{
    QPointer<FileMdictStore> store = m_store;
    ImportTask task
        = [store, link](FileMdictStore::IsCancelled isCancelled, FileMdictStore::OnProgress onProgress) {
              if (!store)
                  throw MdictImportCancelled();
              return store->importZipUrl(link, isCancelled, onProgress);
          };
    QCoro::Task<MdictBundle> running = runImport(std::move(task));
    co_return co_await std::move(running);
}

std::optional<QUrl> MdictService::pendingZipUrl() const
{
    return m_store ? m_store->pendingZipUrl() : std::nullopt;
}

QCoro::Task<MdictBundle> MdictService::runImport(ImportTask task)
{
    // The service may be destroyed while the import is suspended, so everything after the wait
    // that touches members depends on this pointer.
    QPointer<MdictService> self(this);
    // The first catalog load comes before any import (it runs at once on start).
    if (!m_loaded)
        reload();
    // Nothing happens, so nothing may be reported as imported either.
    if (m_importing || m_loadFailed || !m_store)
        throw MdictImportCancelled();
    // Set before the first suspension, so a second import started meanwhile is refused by the
    // check above.
    m_importing = true;
    // Clears a cancel left from an earlier import or pressed while idle; otherwise the new import
    // would stop at its first check.
    m_cancelRequested = false;
    m_importProgress = 0.0;
    Q_EMIT importingChanged();
    Q_EMIT importProgressChanged();
    // Also answers true once the service is gone, so an orphaned import stops instead of running
    // on unobserved.
    const FileMdictStore::IsCancelled isCancelled = [self] { return !self || self->m_cancelRequested; };
    const FileMdictStore::OnProgress onProgress = [self](double fraction, const QString &key) {
        if (!self)
            return;
        self->m_importProgress = fraction;
        self->m_importMessage = key;
        Q_EMIT self->importProgressChanged();
    };
    std::optional<MdictBundle> imported;
    // The exception is kept instead of leaving at once, so that success and failure both pass
    // through the code that clears the busy flag. It is rethrown at the end, which means the
    // result is present whenever the last line is reached.
    std::exception_ptr failure;
    try {
        QCoro::Task<MdictBundle> running = task(isCancelled, onProgress);
        imported = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // Cleared before the signals, so a slot that reacts to bundlesChanged can already delete a
        // bundle or start another import.
        m_importing = false;
        if (imported) {
            Q_EMIT bundlesChanged();
            // Listeners of the source run again, so the new version of the selection is used.
            if (m_settings && m_settings->source() == DictSource::Mdict
                && m_settings->mdictId() == imported->id)
                m_settings->reannounceSource();
        }
        Q_EMIT importingChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return *imported;
}

QCoro::Task<std::optional<MdictResource>> MdictService::serveResource(QString bundleId, QString url)
{
    const std::optional<QString> path = MdictDocument::resourcePath(url, bundleId);
    const std::optional<MdictBundle> bundle = bundleById(bundleId);
    QPointer<FileMdictStore> store = m_store;
    if (!path || !bundle || !store)
        co_return std::nullopt;
    try {
        // The store's path guard decides what stays inside the bundle.
        std::optional<MdictResource> found = co_await store->resource(*bundle, *path);
        if (!found)
            co_return std::nullopt;
        if (found->mimeType == u"text/css"_s) {
            // References in a style sheet are relative to the sheet's own folder. A normalised
            // "css/main.css" has its last slash at 3 and gives the base "css"; "main.css" has none
            // and gives an empty base.
            const QString normalized = normalizeMdictResource(*path).value_or(QString());
            const qsizetype slash = normalized.lastIndexOf(u'/');
            const QString base = slash < 0 ? QString() : normalized.left(slash);
            found->data = MdictDocument::rewriteCss(QString::fromUtf8(found->data), bundleId, base).toUtf8();
        }
        co_return found;
    } catch (const std::exception &e) {
        Log::warning(u"[Mdict] resource failed url="_s + url + u": "_s + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<MdictEntry>> MdictService::lookup(QString word)
{
    const std::optional<MdictBundle> bundle = selectedBundle();
    if (!bundle || !m_store)
        co_return std::nullopt;
    QPointer<FileMdictStore> store = m_store;
    std::optional<MdictEntry> entry = co_await store->lookup(*bundle, word);
    co_return entry;
}

QCoro::Task<bool> MdictService::playAudio(MdictBundle bundle, QString reference)
{
    QPointer<MdictService> self(this);
    // Each play takes a new number and compares it after its waits. If play 1 is still reading its
    // sound when play 2 starts, the counter is 2, so play 1 stops there and answers true.
    const quint64 play = ++m_audioPlay;
    if (QPointer<AudioEngine> player = m_player) {
        try {
            co_await player->stop();
        } catch (const std::exception &) { }
    }
    QPointer<FileMdictStore> store = m_store;
    if (!self || !store || !m_audio.player || m_audio.playableDir.isEmpty())
        co_return false;
    std::optional<MdictResource> sound;
    try {
        // The store's path guard decides what stays inside the bundle.
        sound = co_await store->resource(bundle, reference);
    } catch (const std::exception &e) {
        Log::warning(u"[Mdict] sound failed ref="_s + reference + u": "_s + QString::fromUtf8(e.what()));
    }
    // Comes before the test for a missing sound, so an overtaken play does not report as missing
    // something nobody is waiting for.
    if (!self || play != m_audioPlay)
        co_return true;
    if (!sound || !sound->mimeType.startsWith(u"audio/"_s))
        co_return false;

    // The copy's name is ours: only the extension comes from the (normalised) reference.
    static const QRegularExpression plainExtension(QRegularExpression::anchoredPattern(u"[a-z0-9]{1,5}"_s));
    // "sounds/Hello.MP3" yields "mp3" and the file "current.mp3". A name without a dot, an
    // extension such as "tar-gz" that fails the pattern, or a reference that does not normalise
    // ends as "current.audio".
    const QString last = normalizeMdictResource(reference).value_or(QString()).section(u'/', -1);
    QString extension = last.contains(u'.') ? last.section(u'.', -1).toLower() : QString();
    if (!plainExtension.match(extension).hasMatch())
        extension = u"audio"_s;
    const QDir dir(m_audio.playableDir);
    if (!QDir().mkpath(dir.path()))
        co_return false;
    const QString target = dir.filePath(u"current."_s + extension);
    // Removes copies left under another extension, such as "current.wav" when the new one is
    // "current.mp3". The target itself is skipped because the save below replaces it.
    for (const QFileInfo &old : dir.entryInfoList({ u"current.*"_s }, QDir::Files))
        if (old.absoluteFilePath() != QFileInfo(target).absoluteFilePath())
            QFile::remove(old.absoluteFilePath());
    // QSaveFile writes to a temporary file and renames it on commit, so a short or failed write
    // never leaves a half-written sound under the target name.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(sound->data) != sound->data.size() || !out.commit()) {
        Log::warning(u"[Mdict] sound copy failed: "_s + target);
        co_return false;
    }

    // The player is made at the first sound that gets this far and then reused. It is adopted only
    // if it has no parent, so an owner set by the factory stays in charge.
    if (!m_player) {
        m_player = m_audio.player();
        if (m_player && !m_player->parent())
            m_player->setParent(this);
    }
    QPointer<AudioEngine> player = m_player;
    if (!player)
        co_return false;
    try {
        co_await player->load(QUrl::fromLocalFile(target).toString(), 0);
        // Loading suspends too: without this second check, a stop requested during the load would
        // be followed by the sound starting anyway.
        if (!self || play != m_audioPlay)
            co_return true;
        co_await player->play();
    } catch (const std::exception &e) {
        Log::warning(
            u"[Mdict] sound did not play ref="_s + reference + u": "_s + QString::fromUtf8(e.what()));
        co_return false;
    }
    co_return true;
}

QCoro::Task<> MdictService::stopAudio()
{
    // Raised even when there is no player yet, since a first play may still be reading its
    // resource and must be dropped as well.
    ++m_audioPlay;
    QPointer<AudioEngine> player = m_player;
    if (!player)
        co_return;
    try {
        co_await player->stop();
    } catch (const std::exception &e) {
        Log::warning(u"[Mdict] sound stop failed: "_s + QString::fromUtf8(e.what()));
    }
}
