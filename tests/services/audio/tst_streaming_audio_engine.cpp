// The libmpv engine with its caching source, headless (null audio output), streaming speech
// from the loopback backend with Range requests.
#include "speech_fixture.h"

#include "services/audio/audio_cache.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/streaming_audio_engine.h"
#include "services/queue/playback_database.h"
#include "services/queue/sqlite_playback_store.h"
#include "services/storage/key_value_store.h"
#include "support/task_wait.h"
#include "support/test_support.h"

#include "fake_backend.h"

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// The speech file and the backend are made once and shared, while the app root is new for every
// test. An engine lives inside one test and is disposed of there, so cached files, not engine
// state, are what a test prepares and inspects.
class TestStreamingAudioEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void streamPlaysAndFillsTheCache();
    void speedApplies();
    void partialCacheResumesWithRange();
    void halfCachedStreamOffersOnlyThePart();
    void completeCacheIsUsedWithoutNetwork();
    void refusesAddressesOutsideTheRules_data();
    void refusesAddressesOutsideTheRules();
    void ownDownloadPlaysDirectly();
    void reachesCompleted();
    void withoutASoundDeviceTheClockRuns();
    void overlappingCommandsAllFinish();
    void seekWhileLoadingIsApplied();
    void playerResumesAfterRestart();

private:
    QByteArray audioBytes() const;
    QString streamUrl(const QString &name = u"speech.mp3"_s) const;
    StoragePaths paths() const { return StoragePaths::under(m_root->path()); }
    // Built anew from the current root at every call, so the paths a test asks for are the ones
    // its engine works with.
    AudioCache cache() const { return AudioCache(paths()); }

    // Replaced in init(), which is what makes every test start with an empty cache.
    std::unique_ptr<TestSupport::TempAppRoot> m_root;
    QTemporaryDir m_media;
    QString m_mp3;
    FakeBackend m_backend;
};

void TestStreamingAudioEngine::initTestCase()
{
    // Set before any engine exists. One test below overrides it for its own duration and puts it
    // back.
    qputenv("MERLOWAVE_AUDIO_NULL", "1");
    QVERIFY(m_media.isValid());
    // The text is long so that playing takes longer than the checks made on the way.
    m_mp3 = SpeechFixture::makeMp3(m_media.path(), u"speech"_s, SpeechFixture::longText());
    QVERIFY2(!m_mp3.isEmpty(), "espeak-ng and ffmpeg must be installed");
    m_backend.serveDirectory("/media/", m_media.path().toStdString());
    QVERIFY(m_backend.start());
}

void TestStreamingAudioEngine::init()
{
    m_root = std::make_unique<TestSupport::TempAppRoot>();
    // Requests of earlier tests would otherwise be counted where a test expects none at all.
    m_backend.clearRequests();
}

void TestStreamingAudioEngine::cleanup()
{
    m_root.reset();
}

QByteArray TestStreamingAudioEngine::audioBytes() const
{
    QFile f(m_mp3);
    // An unreadable file gives an empty array, so a comparison with a filled cache file fails
    // instead of passing by chance.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString TestStreamingAudioEngine::streamUrl(const QString &name) const
{
    return m_backend.baseUrl() + u"/media/"_s + name;
}

void TestStreamingAudioEngine::streamPlaysAndFillsTheCache()
{
    StreamingAudioEngine engine(cache());
    QSignalSpy progress(&engine, &AudioEngine::downloadProgressChanged);
    QSignalSpy durations(&engine, &AudioEngine::durationChanged);
    qint64 position = 0;
    connect(&engine, &AudioEngine::positionChanged, this, [&](qint64 p) { position = p; });
    const QString url = streamUrl();

    TestSupport::waitTask(engine.load(url, 0));
    // A stream just loaded may still be filling the player's cache (buffering) on a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(engine.state(), AudioEngineState::Ready, 10000);
    TestSupport::waitTask(engine.play());
    QTRY_VERIFY_WITH_TIMEOUT(position > 1500, 30000);
    QVERIFY(!durations.isEmpty());
    // The signal carries an optional, as the length may be unknown at first; the last value sent
    // is the one that counts.
    const auto duration = durations.last().at(0).value<std::optional<qint64>>();
    QVERIFY(duration.has_value());
    // The speech is synthesized, so its exact length is not fixed and just a plausible range is
    // checked.
    QVERIFY2(*duration > 15000 && *duration < 60000, qPrintable(QString::number(*duration)));

    // Playing is at about 1.5 s here, while the download runs ahead to the end of the file on its
    // own.
    QTRY_VERIFY_WITH_TIMEOUT(engine.lastProgress() == 1.0, 30000);
    // A load with nothing cached starts from 0.0; one served from a complete file starts from 1.0,
    // as a later test shows.
    QCOMPARE(progress.first().at(0).toDouble(), 0.0);
    // With true the engine answers with a finished file or nothing; with false it may also hand
    // out the part file.
    const auto complete = TestSupport::waitTask(engine.cachedAudioFilePath(true));
    QVERIFY(complete.has_value());
    QCOMPARE(*complete, cache().cacheFilePath(url));
    QVERIFY(complete->startsWith(cache().remoteDir() + u'/'));
    QVERIFY(complete->endsWith(u".mp3"_s));
    QFile cached(*complete);
    QVERIFY(cached.open(QIODevice::ReadOnly));
    QCOMPARE(cached.readAll(), audioBytes());
    // The part file must not remain beside the finished one, or a later load could take the
    // download for unfinished.
    QVERIFY(!QFile::exists(cache().partFilePath(url)));
    QFile mime(cache().mimeFilePath(url));
    QVERIFY(mime.open(QIODevice::ReadOnly));
    QVERIFY(!mime.readAll().isEmpty());
    TestSupport::waitTask(engine.dispose());
}

void TestStreamingAudioEngine::speedApplies()
{
    StreamingAudioEngine engine(cache());
    qint64 position = 0;
    connect(&engine, &AudioEngine::positionChanged, this, [&](qint64 p) { position = p; });
    TestSupport::waitTask(engine.load(streamUrl(), 0));
    // The speed is set before playing starts and has to survive until the player reports it.
    TestSupport::waitTask(engine.setSpeed(1.5));
    TestSupport::waitTask(engine.play());
    QTRY_COMPARE_WITH_TIMEOUT(engine.reportedSpeed(), 1.5, 10000);
    // Measuring starts after the first half second, so the time needed to start up does not lower
    // the rate.
    QTRY_VERIFY_WITH_TIMEOUT(position > 500, 30000);
    // The null output runs in real time: at 1.5 the position moves faster than the clock.
    const qint64 startPosition = position;
    QElapsedTimer wall;
    wall.start();
    // This wait keeps the event loop running. A blocking sleep would hold back the position
    // signals that the rate is computed from.
    QTRY_VERIFY_WITH_TIMEOUT(wall.elapsed() > 3000, 10000);
    // At 1.5 about 4,500 ms of speech pass in 3,000 ms. The bound of 1.15, or 3,450 ms, leaves
    // room for a late position report but still rules out normal speed.
    const double rate = double(position - startPosition) / double(wall.elapsed());
    QVERIFY2(rate > 1.15, qPrintable(QString::number(rate)));
    TestSupport::waitTask(engine.dispose());
}

void TestStreamingAudioEngine::partialCacheResumesWithRange()
{
    const QString url = streamUrl();
    const QByteArray bytes = audioBytes();
    QDir().mkpath(cache().remoteDir());
    // Leaves what an interrupted download would leave: the first half of the bytes under the part
    // name, with no finished file.
    QFile part(cache().partFilePath(url));
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.write(bytes.left(bytes.size() / 2));
    // Closing writes out the buffered bytes. The engine derives its Range offset from what is on
    // disk, so this has to come before the load.
    part.close();

    StreamingAudioEngine engine(cache());
    TestSupport::waitTask(engine.load(url, 0));
    TestSupport::waitTask(engine.play());
    QTRY_VERIFY_WITH_TIMEOUT(engine.lastProgress() == 1.0, 30000);

    bool resumed = false;
    for (const auto &request : m_backend.requests()) {
        // Half of 100,001 bytes is 50,000 by integer division, so the header must read
        // bytes=50000- with an open end. Other requests may occur too; one that resumes at the
        // right place is enough.
        if (request.path == "/media/speech.mp3"
            && request.header("Range") == "bytes=" + std::to_string(bytes.size() / 2) + "-")
            resumed = true;
    }
    QVERIFY(resumed);
    QFile cached(cache().cacheFilePath(url));
    QVERIFY(cached.open(QIODevice::ReadOnly));
    // The old half and the new one must join without a gap or an overlap, which just a comparison
    // of the whole content can show.
    QCOMPARE(cached.readAll(), bytes);
    TestSupport::waitTask(engine.dispose());
}

void TestStreamingAudioEngine::halfCachedStreamOffersOnlyThePart()
{
    // A path of its own, so the stalling reply does not affect the tests that stream from /media/.
    m_backend.on("GET", "/stall/speech.mp3",
        FakeBackend::Reply::file(m_mp3.toStdString(), "audio/mpeg").withFault(FakeBackend::Fault::Stall));
    const QString url = m_backend.baseUrl() + u"/stall/speech.mp3"_s;
    const QByteArray bytes = audioBytes();
    QDir().mkpath(cache().remoteDir());
    QFile part(cache().partFilePath(url));
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.write(bytes.left(bytes.size() / 2));
    part.close();

    StreamingAudioEngine engine(cache());
    auto loading = engine.load(url, 0); // cannot finish while the server stalls
    // Waits until the server really holds the request. Asking for the paths earlier would test an
    // engine that has not begun to download.
    QTRY_COMPARE_WITH_TIMEOUT(m_backend.stalledCount(), 1, 10000);
    // The half on disk is not offered as complete, even though a load for it is under way.
    QVERIFY(!TestSupport::waitTask(engine.cachedAudioFilePath(true)).has_value());
    QCOMPARE(
        TestSupport::waitTask(engine.cachedAudioFilePath(false)), std::optional(cache().partFilePath(url)));
    // The engine is disposed of while the reply is still held back, so dispose() has to finish
    // without the server's help.
    TestSupport::waitTask(engine.dispose());
    m_backend.releaseStalled();
}

void TestStreamingAudioEngine::completeCacheIsUsedWithoutNetwork()
{
    // With no such file on the server, a load that succeeds can have come from the cache alone.
    const QString url = streamUrl(u"gone.mp3"_s); // the server does not have it
    QDir().mkpath(cache().remoteDir());
    // QFile::copy does not create folders, hence the mkpath before it.
    QVERIFY(QFile::copy(m_mp3, cache().cacheFilePath(url)));

    StreamingAudioEngine engine(cache());
    QSignalSpy progress(&engine, &AudioEngine::downloadProgressChanged);
    // A start position other than zero must not cause a request either.
    TestSupport::waitTask(engine.load(url, 2000));
    QCOMPARE(progress.first().at(0).toDouble(), 1.0);
    QCOMPARE(
        TestSupport::waitTask(engine.cachedAudioFilePath(true)), std::optional(cache().cacheFilePath(url)));
    QCOMPARE(m_backend.requestCount(), size_t(0));
    TestSupport::waitTask(engine.dispose());
}

void TestStreamingAudioEngine::refusesAddressesOutsideTheRules_data()
{
    QTest::addColumn<QString>("url");
    // An ordinary local file is refused for where it lies, since a file address inside the
    // downloads folder is accepted in ownDownloadPlaysDirectly().
    QTest::newRow("file outside our folders") << QUrl::fromLocalFile(u"/etc/hostname"_s).toString();
    // {downloads}: the downloads folder of the test's own root, known only once the test runs.
    QTest::newRow("dot-dot out of the downloads") << u"file://{downloads}/../../x.mp3"_s;
    QTest::newRow("data") << u"data:audio/mpeg;base64,AAAA"_s;
    QTest::newRow("ftp") << u"ftp://127.0.0.1/a.mp3"_s;
    QTest::newRow("qrc") << u"qrc:/assets/a.mp3"_s;
}

void TestStreamingAudioEngine::refusesAddressesOutsideTheRules()
{
    QFETCH(QString, url);
    // The data function runs before init(), when there is no root to ask, so the placeholder is
    // filled in here.
    url.replace(u"{downloads}"_s, cache().downloadsRoot());
    StreamingAudioEngine engine(cache());
    // awaitTask() hands the failure back as a value, where waitTask() is used for tasks expected
    // to succeed.
    const std::exception_ptr error = TestSupport::awaitTask(engine.load(url, 0)).error;
    QVERIFY(error);
    // Asking for partial files as well shows that a refused address leaves nothing behind that
    // could be handed out.
    QVERIFY(!TestSupport::waitTask(engine.cachedAudioFilePath(false)).has_value());
    TestSupport::waitTask(engine.dispose());
}

void TestStreamingAudioEngine::ownDownloadPlaysDirectly()
{
    const QString folder = QDir(cache().downloadsRoot()).filePath(u"0123456789abcdef0123456789abcdef"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(u"audio.mp3"_s);
    QVERIFY(QFile::copy(m_mp3, file));

    StreamingAudioEngine engine(cache());
    QSignalSpy progress(&engine, &AudioEngine::downloadProgressChanged);
    TestSupport::waitTask(engine.load(QUrl::fromLocalFile(file).toString(), 0));
    // A single report of 1.0: there is nothing to download, so no progress from 0.0 comes first.
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.first().at(0).toDouble(), 1.0);
    // Taken before the file is removed, because Qt gives an empty canonical path for a file that
    // does not exist. The engine answers with links resolved, so the path as built here might
    // differ from it.
    const QString canonical = QFileInfo(file).canonicalFilePath();
    QCOMPARE(TestSupport::waitTask(engine.cachedAudioFilePath(true)), std::optional(canonical));
    QFile::remove(file);
    // The path is checked again at the time of the call: a file deleted after loading is no longer
    // offered.
    QVERIFY(!TestSupport::waitTask(engine.cachedAudioFilePath(false)).has_value());
    TestSupport::waitTask(engine.dispose());
}

// A machine with no sound device: every real output fails, the file plays on in silence (the
// clock moves) and the engine says so once.
void TestStreamingAudioEngine::withoutASoundDeviceTheClockRuns()
{
    // The first entry empties the switch for the null output set in initTestCase(). The others
    // point the sound systems at places that do not exist, so the result does not depend on the
    // machine's own devices.
    const QList<QPair<const char *, const char *>> broken { { "MERLOWAVE_AUDIO_NULL", "" },
        { "ALSA_CONFIG_PATH", "/nonexistent/asound.conf" }, { "PULSE_SERVER", "unix:/nonexistent/pulse" },
        { "PIPEWIRE_REMOTE", "/nonexistent/pipewire-0" }, { "SDL_AUDIODRIVER", "alsa" },
        { "JACK_NO_START_SERVER", "1" } };
    // No value means the variable was not set. It is then unset again, as an empty variable is not
    // the same as a missing one.
    QList<QPair<QByteArray, std::optional<QByteArray>>> saved;
    for (const auto &[name, value] : broken) {
        saved.append({ name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt });
        qputenv(name, value);
    }
    // A failed check returns from the test early, and the guard restores the environment then too;
    // later tests would otherwise run without the null output. It is declared before the engine,
    // so the engine is gone by the time the variables change back.
    auto restore = qScopeGuard([&saved] {
        for (const auto &[name, value] : saved)
            value ? qputenv(name.constData(), *value) : qunsetenv(name.constData());
    });
    StreamingAudioEngine engine(cache());
    QSignalSpy missing(&engine, &AudioEngine::soundDeviceMissing);
    qint64 position = 0;
    connect(&engine, &AudioEngine::positionChanged, this, [&](qint64 p) { position = p; });
    TestSupport::waitTask(engine.load(streamUrl(), 0));
    TestSupport::waitTask(engine.play());
    QTRY_VERIFY_WITH_TIMEOUT(position > 1000, 30000);
    // Several outputs are tried, but the listener hears of the missing device once.
    QCOMPARE(missing.size(), 1);
    // A failing output must not look like the end of the episode, which could make a player move
    // on.
    QVERIFY(engine.state() != AudioEngineState::Completed);
    TestSupport::waitTask(engine.dispose());
}

void TestStreamingAudioEngine::reachesCompleted()
{
    StreamingAudioEngine engine(cache());
    QList<AudioEngineState> states;
    std::optional<qint64> duration;
    connect(&engine, &AudioEngine::stateChanged, this, [&](AudioEngineState s) { states << s; });
    connect(&engine, &AudioEngine::durationChanged, this, [&](std::optional<qint64> d) { duration = d; });
    TestSupport::waitTask(engine.load(streamUrl(), 0));
    // The length may arrive after load() has finished, and the seek below is computed from it.
    QTRY_VERIFY_WITH_TIMEOUT(duration.has_value(), 30000);
    // Leaves 800 ms to play, so the end is reached by playing without waiting for the whole
    // speech.
    TestSupport::waitTask(engine.seek(*duration - 800));
    TestSupport::waitTask(engine.play());
    QTRY_COMPARE_WITH_TIMEOUT(engine.state(), AudioEngineState::Completed, 30000);
    // A second Completed would make a listener handle the end of one episode twice.
    QCOMPARE(states.count(AudioEngineState::Completed), 1);
    QCOMPARE(states.first(), AudioEngineState::Loading);
    TestSupport::waitTask(engine.dispose());
}

// Replies that mpv sends in one batch each reach their own caller; a load whose file is
// ready at once still finishes.
void TestStreamingAudioEngine::overlappingCommandsAllFinish()
{
    const QString url = streamUrl();
    QDir().mkpath(cache().remoteDir());
    // With the file already in the cache, the load has nothing to wait for from the network and
    // can be ready very early.
    QVERIFY(QFile::copy(m_mp3, cache().cacheFilePath(url)));
    StreamingAudioEngine engine(cache());
    for (int round = 0; round < 5; ++round) {
        const auto loaded = TestSupport::awaitTask(engine.load(url, 0), 10000);
        QVERIFY2(loaded.done, "load never finished");
        QVERIFY(!loaded.error);
        // The five commands are started before the first is awaited, so their replies are
        // outstanding together. Two of them set the speed: replies matched by kind of command
        // instead of by call would mix these up.
        std::vector<QCoro::Task<>> tasks;
        tasks.push_back(engine.setSpeed(1.2));
        tasks.push_back(engine.setVolume(0.5));
        tasks.push_back(engine.seek(1000));
        tasks.push_back(engine.pause());
        tasks.push_back(engine.setSpeed(1.0));
        for (auto &task : tasks) {
            const auto done = TestSupport::awaitTask(std::move(task), 10000);
            // done tells a command that ran out of time from one that ended with an error, which
            // is checked separately.
            QVERIFY2(done.done, qPrintable(u"a command never finished in round "_s + QString::number(round)));
            QVERIFY(!done.error);
        }
    }
    TestSupport::waitTask(engine.dispose());
}

void TestStreamingAudioEngine::seekWhileLoadingIsApplied()
{
    StreamingAudioEngine engine(cache());
    qint64 position = -1;
    connect(&engine, &AudioEngine::positionChanged, this, [&](qint64 p) { position = p; });
    auto loading = engine.load(streamUrl(), 0);
    // The state changes within the call to load() itself, so a caller can rely on it before the
    // task has finished.
    QCOMPARE(engine.state(), AudioEngineState::Loading);
    TestSupport::waitTask(engine.seek(6000));
    TestSupport::waitTask(std::move(loading));
    // Nothing calls play(), so the position stays near the target. The lower bound allows for a
    // seek that lands slightly before 6,000, and the upper one for little drift.
    QTRY_VERIFY_WITH_TIMEOUT(position >= 5900, 10000);
    QVERIFY2(position < 7000, qPrintable(QString::number(position)));
    // A new load's own start position wins over a seek asked for before it.
    auto again = engine.load(streamUrl(), 0);
    TestSupport::waitTask(engine.seek(9000));
    TestSupport::waitTask(engine.stop());
    // stop() ends the pending load with an error instead of leaving its caller waiting.
    QVERIFY(TestSupport::awaitTask(std::move(again)).error);
    TestSupport::waitTask(engine.load(streamUrl(), 2000));
    // Neither the 6,000 of the first seek nor the dropped 9,000 lies in this range, so an old
    // position cannot satisfy the wait.
    QTRY_VERIFY_WITH_TIMEOUT(position >= 1900 && position < 3000, 10000);
    TestSupport::waitTask(engine.dispose());
}

// The inner block plays the first run of the program: at its end the player, the store and the
// database are destroyed in that order. The second run opens the same database file and shares the
// preferences and the cached audio.
void TestStreamingAudioEngine::playerResumesAfterRestart()
{
    QTemporaryDir dataDir;
    const QString dbPath = dataDir.filePath(u"playback.db"_s);
    KeyValueStore kv;
    QVERIFY(kv.open(dataDir.path()));
    RssEpisode episode;
    episode.guid = u"guid-1"_s;
    episode.title = u"Speech"_s;
    episode.audioUrl = streamUrl();

    qint64 saved = 0;
    {
        PlaybackDatabase db(dbPath);
        QVERIFY(db.open());
        SqlitePlaybackStore store(db.connection());
        AudioPlayerService player({ .store = &store, .preferences = &kv, .paths = paths() });
        TestSupport::waitTask(player.playEpisode(episode, std::nullopt, u"show1"_s, u"Show"_s));
        QVERIFY(player.isCurrent(u"guid-1"_s));
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 2500, 30000);
        // Awaited before the store is read, as the record must hold the position at which playing
        // was paused.
        TestSupport::waitTask(player.pause());
        QVERIFY(!player.playing());
        const auto record = store.find({}, u"show1"_s, u"guid-1"_s);
        QVERIFY(record.has_value());
        saved = record->positionMs;
        QVERIFY(saved >= 2500);
        QCOMPARE(player.cacheProgress(), std::optional(1.0));
        const auto cached = TestSupport::waitTask(player.cachedAudioFilePath());
        QCOMPARE(cached, std::optional(cache().cacheFilePath(episode.audioUrl)));
        player.close();
    }
    PlaybackDatabase db(dbPath);
    QVERIFY(db.open());
    SqlitePlaybackStore store(db.connection());
    AudioPlayerService player({ .store = &store, .preferences = &kv, .paths = paths() });
    QList<qint64> positions;
    // Keeps every reported position, since a short jump to the start would be missed by looking at
    // the latest one.
    connect(&player, &AudioPlayerService::positionChanged, this, [&] { positions << player.position(); });
    TestSupport::waitTask(player.playEpisode(episode, std::nullopt, u"show1"_s, u"Show"_s));
    // value(0) gives 0 for an empty list. As saved is at least 2,500, a player that reported
    // nothing fails here instead of reading past the list.
    QCOMPARE(positions.value(0), saved);
    // The engine really plays on from there: it never reports a position from the start.
    QTRY_VERIFY_WITH_TIMEOUT(player.position() > saved + 500, 30000);
    // With 2,600 saved, playing has to go beyond 3,100 and no report may lie below 2,100. The half
    // second allows for an inexact seek.
    QVERIFY2(*std::min_element(positions.begin(), positions.end()) >= saved - 500,
        qPrintable(QString::number(*std::min_element(positions.begin(), positions.end()))));
    player.close();
}

QTEST_GUILESS_MAIN(TestStreamingAudioEngine)
#include "tst_streaming_audio_engine.moc"
