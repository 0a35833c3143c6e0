/*
 * Wires a real service to the pieces it borrows and records what it signals, so that a test can
 * act on it in one call and then check rows, files and signals. A test sets the limits and hooks
 * first, then calls startService(), which copies them into the service's dependencies. The service
 * holds raw pointers to the store, preferences and clock, so the rig owns them and takes
 * everything down in a set order. The static file helpers work without a started service.
 */
#pragma once

#include "fake_backend.h"
#include "services/download/episode_download_service.h"
#include "services/download/episode_download_store.h"
#include "services/queue/playback_database.h"
#include "services/storage/key_value_store.h"
#include "utils/clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A download service on a real playback database and downloads folder in a temporary support
// folder, with a fake backend serving the files. restart() builds a new service over the same
// folder and database, as the next start of the app would.
struct DownloadRig {
    // Declared first and so destroyed last: the members that keep files open in the folder are
    // gone before it is deleted.
    QTemporaryDir dir;
    FakeBackend backend;
    FakeClock clock;
    std::unique_ptr<PlaybackDatabase> db;
    std::unique_ptr<EpisodeDownloadStore> store;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<EpisodeDownloadService> service;
    // Filled by the signal connections made in startService(). Neither this list nor progress is
    // cleared by a restart, so entries from before and after it stand in one list.
    QList<QPair<QString, QString>> notices; // title, message key
    QList<double> progress; // every published value, in order
    // Read through a lambda at each query, so a test can flip it while the service runs. The
    // limits and hooks below are copied at start, and a change to them reaches the next service.
    bool cellularOnly = false;
    // Looked at when startService() finds no store, so a change takes effect after stopService()
    // has dropped the old one.
    bool persistentStore = true;
    EpisodeDownloadService::Limits limits;
    EpisodeDownloadService::FetchStatuses fetchStatuses;
    EpisodeDownloadService::FetchCorrections fetchCorrections;
    EpisodeDownloadService::PlaybackCachePath playbackCachePath;

    DownloadRig()
    {
        QVERIFY(dir.isValid());
        QVERIFY(backend.start());
        // Defaults of five seconds. A test that wants other limits sets them between construction
        // and startService().
        limits.connectMs = 5000;
        limits.inactivityMs = 5000;
    }

    ~DownloadRig() { stopService(); }

    QString support() const { return dir.path() + QStringLiteral("/support"); }
    QString root() const { return support() + QStringLiteral("/episode_downloads"); }
    QString url(const QString &path) const { return backend.baseUrl() + path; }

    // Builds what is missing and keeps what exists, in order of need: the database is opened
    // before the store takes its connection, and the service comes last. QVERIFY leaves a function
    // with a plain return, so this has to return void.
    void startService()
    {
        if (!db) {
            QDir().mkpath(support());
            db = std::make_unique<PlaybackDatabase>(PlaybackDatabase::pathIn(support()));
            QVERIFY(db->open());
        }
        if (!store) {
            if (persistentStore)
                store = std::make_unique<SqliteEpisodeDownloadStore>(db->connection());
            else
                store = std::make_unique<UnavailableEpisodeDownloadStore>();
        }
        if (!kv) {
            kv = std::make_unique<KeyValueStore>();
            QVERIFY(kv->open(support()));
        }
        EpisodeDownloadService::Dependencies deps;
        deps.store = store.get();
        deps.preferences = kv.get();
        deps.supportDir = support();
        deps.fetchStatuses = fetchStatuses;
        deps.fetchCorrections = fetchCorrections;
        deps.playbackCachePath = playbackCachePath;
        // Captures the rig itself, so the rig must stay at one address for as long as the service
        // lives.
        deps.isCellularOnly = [this] { return cellularOnly; };
        deps.clock = &clock;
        deps.limits = limits;
        service = std::make_unique<EpisodeDownloadService>(std::move(deps));
        // The service is both sender and context, so the connection ends with it and a restart
        // does not record a signal twice. Both connections are made before onInit(), so signals
        // sent during start-up are recorded too.
        QObject::connect(service.get(), &EpisodeDownloadService::failureNoticeRequested, service.get(),
            [this](const QString &title, const QString &key) {
                notices.append({ title, key });
            });
        QObject::connect(service.get(), &EpisodeDownloadService::progressChanged, service.get(),
            [this](const QString &, double v) { progress.append(v); });
        service->onInit();
    }

    // The service goes first because it holds raw pointers to the others, and the store goes
    // before the database whose connection it was given.
    void stopService()
    {
        service.reset();
        store.reset();
        kv.reset();
        db.reset();
    }

    void restart()
    {
        stopService();
        startService();
    }

    // Title and length follow fixed rules: guid "g1" gives the title "Episode g1" and a length of
    // one minute.
    static RssEpisode episode(const QString &guid, const QString &audioUrl)
    {
        RssEpisode e;
        e.guid = guid;
        e.title = QStringLiteral("Episode ") + guid;
        e.audioUrl = audioUrl;
        e.durationMs = 60'000;
        return e;
    }

    bool enqueue(
        const QString &guid, const QString &audioUrl, const QString &showId = QStringLiteral("show-1"))
    {
        return service->enqueue(episode(guid, audioUrl), std::nullopt, showId, QStringLiteral("Show"));
    }

    // Takes the guid first so that the show can default; the service wants the show first, so the
    // two are swapped here.
    std::optional<EpisodeDownloadStatus> statusOf(
        const QString &guid, const QString &showId = QStringLiteral("show-1")) const
    {
        return service->statusOf(showId, guid);
    }

    QString folderOf(const QString &guid, const QString &showId = QStringLiteral("show-1")) const
    {
        return root() + u'/' + EpisodeDownloadService::episodeDirName(showId, guid);
    }

    // A file of random bytes in the temporary folder (not in the support folder).
    QString makeSource(const QString &name, qint64 size)
    {
        // The name "a" gives "src-a" beside the support folder. An empty return value means the
        // file could not be opened.
        const QString path = dir.path() + QStringLiteral("/src-") + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        // Left uninitialized because the loop below writes each byte; bounded(256) gives 0 to 255.
        QByteArray bytes(size, Qt::Uninitialized);
        auto *gen = QRandomGenerator::global();
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(gen->bounded(256));
        f.write(bytes);
        return path;
    }

    // Gives the digest as lowercase hex. An unreadable file gives an empty array, which differs
    // from an empty file, whose digest still has 64 characters.
    static QByteArray sha256Of(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QCryptographicHash h(QCryptographicHash::Sha256);
        h.addData(&f);
        return h.result().toHex();
    }

    // A missing file and an empty one both read as an empty array, so check existence separately
    // where that matters.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Creates the parent folders and replaces an existing file whole, since WriteOnly truncates
    // it.
    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
};
