// Transcription requests against the fake backend on a fake clock: requests and their errors,
// the 20/60 s polls, ready handling, the per-user pending list and the shows' flags.
#include "../api/api_test_fixture.h"
#include "services/api/podcast_api.h"
#include "services/api/podcast_transcription_api.h"
#include "services/audio/audio_player_service.h"
#include "services/queue/playback_store.h"
#include "services/storage/key_value_store.h"
#include "services/subtitle/pending_transcription_store.h"
#include "services/subtitle/show_transcribable_store.h"
#include "services/subtitle/transcript_status_store.h"
#include "services/subtitle/transcription_controller.h"
#include "support/fake_audio_engine.h"
#include "support/fake_ticker.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using TestSupport::waitTask;

namespace {

// The status store's fetches post to the same path as the controller's polls, so count(kBatch)
// equals the number of polls only while a test requests nothing from that store.
const char *const kBatch = "/api/v1/podcast/transcripts/batch";
const char *const kRequest = "/api/v1/podcast/transcriptions";
const QString kShow = u"show1"_s;

// Both values are parameters and so live in the coroutine frame; the lambda that calls this may
// return long before the gate opens. A future that is already finished does not hold it up.
QCoro::Task<bool> answerAfter(QFuture<void> gate, bool answer)
{
    co_await gate;
    co_return answer;
}

// Title and audio address are derived from the guid, so a check can spell out what to expect: g1
// has the title "Episode g1". With `fallback` set, the guid counts as not being the feed's own,
// and the controller refuses to request a transcript for it.
RssEpisode episode(const QString &guid, bool fallback = false)
{
    RssEpisode e;
    e.guid = guid;
    e.guidIsFallback = fallback;
    e.title = u"Episode "_s + guid;
    e.audioUrl = u"https://cdn.example.org/"_s + guid + u".mp3"_s;
    e.durationMs = 120'000;
    return e;
}

// Builds a list entry directly, without a request, so that a test can choose its age. Show title,
// cover and duration stay absent.
PendingTranscription entry(const QString &guid, qint64 addedAtMs)
{
    PendingTranscription p;
    p.showId = kShow;
    p.rssGuid = guid;
    p.title = u"Episode "_s + guid;
    p.audioUrl = u"https://cdn.example.org/"_s + guid + u".mp3"_s;
    p.addedAt = QDateTime::fromMSecsSinceEpoch(addedAtMs, Qt::UTC);
    return p;
}

QJsonObject statusItem(const QString &guid, const QString &status)
{
    return { { "show_id", kShow }, { "rss_guid", guid }, { "status", status } };
}

// One complete set-up for a test: backend, stores, player and controller, with counters for what
// the controller calls back. The declaration order matters, because members are destroyed from the
// last to the first: the controller goes before the stores, player and clock it points to, and
// those go before the key-value store and the API objects.
struct Rig {
    ApiTest::Fixture api;
    std::unique_ptr<PodcastApi> podcast;
    std::unique_ptr<PodcastTranscriptionApi> transcriptionApi;
    QTemporaryDir dir;
    std::unique_ptr<KeyValueStore> kv;
    FakeClock clock;
    UnavailablePlaybackStore playbackStore;
    std::unique_ptr<AudioPlayerService> player;
    std::unique_ptr<KeyValuePendingTranscriptionStore> pending;
    std::unique_ptr<ShowTranscribableStore> transcribable;
    std::unique_ptr<TranscriptStatusStore> statuses;
    std::unique_ptr<TranscriptionController> controller;
    // The controller owns the ticker; this pointer only lets tests move time. create() replaces
    // it, so a copy must not be kept across restart().
    FakeTicker *ticker = nullptr;
    // No value means a guest. The controller asks for it through a callback, so a test changes the
    // user by assigning here and then calling handleSessionChanged().
    std::optional<QString> user = u"u1"_s;
    int reloads = 0;
    QList<PendingTranscription> banners;
    bool loginAnswer = true;
    int loginCalls = 0;
    std::unique_ptr<QPromise<void>> loginGate; // set: the login waits for releaseLogin()

    // Builds from the bottom up. The backend runs and has default replies before anything can call
    // it, the key-value store is open before the player receives it as preferences, and the
    // controller comes last because it points to all the others.
    bool start()
    {
        if (!api.start() || !dir.isValid())
            return false;
        podcast = std::make_unique<PodcastApi>(api.client.get());
        transcriptionApi = std::make_unique<PodcastTranscriptionApi>(api.client.get());
        answerRequests(u"queued"_s);
        answerPolls({});
        AudioPlayerService::Dependencies deps;
        deps.store = &playbackStore;
        deps.clock = &clock;
        deps.engineFactory = [] { return new FakeAudioEngine; };
        openStores();
        deps.preferences = kv.get();
        player = std::make_unique<AudioPlayerService>(std::move(deps));
        create();
        return true;
    }
    // Used by both start() and restart(). It opens the same directory each time, so the second
    // call finds what the first run saved.
    void openStores()
    {
        kv = std::make_unique<KeyValueStore>();
        kv->open(dir.path());
        pending = std::make_unique<KeyValuePendingTranscriptionStore>(kv.get());
        // This local name hides the fixture member `api`. The lambdas copy the pointer, so
        // `podcast` has to outlive both stores.
        PodcastApi *api = podcast.get();
        transcribable = std::make_unique<ShowTranscribableStore>(
            [api](QString showId) { return api->getShow(std::move(showId)); });
        statuses = std::make_unique<TranscriptStatusStore>(
            [api](QList<TranscriptRef> refs) { return api->getTranscriptStatuses(std::move(refs)); },
            [](const EpisodeTranscriptStatus &) {});
    }
    void create()
    {
        TranscriptionController::Dependencies d;
        d.player = player.get();
        PodcastApi *api = podcast.get();
        d.fetchStatuses
            = [api](QList<TranscriptRef> refs) { return api->getTranscriptStatuses(std::move(refs)); };
        PodcastTranscriptionApi *requests = transcriptionApi.get();
        d.requestTranscription
            = [requests](QString show, QString guid) { return requests->requestTranscription(show, guid); };
        d.store = pending.get();
        d.onReady = [this] { ++reloads; };
        d.currentUserId = [this] { return user; };
        // loginAnswer is read when the sign-in begins, not when the gate opens, so a test must set
        // it before the request. Without a gate the sign-in completes at once.
        d.requireLogin = [this] {
            ++loginCalls;
            return answerAfter(loginGate ? loginGate->future() : QtFuture::makeReadyFuture(), loginAnswer);
        };
        d.showReadyBanner = [this](const PendingTranscription &p) { banners << p; };
        d.transcribable = transcribable.get();
        d.statuses = statuses.get();
        d.clock = &clock;
        // The raw pointer is taken before the ticker is moved into the dependencies, since `fake`
        // is empty afterwards.
        auto fake = std::make_unique<FakeTicker>(&clock);
        ticker = fake.get();
        d.ticker = std::move(fake);
        controller = std::make_unique<TranscriptionController>(std::move(d));
        controller->onInit();
    }
    // A new run of the app on the same files: the store is read back from disk.
    void restart()
    {
        // Users go before what they use: the controller first, then the stores, then the file
        // store. The save comes before kv is dropped, so that the new store has the pending list
        // to read.
        controller.reset();
        kv->save();
        statuses.reset();
        transcribable.reset();
        pending.reset();
        kv.reset();
        openStores();
        create();
    }

    void answerRequests(const QString &status)
    {
        // A later reply for the same path replaces the earlier one, which is how tests override
        // the default set in start().
        api.backend->on("POST", kRequest, FakeBackend::Reply::envelope(QJsonObject { { "status", status } }));
    }
    void answerPolls(const QList<QPair<QString, QString>> &guidStatus, bool stall = false)
    {
        QJsonArray items;
        for (const auto &[guid, status] : guidStatus)
            items.append(statusItem(guid, status));
        auto reply = FakeBackend::Reply::envelope(QJsonObject { { "items", items } });
        // A stalled reply is held by the backend until releaseStalled(), which lets a test act
        // while the poll is in flight.
        if (stall)
            reply.withFault(FakeBackend::Fault::Stall);
        api.backend->on("POST", kBatch, reply);
    }
    void releaseLogin()
    {
        // The gate is moved out first, so loginGate is already empty when finish() wakes the
        // waiting request, and a later sign-in is not held. It may only be called while a gate is
        // set.
        auto gate = std::move(loginGate);
        gate->finish();
    }

    // Returns once the player has finished loading, so the controller's "current" episode is this
    // one. The show title and cover given here are the ones checked later in the stored entry and
    // the banner.
    void play(const QString &guid, bool fallback = false)
    {
        waitTask(player->playEpisode(
            episode(guid, fallback), u"https://img.example.org/c.jpg"_s, kShow, u"Show"_s));
    }
    // Plays the episode and requests it; the backend answers queued.
    void requested(const QString &guid)
    {
        play(guid);
        waitTask(controller->requestForCurrent());
    }
    // Counts from the start of the test and is never reset, so the tests compare running totals.
    int count(const char *path) const { return int(api.backend->requests("POST", path).size()); }
    // Keeps the order of the store, newest first. A guest is looked up with an empty id, which has
    // no list.
    QStringList pendingGuids() const
    {
        QStringList out;
        for (const auto &p : pending->entries(user.value_or(QString())))
            out << p.rssGuid;
        return out;
    }
    // 0 means that nothing polls; the real values are 20'000 and 60'000.
    qint64 interval() const { return controller->pollInterval().value_or(0); }
};

} // namespace

class TestTranscriptionController : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test and every data row, so counters, replies and files never
    // carry over from one case to the next.
    void init()
    {
        rig = std::make_unique<Rig>();
        QVERIFY(rig->start());
    }
    void cleanup() { rig.reset(); }

    void requestAnswers_data();
    void requestAnswers();
    void requestGuards();
    void pollIntervals();
    void pollOutcomes_data();
    void pollOutcomes();
    void pollsAreSerialised_data();
    void pollsAreSerialised();
    void sessionChanges();
    void failedPollChangesNothing();
    void pendingListKeepsNewest100AndSurvivesRestart();
    void storedEntriesReadBack_data();
    void storedEntriesReadBack();
    void blankUserHasNoList();
    void showFlags();

private:
    std::unique_ptr<Rig> rig;
};

void TestTranscriptionController::requestAnswers_data()
{
    QTest::addColumn<int>("code"); // 0: success with `answer`; -1: a 500 without an envelope
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("reloads");
    QTest::addColumn<bool>("transcribable");
    // Queued and processing are stored to be polled later.
    QTest::newRow("queued") << 0 << u"queued"_s << QString() << u"queued"_s << true << 0 << true;
    QTest::newRow("processing") << 0 << u"processing"_s << QString() << u"processing"_s << true << 0 << true;
    // A transcript that is ready at once has nothing to wait for: it reloads and is not stored.
    QTest::newRow("ready reloads") << 0 << u"ready"_s << QString() << u"ready"_s << false << 1 << true;
    // In the error rows the status stays none and nothing is stored. Only 9022 also turns off the
    // show's flag; the other errors leave the show open to requests.
    QTest::newRow("9020") << 9020 << QString() << u"notInFeed"_s << u"none"_s << false << 0 << true;
    QTest::newRow("9021") << 9021 << QString() << u"feedFetchFailed"_s << u"none"_s << false << 0 << true;
    QTest::newRow("9022 marks the show")
        << 9022 << QString() << u"notSupported"_s << u"none"_s << false << 0 << false;
    QTest::newRow("other code") << 9999 << QString() << u"generic"_s << u"none"_s << false << 0 << true;
    QTest::newRow("no envelope") << -1 << QString() << u"generic"_s << u"none"_s << false << 0 << true;
}

void TestTranscriptionController::requestAnswers()
{
    QFETCH(int, code);
    QFETCH(QString, answer);
    QFETCH(QString, error);
    QFETCH(QString, status);
    QFETCH(bool, stored);
    QFETCH(int, reloads);
    QFETCH(bool, transcribable);
    // The code picks one of three replies: a success envelope, an error envelope with that code,
    // or a bare page that cannot be read as an envelope and must end up as the generic error.
    if (code == 0)
        rig->answerRequests(answer);
    else if (code > 0)
        rig->api.backend->on("POST", kRequest, FakeBackend::Reply::error(400, code, u"no"_s));
    else
        rig->api.backend->on("POST", kRequest, FakeBackend::Reply::text("<html>down</html>", 500));
    rig->requested(u"g1"_s);

    QCOMPARE(rig->count(kRequest), 1);
    // last() is the newest request of any kind, so this also relies on nothing being sent after
    // the button's request.
    const QJsonObject body = rig->api.last().json();
    QCOMPARE(body.value("show_id").toString(), kShow);
    QCOMPARE(body.value("rss_guid").toString(), u"g1"_s);
    QCOMPARE(rig->controller->errorName(), error);
    QCOMPARE(rig->controller->currentRequestStatusName(), status);
    QCOMPARE(rig->reloads, reloads);
    QCOMPARE(rig->transcribable->transcribableFor(kShow), transcribable);
    QVERIFY(!rig->controller->isRequestingCurrent());
    const QList<PendingTranscription> list = rig->pending->entries(u"u1"_s);
    QCOMPARE(list.size(), stored ? 1 : 0);
    if (stored) {
        const PendingTranscription &p = list.first();
        QCOMPARE(p.showId, kShow);
        QCOMPARE(p.title, u"Episode g1"_s);
        QCOMPARE(p.audioUrl, u"https://cdn.example.org/g1.mp3"_s);
        // An exact match is possible because the fake clock stands still unless a test moves it.
        QCOMPARE(p.addedAt, rig->clock.now());
        // Show title, cover and duration are stored with the entry because the banner must open
        // the episode later, when something else may be playing.
        QCOMPARE(p.showTitle, std::optional<QString>(u"Show"_s));
        QCOMPARE(p.coverUrl, std::optional<QString>(u"https://img.example.org/c.jpg"_s));
        QCOMPARE(p.durationMs, std::optional<qint64>(120'000));
        QCOMPARE(rig->interval(), qint64(60'000)); // the page is not open
    } else {
        QVERIFY(!rig->controller->pollInterval());
    }
}

// The steps share one rig and build on each other. The request count stays 0 through all the
// refusals and reaches 1 only in the last step, where g2 is still loaded from the step before.
void TestTranscriptionController::requestGuards()
{
    // Nothing playing.
    waitTask(rig->controller->requestForCurrent());
    QCOMPARE(rig->controller->currentRequestStatus(), TranscriptStatus::None);
    QCOMPARE(rig->count(kRequest), 0);

    // A feed item without a guid of its own: refused before any sign-in.
    rig->play(u"https://cdn.example.org/x.mp3"_s, true);
    waitTask(rig->controller->requestForCurrent());
    QCOMPARE(rig->controller->errorName(), u"missingGuid"_s);
    QCOMPARE(rig->loginCalls, 0);
    QCOMPARE(rig->count(kRequest), 0);

    // A guest who turns the sign-in down: no request, and the earlier error is gone.
    rig->play(u"g1"_s);
    rig->loginAnswer = false;
    waitTask(rig->controller->requestForCurrent());
    QCOMPARE(rig->loginCalls, 1);
    // The missingGuid error of the step before is cleared by the new attempt, even though this one
    // ends without a request.
    QVERIFY(!rig->controller->error());
    QCOMPARE(rig->count(kRequest), 0);

    // The listener switches episodes while signing in.
    rig->loginAnswer = true;
    rig->loginGate = std::make_unique<QPromise<void>>();
    rig->loginGate->start();
    // Runs as far as the closed gate, so the request has already picked g1 when the player moves
    // on to g2.
    auto switched = TestSupport::startTask(rig->controller->requestForCurrent());
    rig->play(u"g2"_s);
    rig->releaseLogin();
    QTRY_VERIFY(switched->done);
    // After the sign-in the loaded episode is no longer the one asked for, so neither g1 nor g2 is
    // requested.
    QCOMPARE(rig->count(kRequest), 0);

    // One request at a time: a second tap while the first waits does nothing.
    rig->api.backend->on("POST", kRequest,
        FakeBackend::Reply::envelope(QJsonObject { { "status", "queued" } })
            .withFault(FakeBackend::Fault::Stall));
    auto first = TestSupport::startTask(rig->controller->requestForCurrent());
    // Only once the backend holds the request is it certain that the second tap comes while the
    // first is in flight.
    QTRY_COMPARE(rig->api.backend->stalledCount(), 1);
    QVERIFY(rig->controller->isRequestingCurrent());
    QCOMPARE(rig->controller->requestingGuid(), std::optional<QString>(u"g2"_s));
    // This returns while the first request is still held. A second tap is dropped, whereas a
    // second pollOnce() joins the running poll.
    waitTask(rig->controller->requestForCurrent());
    rig->api.backend->releaseStalled();
    QTRY_VERIFY(first->done);
    QCOMPARE(rig->count(kRequest), 1);
    QVERIFY(!rig->controller->requestingGuid());
    QCOMPARE(rig->pendingGuids(), QStringList { u"g2"_s });
}

// The interval is 20 s only while the player page is open and the loaded episode is a pending one.
// Other pending lists are polled every 60 s, and an empty list or a hidden app means no polling.
void TestTranscriptionController::pollIntervals()
{
    QVERIFY(!rig->controller->pollInterval()); // no requests, no polls
    rig->requested(u"g1"_s);
    QCOMPARE(rig->interval(), qint64(60'000));
    rig->controller->setPlayerActive(true);
    QCOMPARE(rig->interval(), qint64(20'000));
    rig->answerPolls({ { u"g1"_s, u"processing"_s } });

    // The first tick comes one interval after the switch.
    rig->ticker->advance(19'999);
    QCOMPARE(rig->count(kBatch), 0);
    rig->ticker->advance(1);
    QTRY_COMPARE(rig->count(kBatch), 1);
    // The count rises when the request arrives, but the answer is applied later. Waiting for the
    // poll to end keeps the status check below from reading the old value.
    QTRY_VERIFY(!rig->controller->polling());
    QCOMPARE(rig->controller->currentRequestStatusName(), u"processing"_s);
    const QJsonArray items = rig->api.last().json().value("items").toArray();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().toObject().value("rss_guid").toString(), u"g1"_s);

    // Re-timing to the same interval keeps the phase: the poll's end and a repeated page call.
    const int starts = rig->ticker->starts;
    rig->controller->setPlayerActive(true);
    // Inactive still counts as foreground, so polling goes on.
    rig->controller->didChangeAppLifecycleState(AppLifecycleState::Inactive);
    rig->ticker->advance(20'000);
    QTRY_COMPARE(rig->count(kBatch), 2);
    QTRY_VERIFY(!rig->controller->polling());
    QCOMPARE(rig->ticker->starts, starts);

    // Another episode loaded: back to 60 s; the pending one again: 20 s.
    rig->play(u"g2"_s);
    QCOMPARE(rig->interval(), qint64(60'000));
    rig->play(u"g1"_s);
    QCOMPARE(rig->interval(), qint64(20'000));
    rig->controller->setPlayerActive(false);
    QCOMPARE(rig->interval(), qint64(60'000));

    // In the background nothing polls; the return polls at once.
    rig->controller->didChangeAppLifecycleState(AppLifecycleState::Hidden);
    QVERIFY(!rig->controller->pollInterval());
    // Ten minutes would be ten ticks at 60 s, and the total still stays at 2.
    rig->ticker->advance(600'000);
    QCOMPARE(rig->count(kBatch), 2);
    rig->controller->didChangeAppLifecycleState(AppLifecycleState::Resumed);
    QCOMPARE(rig->interval(), qint64(60'000));
    QTRY_COMPARE(rig->count(kBatch), 3);
    // Already in the foreground: no extra poll.
    QTRY_VERIFY(!rig->controller->polling());
    rig->controller->didChangeAppLifecycleState(AppLifecycleState::Resumed);
    QVERIFY(!rig->controller->polling()); // a poll would have started at once
}

// A ready transcript leads to exactly one reaction: a reload if the open page shows that episode,
// otherwise a banner. The answer none drops the entry without either.
void TestTranscriptionController::pollOutcomes_data()
{
    QTest::addColumn<QString>("polled");
    QTest::addColumn<bool>("pageOpen");
    QTest::addColumn<bool>("playingIt");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<int>("reloads");
    QTest::addColumn<int>("banners");
    QTest::newRow("ready on the open page") << u"ready"_s << true << true << false << 1 << 0;
    QTest::newRow("ready, page closed") << u"ready"_s << false << true << false << 0 << 1;
    QTest::newRow("ready, page shows another") << u"ready"_s << true << false << false << 0 << 1;
    QTest::newRow("none drops it") << u"none"_s << true << true << false << 0 << 0;
    QTest::newRow("processing stays") << u"processing"_s << true << true << true << 0 << 0;
}

void TestTranscriptionController::pollOutcomes()
{
    QFETCH(QString, polled);
    QFETCH(bool, pageOpen);
    QFETCH(bool, playingIt);
    QFETCH(bool, kept);
    QFETCH(int, reloads);
    QFETCH(int, banners);
    rig->requested(u"g1"_s);
    // The request belongs to g1 and stays pending when another episode is loaded, which is what
    // separates "pending" from "playing".
    if (!playingIt)
        rig->play(u"g2"_s);
    rig->controller->setPlayerActive(pageOpen);
    rig->answerPolls({ { u"g1"_s, polled } });
    // Polls directly instead of advancing the ticker, since the interval differs between the rows.
    waitTask(rig->controller->pollOnce());

    QCOMPARE(rig->pendingGuids(), kept ? QStringList { u"g1"_s } : QStringList {});
    QCOMPARE(rig->reloads, reloads);
    QCOMPARE(rig->banners.size(), banners);
    // The polled status is remembered even when the entry has left the pending list.
    QCOMPARE(rig->controller->pendingStatuses().value(u"g1"_s), TranscriptStatuses::parse(polled));
    // The answer is passed on to the shared status store as well, so whatever reads that store
    // sees it without a fetch of its own.
    QCOMPARE(rig->statuses->statusOf(kShow, u"g1"_s), std::optional(TranscriptStatuses::parse(polled)));
    if (banners) {
        // The banner opens the episode as it was requested.
        const RssEpisode opened = rig->banners.first().toEpisode();
        QCOMPARE(opened.guid, u"g1"_s);
        // A request is only accepted for a guid of the feed's own, so a stored entry can always
        // restore it as such.
        QVERIFY(!opened.guidIsFallback);
        QCOMPARE(opened.title, u"Episode g1"_s);
        QCOMPARE(opened.audioUrl, u"https://cdn.example.org/g1.mp3"_s);
        QCOMPARE(opened.imageUrl, std::optional<QString>(u"https://img.example.org/c.jpg"_s));
        QCOMPARE(opened.durationMs, std::optional<qint64>(120'000));
        // The publication date is not part of a stored entry and therefore stays absent.
        QVERIFY(!opened.publishedAt);
        QCOMPARE(rig->banners.first().showTitle, std::optional<QString>(u"Show"_s));
    }
    // With the list empty, polling stops.
    QCOMPARE(rig->controller->pollInterval().has_value(), kept);
}

// Both rows run the same overlap. They differ only in how the ready answer is shown, and in either
// form it must be shown once.
void TestTranscriptionController::pollsAreSerialised_data()
{
    QTest::addColumn<bool>("pageOpen");
    QTest::newRow("banner") << false;
    QTest::newRow("reload") << true;
}

void TestTranscriptionController::pollsAreSerialised()
{
    QFETCH(bool, pageOpen);
    rig->requested(u"g1"_s);
    rig->controller->setPlayerActive(pageOpen);
    rig->answerPolls({ { u"g1"_s, u"ready"_s } }, true);
    // A tick, a return to the foreground and a token refresh fall together.
    rig->ticker->advance(rig->interval());
    QTRY_COMPARE(rig->api.backend->stalledCount(), 1);
    // Hidden has to come first: Resumed alone, with the app already in the foreground, starts no
    // poll.
    rig->controller->didChangeAppLifecycleState(AppLifecycleState::Hidden);
    rig->controller->didChangeAppLifecycleState(AppLifecycleState::Resumed);
    rig->controller->handleSessionChanged();
    // Each of them joined the running poll; a poll of its own would still wait for its answer.
    auto joined = TestSupport::startTask(rig->controller->pollOnce());
    rig->api.backend->releaseStalled();
    QTRY_VERIFY(joined->done);
    QVERIFY(!rig->controller->polling());
    QCOMPARE(rig->count(kBatch), 1);
    QCOMPARE(rig->banners.size(), pageOpen ? 0 : 1);
    QCOMPARE(rig->reloads, pageOpen ? 1 : 0);
    QVERIFY(rig->pendingGuids().isEmpty());
}

// A poll's answer counts only for the user it was started for. The list stays with its user, and
// the controller's statuses are cleared at the change.
void TestTranscriptionController::sessionChanges()
{
    rig->requested(u"g1"_s);
    QCOMPARE(rig->controller->currentRequestStatusName(), u"queued"_s);
    // A poll for u1 is under way when u1 signs out: its answer is not the guest's.
    rig->answerPolls({ { u"g1"_s, u"ready"_s } }, true);
    auto poll = TestSupport::startTask(rig->controller->pollOnce());
    QTRY_COMPARE(rig->api.backend->stalledCount(), 1);
    // The user changes before the call, because the controller asks for the current id when it
    // handles the change.
    rig->user.reset();
    rig->controller->handleSessionChanged();
    // The status is cleared right away, while the old poll is still held by the backend.
    QCOMPARE(rig->controller->currentRequestStatusName(), u"none"_s);
    rig->api.backend->releaseStalled();
    QTRY_VERIFY(poll->done);
    QTRY_VERIFY(!rig->controller->polling());
    // The late answer said ready, but it is discarded: no banner, no status and, below, no change
    // to u1's stored list.
    QVERIFY(rig->banners.isEmpty());
    QVERIFY(rig->controller->pendingStatuses().isEmpty());
    QCOMPARE(rig->pending->entries(u"u1"_s).size(), 1); // still u1's
    QVERIFY(!rig->controller->pollInterval()); // the guest has no list
    QCOMPARE(rig->count(kBatch), 1);

    // u1 back: the session poll finds the transcript ready.
    rig->answerPolls({ { u"g1"_s, u"ready"_s } });
    rig->user = u"u1"_s;
    rig->controller->handleSessionChanged();
    // No tick is needed, as the session change itself starts a poll for the returning user. The
    // page is closed, so the result is a banner.
    QTRY_COMPARE(rig->banners.size(), 1);
    QVERIFY(rig->pending->entries(u"u1"_s).isEmpty());
}

// An error answer must not be taken for none, which would drop the entry. List and status stay as
// they were, and the ticker keeps running.
void TestTranscriptionController::failedPollChangesNothing()
{
    rig->requested(u"g1"_s);
    rig->api.backend->on("POST", kBatch, FakeBackend::Reply::error(500, 500, u"down"_s));
    rig->ticker->advance(60'000);
    QTRY_COMPARE(rig->count(kBatch), 1);
    QTRY_VERIFY(!rig->controller->polling());
    QCOMPARE(rig->pendingGuids(), QStringList { u"g1"_s });
    QCOMPARE(rig->controller->currentRequestStatusName(), u"queued"_s);
    // The next tick tries again.
    rig->answerPolls({ { u"g1"_s, u"ready"_s } });
    rig->ticker->advance(60'000);
    QTRY_COMPARE(rig->banners.size(), 1);
    QCOMPARE(rig->count(kBatch), 2);
}

void TestTranscriptionController::pendingListKeepsNewest100AndSurvivesRestart()
{
    // The entries lie 1'000 s to 901 s before the clock's present, one second apart: old0 is the
    // oldest, old99 the newest, and the request made now is newer than all of them.
    const qint64 base = rig->clock.nowMs() - 1'000'000;
    for (int i = 0; i < 100; ++i)
        rig->pending->add(u"u1"_s, entry(u"old"_s + QString::number(i), base + i * 1000));
    // The 101st, through the button, drops the oldest.
    rig->requested(u"g1"_s);
    QStringList guids = rig->pendingGuids();
    QCOMPARE(guids.size(), 100);
    // The list runs from newest to oldest, so the new request is first, and old1 is last once old0
    // has been dropped.
    QCOMPARE(guids.first(), u"g1"_s);
    QVERIFY(!guids.contains(u"old0"_s));
    QCOMPARE(guids.last(), u"old1"_s);
    // Asking again renews an entry instead of adding one.
    rig->clock.advanceMs(5000);
    rig->play(u"old1"_s);
    waitTask(rig->controller->requestForCurrent());
    guids = rig->pendingGuids();
    QCOMPARE(guids.size(), 100);
    // old1 moves from last place to first with its new time, which leaves old2 as the oldest.
    QCOMPARE(guids.first(), u"old1"_s);
    QCOMPARE(guids.last(), u"old2"_s);

    rig->restart();
    QCOMPARE(rig->pendingGuids(), guids);
    // No request was made since the restart, so the interval comes from the list read back from
    // disk.
    QCOMPARE(rig->interval(), qint64(60'000));
    waitTask(rig->controller->pollOnce());
    const QJsonArray items = rig->api.last().json().value("items").toArray();
    // One poll asks for the whole list in a single request, in the order of the list.
    QCOMPARE(items.size(), 100);
    QCOMPARE(items.first().toObject().value("rss_guid").toString(), u"old1"_s);
    // Another user's list is their own.
    QVERIFY(rig->pending->entries(u"u2"_s).isEmpty());
}

// Each row is one stored value and what must be read from it. Bad fields fall back one by one and
// bad entries are skipped one by one, so a damaged value costs no more than itself.
void TestTranscriptionController::storedEntriesReadBack_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("guids");
    QTest::addColumn<qint64>("addedAt");
    QTest::addColumn<qint64>("duration"); // -1: absent
    QTest::addColumn<QString>("showTitle"); // "": absent
    // The spaces around the show title are trimmed.
    QTest::newRow("full") << QByteArray(R"({"g":{"show_id":"s","rss_guid":"g","added_at":1700000000000,
        "duration_ms":1234,"show_title":" Show "}})")
                          << QStringList { u"g"_s } << qint64(1'700'000'000'000) << qint64(1234) << u"Show"_s;
    QTest::newRow("texts that parse") << QByteArray(R"({"g":{"rss_guid":"g","added_at":"1700000000000",
        "duration_ms":"1234"}})") << QStringList { u"g"_s }
                                      << qint64(1'700'000'000'000) << qint64(1234) << QString();
    // A time that does not parse becomes 0, a fractional duration counts as absent, and so does a
    // title of spaces only. The entry itself is kept, since its guid is good.
    QTest::newRow("a real duration and a bad time") << QByteArray(R"({"g":{"rss_guid":"g","added_at":"soon",
        "duration_ms":1234.5,"show_title":"  "}})") << QStringList { u"g"_s }
                                                    << qint64(0) << qint64(-1) << QString();
    // The guid inside the entry decides, not the key it is stored under.
    QTest::newRow("own guid, not the outer key")
        << QByteArray(R"({"wrong":{"rss_guid":"g"}})") << QStringList { u"g"_s } << qint64(0) << qint64(-1)
        << QString();
    QTest::newRow("no guid, or not an object") << QByteArray(R"({"x":{"show_id":"s"},"y":5,"z":"g"})")
                                               << QStringList {} << qint64(0) << qint64(-1) << QString();
    QTest::newRow("not an object") << QByteArray(R"([{"rss_guid":"g"}])") << QStringList {} << qint64(0)
                                   << qint64(-1) << QString();
}

void TestTranscriptionController::storedEntriesReadBack()
{
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, guids);
    QFETCH(qint64, addedAt);
    QFETCH(qint64, duration);
    QFETCH(QString, showTitle);
    const QJsonDocument doc = QJsonDocument::fromJson(stored);
    // A typing mistake in a row's JSON would otherwise read as an empty list and let the rows that
    // expect no entries pass.
    QVERIFY(!doc.isNull());
    // Written straight to the key-value store, because add() could only produce well-formed
    // entries.
    rig->kv->setValue(KeyValuePendingTranscriptionStore::keyPrefix + u"u1"_s,
        doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    const QList<PendingTranscription> list = rig->pending->entries(u"u1"_s);
    QStringList read;
    for (const auto &p : list)
        read << p.rssGuid;
    QCOMPARE(read, guids);
    if (list.isEmpty())
        return;
    const PendingTranscription &p = list.first();
    QCOMPARE(p.addedAt.toMSecsSinceEpoch(), addedAt);
    // An absent duration is mapped to -1, the value the rows use for it.
    QCOMPARE(p.durationMs.value_or(-1), duration);
    QCOMPARE(p.showTitle.value_or(QString()), showTitle);
    // Written back, the optional keys appear only when present.
    const QJsonObject json = p.toJson();
    // The time is written back as a number even when it was read from text, and as 0 when it could
    // not be read.
    QCOMPARE(json.value("added_at").toInteger(), addedAt);
    QCOMPARE(json.contains("duration_ms"), duration >= 0);
    QCOMPARE(json.contains("show_title"), !showTitle.isEmpty());
    QVERIFY(!json.contains("cover_url"));
    // Reading the written form again must give an equal entry, so saving does not change a list.
    QCOMPARE(PendingTranscription::fromJson(json), p);
}

// A list needs a user id that is not blank and an entry with a guid; otherwise add() leaves the
// store untouched.
void TestTranscriptionController::blankUserHasNoList()
{
    const QStringList keysBefore = rig->kv->keys();
    rig->pending->add(u"  "_s, entry(u"g"_s, 1));
    rig->pending->add(u"u1"_s, entry(QString(), 1)); // no guid
    // Comparing all keys also catches a list saved under a blank id, which entries() might not
    // show.
    QCOMPARE(rig->kv->keys(), keysBefore);
    QVERIFY(rig->pending->entries(QString()).isEmpty());
    // The id is trimmed.
    rig->pending->add(u" u1 "_s, entry(u"g"_s, 1));
    // The key is spelled out instead of built from keyPrefix, so a changed prefix, which would cut
    // users off from their saved lists, fails here.
    QVERIFY(rig->kv->contains(u"podcast_pending_transcriptions.v1.u1"_s));
    QCOMPARE(rig->pending->entries(u"u1"_s).size(), 1);
    rig->pending->remove(u"u1"_s, u"g"_s);
    QVERIFY(rig->pending->entries(u"u1"_s).isEmpty());

    // A guest's request reaches the backend but keeps nothing.
    rig->user.reset();
    // loginAnswer is still true, so the request passes the sign-in although there is no user id to
    // keep a list under.
    rig->requested(u"g1"_s);
    QCOMPARE(rig->count(kRequest), 1);
    QVERIFY(!rig->controller->pollInterval());
}

// The store remembers one flag per show and fetches it at most once. While nothing is known it
// answers true, so an unknown show or a failed fetch does not block requests.
void TestTranscriptionController::showFlags()
{
    ShowTranscribableStore &flags = *rig->transcribable;
    QVERIFY(flags.transcribableFor(u"s1"_s)); // unknown shows count as transcribable
    rig->api.backend->on("GET", "/api/v1/podcast/shows/s1",
        FakeBackend::Reply::envelope(QJsonObject { { "id", "s1" }, { "transcribable", false } })
            .withFault(FakeBackend::Fault::Stall));
    // The second call finds the first fetch still running and starts no other, as the request
    // count of 1 confirms below.
    flags.ensure(u"s1"_s);
    flags.ensure(u"s1"_s);
    QTRY_COMPARE(rig->api.backend->stalledCount(), 1);
    QVERIFY(flags.isFetching(u"s1"_s));
    rig->api.backend->releaseStalled();
    QTRY_VERIFY(flags.contains(u"s1"_s));
    QVERIFY(!flags.transcribableFor(u"s1"_s));
    QCOMPARE(rig->api.backend->requests("GET", "/api/v1/podcast/shows/s1").size(), size_t(1));
    // ensure() marks a fetch as running at once, so the check can follow directly without waiting.
    flags.ensure(u"s1"_s); // known: no fetch
    QVERIFY(!flags.isFetching(u"s1"_s));

    // A failed fetch records nothing; a later ensure tries again.
    rig->api.backend->on("GET", "/api/v1/podcast/shows/s2", FakeBackend::Reply::error(500, 500, u"down"_s));
    flags.ensure(u"s2"_s);
    QTRY_COMPARE(rig->api.backend->requests("GET", "/api/v1/podcast/shows/s2").size(), size_t(1));
    // The request count goes up before the error has been handled. Waiting for the fetch to end
    // makes sure that the checks see its result and that the next ensure() is not dropped as a
    // duplicate.
    QTRY_VERIFY(!flags.isFetching(u"s2"_s));
    QVERIFY(!flags.contains(u"s2"_s));
    QVERIFY(flags.transcribableFor(u"s2"_s));
    flags.ensure(u"s2"_s);
    QTRY_COMPARE(rig->api.backend->requests("GET", "/api/v1/podcast/shows/s2").size(), size_t(2));

    // An empty show id is ignored, so it never gets a flag.
    flags.put(QString(), false);
    QVERIFY(!flags.contains(QString()));
    // put() sets a flag without any fetch. The same state follows a 9022 answer to a request, as
    // the request rows above check.
    flags.put(u"s2"_s, false);
    QVERIFY(!flags.transcribableFor(u"s2"_s));
}

QTEST_GUILESS_MAIN(TestTranscriptionController)
#include "tst_transcription_controller.moc"
