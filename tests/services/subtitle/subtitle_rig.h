/*
 * Lets a test drive the subtitle stack step by step: start() builds the parts and the backend's
 * answers, create() makes the controller, play() loads an episode, and at() or tick() feeds in
 * positions. The calls must come in that order, because each step uses pointers set by the ones
 * before it. Between steps a test edits the public fields, which the callbacks from dependencies()
 * read when they are called, and reads the counters to see which work was asked for. Two gates can
 * hold back a status or a match, to test answers that arrive late.
 */
#pragma once

// The subtitle controller over the real player on the scripted engine, the real podcast API
// and transcript loader against the fake backend, an in-memory alignment cache and a fake
// clock. Peaks and the match are scripted unless a test hands in its own.
#include "../api/api_test_fixture.h"
#include "services/api/podcast_api.h"
#include "services/audio/audio_player_service.h"
#include "services/dict/native_language_source.h"
#include "services/queue/playback_store.h"
#include "services/storage/key_value_store.h"
#include "services/subtitle/subtitle_controller.h"
#include "services/subtitle/transcript_loader.h"
#include "support/fake_audio_engine.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QTemporaryDir>
#include <memory>

namespace SubtitleRig {

class FixedLanguage : public NativeLanguageSource {
public:
    std::optional<QString> lang = QStringLiteral("zh");
    std::optional<QString> nativeLanguage() const override { return lang; }
    // The value is stored before the signal goes out, so a slot that asks nativeLanguage() gets
    // the new one. The signal is sent even when the value is the same as before.
    void set(std::optional<QString> value)
    {
        lang = std::move(value);
        Q_EMIT nativeLanguageChanged();
    }
};

// A coroutine keeps its parameters in its frame, while a lambda's captures stay in the lambda.
// These three are free functions that take their data by value, so the answer is still there when
// the gate opens after the callback has returned.
inline QCoro::Task<std::optional<QByteArray>> bytesAfter(QFuture<void> gate, std::optional<QByteArray> bytes)
{
    co_await gate;
    co_return bytes;
}

inline QCoro::Task<std::optional<FingerprintAlignment>> alignmentAfter(
    QFuture<void> gate, std::optional<FingerprintAlignment> result)
{
    co_await gate;
    co_return result;
}

// The request itself waits behind the gate, so while it is held the backend has seen nothing of
// it. `api` is a bare pointer and must outlive the wait.
inline QCoro::Task<QList<EpisodeTranscriptStatus>> statusesAfter(
    QFuture<void> gate, PodcastApi *api, QList<TranscriptRef> refs)
{
    co_await gate;
    QList<EpisodeTranscriptStatus> statuses = co_await api->getTranscriptStatuses(refs);
    co_return statuses;
}

// Sentences of `lengthMs` every `stepMs`, each with two words.
inline QJsonArray transcript(int count, qint64 stepMs = 5000, qint64 lengthMs = 4000)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        // With the defaults, sentence 1 runs 5000-9000 with words at 5500-6500 and 7000-9000, then
        // a gap until 10000. lengthMs has to be over 2000 for the second word to have any length.
        const qint64 start = i * stepMs;
        QJsonArray words;
        words.append(
            QJsonObject { { "text", "one" }, { "start_ms", start + 500 }, { "end_ms", start + 1500 } });
        words.append(
            QJsonObject { { "text", "two" }, { "start_ms", start + 2000 }, { "end_ms", start + lengthMs } });
        out.append(QJsonObject { { "idx", i }, { "start_ms", start }, { "end_ms", start + lengthMs },
            { "text", QStringLiteral("sentence %1").arg(i) }, { "words", words } });
    }
    return out;
}

// The controller is declared after the player, loader, cache, clock and language source it uses,
// so it is destroyed before them.
struct Rig {
    ApiTest::Fixture api;
    std::unique_ptr<PodcastApi> podcastApi;
    std::unique_ptr<TranscriptLoader> loader;
    QTemporaryDir dir;
    KeyValueStore kv;
    FakeClock clock;
    UnavailablePlaybackStore store;
    QList<FakeAudioEngine *> engines;
    std::unique_ptr<AudioPlayerService> player;
    FixedLanguage language;
    std::unique_ptr<KeyValueSubtitleAlignmentCache> cache;
    std::unique_ptr<SubtitleController> controller;
    std::optional<QString> userId = QStringLiteral("u1");

    // Scripted fingerprint work; each call takes the next result (the last repeats).
    QList<bool> matchCalls; // full round or not
    QList<std::optional<FingerprintAlignment>> matchResults;
    std::unique_ptr<QPromise<void>> matchGate; // set: matches wait for releaseMatch()
    int peakCalls = 0;
    int statusCalls = 0; // counted when asked, before any network
    int driftCalls = 0;
    bool holdNextStatus = false; // the next status call waits for releaseStatus()
    std::unique_ptr<QPromise<void>> statusGate;

    QJsonObject status;

    bool start()
    {
        // The backend has to run first: the client and the URLs below come from it.
        if (!api.start() || !dir.isValid())
            return false;
        podcastApi = std::make_unique<PodcastApi>(api.client.get());
        loader = std::make_unique<TranscriptLoader>();
        kv.open(dir.path());
        cache = std::make_unique<KeyValueSubtitleAlignmentCache>(&kv);
        AudioPlayerService::Dependencies deps;
        deps.store = &store;
        deps.preferences = &kv;
        deps.clock = &clock;
        deps.engineFactory = [this] {
            auto *engine = new FakeAudioEngine;
            engine->cachedPath = audioPath();
            engines << engine;
            return engine;
        };
        player = std::make_unique<AudioPlayerService>(std::move(deps));
        QFile audio(audioPath());
        audio.open(QIODevice::WriteOnly);
        audio.write(QByteArray(1234, 'a'));

        status = QJsonObject { { "show_id", "show1" }, { "rss_guid", "g1" }, { "status", "ready" },
            { "episode_id", "ep1" }, { "transcript_url", url("/files/transcript.json") },
            { "transcript_audio_duration_ms", 200'000 }, { "fingerprint_url", url("/files/ref.zufp") } };
        serveStatus();
        // 40 sentences end at 39 * 5000 + 4000 = 199,000 ms, inside the 200,000 ms given as the
        // audio's length.
        serveTranscript(transcript(40));
        api.backend->on("GET", "/files/ref.zufp", FakeBackend::Reply::text("ZUFP-reference"));
        api.backend->on("POST", "/api/v1/podcast/subtitle-drift", FakeBackend::Reply::envelope());
        return true;
    }

    QString audioPath() const { return dir.filePath(QStringLiteral("audio.mp3")); }
    QString url(const char *path) const { return api.backend->baseUrl() + QString::fromUtf8(path); }

    // Serves a copy of `status` as it is now. A test that edits the field calls this again to
    // change the answer.
    void serveStatus()
    {
        api.backend->on("POST", "/api/v1/podcast/transcripts/batch",
            FakeBackend::Reply::envelope(QJsonObject { { "items", QJsonArray { status } } }));
    }
    void serveTranscript(const QJsonArray &sentences)
    {
        api.backend->on("GET", "/files/transcript.json", FakeBackend::Reply::json(sentences));
    }

    // Needs start() first, since the raw pointers are copied into the callbacks here. A test may
    // replace single members of the result before handing it to create().
    SubtitleController::Dependencies dependencies()
    {
        SubtitleController::Dependencies d;
        d.player = player.get();
        PodcastApi *podcast = podcastApi.get();
        TranscriptLoader *load = loader.get();
        d.fetchStatuses = [this, podcast](QList<TranscriptRef> refs) {
            ++statusCalls;
            QFuture<void> gate = QtFuture::makeReadyFuture();
            // exchange() clears the flag as it is read, so this one call is held and the next goes
            // straight through.
            if (std::exchange(holdNextStatus, false)) {
                statusGate = std::make_unique<QPromise<void>>();
                statusGate->start();
                gate = statusGate->future();
            }
            return statusesAfter(gate, podcast, refs);
        };
        d.loadSentences = [load](QString url, std::optional<QString> translation, QStringList fallbacks) {
            return load->load(url, translation, fallbacks);
        };
        d.languageSettings = &language;
        d.reportDrift = [this, podcast](PodcastApi::DriftReport r) {
            ++driftCalls;
            return podcast->reportSubtitleDrift(r);
        };
        // The match below ignores its input, so with the scripted pair the content of the peaks
        // does not matter.
        d.peakExtractor = [this](QString) {
            ++peakCalls;
            return bytesAfter(QtFuture::makeReadyFuture(), QByteArray("PEAKS"));
        };
        d.loadFingerprint = [load](QString url) { return load->loadFingerprint(url); };
        d.alignmentCache = cache.get();
        d.currentUserId = [this] { return userId; };
        d.match = [this](bool full, QByteArray, std::optional<qint64>, QByteArray, std::optional<qint64>) {
            // Recorded first, as the count picks the result: with two results, calls 1, 2 and 3
            // take entries 0, 1 and 1. An empty list means no match. The result is fixed here,
            // before the gate, so entries added while a match is held do not change it.
            matchCalls << full;
            const auto result = matchResults.isEmpty()
                ? std::nullopt
                : matchResults.value(std::min(matchCalls.size(), matchResults.size()) - 1);
            return alignmentAfter(matchGate ? matchGate->future() : QtFuture::makeReadyFuture(), result);
        };
        d.clock = &clock;
        return d;
    }

    void create(SubtitleController::Dependencies d)
    {
        controller = std::make_unique<SubtitleController>(std::move(d));
        controller->onInit();
    }
    void create() { create(dependencies()); }

    void holdMatches()
    {
        matchGate = std::make_unique<QPromise<void>>();
        matchGate->start();
    }
    // The gate exists only once a status call made under holdNextStatus has come in, so a test
    // waits for that call before releasing it.
    void releaseStatus()
    {
        auto gate = std::move(statusGate);
        gate->finish();
    }
    // Needs holdMatches() first. The gate is moved out before it is finished, so a match asked for
    // from then on finds none and is not held. Matches held together are let go together, since
    // they share one future.
    void releaseMatch()
    {
        auto gate = std::move(matchGate);
        gate->finish();
    }

    // Plays g1 and waits for the load to end.
    bool play(const QString &guid = QStringLiteral("g1"))
    {
        // Needs a created controller. Whatever the guid, the backend goes on answering with g1
        // until a test serves another status. A false result means that loading had not ended
        // after 10 seconds.
        RssEpisode e;
        e.guid = guid;
        e.title = guid;
        e.audioUrl = QStringLiteral("https://cdn.example.org/") + guid + QStringLiteral(".mp3");
        TestSupport::waitTask(
            player->playEpisode(e, std::nullopt, QStringLiteral("show1"), QStringLiteral("Show")));
        return QTest::qWaitFor([this] { return !controller->loading(); }, 10'000);
    }
    // Null until the player has made an engine, so at() and tick() must not be called before that.
    // With several engines this is the newest.
    FakeAudioEngine *engine() const { return engines.value(engines.size() - 1); }
    void at(qint64 ms) { engine()->emitPosition(ms); }
    // A position tick that always moves (an unchanged position notifies nobody).
    void tick()
    {
        // The positions alternate between 1001 and 1000, starting with 1001.
        flip = !flip;
        at(1000 + flip);
    }
    bool flip = false;

    int requestCount(const std::string &method, const std::string &path) const
    {
        return int(api.backend->requests(method, path).size());
    }
    // Reads the reports that reached the backend, while driftCalls counts those asked for, so the
    // two can differ while a request is under way.
    QList<QJsonObject> drifts() const
    {
        QList<QJsonObject> out;
        for (const auto &r : api.backend->requests("POST", "/api/v1/podcast/subtitle-drift"))
            out << QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
        return out;
    }
};

} // namespace SubtitleRig
