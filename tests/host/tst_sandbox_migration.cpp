/*
 * Runs the sandbox data migration on a made-up home in a temporary folder and checks what it
 * moves, what it leaves alone and what it logs. Each test fills the old container, and where
 * needed the new folders, then runs the migration with options whose preferences reads and writes
 * go to in-memory maps. Results are read back from the files, from the preferences map and from
 * the log lines that a sink collects for the running test. The marker file links one run to the
 * next: once it exists, a further run does nothing.
 */
#include "sandbox_data_migration.h"
#include "services/logger/log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {
// A failed QVERIFY in here leaves only this helper: the test is marked as failed but its caller
// carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A missing file reads as empty, so comparing with non-empty content also proves that the file
// exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The callbacks made by options() capture `this`, so a Fixture must stay in place and outlive
// every migration built from it.
struct Fixture {
    QTemporaryDir dir;
    QVariantMap domain;
    // Keyed by full path; a path without an entry is reported as missing, which is not an error.
    QMap<QString, SandboxDataMigration::PreferencesFile> prefsFiles;
    QStringList logs;
    bool domainWritable = true;

    // This and the getters below only build paths. Folders appear when a test writes a file or
    // calls mkpath, and onlyPreferences depends on that.
    QString home() const { return dir.filePath(QStringLiteral("home")); }
    QString container() const { return home() + QStringLiteral("/Library/Containers/app.test/Data"); }
    QString support() const { return home() + QStringLiteral("/Library/Application Support/app.test"); }
    QString caches() const { return home() + QStringLiteral("/Library/Caches/app.test"); }
    QString marker() const { return support() + QStringLiteral("/.sandbox-migrated"); }

    SandboxDataMigration::Options options()
    {
        SandboxDataMigration::Options o;
        o.home = home();
        o.bundleId = QStringLiteral("app.test");
        o.newSupport = support();
        o.newCaches = caches();
        o.keyValueStoreFiles = { QStringLiteral("store.json"), QStringLiteral("store.json.bak") };
        o.readPreferencesFile = [this](const QString &path) {
            if (!prefsFiles.contains(path)) {
                SandboxDataMigration::PreferencesFile missing;
                missing.missing = true;
                return missing;
            }
            return prefsFiles.value(path);
        };
        o.readDomain = [this] { return domain; };
        o.writeDomain = [this](const QVariantMap &m) {
            if (!domainWritable)
                return false;
            // Replaces the whole domain instead of merging, so keys already there survive only if
            // the migration passes them back in.
            domain = m;
            return true;
        };
        return o;
    }
    QString prefsPath() const { return container() + QStringLiteral("/Library/Preferences/app.test.plist"); }
};
} // namespace

class TestSandboxMigration : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void nothingToDo_data();
    void nothingToDo();
    void movesEverythingOnce();
    void neverOverwritesNewData();
    void onlyPreferences();
    void failedEntryIsRetried();
    void unreadablePreferences();

private:
    QStringList m_logs;
};

void TestSandboxMigration::init()
{
    m_logs.clear();
    // Installed anew for each test and data row, so the lines checked come from that run alone.
    Log::setSink([this](Log::Level, const QString &m) { m_logs << m; });
}

void TestSandboxMigration::cleanup()
{
    // The sink points at this object's list, so it is taken out again after each test.
    Log::setSink({});
}

void TestSandboxMigration::nothingToDo_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("sandboxed process") << "sandboxed";
    QTest::newRow("no container") << "no container";
    QTest::newRow("marker present") << "marker";
    QTest::newRow("no bundle id") << "no bundle";
}

void TestSandboxMigration::nothingToDo()
{
    QFETCH(QString, situation);
    Fixture f;
    // The other situations get a file that could be moved; without it, the check that nothing
    // arrived would pass for the wrong reason.
    if (situation != QLatin1String("no container"))
        writeFile(f.container() + QStringLiteral("/Documents/store.json"), "{}");
    if (situation == QLatin1String("marker"))
        writeFile(f.marker(), "");
    auto o = f.options();
    // macOS sets this variable for a sandboxed process.
    if (situation == QLatin1String("sandboxed"))
        o.environment.insert(QStringLiteral("APP_SANDBOX_CONTAINER_ID"), QStringLiteral("x"));
    if (situation == QLatin1String("no bundle"))
        o.bundleId.clear();
    SandboxDataMigration(o).runIfNeeded();
    QVERIFY(!QFile::exists(f.support() + QStringLiteral("/store.json")));
    // A run that doesn't apply is silent: not even the "finished" line is logged.
    QVERIFY(m_logs.isEmpty());
}

void TestSandboxMigration::movesEverythingOnce()
{
    Fixture f;
    const QString oldSupport = f.container() + QStringLiteral("/Library/Application Support/app.test");
    writeFile(oldSupport + QStringLiteral("/playback.db"), "db");
    // Directory listings in Qt leave out dot files unless asked for them, so this one shows that
    // hidden entries move too.
    writeFile(oldSupport + QStringLiteral("/.hidden"), "h");
    writeFile(oldSupport + QStringLiteral("/dict/a.mdx"), "mdx");
    writeFile(f.container() + QStringLiteral("/Documents/store.json"), "{\"k\":1}");
    writeFile(f.container() + QStringLiteral("/Library/Caches/app.test/img/1.png"), "png");
    SandboxDataMigration::PreferencesFile prefs;
    // "old" exists only in the container and must be added; "both" exists on each side, and the
    // current value must win.
    prefs.entries
        = QVariantMap { { QStringLiteral("old"), 1 }, { QStringLiteral("both"), QStringLiteral("old") } };
    f.prefsFiles.insert(f.prefsPath(), prefs);
    f.domain = { { QStringLiteral("both"), QStringLiteral("current") } };

    SandboxDataMigration(f.options()).runIfNeeded();
    QCOMPARE(readFile(f.support() + QStringLiteral("/playback.db")), QByteArray("db"));
    QCOMPARE(readFile(f.support() + QStringLiteral("/.hidden")), QByteArray("h"));
    QCOMPARE(readFile(f.support() + QStringLiteral("/dict/a.mdx")), QByteArray("mdx"));
    // The store file came from Documents, yet it lands in the support folder next to the rest.
    QCOMPARE(readFile(f.support() + QStringLiteral("/store.json")), QByteArray("{\"k\":1}"));
    QCOMPARE(readFile(f.caches() + QStringLiteral("/img/1.png")), QByteArray("png"));
    QCOMPARE(f.domain.value(QStringLiteral("both")), QVariant(QStringLiteral("current")));
    QCOMPARE(f.domain.value(QStringLiteral("old")), QVariant(1));
    QVERIFY(QFile::exists(f.marker()));
    QCOMPARE(m_logs, QStringList { QStringLiteral("Sandbox data migration finished") });

    // Drops the first run's "finished" line, so an empty list shows that the second run stopped at
    // the marker.
    m_logs.clear();
    SandboxDataMigration(f.options()).runIfNeeded(); // marker: nothing more
    QVERIFY(m_logs.isEmpty());
}

void TestSandboxMigration::neverOverwritesNewData()
{
    Fixture f;
    writeFile(f.container() + QStringLiteral("/Documents/store.json"), "old");
    writeFile(f.support() + QStringLiteral("/store.json"), "new");
    SandboxDataMigration(f.options()).runIfNeeded();
    QCOMPARE(readFile(f.support() + QStringLiteral("/store.json")), QByteArray("new"));
    // The old copy is neither moved nor deleted. Such a clash doesn't count as a failure either,
    // as the marker below shows.
    QCOMPARE(readFile(f.container() + QStringLiteral("/Documents/store.json")), QByteArray("old"));
    QVERIFY(QFile::exists(f.marker()));
    QCOMPARE(m_logs, QStringList { QStringLiteral("Sandbox data migration finished") });
}

void TestSandboxMigration::onlyPreferences()
{
    Fixture f;
    // The container has to exist even when empty, or the run would end early as in the "no
    // container" case.
    QDir().mkpath(f.container());
    SandboxDataMigration::PreferencesFile prefs;
    prefs.entries = QVariantMap { { QStringLiteral("k"), QStringLiteral("v") } };
    f.prefsFiles.insert(f.prefsPath(), prefs);
    SandboxDataMigration(f.options()).runIfNeeded();
    QCOMPARE(f.domain.value(QStringLiteral("k")), QVariant(QStringLiteral("v")));
    // Nothing created the new support folder, so the marker cannot be written: that is
    // said, "finished" is still logged, and the next start simply runs again.
    QVERIFY(!QFile::exists(f.marker()));
    QCOMPARE(m_logs.size(), 2);
    QVERIFY(m_logs.at(0).startsWith(QStringLiteral("Sandbox data migration marker not written: ")));
    QCOMPARE(m_logs.at(1), QStringLiteral("Sandbox data migration finished"));
}

void TestSandboxMigration::failedEntryIsRetried()
{
    // Root can write in spite of the permissions set below, so no move would fail.
    if (::geteuid() == 0)
        QSKIP("root ignores folder permissions");
    Fixture f;
    const QString oldCaches = f.container() + QStringLiteral("/Library/Caches/app.test");
    writeFile(oldCaches + QStringLiteral("/a.bin"), "a");
    writeFile(oldCaches + QStringLiteral("/locked/b.bin"), "b");
    // The target of one entry sits in a folder that cannot be written.
    writeFile(f.caches() + QStringLiteral("/placeholder"), "");
    const QString lockedParent = f.caches();
    // Read and execute without write: the folder can be listed, but nothing can be created in it.
    QFile::setPermissions(lockedParent, QFile::ReadOwner | QFile::ExeOwner);
    SandboxDataMigration(f.options()).runIfNeeded();
    // Restored before the checks, because a failing QCOMPARE returns at once and the temporary
    // folder could then not be emptied.
    QFile::setPermissions(lockedParent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Two failures, one for a.bin and one for the locked folder: the first doesn't stop the run
    // from trying the second.
    QCOMPARE(m_logs.filter(QStringLiteral("Sandbox migration move failed ")).size(), 2);
    QCOMPARE(
        m_logs.constLast(), QStringLiteral("Sandbox data migration incomplete; will retry on next launch"));
    // Without the marker the next run isn't skipped, which is what makes the retry below possible.
    QVERIFY(!QFile::exists(f.marker()));

    m_logs.clear();
    SandboxDataMigration(f.options()).runIfNeeded(); // writable again: the rest moves
    QCOMPARE(readFile(f.caches() + QStringLiteral("/a.bin")), QByteArray("a"));
    QCOMPARE(readFile(f.caches() + QStringLiteral("/locked/b.bin")), QByteArray("b"));
    QCOMPARE(m_logs.constLast(), QStringLiteral("Sandbox data migration finished"));
}

void TestSandboxMigration::unreadablePreferences()
{
    Fixture f;
    QDir().mkpath(f.container());
    SandboxDataMigration::PreferencesFile broken;
    // An error, unlike a missing file, makes the run incomplete even though there is nothing else
    // to move.
    broken.error = QStringLiteral("bad format");
    f.prefsFiles.insert(f.prefsPath(), broken);
    SandboxDataMigration(f.options()).runIfNeeded();
    QCOMPARE(m_logs,
        (QStringList { QStringLiteral("Sandbox migration preferences failed: bad format"),
            QStringLiteral("Sandbox data migration incomplete; will retry on next launch") }));
}

// Needs no GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSandboxMigration)
#include "tst_sandbox_migration.moc"
