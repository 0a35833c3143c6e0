// The player service over the scripted engine, a fake clock and an in-memory store.
#include "services/audio/audio_player_service.h"
#include "services/audio/sleep_timer_service.h"
#include "services/queue/playback_store.h"
#include "services/queue/sql_support.h"
#include "services/storage/key_value_store.h"
#include "support/fake_audio_engine.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QCoroSignal>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// Keeps progress rows in memory; every other change is a no-op here.
class MemoryProgressStore final : public PlaybackStore {
public:
    std::map<std::pair<QString, QString>, PlaybackRecord> rows; // (show, guid), guest only
    // Every successful save in order, including those that a later save of the same episode has
    // replaced in rows.
    QList<PlaybackRecord> writes;
    // Can be switched during a test; upsertProgress() then throws before it touches rows or
    // writes.
    bool failWrites = false;

    QList<PlaybackRecord> pending(const QString &) override { return {}; }
    std::optional<PlaybackRecord> find(const QString &, const QString &showId, const QString &guid) override
    {
        const auto it = rows.find({ showId, guid });
        return it == rows.end() ? std::nullopt : std::optional(it->second);
    }
    QList<PlaybackRecord> showRecords(const QString &, const QString &) override { return {}; }
    QList<PlaybackRecord> activity(const QString &) override { return {}; }
    QList<PlaybackRecord> continueListening(const QString &) override { return {}; }
    QList<PlaybackRecord> playedHistory(const QString &, int) override { return {}; }
    QList<PlaybackRecord> dirtyRows(const QString &, int) override { return {}; }
    std::optional<QString> readMeta(const QString &, const QString &) override { return {}; }
    // Replaces the whole row except its played flag. A row marked played that receives a record
    // with played false keeps true, because a progress save does not decide that flag.
    void upsertProgress(const QString &, const PlaybackRecord &record) override
    {
        if (failWrites)
            throw PlaybackSqlError(u"database or disk is full"_s);
        writes << record;
        // Creates a default row when the episode is new, so played is then false.
        PlaybackRecord &row = rows[{ record.showId, record.rssGuid }];
        const bool played = row.played;
        row = record;
        row.played = played;
    }
    void markPlayed(const QString &, const QString &, const QString &, const QDateTime &) override { }
    void moveToHead(const QString &, const PlaybackRecord &) override { }
    void insertAfterHead(const QString &, const PlaybackRecord &) override { }
    void reorder(const QString &, int, int) override { }
    void removeFromPending(const QString &, const QString &, const QString &) override { }
    void removeExplicitFromPending(const QString &) override { }
    void clearDirty(const QString &, const QList<PlaybackRecord> &) override { }
    void applyServerRow(const QString &, const PlaybackRecord &, bool) override { }
    void purgeConfirmedTombstones(const QString &) override { }
    void writeMeta(const QString &, const QString &, const std::optional<QString> &) override { }
};

RssEpisode episode(const QString &guid, std::optional<qint64> durationMs = 600'000)
{
    RssEpisode e;
    e.guid = guid;
    e.title = u"Episode "_s + guid;
    e.audioUrl = u"https://cdn.example.org/"_s + guid + u".mp3"_s;
    e.durationMs = durationMs;
    return e;
}

// The show id has to match the one play() passes, or the player would not find the row.
PlaybackRecord stored(
    const QString &guid, qint64 positionMs, std::optional<qint64> durationMs, bool played = false)
{
    PlaybackRecord r;
    r.showId = u"show1"_s;
    r.rssGuid = guid;
    r.title = guid;
    r.audioUrl = u"https://cdn.example.org/"_s + guid + u".mp3"_s;
    r.positionMs = positionMs;
    r.durationMs = durationMs;
    r.played = played;
    return r;
}

// Gives a coroutine something to wait for: it suspends on opened() and continues when the test
// emits it, or stays suspended if the test never does.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

} // namespace

class TestAudioPlayerService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void resumePosition_data();
    void resumePosition();
    void emptyAudioUrlDoesNothing();
    void noSoundDeviceIsTold();
    void alreadyLoadedOnlySeeksAndResumes();
    void periodicSavesEveryFiveSeconds();
    void periodicSaveIgnoresWallClockSteps();
    void completionCountedOncePerEdge();
    void supersededPlayDoesNothing();
    void supersededWhileResolving();
    void failingSavesNeverBlockPlayback();
    void negativeCodeRetriesOnANewEngine();
    void otherFailureClearsAndNotifiesOnce();
    void playFailureIsOnlyLogged();
    void mediaControlsRegistrationWaitsAtMostOnce();
    void skipsAndVolumeStayInRange();
    void speedIsClampedAppliedAndStored();
    void lifecycleSavesOnlyWhenLeaving();
    void stopClearsButKeepsTheEngine();
    void sleepTimerExpiryPausesAndSaves();
    void endOfEpisodeStopIsTakenOnce();

private:
    // Separate from init() so that a test can first set stored preferences, the resolver or the
    // registration function, which are handed over when the service is built.
    void makeService();
    void play(const RssEpisode &e, std::optional<qint64> startAt = std::nullopt);
    // Null when no engine with that index has been made, so the expected engine count matters
    // before it is used.
    FakeAudioEngine *engineAt(int i) const { return m_engines.value(i); }

    // Shared by all tests of this object, which is why init() empties the store it opens there.
    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_kv;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<MemoryProgressStore> m_store;
    std::unique_ptr<AudioPlayerService> m_player;
    // Plain pointers in order of creation; nothing is deleted through this list.
    QList<FakeAudioEngine *> m_engines;
    // One entry for each episodeStarted callback, used to tell a started episode from one that
    // only failed or was replaced.
    QList<NowPlaying> m_started;
    // Looked up each time an engine is made, so a test can change it while the service is running.
    std::function<void(FakeAudioEngine *)> m_setupEngine;
    AudioPlayerService::UrlResolver m_resolver;
    AudioPlayerService::RegistrationFunction m_registration;
};

// Runs before every test and every data row. It builds no service; each test calls makeService()
// once its own settings are in place.
void TestAudioPlayerService::init()
{
    m_kv = std::make_unique<KeyValueStore>();
    QVERIFY(m_kv->open(m_dir.path()));
    // Otherwise a speed or skip length stored by one test would be loaded by the next.
    m_kv->clear();
    m_clock = std::make_unique<FakeClock>();
    m_store = std::make_unique<MemoryProgressStore>();
    m_engines.clear();
    m_started.clear();
    m_setupEngine = nullptr;
    m_resolver = nullptr;
    m_registration = nullptr;
}

// The player holds plain pointers to the store, preferences and clock. It must go before the next
// init() replaces them.
void TestAudioPlayerService::cleanup()
{
    m_player.reset();
}

void TestAudioPlayerService::makeService()
{
    AudioPlayerService::Dependencies deps;
    deps.store = m_store.get();
    deps.preferences = m_kv.get();
    deps.clock = m_clock.get();
    deps.engineFactory = [this] {
        auto *engine = new FakeAudioEngine;
        // Added before the setup function runs, so that function can tell from the list's size
        // which engine it has been given.
        m_engines << engine;
        if (m_setupEngine)
            m_setupEngine(engine);
        return engine;
    };
    deps.episodeStarted = [this](const NowPlaying &np) { m_started << np; };
    deps.resolvePlaybackUrl = m_resolver;
    deps.registerMediaControls = m_registration;
    m_player = std::make_unique<AudioPlayerService>(std::move(deps));
}

// Returns only when the playEpisode task has ended, so tests can check the outcome at once. Tests
// that need two overlapping calls use playEpisode directly.
void TestAudioPlayerService::play(const RssEpisode &e, std::optional<qint64> startAt)
{
    TestSupport::waitTask(m_player->playEpisode(e, std::nullopt, u"show1"_s, u"Show"_s, startAt));
}

// A stored position is used only below 95 % of the duration. For 600,000 ms the limit is 570,000:
// that position starts from 0, while 569,999 is resumed. A finished episode thus does not reopen
// on its last seconds.
void TestAudioPlayerService::resumePosition_data()
{
    QTest::addColumn<std::optional<PlaybackRecord>>("record");
    QTest::addColumn<std::optional<qint64>>("startAt");
    QTest::addColumn<qint64>("expected");
    // Typed on purpose, since the column needs an optional qint64 and a bare std::nullopt has
    // another type.
    const std::optional<qint64> none;
    QTest::newRow("no record") << std::optional<PlaybackRecord>() << none << qint64(0);
    QTest::newRow("half way") << std::optional(stored(u"e1"_s, 300'000, 600'000)) << none << qint64(300'000);
    QTest::newRow("at 95 %") << std::optional(stored(u"e1"_s, 570'000, 600'000)) << none << qint64(0);
    QTest::newRow("at 96 %") << std::optional(stored(u"e1"_s, 576'000, 600'000)) << none << qint64(0);
    QTest::newRow("just under 95 %") << std::optional(stored(u"e1"_s, 569'999, 600'000)) << none
                                     << qint64(569'999);
    // The played flag outweighs the position: 1000 ms is far below the limit, yet playback starts
    // from 0.
    QTest::newRow("played") << std::optional(stored(u"e1"_s, 1000, 600'000, true)) << none << qint64(0);
    // No limit can be worked out without a duration, so the stored position is taken as it is.
    QTest::newRow("no duration") << std::optional(stored(u"e1"_s, 42'000, std::nullopt)) << none
                                 << qint64(42'000);
    // An explicit 0 is a position, not a missing value, so it must not fall back to the stored
    // 300,000.
    QTest::newRow("startAt 0 wins") << std::optional(stored(u"e1"_s, 300'000, 600'000))
                                    << std::optional<qint64>(0) << qint64(0);
    QTest::newRow("startAt") << std::optional<PlaybackRecord>() << std::optional<qint64>(12'000)
                             << qint64(12'000);
}

void TestAudioPlayerService::resumePosition()
{
    QFETCH(std::optional<PlaybackRecord>, record);
    QFETCH(std::optional<qint64>, startAt);
    QFETCH(qint64, expected);
    // Has to be in place before play(), which looks the row up in the store.
    if (record)
        m_store->rows[{ record->showId, record->rssGuid }] = *record;
    makeService();
    play(episode(u"e1"_s), startAt);
    // The position goes to the engine with the load itself, so nothing sounds from the beginning
    // first.
    QCOMPARE(engineAt(0)->loadStarts, QList<qint64> { expected });
    QCOMPARE(m_player->position(), expected);
    QCOMPARE(m_started.size(), 1);
}

// The engine found no sound device: the user hears why nothing sounds while the clock runs.
void TestAudioPlayerService::noSoundDeviceIsTold()
{
    makeService();
    play(episode(u"e1"_s));
    QSignalSpy notices(m_player.get(), &AudioPlayerService::noticeRequested);
    Q_EMIT engineAt(0)->soundDeviceMissing();
    // The notice carries the episode title, a message key and a display time, in that order. The
    // episode stays current because playback itself has not failed.
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().at(1).toString(), u"player.noSoundDevice"_s);
    QVERIFY(m_player->isCurrent(u"e1"_s));
}

// The call must end before it touches the episode already loaded: no save for e1, no notice and no
// second load.
void TestAudioPlayerService::emptyAudioUrlDoesNothing()
{
    makeService();
    play(episode(u"e1"_s));
    const int writes = m_store->writes.size();
    QSignalSpy notices(m_player.get(), &AudioPlayerService::noticeRequested);
    RssEpisode silent = episode(u"e2"_s);
    silent.audioUrl.clear();
    play(silent);
    QVERIFY(m_player->isCurrent(u"e1"_s));
    QCOMPARE(m_store->writes.size(), writes);
    QCOMPARE(notices.size(), 0);
    QCOMPARE(engineAt(0)->count(u"load"_s), 1);
}

// Playing the current episode again must not reload it. With a start position it seeks and saves
// once; without one it only resumes. Neither reports a new start, so m_started stays at one entry.
void TestAudioPlayerService::alreadyLoadedOnlySeeksAndResumes()
{
    makeService();
    play(episode(u"e1"_s));
    const int writes = m_player->progressWriteCount();
    play(episode(u"e1"_s), 90'000);
    QCOMPARE(engineAt(0)->count(u"load"_s), 1);
    QCOMPARE(engineAt(0)->seeks, QList<qint64> { 90'000 });
    QCOMPARE(m_player->progressWriteCount(), writes + 1); // the seek's save only
    QCOMPARE(m_started.size(), 1);
    play(episode(u"e1"_s));
    QCOMPARE(engineAt(0)->seeks.size(), 1);
    // A lower bound, because the exact number of play calls to the engine is not part of the rule.
    QVERIFY(engineAt(0)->count(u"play"_s) >= 2);
}

void TestAudioPlayerService::periodicSavesEveryFiveSeconds()
{
    makeService();
    play(episode(u"e1"_s));
    FakeAudioEngine *engine = engineAt(0);
    QList<qint64> savedAt;
    // Connected after play(), so saves made while starting are not in the list. The position is
    // read when the count changes, which gives the moment of each save.
    connect(m_player.get(), &AudioPlayerService::progressWriteCountChanged, this,
        [&] { savedAt << m_player->position(); });
    // Clock and position advance together in steps of 200 ms up to 12,000. Saves fall at 5000 and
    // 10,000, and the last 2000 ms stay unsaved.
    for (qint64 t = 200; t <= 12'000; t += 200) {
        m_clock->advanceMs(200);
        engine->emitPosition(t);
    }
    QCOMPARE(savedAt, (QList<qint64> { 5000, 10'000 }));
    QCOMPARE(m_store->writes.last().positionMs, 10'000);
    QCOMPARE(m_store->writes.last().durationMs, std::optional<qint64>(600'000));

    // A pause saves at once and starts the interval again.
    m_clock->advanceMs(1000);
    engine->emitPosition(13'000);
    TestSupport::waitTask(m_player->pause());
    QCOMPARE(savedAt.size(), 3);
    m_clock->advanceMs(4999);
    engine->emitPosition(17'999);
    // On a fixed grid from the save at 10,000, the next one would have been due at 15,000. None
    // has come by 17,999, because the pause at 13,000 restarted the interval; 18,000 is exactly
    // five seconds after it.
    QCOMPARE(savedAt.size(), 3);
    m_clock->advanceMs(1);
    engine->emitPosition(18'000);
    QCOMPARE(savedAt.size(), 4);
}

void TestAudioPlayerService::periodicSaveIgnoresWallClockSteps()
{
    makeService();
    play(episode(u"e1"_s));
    const int writes = m_player->progressWriteCount();
    // If the interval were measured on the wall clock, the hour set back would have to pass before
    // the next save. The twelve steps of 500 ms reach 6000, so exactly one save is due, at 5000.
    m_clock->jumpWallMs(-3600'000); // the wall clock is set back; the interval still runs
    for (qint64 t = 500; t <= 6000; t += 500) {
        m_clock->advanceMs(500);
        engineAt(0)->emitPosition(t);
    }
    QCOMPARE(m_player->progressWriteCount(), writes + 1);
}

// A completion is counted when the state changes to Completed, not each time Completed is
// reported. Counting repeats would make listeners act several times on one ending.
void TestAudioPlayerService::completionCountedOncePerEdge()
{
    makeService();
    play(episode(u"e1"_s, 300'000));
    FakeAudioEngine *engine = engineAt(0);
    // The engine's measured length differs from the feed's 300,000 and takes precedence: at
    // completion the position becomes 301,000.
    engine->emitDuration(301'000);
    const int writes = m_player->progressWriteCount();
    engine->emitState(AudioEngineState::Completed);
    QCOMPARE(m_player->completionCount(), 1);
    QCOMPARE(m_player->position(), 301'000);
    QCOMPARE(m_player->progressWriteCount(), writes + 1);
    engine->emitState(AudioEngineState::Completed);
    QCOMPARE(m_player->completionCount(), 1);
    // Seeking back and playing to the end again counts again.
    engine->emitState(AudioEngineState::Ready);
    engine->emitState(AudioEngineState::Completed);
    QCOMPARE(m_player->completionCount(), 2);

    // A new episode on the same engine starts with no remembered state.
    play(episode(u"e2"_s));
    QCOMPARE(m_engines.size(), 1);
    // The measured 301,000 belonged to e1 and must not be carried over to e2.
    QCOMPARE(m_player->engineDuration(), std::nullopt);
    // If the Completed state of e1 were still remembered, this one would not be an edge and the
    // count would stay at 2.
    engine->emitState(AudioEngineState::Completed);
    QCOMPARE(m_player->completionCount(), 3);
}

// Two calls overlap on one engine, and the later one wins. The earlier one may still finish its
// load, but must then neither play, report a start nor show a notice.
void TestAudioPlayerService::supersededPlayDoesNothing()
{
    // Set as the engine is made, so that the very first load is already held.
    m_setupEngine = [](FakeAudioEngine *e) { e->holdLoads = true; };
    makeService();
    QSignalSpy notices(m_player.get(), &AudioPlayerService::noticeRequested);
    auto first = m_player->playEpisode(episode(u"e1"_s), std::nullopt, u"show1"_s, u"Show"_s);
    // Lets the event loop run until the first call has reached its load; a second call before that
    // would test a different overlap.
    QTRY_COMPARE(engineAt(0)->count(u"load"_s), 1);
    // Affects only loads from now on: the load of e2 passes while that of e1 stays held.
    engineAt(0)->holdLoads = false;
    auto second = m_player->playEpisode(episode(u"e2"_s), std::nullopt, u"show1"_s, u"Show"_s);
    QTRY_COMPARE(m_started.size(), 1);
    engineAt(0)->releaseLoads(); // the first load ends after the second took over
    // The replaced call ends quietly, and its caller gets a finished task.
    QVERIFY(TestSupport::awaitTask(std::move(first)).done);
    QCOMPARE(m_started.size(), 1);
    QCOMPARE(m_started.first().guid, u"e2"_s);
    QVERIFY(m_player->isCurrent(u"e2"_s));
    // The one play belongs to e2; a second would mean that the old call had gone on after its
    // load.
    QCOMPARE(engineAt(0)->count(u"play"_s), 1);
    QCOMPARE(notices.size(), 0);
}

void TestAudioPlayerService::supersededWhileResolving()
{
    // The first resolution is held until the second call has started; it then fails.
    bool releaseFirst = false;
    Gate gate;
    int resolutions = 0;
    // Resolutions are told apart by call order: the first waits and then throws, the later one
    // returns its URL at once. The URL arrives by reference, and the held path does not read it
    // after its wait.
    m_resolver = [&](const QString &url) -> QCoro::Task<QString> {
        const int mine = ++resolutions;
        if (mine == 1) {
            // The flag decides, and the signal only wakes the coroutine. Had the flag been set
            // before the wait began, the loop would not wait for a signal already sent.
            while (!releaseFirst)
                co_await qCoro(&gate, &Gate::opened);
            throw std::runtime_error("proxy_url missing");
        }
        co_return url;
    };
    makeService();
    QSignalSpy notices(m_player.get(), &AudioPlayerService::noticeRequested);
    auto first = m_player->playEpisode(episode(u"e1"_s), std::nullopt, u"show1"_s, u"Show"_s);
    play(episode(u"e2"_s));
    // Must be set before the signal, or the woken loop would go straight back to waiting.
    releaseFirst = true;
    Q_EMIT gate.opened();
    QVERIFY(TestSupport::awaitTask(std::move(first)).done);
    QVERIFY(m_player->isCurrent(u"e2"_s));
    // The error came from a call that had already been replaced, so the user hears nothing of it,
    // and e1 never reaches the engine.
    QCOMPARE(notices.size(), 0);
    QCOMPARE(engineAt(0)->count(u"load"_s), 1);
    QCOMPARE(m_started.size(), 1);
}

// Switch, pause, seek and stop each try to save. With the store failing, each one logs a warning
// and still does its work.
void TestAudioPlayerService::failingSavesNeverBlockPlayback()
{
    // Makes e0 start at 1000.
    m_store->rows[{ u"show1"_s, u"e0"_s }] = stored(u"e0"_s, 1000, 600'000);
    makeService();
    play(episode(u"e0"_s));
    m_store->failWrites = true;
    const int writes = m_player->progressWriteCount();
    // Has to be registered before the call, and the test fails if the message never arrives. Each
    // registration covers one message, so each failing save needs its own. The word "full" comes
    // from the text the store throws.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Save progress failed guid=e0.*full"_s));
    play(episode(u"e1"_s)); // the outgoing save fails; the new episode still loads
    QVERIFY(m_player->isCurrent(u"e1"_s));
    QCOMPARE(engineAt(0)->count(u"load"_s), 2);
    QVERIFY(m_player->playing());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Save progress failed guid=e1"_s));
    TestSupport::waitTask(m_player->pause());
    QVERIFY(!m_player->playing());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Save progress failed guid=e1"_s));
    TestSupport::waitTask(m_player->seekTo(5000));
    QCOMPARE(engineAt(0)->seeks.last(), 5000);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Save progress failed guid=e1"_s));
    TestSupport::waitTask(m_player->stop());
    QVERIFY(!m_player->hasNowPlaying());
    // Only saves that succeeded are counted, so four failed ones leave the number as it was.
    QCOMPARE(m_player->progressWriteCount(), writes);
}

// An error code below zero is answered with one retry on a fresh engine, and a second failure ends
// the attempt. The user sees nothing of a retry that works.
void TestAudioPlayerService::negativeCodeRetriesOnANewEngine()
{
    m_setupEngine = [this](FakeAudioEngine *e) {
        // The list already holds the new engine, so size 1 means the first. The replacement gets
        // no failure and loads.
        if (m_engines.size() == 1)
            e->failNextLoad = FakeAudioEngine::Failure { u"platform failure"_s, -13 };
    };
    makeService();
    QSignalSpy notices(m_player.get(), &AudioPlayerService::noticeRequested);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Play episode failed guid=e1 attempt=0"_s));
    play(episode(u"e1"_s));
    QCOMPARE(m_engines.size(), 2);
    // The failed engine is disposed when it is replaced, so two engines are not left open.
    QVERIFY(engineAt(0)->disposed);
    QVERIFY(m_player->isCurrent(u"e1"_s));
    QCOMPARE(notices.size(), 0);
    QCOMPARE(m_started.size(), 1);

    // Two such failures in a row: cleared, one notice.
    TestSupport::waitTask(m_player->stop());
    m_setupEngine = [](FakeAudioEngine *e) { e->failNextLoad = FakeAudioEngine::Failure { u"again"_s, -2 }; };
    // The second engine already exists, so the new setup function does not reach it. It fails as
    // attempt 0, then the third engine fails with -2 as attempt 1, and no fourth is made.
    engineAt(1)->failNextLoad = FakeAudioEngine::Failure { u"platform failure"_s, -13 };
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Play episode failed guid=e1 attempt=0"_s));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Play episode failed guid=e1 attempt=1"_s));
    play(episode(u"e1"_s));
    QCOMPARE(m_engines.size(), 3);
    QVERIFY(!m_player->hasNowPlaying());
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first().at(0).toString(), u"Episode e1"_s);
    QCOMPARE(notices.first().at(1).toString(), u"player.loadFailed"_s);
    QCOMPARE(notices.first().at(2).toInt(), 3000);
}

void TestAudioPlayerService::otherFailureClearsAndNotifiesOnce()
{
    m_setupEngine = [](FakeAudioEngine *e) {
        // The empty code means the error has no number. A retry depends on a negative one, so this
        // failure is final at once.
        e->failNextLoad = FakeAudioEngine::Failure { u"HTTP status 404"_s, {} };
    };
    makeService();
    QSignalSpy notices(m_player.get(), &AudioPlayerService::noticeRequested);
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(u"Play episode failed guid=e1 attempt=0 "
                           "playbackUrl=https://cdn.example.org/e1.mp3"_s));
    // The start of 5000 and duration of 100,000 give the state values that must be gone after the
    // failure, so the zero and the empty duration below mean something.
    play(episode(u"e1"_s, 100'000), 5000);
    QCOMPARE(m_engines.size(), 1);
    QCOMPARE(notices.size(), 1);
    QVERIFY(!m_player->hasNowPlaying());
    QCOMPARE(m_player->position(), 0);
    QCOMPARE(m_player->duration(), std::nullopt);
    QVERIFY(!m_player->buffering());
    // No longer current: the same episode loads again.
    play(episode(u"e1"_s));
    QCOMPARE(engineAt(0)->count(u"load"_s), 2);
    QVERIFY(m_player->isCurrent(u"e1"_s));
}

// The load succeeded and only the play call failed. The episode therefore stays current and counts
// as started, and the user can try play again.
void TestAudioPlayerService::playFailureIsOnlyLogged()
{
    m_setupEngine = [](FakeAudioEngine *e) { e->failPlay = FakeAudioEngine::Failure { u"no device"_s, {} }; };
    makeService();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Engine play failed guid=e1"_s));
    play(episode(u"e1"_s));
    QVERIFY(m_player->isCurrent(u"e1"_s));
    QCOMPARE(m_started.size(), 1);
}

// Registration that never answers may delay the first episode up to the timeout, and no later one.
// It is also not started a second time.
void TestAudioPlayerService::mediaControlsRegistrationWaitsAtMostOnce()
{
    int registrations = 0;
    Gate never;
    m_registration = [&]() -> QCoro::Task<> {
        ++registrations;
        co_await qCoro(&never, &Gate::opened); // never answers in this test
    };
    makeService();
    QTest::ignoreMessage(QtWarningMsg, "Audio background handler init timed out; continuing playback");
    // Measures real time, because the timeout runs on an ordinary timer and not on the fake clock.
    QElapsedTimer timer;
    timer.start();
    play(episode(u"e1"_s));
    QVERIFY2(timer.elapsed()
            >= AudioPlayerService::registrationTimeoutMs * 8 / 10, // coarse timers may fire 5 % early
        qPrintable(QString::number(timer.elapsed())));
    QVERIFY(m_player->isCurrent(u"e1"_s));
    timer.restart();
    play(episode(u"e2"_s));
    QVERIFY(timer.elapsed() < AudioPlayerService::registrationTimeoutMs);
    QCOMPARE(registrations, 1);
}

void TestAudioPlayerService::skipsAndVolumeStayInRange()
{
    makeService();
    // The default skip is 30 s. From 590,000 it would reach 620,000, past the end, so the position
    // stops at 600,000; the episode without a duration further down does reach 620,000.
    play(episode(u"e1"_s, 600'000), 590'000);
    TestSupport::waitTask(m_player->skipForward());
    QCOMPARE(m_player->position(), 600'000);
    TestSupport::waitTask(m_player->seekTo(5000));
    // From 5000 the step back would pass the start, so it stops at 0.
    TestSupport::waitTask(m_player->skipBackward());
    QCOMPARE(m_player->position(), 0);
    // An explicit amount in milliseconds replaces the stored skip length for this one call.
    TestSupport::waitTask(m_player->skipForward(std::optional<qint64>(1000)));
    QCOMPARE(m_player->position(), 1000);

    play(episode(u"e2"_s, std::nullopt), 590'000); // no duration: no bound
    TestSupport::waitTask(m_player->skipForward());
    QCOMPARE(m_player->position(), 620'000);

    TestSupport::waitTask(m_player->volumeUp());
    QCOMPARE(m_player->volume(), 1.0);
    // However the steps add up, the volume must end on exactly 0.0. QCOMPARE compares doubles
    // relatively, so a tiny remainder from repeated subtraction would not pass.
    for (int i = 0; i < 12; ++i)
        TestSupport::waitTask(m_player->volumeDown());
    QCOMPARE(m_player->volume(), 0.0);
    QCOMPARE(engineAt(0)->volumes.last(), 0.0);
}

void TestAudioPlayerService::speedIsClampedAppliedAndStored()
{
    // Both values are stored before the service is built, since it reads them then. A speed that
    // is not a number falls back to 1.0, and a skip of 3 s is raised to the minimum of 5.
    m_kv->setValue(QString::fromLatin1(PlaybackPreferences::speedKey), u"nan"_s);
    m_kv->setValue(QString::fromLatin1(PlaybackPreferences::skipBackKey), 3);
    makeService();
    QCOMPARE(m_player->speed(), 1.0);
    QCOMPARE(m_player->skipBackSeconds(), 5);
    play(episode(u"e1"_s));
    // The speed reaches the engine when an episode is played, even if nobody has changed it.
    QCOMPARE(engineAt(0)->speeds, QList<double> { 1.0 });
    TestSupport::waitTask(m_player->setSpeed(0.2));
    QCOMPARE(m_player->speed(), 0.5);
    // Speeds are rounded to one decimal, so 1.74 becomes 1.7.
    TestSupport::waitTask(m_player->setSpeed(1.74));
    QCOMPARE(m_player->speed(), 1.7);
    // NaN cannot be clamped by comparison, so it is ignored: the speed stays at 1.7 and the engine
    // gets no fourth value.
    TestSupport::waitTask(m_player->setSpeed(std::nan("")));
    QCOMPARE(m_player->speed(), 1.7);
    QCOMPARE(engineAt(0)->speeds, (QList<double> { 1.0, 0.5, 1.7 }));
    QCOMPARE(m_kv->value(QString::fromLatin1(PlaybackPreferences::speedKey)).toDouble(), 1.7);
    // The setters use the same limits as loading: 3 is raised to 5 and 90 is lowered to 60. The
    // limited value is stored, not the requested one.
    TestSupport::waitTask(m_player->setSkipBackSeconds(3));
    TestSupport::waitTask(m_player->setSkipForwardSeconds(90));
    QCOMPARE(m_player->skipBackSeconds(), 5);
    QCOMPARE(m_player->skipForwardSeconds(), 60);
    QCOMPARE(m_kv->value(QString::fromLatin1(PlaybackPreferences::skipForwardKey)).toInt(), 60);
}

// Going to the background passes through several states in a row, but only one save may come of
// it. The calls are not awaited, so the save must be done when they return. Returning to the app
// saves nothing.
void TestAudioPlayerService::lifecycleSavesOnlyWhenLeaving()
{
    makeService();
    play(episode(u"e1"_s));
    const int writes = m_player->progressWriteCount();
    m_player->handleLifecycle(AppLifecycleState::Inactive);
    m_player->handleLifecycle(AppLifecycleState::Hidden);
    QCOMPARE(m_player->progressWriteCount(), writes + 1);
    m_player->handleLifecycle(AppLifecycleState::Resumed);
    QCOMPARE(m_player->progressWriteCount(), writes + 1);
}

// What belongs to the episode is cleared: position, cache progress and the playing flag. The speed
// is a setting of the user and remains.
void TestAudioPlayerService::stopClearsButKeepsTheEngine()
{
    makeService();
    play(episode(u"e1"_s));
    TestSupport::waitTask(m_player->setSpeed(1.5));
    engineAt(0)->emitProgress(0.4);
    TestSupport::waitTask(m_player->stop());
    QVERIFY(!m_player->hasNowPlaying());
    QVERIFY(!m_player->playing());
    QCOMPARE(m_player->position(), 0);
    QCOMPARE(m_player->cacheProgress(), std::nullopt);
    QCOMPARE(m_player->speed(), 1.5);
    // The same engine is kept and only stopped, so the next episode needs no new one.
    QCOMPARE(m_player->engine(), engineAt(0));
    QCOMPARE(engineAt(0)->count(u"stop"_s), 1);
}

void TestAudioPlayerService::sleepTimerExpiryPausesAndSaves()
{
    makeService();
    // The timer knows nothing of the player; it only calls the function it is given when the time
    // is up.
    SleepTimerService timer([this] { m_player->requestPause(); }, m_clock.get());
    play(episode(u"e1"_s));
    QVERIFY(m_player->playing());
    timer.startCountdown(1);
    const int writes = m_player->progressWriteCount();
    // Exactly the one minute set above. The fake clock triggers nothing itself, so tick() has to
    // be called by hand.
    m_clock->advanceMs(60'000);
    timer.tick();
    // The pause is requested, not awaited, so the event loop must run before it takes effect.
    QTRY_VERIFY(!m_player->playing());
    QCOMPARE(m_player->progressWriteCount(), writes + 1);
    QVERIFY(!timer.countdownActive());
}

// Taking the stop also clears it. The first completion gets true and ends playback there, while
// the next one gets false, so the queue moves on as usual.
void TestAudioPlayerService::endOfEpisodeStopIsTakenOnce()
{
    // The queue's completion handler asks the timer at each completion.
    makeService();
    SleepTimerService timer([this] { m_player->requestPause(); }, m_clock.get());
    QList<bool> stops;
    connect(m_player.get(), &AudioPlayerService::completionCountChanged, this,
        [&] { stops << timer.consumeEndOfEpisodeStop(); });
    play(episode(u"e1"_s));
    timer.startEndOfEpisode();
    engineAt(0)->emitState(AudioEngineState::Completed);
    // Without leaving Completed, the second report would be no new edge, the count would not
    // change and the timer would not be asked again.
    engineAt(0)->emitState(AudioEngineState::Ready);
    engineAt(0)->emitState(AudioEngineState::Completed);
    QCOMPARE(stops, (QList<bool> { true, false }));
}

QTEST_GUILESS_MAIN(TestAudioPlayerService)
#include "tst_audio_player_service.moc"
