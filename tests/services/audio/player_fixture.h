/*
 * Sets up an AudioPlayerService on test doubles and temporary storage and drives it without sound.
 * The constructor wires the dependencies, play() starts an episode and waits for the call to end,
 * and tests then act on the recorded engines.
 */
#pragma once

#include "services/audio/audio_player_service.h"
#include "services/queue/playback_store.h"
#include "services/storage/key_value_store.h"
#include "support/fake_audio_engine.h"
#include "support/task_wait.h"
#include "utils/clock.h"

#include <QTemporaryDir>
#include <memory>

// A player over the scripted engine and the no-op store, for the media-control tests.
struct PlayerFixture {
    QTemporaryDir dir;
    KeyValueStore kv;
    FakeClock clock;
    UnavailablePlaybackStore store;
    QList<FakeAudioEngine *> engines;
    // Declared last so that it is destroyed first, while the store, preferences and clock it
    // points to still exist.
    std::unique_ptr<AudioPlayerService> player;

    PlayerFixture()
    {
        kv.open(dir.path());
        AudioPlayerService::Dependencies deps;
        deps.store = &store;
        deps.preferences = &kv;
        deps.clock = &clock;
        // The factory captures this, so the fixture must stay where it was built.
        deps.engineFactory = [this] {
            auto *engine = new FakeAudioEngine;
            engines << engine;
            return engine;
        };
        player = std::make_unique<AudioPlayerService>(std::move(deps));
    }

    static RssEpisode episode(const QString &guid, std::optional<qint64> durationMs)
    {
        RssEpisode e;
        e.guid = guid;
        e.title = QStringLiteral("Episode ") + guid;
        e.audioUrl = QStringLiteral("https://cdn.example.org/") + guid + QStringLiteral(".mp3");
        e.durationMs = durationMs;
        return e;
    }

    void play(const RssEpisode &e, std::optional<QString> showTitle = QStringLiteral("Show"),
        std::optional<QString> cover = std::nullopt, std::optional<qint64> startAt = std::nullopt)
    {
        TestSupport::waitTask(player->playEpisode(e, cover, QStringLiteral("show1"), showTitle, startAt));
    }
    // Null until the factory has made an engine.
    FakeAudioEngine *engine() const { return engines.value(0); }
};
