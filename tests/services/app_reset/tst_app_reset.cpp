/*
 * Runs the app reset against real stores in a temporary folder and checks what is gone, what is
 * left and what was logged. Home builds the databases, files and settings, and its deps() wires
 * them into the callbacks of AppResetService, with counters and flags where a step has no store
 * behind it. The tests then call wipeLocalData or the wider resetAll, whose argument decides
 * whether an incomplete cleanup ends in an AppResetError. The last test covers tryRestartApp, with
 * a replaced restart function. Log lines are part of what is checked, so changing their wording
 * breaks tests.
 */
#include "services/app_reset/app_reset_service.h"
#include "services/app_reset/app_restart.h"
#include "services/download/episode_download_service.h"
#include "services/download/episode_download_store.h"
#include "services/logger/log.h"
#include "services/queue/playback_database.h"
#include "services/queue/sqlite_playback_store.h"
#include "services/storage/key_value_store.h"
#include "services/storage/preferences_store.h"
#include "task_wait.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::awaitTask;
using TestSupport::waitTask;

namespace {
// This key is in the key-value store, the two below in the preferences file. A full reset must
// keep the environment and the receipt and remove the session.
const QString envKey = u"app_env.selected.v1"_s;
const QString receiptKey = u"accountDeletion.pending.v1.user-1"_s;
const QString sessionKey = u"auth.session.v1"_s;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // QVERIFY returns from this helper alone. The test is marked as failed, but its caller runs
    // on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gives -1 when the query fails, so that a closed database or a missing table is not mistaken for
// an empty one. The table name is pasted into the statement because SQL cannot bind it as a value.
int rowCount(PlaybackDatabase &db, const QString &table)
{
    QSqlQuery q(db.connection());
    if (!q.exec(u"SELECT COUNT(*) FROM "_s + table) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// A home with one of each thing a reset meets: a played episode, a finished download, a
// streamed audio file, a cover, an MDict dictionary, a cached feed, a session and a receipt.
struct Home {
    // Declared first and so destroyed last: the folder is removed after the stores and the
    // database that have files in it. The order below matters too, since the download service
    // holds a raw pointer to its store, and both stores use the connection of db.
    QTemporaryDir dir;
    std::unique_ptr<PlaybackDatabase> db;
    std::unique_ptr<SqlitePlaybackStore> playback;
    std::unique_ptr<SqliteEpisodeDownloadStore> downloadStore;
    std::unique_ptr<EpisodeDownloadService> downloads;
    std::unique_ptr<KeyValueStore> store;
    std::unique_ptr<PreferencesStore> preferences;
    int signOuts = 0;
    bool imageCleared = false;

    QString support() const { return dir.path() + u"/support"_s; }
    QString audioCache() const { return dir.path() + u"/tmp/audio_cache"_s; }
    QString mdictFile() const { return support() + u"/mdict/sample/sample.mdx"_s; }
    QString feedFile() const { return dir.path() + u"/cache/rss_feed_cache/a.json"_s; }
    // The folder name must stay the first part of audioPath in build(), or the record and the file
    // no longer belong together.
    QString downloadFolder() const { return support() + u"/episode_downloads/show-1_g1"_s; }

    // Without downloads no service is made, and deps() then leaves out that step. Without audio
    // the cache folder does not exist at all, which is a different case from an empty one.
    void build(bool withDownloads = true, bool withAudio = true)
    {
        QVERIFY(dir.isValid());
        // SQLite creates a missing database file but not a missing folder, so this has to come
        // before open().
        QDir().mkpath(support());
        db = std::make_unique<PlaybackDatabase>(PlaybackDatabase::pathIn(support()));
        QVERIFY(db->open());
        playback = std::make_unique<SqlitePlaybackStore>(db->connection());
        PlaybackRecord r;
        r.showId = u"show-1"_s;
        r.rssGuid = u"g1"_s;
        r.title = u"Episode"_s;
        r.audioUrl = u"http://127.0.0.1/a.mp3"_s;
        r.positionMs = 1000;
        r.updatedAt = QDateTime::currentDateTimeUtc();
        playback->upsertProgress(u"user-1"_s, r);
        downloadStore = std::make_unique<SqliteEpisodeDownloadStore>(db->connection());
        if (withDownloads) {
            EpisodeDownloadRecord d;
            d.showId = u"show-1"_s;
            d.rssGuid = u"g1"_s;
            d.title = u"Episode"_s;
            d.audioUrl = r.audioUrl;
            d.done = true;
            d.audioPath = u"show-1_g1/audio.mp3"_s;
            // The length of "audio", the content written to the file below.
            d.audioBytes = 5;
            d.createdAt = d.updatedAt = QDateTime::currentDateTimeUtc();
            downloadStore->upsert(d);
            writeFile(downloadFolder() + u"/audio.mp3"_s, "audio");
            EpisodeDownloadService::Dependencies deps;
            deps.store = downloadStore.get();
            deps.supportDir = support();
            deps.isCellularOnly = [] { return false; };
            downloads = std::make_unique<EpisodeDownloadService>(std::move(deps));
            // The row and the file are in place before the service starts. The check after it
            // makes sure that the service knows the download; otherwise an empty list after the
            // reset would prove nothing.
            downloads->onInit();
            QCOMPARE(downloads->listEntries().size(), 1);
        }
        if (withAudio)
            writeFile(audioCache() + u"/remote/abc.mp3"_s, "streamed");
        // QFile::copy does not create folders, so the target's folder is made first.
        QDir().mkpath(QFileInfo(mdictFile()).path());
        QVERIFY(QFile::copy(TestSupport::testdata(u"mdict/mdict4j/test.mdx"_s), mdictFile()));
        writeFile(feedFile(), "[]");
        store = std::make_unique<KeyValueStore>();
        QVERIFY(store->open(dir.path() + u"/kv"_s));
        // Three keys go in, and the reset tests expect this one alone to be left.
        store->setValue(envKey, u"test1"_s);
        store->setValue(u"storage.auto_delete_played.v1"_s, false);
        store->setValue(u"locale.v1"_s, u"ja_JP"_s);
        QVERIFY(store->save());
        preferences = std::make_unique<PreferencesStore>(support() + u"/preferences.ini"_s);
        preferences->setValue(sessionKey, u"signed-in"_s);
        preferences->setValue(receiptKey, u"{\"at\":1}"_s);
    }

    AppResetService::Dependencies deps()
    {
        AppResetService::Dependencies d;
        // The raw pointers are taken at the time of this call. A test that replaces a member, as
        // the one with the closed database does, must do so before it calls deps(). As some
        // callbacks also capture this, the Home must outlive the service.
        PlaybackDatabase *database = db.get();
        d.databaseIsOpen = [database] { return database->isOpen(); };
        d.openDatabase = [database] { return database->open(); };
        d.wipeDatabase = [database] { return database->wipe(); };
        // Without a service the callback stays empty, and the reset is expected to skip the step
        // without a log line.
        if (downloads) {
            EpisodeDownloadService *service = downloads.get();
            d.wipeDownloads = [service] { return service->wipeAll(); };
        }
        KeyValueStore *kv = store.get();
        d.store = kv;
        d.environmentName = [] { return u"test1"_s; };
        // Reports whether the save to disk worked, not just the change in memory.
        d.saveEnvironment = [kv](const QString &name) {
            kv->setValue(envKey, name);
            return kv->save();
        };
        d.audioCacheDir = audioCache();
        d.clearImageCache = [this] { imageCleared = true; };
        // Nothing is awaited here; co_return is what makes the lambda a coroutine that can return
        // a Task.
        d.signOutLocally = [this]() -> QCoro::Task<> {
            ++signOuts;
            co_return;
        };
        PreferencesStore *prefs = preferences.get();
        // The callback hands out a pointer, so it can also say that the preferences could not be
        // loaded, by returning null. A later test does that.
        d.preferences = [prefs] { return prefs; };
        return d;
    }
};
} // namespace

class TestAppReset : public QObject {
    Q_OBJECT
    QStringList m_logs;

private Q_SLOTS:
    // Runs before each test function, so the log lines a test finds are its own.
    void init()
    {
        m_logs.clear();
        Log::setSink([this](Log::Level, const QString &m) { m_logs.append(m); });
    }
    // The sink captures this object and the restart function is shared by the whole process. Both
    // are emptied so that nothing set by one test acts in the next.
    void cleanup()
    {
        Log::setSink({});
        restartAppImpl() = {};
    }

    // What goes and what stays.
    void fullResetClearsTheDeviceButKeepsEnvironmentReceiptsAndDictionaries()
    {
        Home home;
        home.build();
        AppResetService service(home.deps());
        waitTask(service.resetAll(true));

        QCOMPARE(rowCount(*home.db, u"playback_records"_s), 0);
        QCOMPARE(rowCount(*home.db, u"episode_downloads"_s), 0);
        QVERIFY(home.downloads->listEntries().isEmpty());
        QVERIFY(!QFileInfo::exists(home.downloadFolder()));
        // Exactly one key left: the environment that was in use, on disk too.
        QCOMPARE(home.store->keys(), QStringList { envKey });
        // A second store opened on the same folder reads what was saved, so a key removed only in
        // memory would show up here.
        KeyValueStore reread;
        QVERIFY(reread.open(home.dir.path() + u"/kv"_s));
        QCOMPARE(reread.keys(), QStringList { envKey });
        QCOMPARE(reread.string(envKey), u"test1"_s);
        // Also true if the folder itself is gone, so the reset may either empty it or remove it.
        QVERIFY(QDir(home.audioCache()).isEmpty());
        QVERIFY(home.imageCleared);
        QCOMPARE(home.signOuts, 1);
        // The dictionary and the cached feed are not account data to the reset: both files have to
        // outlive it.
        QVERIFY(QFileInfo::exists(home.mdictFile()));
        QVERIFY(QFileInfo::exists(home.feedFile()));
        PreferencesStore prefs(home.support() + u"/preferences.ini"_s);
        QVERIFY(prefs.contains(receiptKey));
        QVERIFY(!prefs.contains(sessionKey));

        QVERIFY(m_logs.contains(u"[Reset] start full app reset"_s));
        QVERIFY(m_logs.contains(u"[Reset] playback database wipe ok=true"_s));
        QVERIFY(m_logs.contains(u"[Reset] episode downloads wipe ok=true"_s));
        QVERIFY(m_logs.contains(u"[Reset] audio cache clear ok"_s));
        QVERIFY(m_logs.contains(u"[Reset] local data wipe done ok=true"_s));
        QVERIFY(m_logs.contains(u"[Reset] supabase signOut ok global=false"_s));
        // As the last line, it also shows that nothing is logged after the reset reports its end.
        QCOMPARE(m_logs.last(), u"[Reset] full app reset done"_s);
    }

    void nothingToDeleteIsASuccess()
    {
        Home home;
        home.build(false, false);
        AppResetService service(home.deps());
        QVERIFY(waitTask(service.wipeLocalData()));
        QVERIFY(m_logs.contains(u"[Reset] local data wipe done ok=true"_s));
        // There was no cache folder, so the step has nothing to report. The missing download
        // service likewise leaves no line, as checked next.
        QVERIFY(!m_logs.contains(u"[Reset] audio cache clear ok"_s));
        QVERIFY(std::none_of(m_logs.begin(), m_logs.end(),
            [](const QString &l) { return l.startsWith(u"[Reset] episode downloads"_s); }));
    }

    void closedDatabaseFailsTheWipeUnlessTheResetOpensIt()
    {
        Home home;
        home.build(false, false);
        // Kept because the database object that knows it is replaced below. The stores go first,
        // since they use the connection of the old object.
        const QString path = home.db->path();
        home.playback.reset();
        home.downloadStore.reset();
        home.db = std::make_unique<PlaybackDatabase>(path); // not opened
        AppResetService service(home.deps());
        QVERIFY(!waitTask(service.wipeLocalData()));
        QVERIFY(m_logs.contains(u"[Reset] playback database wipe ok=false"_s));
        // wipeLocalData by itself fails on a closed database and does not open it.
        QVERIFY(!home.db->isOpen());

        waitTask(service.resetAll(true));
        QVERIFY(home.db->isOpen());
        // The file still held the row written by build(), so 0 means that the reset opened this
        // database and emptied it. A failed query would give -1.
        QCOMPARE(rowCount(*home.db, u"playback_records"_s), 0);
    }

    // An incomplete reset is reported, names what stayed, and stops before the sign-out and
    // the preferences; without the requirement it goes on.
    void incompleteWipeIsReported()
    {
        Home home;
        // Built without audio, so that the path of the cache folder is free for a plain file.
        home.build(false, false);
        // A file where the cache folder should be cannot be emptied.
        writeFile(home.audioCache(), "in the way");
        AppResetService service(home.deps());
        // awaitTask hands back the error with the result, so its type and text can be checked.
        const auto result = awaitTask(service.resetAll(true));
        QVERIFY(result.done);
        const auto error = result.errorAs<AppResetError>();
        QVERIFY(error);
        QCOMPARE(QString::fromUtf8(error->what()), u"Local account data cleanup is incomplete"_s);
        // The reset stopped before the sign-out, and the session below is still there. A user
        // whose data was not fully removed stays signed in.
        QCOMPARE(home.signOuts, 0);
        QVERIFY(home.preferences->contains(sessionKey));
        QVERIFY(std::any_of(m_logs.begin(), m_logs.end(), [&](const QString &l) {
            return l.startsWith(u"[Reset] audio cache clear failed (continuing)"_s)
                && l.contains(home.audioCache());
        }));
        QVERIFY(m_logs.contains(u"[Reset] local data wipe done ok=false"_s));
        // The other steps still ran.
        QCOMPARE(home.store->keys(), QStringList { envKey });

        // The file is still in the way, so the wipe is incomplete again. With false the reset goes
        // on regardless, and the sign-outs rise from 0 to 1.
        waitTask(service.resetAll(false));
        QCOMPARE(home.signOuts, 1);
        QVERIFY(!home.preferences->contains(sessionKey));
    }

    void preferencesThatCannotBeLoadedFailTheReset()
    {
        Home home;
        home.build(false, false);
        auto deps = home.deps();
        // Stands for preferences that failed to load; the cast gives the lambda a pointer as its
        // return type.
        deps.preferences = [] { return static_cast<PreferencesStore *>(nullptr); };
        deps.signOutLocally = {}; // no auth client: logged, the reset goes on
        AppResetService service(std::move(deps));
        const auto result = awaitTask(service.resetAll(true));
        const auto error = result.errorAs<AppResetError>();
        QVERIFY(error);
        // The text names the preferences. The missing sign-out is just logged, and does not cause
        // the error.
        QCOMPARE(QString::fromUtf8(error->what()), u"Local account preferences cleanup is incomplete"_s);
        QVERIFY(std::any_of(m_logs.begin(), m_logs.end(), [](const QString &l) {
            return l.startsWith(u"[Reset] supabase signOut failed (continuing)"_s);
        }));
        // Without the requirement the same reset completes.
        QVERIFY(!awaitTask(service.resetAll(false)).error);
    }

    void restartReportsRefusalsAndFailures_data()
    {
        // An int and not the enum, so that -1 can stand for a restart function that throws.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("log");
        QTest::newRow("accepted") << int(RestartOutcome::Kind::Accepted) << true << QString();
        QTest::newRow("refused") << int(RestartOutcome::Kind::Rejected) << false
                                 << u"Restart rejected: code=busy message=not now"_s;
        QTest::newRow("failed") << int(RestartOutcome::Kind::Failed) << false << u"Restart failed: broken"_s;
        QTest::newRow("thrown") << -1 << false << u"Restart failed: thrown"_s;
    }
    void restartReportsRefusalsAndFailures()
    {
        QFETCH(int, kind);
        QFETCH(bool, expected);
        QFETCH(QString, log);
        // The coroutine reads kind from the lambda itself, which restartAppImpl() keeps until
        // cleanup() empties it.
        restartAppImpl() = [kind]() -> QCoro::Task<RestartOutcome> {
            // Thrown inside a coroutine, this reaches whoever awaits the task. tryRestartApp has
            // to turn it into false and a log line, not let it out.
            if (kind < 0)
                throw std::runtime_error("thrown");
            RestartOutcome o;
            o.kind = RestartOutcome::Kind(kind);
            // Set for each outcome, though only the refusal prints it: the expected line for a
            // failure holds the message alone.
            o.code = u"busy"_s;
            o.message = kind == int(RestartOutcome::Kind::Failed) ? u"broken"_s : u"not now"_s;
            co_return o;
        };
        QCOMPARE(waitTask(tryRestartApp()), expected);
        // An accepted restart logs nothing. Otherwise the whole list is compared, so a second line
        // would fail as well.
        if (log.isEmpty())
            QVERIFY(m_logs.isEmpty());
        else
            QCOMPARE(m_logs, QStringList { log });
    }
};

QTEST_GUILESS_MAIN(TestAppReset)
#include "tst_app_reset.moc"
