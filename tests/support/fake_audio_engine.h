/*
 * Commands note their call first and then act out the script fields, reporting back through the
 * AudioEngine signals. A load goes from Loading to Ready, or to Idle with an exception, while
 * play, pause and stop share one playing flag. No time passes by itself: positions and other
 * stream events come only from the emit helpers.
 */
#pragma once

#include "services/audio/audio_engine.h"

#include <QCoroSignal>
#include <QStringList>
#include <optional>

// A scripted AudioEngine for service tests. Calls are recorded; a test drives the streams with
// the emit helpers, holds loads until released, and scripts load failures.
class FakeAudioEngine : public AudioEngine {
    Q_OBJECT
public:
    struct Failure {
        QString message;
        std::optional<int> code;
    };

    using AudioEngine::AudioEngine;

    QStringList calls; // "load <url> <start>", "play", "pause", "seek <ms>", ...
    QStringList loadedUrls;
    QList<qint64> loadStarts;
    QList<qint64> seeks;
    QList<double> speeds;
    QList<double> volumes;
    bool holdLoads = false; // a load waits for releaseLoads()
    // Used up by the load that fails, so the following load succeeds. failPlay, in contrast, fails
    // every play() until the test clears it.
    std::optional<Failure> failNextLoad;
    std::optional<Failure> failPlay;
    std::optional<qint64> durationOnLoad;
    std::optional<QString> cachedPath;
    bool disposed = false;
    bool playing = false;

    void releaseLoads() { Q_EMIT loadsReleased(); }
    void emitPosition(qint64 ms) { Q_EMIT positionChanged(ms); }
    void emitDuration(std::optional<qint64> ms) { Q_EMIT durationChanged(ms); }
    void emitState(AudioEngineState state) { Q_EMIT stateChanged(state); }
    void emitProgress(double progress) { Q_EMIT downloadProgressChanged(progress); }

    QCoro::Task<> load(const QString &url, qint64 startMs) override
    {
        calls << QStringLiteral("load %1 %2").arg(url).arg(startMs);
        loadedUrls << url;
        loadStarts << startMs;
        Q_EMIT stateChanged(AudioEngineState::Loading);
        // The release is a signal, so it wakes all loads waiting at that moment and is lost if
        // none is waiting. The script fields below are read after the wait and can still be
        // changed during it.
        if (holdLoads)
            co_await qCoro(this, &FakeAudioEngine::loadsReleased);
        if (failNextLoad) {
            // Copied out first, because reset() destroys the stored failure before the exception
            // is built from it.
            const Failure failure = *failNextLoad;
            failNextLoad.reset();
            Q_EMIT stateChanged(AudioEngineState::Idle);
            throw AudioEngineError(failure.message, failure.code);
        }
        // Sent ahead of Ready, so a listener already has the duration when it learns that the load
        // is done.
        if (durationOnLoad)
            Q_EMIT durationChanged(durationOnLoad);
        Q_EMIT stateChanged(AudioEngineState::Ready);
    }
    QCoro::Task<> play() override
    {
        calls << QStringLiteral("play");
        // A failed play stays in calls but leaves the playing flag as it was and sends no
        // playingChanged.
        if (failPlay)
            throw AudioEngineError(failPlay->message, failPlay->code);
        setPlaying(true);
        co_return;
    }
    QCoro::Task<> pause() override
    {
        calls << QStringLiteral("pause");
        setPlaying(false);
        co_return;
    }
    QCoro::Task<> stop() override
    {
        calls << QStringLiteral("stop");
        setPlaying(false);
        Q_EMIT stateChanged(AudioEngineState::Idle);
        co_return;
    }
    QCoro::Task<> seek(qint64 positionMs) override
    {
        calls << QStringLiteral("seek %1").arg(positionMs);
        // Only recorded: no position is reported, so a test that expects one follows up with
        // emitPosition().
        seeks << positionMs;
        co_return;
    }
    QCoro::Task<> setSpeed(double speed) override
    {
        // Speeds and volumes go to their own lists and not into calls, so count() does not see
        // them.
        speeds << speed;
        co_return;
    }
    QCoro::Task<> setVolume(double volume) override
    {
        volumes << volume;
        co_return;
    }
    QCoro::Task<> dispose() override
    {
        calls << QStringLiteral("dispose");
        disposed = true;
        co_return;
    }
    QCoro::Task<std::optional<QString>> cachedAudioFilePath(bool) override
    {
        std::optional<QString> path = cachedPath; // co_return of a member would move from it
        co_return path;
    }

    // Matches by prefix, because entries carry arguments: after "load a 0", "play" and "load b 5",
    // count("load") is 2.
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &c : calls)
            n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }

Q_SIGNALS:
    void loadsReleased();

private:
    void setPlaying(bool value)
    {
        // Signals changes only, so a second pause() in a row is recorded in calls but sends no
        // playingChanged.
        if (playing == value)
            return;
        playing = value;
        Q_EMIT playingChanged(value);
    }
};
