/*
 * Moves leftovers of the container into the current folders, one group after another, and writes a
 * marker once every group has succeeded. Each step reports true when there is nothing to do, so a
 * later run passes over what has already moved and retries only the rest. What the new place
 * already holds wins over the old, for files and for preferences alike. The file and settings
 * access for preferences comes in through the options.
 */
#include "sandbox_data_migration.h"

#include "app/app_paths.h"
#include "services/logger/log.h"
#include "services/storage/key_value_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {
// exists() follows links and is false for a broken one, so links are asked about separately; a
// broken link still counts as occupying its place.
bool existsAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString lastComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}
} // namespace

SandboxDataMigration::Options SandboxDataMigration::systemOptions()
{
    Options o;
    o.home = QDir::homePath();
    o.bundleId = QStringLiteral("app.merlowave.Merlowave");
    o.environment = QProcessEnvironment::systemEnvironment();
    o.newSupport = AppPaths::support();
    o.newCaches = AppPaths::cache();
    o.keyValueStoreFiles = { QString::fromLatin1(KeyValueStore::fileName),
        QString::fromLatin1(KeyValueStore::fileName) + QStringLiteral(".bak") };
    o.readPreferencesFile = [](const QString &path) {
        PreferencesFile file;
        // Checked first because QSettings opens a path that is not there as empty settings without
        // an error. Missing and unreadable must stay apart: the first counts as done, the second
        // causes a retry.
        if (!QFileInfo::exists(path)) {
            file.missing = true;
            return file;
        }
        QSettings old(path, QSettings::IniFormat);
        if (old.status() != QSettings::NoError) {
            file.error = QStringLiteral("unreadable preferences file");
            return file;
        }
        QVariantMap entries;
        for (const QString &key : old.allKeys())
            entries.insert(key, old.value(key));
        file.entries = entries;
        return file;
    };
    o.readDomain = [] {
        // This form of QSettings takes its place from the application's organization and
        // application names, so they have to be set before this runs.
        QSettings current;
        QVariantMap entries;
        for (const QString &key : current.allKeys())
            entries.insert(key, current.value(key));
        return entries;
    };
    o.writeDomain = [](const QVariantMap &entries) {
        QSettings current;
        for (auto it = entries.begin(); it != entries.end(); ++it)
            current.setValue(it.key(), it.value());
        // Writes the values out now, so that the status below covers the writing too.
        current.sync();
        return current.status() == QSettings::NoError;
    };
    return o;
}

QString SandboxDataMigration::container() const
{
    // With home "/h" and id "x.y" this gives "/h/Library/Containers/x.y/Data".
    return QDir(m_o.home).filePath(
        QStringLiteral("Library/Containers/") + m_o.bundleId + QStringLiteral("/Data"));
}

void SandboxDataMigration::runIfNeeded()
{
    // The variable is set for a process that itself runs inside a sandbox container; nothing is
    // moved from there.
    if (m_o.environment.contains(QStringLiteral("APP_SANDBOX_CONTAINER_ID")))
        return;
    if (m_o.bundleId.isEmpty())
        return;
    const QString c = container();
    const QString marker = QDir(m_o.newSupport).filePath(markerName);
    if (!QFileInfo(c).isDir() || existsAt(marker))
        return;
    const QDir old(c);

    // Each group's result is kept in its own variable and combined only at the end, so a failure
    // in one does not keep the others from being moved.
    const bool a = moveContents(
        old.filePath(QStringLiteral("Library/Application Support/") + m_o.bundleId), m_o.newSupport);
    bool b = true;
    for (const QString &name : m_o.keyValueStoreFiles) {
        // The move runs before the && is evaluated; written into that expression, it would be
        // skipped for every file after the first failure.
        const bool moved = moveItem(
            old.filePath(QStringLiteral("Documents/") + name), QDir(m_o.newSupport).filePath(name));
        b = b && moved;
    }
    const bool cc
        = moveContents(old.filePath(QStringLiteral("Library/Caches/") + m_o.bundleId), m_o.newCaches);
    const bool d = migratePreferences(
        old.filePath(QStringLiteral("Library/Preferences/") + m_o.bundleId + QStringLiteral(".plist")));

    if (a && b && cc && d) {
        QFile file(marker);
        if (!file.open(QIODevice::WriteOnly))
            Log::warning(QStringLiteral("Sandbox data migration marker not written: ") + file.errorString());
        Log::info(QStringLiteral("Sandbox data migration finished"));
    } else {
        Log::warning(QStringLiteral("Sandbox data migration incomplete; will retry on next launch"));
    }
}

bool SandboxDataMigration::moveItem(const QString &source, const QString &target)
{
    if (!existsAt(source))
        return true;
    // Counts as done: the old item stays where it is and does not hold back the marker.
    if (existsAt(target))
        return true; // never overwrite what is already in the new place
    QString error;
    // The parent folder is made first, since a rename does not create it.
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        error = QStringLiteral("cannot create folder");
    else if (!QDir().rename(source, target))
        error = QStringLiteral("rename failed");
    if (!error.isEmpty()) {
        Log::warning(QStringLiteral("Sandbox migration move failed ") + lastComponent(source)
            + QStringLiteral(": ") + error);
        return false;
    }
    return true;
}

bool SandboxDataMigration::moveContents(const QString &sourceFolder, const QString &targetFolder)
{
    const QFileInfo info(sourceFolder);
    if (!info.exists())
        return true;
    const QDir source(sourceFolder);
    QString error;
    QStringList entries;
    // An unreadable folder would list as empty and pass for fully moved, so it is reported as a
    // failure instead.
    if (!info.isDir() || !source.isReadable())
        error = QStringLiteral("not a readable folder");
    else
        entries = source.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (error.isEmpty() && !QDir().mkpath(targetFolder))
        error = QStringLiteral("cannot create ") + lastComponent(targetFolder);
    if (!error.isEmpty()) {
        Log::warning(QStringLiteral("Sandbox migration list failed ") + lastComponent(sourceFolder)
            + QStringLiteral(": ") + error);
        return false;
    }
    bool all = true;
    // Only the top level is walked. A subfolder moves as a whole, or stays as a whole when the
    // target already has that name: with "a" and "b" in the source and "b" in the target, "a"
    // moves, "b" stays, and the result is true.
    for (const QString &name : entries) {
        const bool moved = moveItem(source.filePath(name), QDir(targetFolder).filePath(name));
        all = all && moved;
    }
    return all;
}

bool SandboxDataMigration::migratePreferences(const QString &sourceFile)
{
    if (!m_o.readPreferencesFile)
        return true;
    const PreferencesFile file = m_o.readPreferencesFile(sourceFile);
    if (file.missing)
        return true;
    if (!file.entries) {
        Log::warning(QStringLiteral("Sandbox migration preferences failed: ") + file.error);
        return false;
    }
    if (file.entries->isEmpty())
        return true;
    QVariantMap domain = m_o.readDomain ? m_o.readDomain() : QVariantMap();
    // Adds only keys that the current preferences lack: old {a: 1, b: 2} over current {b: 3}
    // writes {a: 1, b: 3}. This also makes a repeat harmless to settings changed since.
    for (auto it = file.entries->begin(); it != file.entries->end(); ++it) {
        if (!domain.contains(it.key()))
            domain.insert(it.key(), it.value());
    }
    if (m_o.writeDomain && !m_o.writeDomain(domain)) {
        Log::warning(QStringLiteral("Sandbox migration preferences failed: cannot write preferences"));
        return false;
    }
    return true;
}
