/*
 * Runs the full reset as a chain: wipeLocalData(), the local sign-out, then clearPreferences().
 * The steps report failure as false and a log line, so one failure does not keep the others from
 * running. Only resetAll() turns a false into an exception, and only when its caller requires
 * success: a failed wipe stops it before the sign-out, failed preferences after it. A failed
 * sign-out is logged and never stops the chain.
 */
#include "services/app_reset/app_reset_service.h"

#include "services/logger/log.h"
#include "services/storage/key_value_store.h"
#include "services/storage/preferences_store.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <exception>

using namespace Qt::StringLiterals;

namespace {
QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// Empties `path` but keeps the folder. Nothing there is no failure; what could not be
// deleted is named in `error`.
bool emptyFolder(const QString &path, QString *error)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too; such a
    // link is then refused below instead of passing as an absent folder.
    if (!info.exists() && !info.isSymLink())
        return true;
    // A link to a folder is refused as well, so the loop never empties a folder that lies
    // elsewhere.
    if (!info.isDir() || info.isSymLink()) {
        *error = u"%1 is not a folder"_s.arg(path);
        return false;
    }
    QStringList failed;
    const QDir dir(path);
    // Hidden brings in dot files and System brings in dangling links and sockets; without them the
    // folder could keep entries while this reports success.
    const auto entries
        = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        bool ok = false;
        // isDir() is also true for a link to a folder. Such a link is removed as a file, which
        // leaves its target alone.
        if (entry.isDir() && !entry.isSymLink())
            ok = QDir(entry.filePath()).removeRecursively();
        else
            ok = QFile::remove(entry.filePath());
        if (!ok)
            failed << entry.filePath();
    }
    if (!failed.isEmpty()) {
        *error = u"could not delete "_s + failed.join(u", "_s);
        return false;
    }
    return true;
}
} // namespace

AppResetService::AppResetService(Dependencies deps, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{ }

AppResetService::AppResetService(QObject *parent)
    : AppResetService(Dependencies {}, parent)
{ }

QCoro::Task<> AppResetService::resetAll(bool requireSuccessfulWipe)
{
    // The service may be destroyed while a co_await is suspended. The pointer then turns null, and
    // it is checked after each wait before m_deps is used again.
    QPointer<AppResetService> self(this);
    Log::info(u"[Reset] start full app reset"_s);
    if (requireSuccessfulWipe) {
        // A missing databaseIsOpen counts as open. What openDatabase returns is not looked at
        // here; the result of the wipe decides.
        const bool open = !m_deps.databaseIsOpen || m_deps.databaseIsOpen();
        if (!open && m_deps.openDatabase)
            m_deps.openDatabase();
    }
    const bool wiped = co_await wipeLocalData();
    if (!self)
        co_return;
    // Thrown before the sign-out and clearPreferences(), so neither has run when the caller sees
    // this error.
    if (requireSuccessfulWipe && !wiped)
        throw AppResetError(dataIncompleteMessage);

    try {
        if (!m_deps.signOutLocally)
            throw std::runtime_error("no auth client");
        // The copy lives in the coroutine's frame, so the callable outlasts the wait even if the
        // service and its m_deps are gone by then.
        auto signOut = m_deps.signOutLocally;
        co_await signOut();
        Log::info(u"[Reset] supabase signOut ok global=false"_s);
    } catch (const std::exception &e) {
        Log::warning(u"[Reset] supabase signOut failed (continuing): "_s + QString::fromUtf8(e.what()));
    } catch (...) {
        Log::warning(u"[Reset] supabase signOut failed (continuing)"_s);
    }
    if (!self)
        co_return;

    const bool cleared = clearPreferences();
    if (requireSuccessfulWipe && !cleared)
        throw AppResetError(preferencesIncompleteMessage);
    Log::info(u"[Reset] full app reset done"_s);
}

// Nothing in here suspends, and a QCoro task starts at once, so the wipe is already finished when
// the call returns its task.
QCoro::Task<bool> AppResetService::wipeLocalData()
{
    Log::info(u"[Reset] start local data wipe"_s);
    // Every step runs whatever the one before did.
    const bool database = wipeDatabaseStep();
    const bool downloads = wipeDownloadsStep();
    const bool store = wipeStoreStep();
    const bool audio = clearAudioCacheStep();
    const bool images = clearImageCacheStep();
    // The results are joined only after all five calls; chaining the calls themselves with &&
    // would skip the rest after the first false.
    const bool ok = database && downloads && store && audio && images;
    Log::info(u"[Reset] local data wipe done ok="_s + boolText(ok));
    co_return ok;
}

bool AppResetService::wipeDatabaseStep()
{
    bool ok = false;
    try {
        ok = m_deps.wipeDatabase && m_deps.wipeDatabase();
    } catch (const std::exception &e) {
        Log::warning(u"[Reset] playback database wipe failed: "_s + QString::fromUtf8(e.what()));
    }
    Log::info(u"[Reset] playback database wipe ok="_s + boolText(ok));
    return ok;
}

bool AppResetService::wipeDownloadsStep()
{
    // No downloads service counts as success, unlike a missing wipeDatabase, which makes its step
    // fail.
    if (!m_deps.wipeDownloads)
        return true;
    try {
        const bool ok = m_deps.wipeDownloads();
        Log::info(u"[Reset] episode downloads wipe ok="_s + boolText(ok));
        return ok;
    } catch (const std::exception &e) {
        Log::warning(u"[Reset] episode downloads wipe failed (continuing): "_s + QString::fromUtf8(e.what()));
    } catch (...) {
        Log::warning(u"[Reset] episode downloads wipe failed (continuing)"_s);
    }
    return false;
}

bool AppResetService::wipeStoreStep()
{
    try {
        if (!m_deps.store)
            throw std::runtime_error("no key-value store");
        // Read before clear(), since the name could be lost with the store's contents.
        const QString env = m_deps.environmentName ? m_deps.environmentName() : QString();
        m_deps.store->clear();
        bool saved = false;
        // One of the two writes runs: with a name and a function, writing the name back also
        // flushes the store; otherwise save() writes the emptied store.
        if (m_deps.saveEnvironment && !env.isEmpty())
            saved = m_deps.saveEnvironment(env);
        else
            saved = m_deps.store->save();
        if (!saved)
            throw std::runtime_error("the store could not be written");
        Log::info(u"[Reset] key-value store erased; environment written back: "_s + env);
        return true;
    } catch (const std::exception &e) {
        Log::warning(
            u"[Reset] erasing the key-value store failed (continuing): "_s + QString::fromUtf8(e.what()));
    }
    return false;
}

bool AppResetService::clearAudioCacheStep()
{
    // No folder means there was no cache: nothing to say.
    if (m_deps.audioCacheDir.isEmpty() || !QFileInfo::exists(m_deps.audioCacheDir))
        return true;
    QString error;
    if (!emptyFolder(m_deps.audioCacheDir, &error)) {
        Log::warning(u"[Reset] audio cache clear failed (continuing): "_s + error);
        return false;
    }
    Log::info(u"[Reset] audio cache clear ok"_s);
    return true;
}

bool AppResetService::clearImageCacheStep()
{
    try {
        if (m_deps.clearImageCache)
            m_deps.clearImageCache();
        Log::info(u"[Reset] image cache clear ok"_s);
        return true;
    } catch (const std::exception &e) {
        Log::warning(u"[Reset] image cache clear failed (continuing): "_s + QString::fromUtf8(e.what()));
    }
    return false;
}

bool AppResetService::clearPreferences()
{
    try {
        PreferencesStore *preferences = m_deps.preferences ? m_deps.preferences() : nullptr;
        if (!preferences)
            throw std::runtime_error("the preferences store cannot be loaded");
        // The loop walks its own list of keys, so removing entries from the store does not disturb
        // it.
        const QStringList keys = preferences->keys();
        for (const QString &key : keys) {
            if (key.startsWith(receiptPrefix))
                continue;
            preferences->remove(key);
            // The first key that stays ends the run before sync(): the keys after it are not
            // tried, and those before it are already removed.
            if (preferences->contains(key)) {
                Log::warning(u"[Reset] clearing the preferences failed (continuing): "_s + key + u" stays"_s);
                return false;
            }
        }
        if (!preferences->sync())
            throw std::runtime_error("the preferences could not be written");
        Log::info(u"[Reset] preferences cleared (account deletion receipts kept)"_s);
        return true;
    } catch (const std::exception &e) {
        Log::warning(
            u"[Reset] clearing the preferences failed (continuing): "_s + QString::fromUtf8(e.what()));
    }
    return false;
}
