#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

// One-time move of data left in an application-sandbox container by earlier sandboxed
// builds: application support, the key-value store files, caches and preferences. Runs
// before the library loads. Every step is safe to repeat; a marker ends it for good. Linux
// builds never ran sandboxed, so the container is absent and it stops at once; the paths
// are injected so the logic is the same everywhere.
class SandboxDataMigration {
public:
    static inline const QString markerName = QStringLiteral(".sandbox-migrated");

    struct PreferencesFile {
        bool missing = false;
        std::optional<QVariantMap> entries; // none: unreadable
        QString error;
    };
    using PreferencesReader = std::function<PreferencesFile(const QString &path)>;
    // Current preferences of the domain, and how to write them back.
    using PreferencesRead = std::function<QVariantMap()>;
    using PreferencesWrite = std::function<bool(const QVariantMap &)>;

    struct Options {
        QString home;
        QString bundleId;
        QProcessEnvironment environment;
        QString newSupport; // where the app keeps its support files now
        QString newCaches;
        QStringList keyValueStoreFiles;
        PreferencesReader readPreferencesFile;
        PreferencesRead readDomain;
        PreferencesWrite writeDomain;
    };

    // The real options of this process (home folder, AppPaths, QSettings).
    static Options systemOptions();

    explicit SandboxDataMigration(Options options)
        : m_o(std::move(options))
    { }

    void runIfNeeded();

    QString container() const;
    static bool moveItem(const QString &source, const QString &target);
    static bool moveContents(const QString &sourceFolder, const QString &targetFolder);
    bool migratePreferences(const QString &sourceFile);

private:
    Options m_o;
};
