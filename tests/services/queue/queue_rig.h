/*
 * Builds a complete playback setup for queue tests, in which the test controls feed answers, store
 * faults, engine events and the clock. The services reach the database through
 * FaultyPlaybackStore, while the Rig's own helpers use the SQLite store beneath it and so keep
 * working when faults are set. An episode that starts travels from the player through the
 * episodeStarted hook to the queue. The constructor works from the stores up to the queue and the
 * destructor goes the other way, because the services receive raw pointers to the objects built
 * before them.
 */
#pragma once

#include "services/audio/audio_player_service.h"
#include "services/audio/sleep_timer_service.h"
#include "services/catalog/takedown_service.h"
#include "services/podcast/podcast_feed_service.h"
#include "services/queue/play_queue_service.h"
#include "services/queue/playback_database.h"
#include "services/queue/sql_support.h"
#include "services/queue/sqlite_playback_store.h"
#include "services/queue/temp_playlist_service.h"
#include "services/storage/key_value_store.h"
#include "support/fake_audio_engine.h"
#include "support/task_wait.h"
#include "utils/clock.h"
#include <QPromise>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using TestSupport::waitTask;

// A queue and a temporary playlist over the real SQLite store (in memory) and the scripted
// engine; feed loads answer when the test says.
inline const QString kShow = u"show1"_s;
// A second show lets tests pass a show other than the default of record(), played() and
// playShow().
inline const QString kOther = u"show2"_s;

// Feeds answer only when the test releases them, so a test can overtake a load.
class HeldFeedService : public PodcastFeedService {
public:
    // This calls none of its callbacks, so a caller waiting for one hears nothing. Only
    // loadEpisodes() can be answered.
    SwrFeedRead readEpisodes(
        const QString &, const QString &, EpisodesCallback, DescriptionCallback, ErrorCallback) override
    {
        return {};
    }
    // The future stays unfinished until answer() is called. The two lists grow together, so index
    // i means the same call in both.
    QFuture<QList<RssEpisode>> loadEpisodes(const QString &feedUrl) override
    {
        urls << feedUrl;
        // QPromise cannot be copied, which QList needs of its elements, hence the shared pointer.
        // A promise never answered cancels its future when it is destroyed.
        auto p = std::make_shared<QPromise<QList<RssEpisode>>>();
        p->start();
        promises << p;
        return p->future();
    }
    // The index counts loads from 0 in call order and must refer to a load already made. Calling
    // answer(1, ...) before answer(0, ...) lets the later load overtake the earlier one. A load
    // can be answered once, as finishing closes its promise.
    void answer(int i, const QList<RssEpisode> &list)
    {
        promises[i]->addResult(list);
        promises[i]->finish();
    }
    QStringList urls;
    QList<std::shared_ptr<QPromise<QList<RssEpisode>>>> promises;
};

// The title and audio address derive from the guid, so this and record() describe the same episode
// when given the same guid. Both use a length of 100 seconds.
inline RssEpisode episode(const QString &guid, bool isExplicit = false)
{
    RssEpisode e;
    e.guid = guid;
    e.title = u"Episode "_s + guid;
    e.audioUrl = u"https://cdn.example.org/"_s + guid + u".mp3"_s;
    e.durationMs = 100'000;
    e.isExplicit = isExplicit;
    return e;
}

// The update time is fixed, so a row does not depend on when the test runs.
inline PlaybackRecord record(const QString &guid, qint64 positionMs = 0, const QString &show = kShow)
{
    PlaybackRecord r;
    r.showId = show;
    r.rssGuid = guid;
    r.title = u"Episode "_s + guid;
    r.audioUrl = u"https://cdn.example.org/"_s + guid + u".mp3"_s;
    r.durationMs = 100'000;
    r.positionMs = positionMs;
    r.updatedAt = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC);
    return r;
}

// The real store with faults on call: each method named in `failing` throws as SQLite would.
class FaultyPlaybackStore final : public PlaybackStore {
public:
    // The inner store is not owned and must outlive this object.
    explicit FaultyPlaybackStore(PlaybackStore *inner)
        : m_inner(inner)
    { }
    // Entries must match the method names exactly, such as "moveToHead"; any other string has no
    // effect. The set is read at every call, so a test can turn a fault on and off between steps.
    QSet<QString> failing;

    // The comma operator runs check() first and discards its void result, so a fault is thrown
    // before the inner store is asked.
    QList<PlaybackRecord> pending(const QString &u) override { return check("pending"), m_inner->pending(u); }
    std::optional<PlaybackRecord> find(const QString &u, const QString &s, const QString &g) override
    {
        return check("find"), m_inner->find(u, s, g);
    }
    QList<PlaybackRecord> showRecords(const QString &u, const QString &s) override
    {
        return check("showRecords"), m_inner->showRecords(u, s);
    }
    QList<PlaybackRecord> activity(const QString &u) override { return check("activity"), m_inner->activity(u); }
    QList<PlaybackRecord> continueListening(const QString &u) override
    {
        return check("continueListening"), m_inner->continueListening(u);
    }
    QList<PlaybackRecord> playedHistory(const QString &u, int limit) override
    {
        return check("playedHistory"), m_inner->playedHistory(u, limit);
    }
    QList<PlaybackRecord> dirtyRows(const QString &u, int limit) override
    {
        return check("dirtyRows"), m_inner->dirtyRows(u, limit);
    }
    std::optional<QString> readMeta(const QString &u, const QString &k) override
    {
        return check("readMeta"), m_inner->readMeta(u, k);
    }
    // In the writing methods the check also comes first, so a failed write leaves the inner store
    // unchanged.
    void upsertProgress(const QString &u, const PlaybackRecord &r) override
    {
        check("upsertProgress");
        m_inner->upsertProgress(u, r);
    }
    void markPlayed(const QString &u, const QString &s, const QString &g, const QDateTime &at) override
    {
        check("markPlayed");
        m_inner->markPlayed(u, s, g, at);
    }
    void moveToHead(const QString &u, const PlaybackRecord &r) override
    {
        check("moveToHead");
        m_inner->moveToHead(u, r);
    }
    void insertAfterHead(const QString &u, const PlaybackRecord &r) override
    {
        check("insertAfterHead");
        m_inner->insertAfterHead(u, r);
    }
    void reorder(const QString &u, int from, int to) override
    {
        check("reorder");
        m_inner->reorder(u, from, to);
    }
    void removeFromPending(const QString &u, const QString &s, const QString &g) override
    {
        check("removeFromPending");
        m_inner->removeFromPending(u, s, g);
    }
    void removeExplicitFromPending(const QString &u) override
    {
        check("removeExplicitFromPending");
        m_inner->removeExplicitFromPending(u);
    }
    void clearDirty(const QString &u, const QList<PlaybackRecord> &r) override
    {
        check("clearDirty");
        m_inner->clearDirty(u, r);
    }
    void applyServerRow(const QString &u, const PlaybackRecord &r, bool deleted) override
    {
        check("applyServerRow");
        m_inner->applyServerRow(u, r, deleted);
    }
    void purgeConfirmedTombstones(const QString &u) override
    {
        check("purgeConfirmedTombstones");
        m_inner->purgeConfirmedTombstones(u);
    }
    void writeMeta(const QString &u, const QString &k, const std::optional<QString> &v) override
    {
        check("writeMeta");
        m_inner->writeMeta(u, k, v);
    }

private:
    // A fault on find() throws PlaybackSqlError with the text "disk I/O error in find".
    void check(const char *method) const
    {
        if (failing.contains(QString::fromLatin1(method)))
            throw PlaybackSqlError(QStringLiteral("disk I/O error in ") + QString::fromLatin1(method));
    }
    PlaybackStore *m_inner;
};

struct Rig {
    // Declared before kv, so the directory is removed only after the key-value store inside it has
    // been destroyed.
    QTemporaryDir dir;
    KeyValueStore kv;
    FakeClock clock;
    // An in-memory SQLite database lasts only as long as its connection, so each Rig starts empty
    // and shares no rows with another.
    PlaybackDatabase db { u":memory:"_s };
    std::unique_ptr<SqlitePlaybackStore> store;
    std::unique_ptr<FaultyPlaybackStore> faulty; // what the services use: the store, with faults
    // Engines in order of creation, the newest last. The Rig only observes them and never deletes
    // them.
    QList<FakeAudioEngine *> engines;
    std::unique_ptr<AudioPlayerService> player;
    std::unique_ptr<SleepTimerService> sleep;
    HeldFeedService feeds;
    std::unique_ptr<TakedownService> takedowns; // over the stored list; never fetches
    // Read through a lambda whenever it is called, as are minorMode and user, so a test can change
    // these during a run.
    bool managingTakedowns = false;
    std::unique_ptr<TempPlaylistService> temp;
    std::unique_ptr<PlayQueueService> queue;
    std::function<QCoro::Task<>()> registerMediaControls; // set before the first playback
    bool minorMode = false;
    QString user = u"u1"_s;

    // `takenDown`: guids of kShow hidden by the stored takedown list.
    explicit Rig(const QStringList &takenDown = {})
    {
        kv.open(dir.path());
        TakedownList hidden;
        // Rig({ "g2" }) hides g2 of kShow only; the same guid in kOther has a different key.
        for (const QString &guid : takenDown)
            hidden.episodeKeys.insert(TakedownList::episodeKey(kShow, guid));
        // Written before the service is created, so the list is already there whenever the service
        // first reads it.
        kv.setValue(TakedownService::storeKey, hidden.toJson());
        takedowns = std::make_unique<TakedownService>(
            [](QString) -> QCoro::Task<std::optional<TakedownList>> { co_return std::nullopt; }, &kv,
            [this] { return managingTakedowns; });
        // QVERIFY would merely leave the constructor and let the test go on with a half-built Rig,
        // so a failure here ends the process.
        if (!db.open())
            qFatal("in-memory playback database did not open");
        store = std::make_unique<SqlitePlaybackStore>(db.connection(), &clock);
        faulty = std::make_unique<FaultyPlaybackStore>(store.get());
        AudioPlayerService::Dependencies deps;
        deps.store = faulty.get();
        deps.preferences = &kv;
        deps.clock = &clock;
        deps.currentUserId = [this] { return user; };
        deps.engineFactory = [this] {
            auto *e = new FakeAudioEngine;
            // Equal to the length given by episode() and record(), so the engine and the metadata
            // agree.
            e->durationOnLoad = 100'000;
            engines << e;
            return e;
        };
        // As the app's hook: a failure is logged and goes no further.
        deps.episodeStarted = [this](const NowPlaying &np) {
            try {
                // The queue does not exist yet when this hook is made and is looked up only when
                // it runs. No episode may start before the constructor has created the queue.
                queue->handleEpisodeStarted(np);
            } catch (const std::exception &e) {
                qWarning("handleEpisodeStarted failed: %s", e.what());
            }
        };
        deps.registerMediaControls = [this]() -> QCoro::Task<> {
            // Calling an empty std::function throws, so without a test's own hook the task simply
            // completes.
            if (registerMediaControls)
                co_await registerMediaControls();
        };
        player = std::make_unique<AudioPlayerService>(std::move(deps));
        sleep = std::make_unique<SleepTimerService>([] {}, &clock);
        // This always yields a value: an empty user is still a user here, not an absent one.
        auto userFn = [this] { return std::optional<QString>(user); };
        temp = std::make_unique<TempPlaylistService>(
            player.get(), userFn, &feeds, faulty.get(), takedowns.get(), nullptr, &clock);
        queue = std::make_unique<PlayQueueService>(
            player.get(), sleep.get(), userFn, [this] { return minorMode; }, faulty.get(), temp.get(), nullptr,
            &clock);
        // Initialisation waits until both objects exist, with the playlist first because the queue
        // holds a pointer to it.
        temp->onInit();
        queue->onInit();
    }
    ~Rig()
    {
        // Users go before what they point to. The sleep timer needs no line here, because the
        // queue that was given it is already gone.
        queue.reset();
        temp.reset();
        takedowns.reset();
        player.reset();
        faulty.reset();
        store.reset();
    }

    // Rows queued in this order (the first is the head).
    void queued(const QStringList &guids, const QMap<QString, qint64> &positions = {})
    {
        // moveToHead() puts each row in front of the earlier ones, so the list is walked
        // backwards: for a, b, c it stores c, then b, then a, leaving a as the head.
        for (auto it = guids.rbegin(); it != guids.rend(); ++it)
            store->moveToHead(user, record(*it, positions.value(*it)));
        for (auto it = positions.begin(); it != positions.end(); ++it) {
            // Every key in positions must name a row of kShow that is already stored, because the
            // result of find() is used without a check.
            auto r = *store->find(user, kShow, it.key());
            r.positionMs = it.value();
            store->upsertProgress(user, r);
        }
        // The rows went straight into the store without the queue's knowledge, so it has to read
        // them again.
        queue->reload();
    }
    // Reads the stored order rather than the queue's own view, which shows whether a change was
    // really written.
    QStringList order() const
    {
        QStringList out;
        for (const auto &r : store->pending(user))
            out << r.rssGuid;
        return out;
    }
    // False covers both an unplayed row and a missing one.
    bool played(const QString &guid, const QString &show = kShow) const
    {
        const auto r = store->find(user, show, guid);
        return r && r->played;
    }
    // Sums over every engine created so far, so the count does not restart when the player asks
    // for a new one.
    int loads() const
    {
        int n = 0;
        for (auto *e : engines)
            n += e->count(u"load"_s);
        return n;
    }
    QString playing() const { return player->nowPlayingGuid(); }
    void playShow(const QString &guid, const QString &show = kShow)
    {
        waitTask(player->playEpisode(episode(guid), std::nullopt, show, u"Show"_s));
    }
    void complete()
    {
        // The count is taken before the event, since the player may react at once. The check then
        // polls the event loop for exactly one more completion. An episode must have been started
        // first, because last() needs an engine.
        const int before = player->completionCount();
        engines.last()->emitState(AudioEngineState::Completed);
        QTRY_COMPARE(player->completionCount(), before + 1);
    }
    // Waits until the given guid is loaded (or a pass of the event loop when none is expected).
    void settle(const QString &guid = {})
    {
        // A single pass lets events already queued run, so a test can then check that nothing
        // changed.
        if (guid.isEmpty())
            QTest::qWait(0);
        else
            QTRY_COMPARE(playing(), guid);
    }
    void engagePlaylist(const QStringList &guids, bool newestFirst = true)
    {
        // The episodes keep the order given. newestFirst is only passed along, so the caller must
        // supply a list that fits it.
        QList<RssEpisode> list;
        for (const auto &g : guids)
            list << episode(g);
        waitTask(temp->enterAndPlay(list, u"https://feeds.example.org/show1.xml"_s, newestFirst,
            u"https://img.example.org/c.jpg"_s, kShow, u"Show"_s));
    }
};
